#pragma once

// The download module: one request file after another fetched for an owner window,
// which hears of start, progress, success and failure through "WM_LXDLFILE_MESSAGE"
// (wParam = ident << 16 | event, lParam = value) and whose reply says what follows.
// Credentials a proxy or server asks for come from the saved entries or the user.

#include "OstDlfUtl.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

constexpr win::WORD LXDLFILE_MODE_START = 1;
constexpr win::WORD LXDLFILE_MODE_PROGRESS = 2;
constexpr win::WORD LXDLFILE_MODE_SUCCESS = 3;
constexpr win::WORD LXDLFILE_MODE_ERROR = 4;
constexpr win::WORD LXDLFILE_MODE_POLL = 5;
// The reply that counts when there is no owner to ask.
constexpr win::LRESULT LXDLFILE_REPLY_NO_OWNER = 3000;

// One request file.
struct TKesDownloadRequest {
    win::WORD IdentNo = 0;
    bool AutoAuth = false;
    QString Url1;
    QString Url2;
    QString FileName;
};

// Reads and deletes request Number of Owner. False when it is missing, not a regular
// file of this user (then it is left alone), lacks "[DLFILE]" or "[EOF]", or names no
// url or no file.
bool KesReadDownloadFile(win::HWND Owner, int Number, TKesDownloadRequest& Request);
// Whether FileName lies inside the download folder of the data root (no ".." step, no
// link on the way).
bool KesIsDownloadTarget(const QString& FileName);
// The url with its user and password parts as "***", for the logs.
QString KesMaskUrl(const QString& Url);
// "<FileName>.<ident hex>$<k hex>.dlf" for the smallest k that is free after an attempt
// to delete it.
QString KesDownloadTempFileName(const QString& FileName, win::WORD Ident);

// Shows the credentials dialog: owner, language, realm, remember, password, user.
using TKesAuthDialogRunner =
    std::function<bool(win::HWND Owner, win::DWORD LangId, const QString& Realm, bool& Remember, QString& Password,
                       QString& User)>;

class TKesLxDownload : public TOstDlf {
public:
    explicit TKesLxDownload(win::HWND Owner);

    // Sends event and value to the owner; LXDLFILE_REPLY_NO_OWNER without one.
    win::LRESULT Report(win::WORD Event, win::LPARAM Value);

    void DoProgress(std::int32_t Value, std::int64_t Read, std::int64_t Total, bool& Continue) override;
    void DoProxyConfig(const QString& Host, std::int32_t Port, bool& Continue) override;
    void DoQueryAuth(std::int32_t Kind, const QString& Realm, QString& User, QString& Password, bool& Handled) override;
    void DoNotify(std::int32_t Number, const QString& Text1, const QString& Text2, const QString& Text3) override;

    // Before each download.
    void BeginDownload(const TKesDownloadRequest& Request);

    win::HWND Owner = 0;
    win::WORD Ident = 0;
    bool AutoAuth = false;
    std::int64_t ReadSize = 0;
    std::int64_t TotalSize = 0;
    QString LastRealm;
    qint64 NextProgressMs = 0;
    // The proxy the library announced and the host that asks for credentials.
    QString ProxyHost;
    int ProxyPort = 0;
    QString AuthScheme;
    QString AuthHost;
    int AuthPort = 0;
    // The dialog; none answers every question with Cancel.
    TKesAuthDialogRunner ShowAuthDialog;
};

// The program: arguments as lxdlfile gets them; the exit code.
int KesRunDownloadModule(const QStringList& Arguments, const TKesAuthDialogRunner& Dialog);

void KesDownloadLog(const QString& Text);
