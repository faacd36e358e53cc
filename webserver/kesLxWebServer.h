#pragma once

// The local content web server: the request handler that serves manual pages, style
// sheets and prepared print pages on 127.0.0.1, the rewriting of pages for the viewer's
// and the print service's scripts, the port choice, and the registry values through
// which the other programs find the server.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace http {
struct TRequestInfo;
class TResponseInfo;
class THTTPServer;
} // namespace http

// Registry values of HKCU "Software\HARVENKO\Folvane Viewer\Server", each followed by a
// flush of the hive unless Flush is false: the start leaves the flush of its first changes
// to the one that follows its address, since a flush waits for the disk and the address is
// readable as soon as it is written. An empty text or a port of 0 or less deletes the
// value. The writers say whether the hive took the change.
void KesWriteServerProgram(const QString& Path, bool Flush = true);
int KesReadServerPort();
bool KesWriteServerPort(int Port, bool Flush = true);
bool KesWriteServerURI(const QString& URI, bool Flush = true);

// Popup boxes moved into one hidden container at the end of the body, their anchors
// numbered pp1, pp2, ... (hexadecimal).
QString KesCollectPopups(const QString& Html);
// The end-of-text marker after the end-of-page anchor, else before "</body>".
QString KesInsertEndOfTextMark(const QString& Html);
// A manual key that the converter may have installed (KesIsSafeManualName): what may name
// a manual in a file path and a cookie.
bool KesIsManualIdSafe(const QString& ManualId);

class TKesLxWebServer {
public:
    // Each non-empty file name is read as a UTF-8 style sheet.
    TKesLxWebServer(const QString& ViewerCssFile, const QString& PrintCssFile);
    // Stops the listener.
    ~TKesLxWebServer();
    TKesLxWebServer(const TKesLxWebServer&) = delete;
    TKesLxWebServer& operator=(const TKesLxWebServer&) = delete;

    // The command handler of the HTTP server; runs on its connection threads.
    void DoCommandGet(const http::TRequestInfo& RequestInfo, http::TResponseInfo& ResponseInfo);

    http::THTTPServer* GetHTTPServer();
    // The port listened on afterwards, 0 when none.
    int StartServer(int ConfiguredPort, int ExcludedPort);
    int TryPort(int Port);
    bool IsPortInUse(int Port);
    bool Activate(int Port);
    void StopServer();

    int GetPort() const { return FPort; }
    // Whether the registry holds the port and address of the last StartServer that found one.
    bool IsPublished() const { return FPublished; }
    const QString& GetViewerCssName() const { return FViewerCssName; }
    const QString& GetPrintCssName() const { return FPrintCssName; }

    // The range of the port scan.
    int FirstScanPort = 55355;
    int LastScanPort = 65535;
    // Milliseconds between two looks at the data-share service's window (whether it still
    // lives, or which it is while none is found).
    int ServiceLookupInterval = 1000;

private:
    void UpdatePromptWindow();
    QString Rewrite(const QString& Html, const QString& Link) const;

    QString FViewerCssName;
    QString FViewerCssLink;
    QString FViewerCssText;
    QString FPrintCssName;
    QString FPrintCssLink;
    QString FPrintCssText;
    // The answers of content rows, made once per version of their content database.
    struct TAnswerCache;
    std::unique_ptr<TAnswerCache> FAnswers;
    std::unique_ptr<http::THTTPServer> FHTTPServer;
    std::atomic<int> FPort{0};
    std::atomic<std::int64_t> FNextServiceLookup{0};
    bool FAscending = true;
    bool FPublished = false;
};
