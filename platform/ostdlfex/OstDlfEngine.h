#pragma once

// The download library ostdlfex.so (HTTP and HTTPS): its two entry points, the request
// record its callers fill and the callbacks it calls. Callers load the library by name
// and bind the names with the leading underscore. Texts are zero-terminated UTF-16;
// Booleans are 32-bit, -1 true and 0 false.

#include <cstdint>

#define OST_DLF_EXPORT extern "C" __attribute__((visibility("default")))

// Results: an HTTP status of the last reply, or one of these. 1000 and 1001 are also
// the binding's (no request, no library).
constexpr int32_t kOstDlfBadRequest = 1000;     // no record, wrong size, no url or no file
constexpr int32_t kOstDlfNoHost = 1002;         // the server's name cannot be resolved or it cannot be reached
constexpr int32_t kOstDlfTlsFailed = 1003;      // the server's certificate or the TLS handshake failed
constexpr int32_t kOstDlfWriteFailed = 1004;    // the local file cannot be written
constexpr int32_t kOstDlfTimedOut = 1005;       // no connection or no data within the record's times
constexpr int32_t kOstDlfTransferFailed = 1006; // the reply broke off, or another transfer error
constexpr int32_t kOstDlfNoReply = 1007;        // the server closed without a reply
constexpr int32_t kOstDlfCancelled = 1008;      // the progress callback said stop
constexpr int32_t kOstDlfProxyUnreachable = 1010;
constexpr int32_t kOstDlfProxyAuthRefused = 1011;
constexpr int32_t kOstDlfProxyTlsFailed = 1012; // a TLS failure while going through a proxy

// Kinds of a credentials query: the proxy's (nonzero) or the server's (0).
constexpr int32_t kOstDlfAuthServer = 0;
constexpr int32_t kOstDlfAuthProxy = 1;

// The number of the notification that comes right before each credentials query; its
// texts are the scheme ("http", "https"), the host and the port of the proxy or server
// that asks.
constexpr int32_t kOstDlfNotifyAuthTarget = 1;

struct OstDlfRequest;

// Bytes read and the total size (the announced length; at a clean end of a reply
// without one, its byte count); Value is the number of the url being fetched (1 or 2).
// -1 continue, 0 cancel.
using OstDlfProgressProc = int32_t (*)(OstDlfRequest* Request, int32_t Value, int64_t Read, int64_t Total);
// -1 when the record's pair of that kind now holds credentials to repeat the request with.
using OstDlfCredentialsProc = int32_t (*)(OstDlfRequest* Request, int32_t Kind, const char16_t* Realm);
// The proxy the library is about to use; 0 goes without it.
using OstDlfProxyConfigProc = int32_t (*)(OstDlfRequest* Request, const char16_t* Host, int32_t Port);
using OstDlfNotifyProc = void (*)(OstDlfRequest* Request, int32_t Number, const char16_t* Text1, const char16_t* Text2,
                                  const char16_t* Text3);

struct OstDlfRequest {
    uint32_t recordSize;         // sizeof(OstDlfRequest)
    void* context;
    const char16_t* url;
    const char16_t* url2;        // tried only when url failed
    const char16_t* localFile;
    const char16_t* fourthText;  // not used
    int32_t flag1;               // not used
    int32_t connectTimeMs;       // for the connection, a proxy's included (0: 30,000)
    int32_t flag2;               // not used
    const char16_t* caFile;      // certificates trusted besides the system's, or null
    int32_t number;              // not used
    int32_t proxyPairComplete;
    const char16_t* proxyUser;
    const char16_t* proxyPassword;
    int32_t stallTimeMs;         // without a byte for that long the reply is given up (0: 30,000)
    int32_t serverPairComplete;
    const char16_t* serverUser;
    const char16_t* serverPassword;
    OstDlfProgressProc progress;
    OstDlfCredentialsProc credentials;
    OstDlfProxyConfigProc proxyConfig;
    OstDlfNotifyProc notify;
};

// 1 when the machine has a network connection (an interface other than loopback is up).
OST_DLF_EXPORT int32_t _OstDlfIsConnectingState(int32_t Flags);
OST_DLF_EXPORT int32_t _OstDlfUrlDownload(OstDlfRequest* Request);

inline constexpr const char* kOstDlfEntryNames[] = {"_OstDlfIsConnectingState", "_OstDlfUrlDownload"};
