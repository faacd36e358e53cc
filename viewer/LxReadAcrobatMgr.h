#pragma once

// The PDF reader windows the viewer opened: PDF manuals (media kind 1) are shown by the
// PDF reader, started with the file and a page. Requests are queued by a click and
// carried out when the posted "WM_SHOWPDF_ACROBAT" arrives; the windows started are kept
// so that they can be counted and closed (a PDF held open would block moving the shared
// data). Before opening, a notice is shown, which the user can turn off until the reader
// program or its version changes.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

class TLxReadAcrobatItem : public TObject {
public:
    TLxReadAcrobatItem(win::HWND ADocument, win::HWND ASecond, bool AClientWindows)
        : DocumentWindow(ADocument), SecondWindow(ASecond), ClientWindows(AClientWindows)
    {
    }
    win::HWND DocumentWindow = 0;
    win::HWND SecondWindow = 0;
    // The windows are the X display's client windows of a desktop reader rather than
    // windows of the window layer.
    bool ClientWindows = false;
    // The document window exists, or failing that the second one.
    bool IsAlive() const;
    // Asks the windows to close, the second one first.
    void RequestClose() const;
};

class TLxReadAcrobatMgr;

// Type: 0 the PDF file is missing, 1 no reader, 2 and 3 the notice (asking whether to
// show it again), 4 the start failed. Result 2 cancels.
using TLxReadAcrobatMessageEvent = std::function<void(TLxReadAcrobatMgr* Sender, const QString& Id, int& Result,
                                                      bool& DontShowAgain, bool Ask, int Type)>;

class TLxReadAcrobatMgr : public TOstObjectCollection {
public:
    TLxReadAcrobatMgr();
    ~TLxReadAcrobatMgr() override;

    // Id and File non-empty and MediaKind 1; an Id with "-" must hold "-PDF". The line is
    // queued unless it is queued already.
    bool QueueRequest(const QString& Id, const QString& File, int MediaKind);
    void ProcessQueue();
    bool OpenPdfPage(const QString& Id, const QString& File);
    bool SelectReader(QString& ProgramFile, QString& VersionText, int& Major);
    bool GetHideNotice() const;
    void SetHideNotice(bool Hide, bool WithVersion);
    // Drops the entries whose windows are gone; the number left.
    int GetWindowCount();
    // Asks every window to close; with NoWait False waits CloseWaitMs per entry left and
    // answers the windows still there.
    int CloseWindows(bool NoWait);

    const QStringList& GetRequests() const { return FRequests; }
    TLxReadAcrobatItem* GetItem(int Index) const { return ItemAs<TLxReadAcrobatItem>(Index); }

    TLxReadAcrobatMessageEvent OnMessage;
    int CloseWaitMs = 500;

    // The page of an id: 0 for an id without "-", the number after "-PDF" (up to a "."),
    // 0 when it is no number; False for any other id.
    static bool PageOfId(const QString& Id, int& Page);
    // The reader by the major versions of Acrobat (kind 1) and Reader (kind 2): 1, 2, or 0
    // for none.
    static int ChooseReader(int AcrobatMajor, int ReaderMajor);

private:
    void DoMessage(const QString& Id, int& Result, bool& DontShowAgain, bool Ask, int Type);
    QString PdfFile(const QString& File) const;

    QStringList FRequests;
};

// The viewer's settings of the PDF reader: under the viewer's "Acrobat" key.
inline const QString KesAcrobatHideMsgValue = QStringLiteral("HideMsg");
inline const QString KesAcrobatVersionValue = QStringLiteral("Version");
