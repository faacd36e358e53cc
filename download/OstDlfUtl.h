#pragma once

// The binding of the download library (ostdlf32.so, else ostdlfex.so, from the program's
// own folder only) and TOstDlf, the caller's side of one download call: the request
// record is built from its fields and the library's callbacks reach its virtual
// operations.
//
// Results: the library's (an HTTP status, 1008 cancelled, 1010-1012 proxy failures);
// 1000 a missing url, file or record; 1001 no library, or a call that raised.

#include <QString>

#include <cstdint>

constexpr std::int32_t OSTDLFEX_ERROR_PARAMS = 1000;
constexpr std::int32_t OSTDLFEX_ERROR_LOADMODULE = 1001;
constexpr std::int32_t OSTDLFEX_ERROR_CANCEL = 1008;

struct OstDlfRequest;

bool OstDlfLoadLibrary();
void OstDlfUnloadLibrary();
// The folder looked in instead of the program's own (tests); empty for the program's.
void OstDlfSetLibraryFolder(const QString& Folder);
// 1 when the machine has a network connection; 1001 without the library.
std::int32_t OstDlfIsConnectingState(std::int32_t Flags);
std::int32_t OstDlfUrlDownload(OstDlfRequest* Request);

class TOstDlf {
public:
    TOstDlf() = default;
    virtual ~TOstDlf() = default;
    TOstDlf(const TOstDlf&) = delete;
    TOstDlf& operator=(const TOstDlf&) = delete;

    // Url, the alternative tried when Url failed, the file written.
    std::int32_t UrlDownload(const QString& Url, const QString& Url2, const QString& LocalFile,
                             const QString& FourthText = QString());

    bool Flag1 = false;
    std::int32_t FirstTime = 10000;  // the connection's time, in milliseconds
    std::int32_t SecondTime = 10000; // the time without a byte after which a reply is given up
    QString SecondUser;              // the server's pair
    QString SecondPassword;
    bool Flag2 = true;
    QString Text;                    // certificates trusted besides the system's
    std::int32_t Number = 0;
    QString FirstUser;               // the proxy's pair
    QString FirstPassword;

    // Called by the library's callbacks.
    virtual void DoProgress(std::int32_t Value, std::int64_t Read, std::int64_t Total, bool& Continue) {}
    virtual void DoProxyConfig(const QString& Host, std::int32_t Port, bool& Continue) {}
    virtual void DoQueryAuth(std::int32_t Kind, const QString& Realm, QString& User, QString& Password, bool& Handled) {}
    virtual void DoNotify(std::int32_t Number, const QString& Text1, const QString& Text2, const QString& Text3) {}

    // The callbacks, for the record (and the tests).
    static std::int32_t ProgressCallback(OstDlfRequest* Request, std::int32_t Value, std::int64_t Read, std::int64_t Total);
    static std::int32_t CredentialsCallback(OstDlfRequest* Request, std::int32_t Kind, const char16_t* Realm);
    static std::int32_t ProxyConfigCallback(OstDlfRequest* Request, const char16_t* Host, std::int32_t Port);
    static void NotifyCallback(OstDlfRequest* Request, std::int32_t Number, const char16_t* Text1, const char16_t* Text2,
                               const char16_t* Text3);
};
