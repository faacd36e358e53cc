/*
 * Shows the pages of one illustration type of a manual on a full screen and hands back the id of
 * the entry the user clicks. Initialize reads the page list and has to succeed before the form is
 * shown, since the later loading works on the topics database it opens. FormShow then places the
 * window while it is still transparent and posts the first of a chain of messages through which
 * ShowAfter fades it in; the last one loads the leaders and pictures. A click stores the result
 * and ends the modal loop, while FClosing stops fade steps still in the queue.
 * KesRunIllustFullView ties these steps together for the callers.
 */
#include "KesLxReaderIllust.h"

#include "LxIllustCollection.h"
#include "LxIllustView.h"

#include "kesLxEnabled.h"

#include "LxDBFindDatabseIllust.h"
#include "LxDBIndexDatabse.h"
#include "LxDBIndexManualTable.h"
#include "LxDBTopicsDatabseIllust.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include "WinMessageBox.h"
#include "WinWindows.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>

using namespace vcl;

namespace {

constexpr int kCloseCell = 40;
constexpr int kPageCell = 20;

// The close button's cells: normal, hover, pressed.
QImage ClosePicture()
{
    QImage image(3 * kCloseCell, kCloseCell, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[3] = {QColor(80, 80, 80, 200), QColor(130, 130, 130, 230), QColor(200, 200, 200, 255)};
    for (int cell = 0; cell < 3; ++cell) {
        // The cells lie side by side in one strip of 120 by 40 pixels: cell 2 has its centre at 2
        // * 40 + 20 = 100. The radius of 17 leaves 3 pixels free to each edge, so neighbouring
        // cells do not touch.
        const QPointF centre(cell * kCloseCell + kCloseCell / 2.0, kCloseCell / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(fills[cell]);
        p.drawEllipse(centre, 17, 17);
        // The pressed cell has the lightest fill, so its cross is dark; the other two have a light
        // cross.
        p.setPen(QPen(cell == 2 ? QColor(40, 40, 40) : QColor(240, 240, 240), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre + QPointF(-7, -7), centre + QPointF(7, 7));
        p.drawLine(centre + QPointF(-7, 7), centre + QPointF(7, -7));
    }
    return image;
}

// The page markers' cells: normal, hover, current.
QImage PagePicture()
{
    QImage image(3 * kPageCell, kPageCell, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[3] = {QColor(110, 110, 110), QColor(170, 170, 170), QColor(245, 245, 245)};
    for (int cell = 0; cell < 3; ++cell) {
        p.setPen(Qt::NoPen);
        p.setBrush(fills[cell]);
        // The centres are at 10, 30 and 50; a radius of 5 in a 20 pixel cell leaves 5 pixels
        // around each dot.
        p.drawEllipse(QPointF(cell * kPageCell + kPageCell / 2.0, kPageCell / 2.0), 5, 5);
    }
    return image;
}

void SetPicture(TImage* Image, const QImage& Picture)
{
    TBitmap bitmap;
    bitmap.SetImage(Picture);
    Image->Picture()->SetGraphic(&bitmap);
}

// A manual file as every manual file is found: the manuals folder, the manual's
// sub-folder, the shared folder's fallbacks. Empty for a key that names no file.
QString ManualFile(const QString& Key, const QString& Suffix)
{
    TLxFovIOManager* io = KesGetIOManager();
    // The key becomes part of a file name, so it is checked before the path is built. Callers get
    // an empty string for a refused name and also when there is no IO manager.
    if (!io || !KesIsSafeManualName(Key))
        return QString();
    const QString sub = TLxFovIOManager::GetManualSubPath(Key + Suffix);
    if (sub.isEmpty())
        return QString();
    return io->ResolveSharedFile(io->GetDatabaseFolder(false, 1, false, 0) + sub, true, 0);
}

QString IndexFile()
{
    TLxFovIOManager* io = KesGetIOManager();
    return io ? io->GetIndexDatabaseFileName(false, 0) : QString();
}

} // namespace

TKesLxReaderIllust::TKesLxReaderIllust(TComponent* AOwner) : TForm(AOwner)
{
    // A negative value means that F1 is down at this moment. Its release would reach the new form
    // as a key-up, so the state is kept for FormKeyUp to swallow that one event.
    FF1Held = GetAsyncKeyState(VK_F1) < 0;
    FMsgShowAfter = KesMsgShowAfter();
    FMsgShowWindow = KesMsgLxReaderShowWindow();
    BuildComponents();
}

TKesLxReaderIllust::~TKesLxReaderIllust() = default;

QString TKesLxReaderIllust::ClassName() const
{
    return KesLxReaderIllustClassName;
}

void TKesLxReaderIllust::BuildComponents()
{
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    SetColor(clBlack);
    SetCaption(QStringLiteral("Folvane Viewer"));
    KeyPreview = true;
    SetAlphaBlend(true);
    // With alpha 0 the window stays invisible until ShowAfter raises the value.
    SetAlphaBlendValue(0);

    pnlENABLED = TLxEnabledCtrlPanel::FillForm(this);
    pnlENABLED->SetColor(clBlack);

    imgCLOSE = new TImage(this);
    imgCLOSE->SetName(QStringLiteral("imgCLOSE"));
    imgCLOSE->SetParent(pnlENABLED);
    imgCLOSE->SetVisible(false);
    SetPicture(imgCLOSE, ClosePicture());
    imgPAGE = new TImage(this);
    imgPAGE->SetName(QStringLiteral("imgPAGE"));
    imgPAGE->SetParent(pnlENABLED);
    imgPAGE->SetVisible(false);
    SetPicture(imgPAGE, PagePicture());

    vewILLUST = new TLxIllustView(this);
    vewILLUST->SetName(QStringLiteral("vewILLUST"));
    vewILLUST->SetParent(pnlENABLED);
    vewILLUST->SetAlign(alClient);
    // The two hidden images only hold the button strips, so their pictures must be set before
    // their graphics are passed to the view.
    vewILLUST->SetCloseImage(imgCLOSE->Picture()->GetGraphic());
    vewILLUST->SetPageImage(imgPAGE->Picture()->GetGraphic());
    vewILLUST->OnClicked = [this](TObject* Sender, TLxIllustNaviItem* Navi) { vewILLUSTClicked(Sender, Navi); };
    vewILLUST->OnClose = [this](TObject*) { Close(); };

    OnShow = [this](TObject*) { FormShow(); };
    OnClose = [this](TObject*, TCloseAction& Action) {
        FormClose();
        // The form is hidden, not freed: it lives on the stack of KesRunIllustFullView, which
        // still reads the result after ShowModal has returned.
        Action = caHide;
    };
    OnKeyUp = [this](TObject*, WORD& Key, TShiftState) { FormKeyUp(Key); };
    pnlENABLED->Loaded();
    pnlENABLED->SetCtrlEnabled(true);
}

QString TKesLxReaderIllust::Text(const char* Key) const
{
    return FLanguage ? FLanguage->GetText(QLatin1String(Key)) : QString();
}

QString TKesLxReaderIllust::LanguageName(std::int32_t LangID) const
{
    // The result is empty for language 0 and without a language manager; vewILLUSTClicked takes an
    // empty name as a sign not to ask.
    return LangID != 0 ? FLanguage ? FLanguage->GetText(QStringLiteral("LANG.") + KesLangIdToHex(win::DWORD(LangID), true))
                                   : QString()
                       : QString();
}

// Returns false when the topics file cannot be found or has no page of the asked type. Only the
// ids of the pages are stored here; their contents follow in LoadPages, once the window is
// visible.
bool TKesLxReaderIllust::Initialize(win::HWND AOwner, TLxLanguageManager* ALanguage, const QString& AManualName,
                                    const QString& AIllustType)
{
    // A handle that is no longer a window becomes 0, which the other methods take as having no
    // owner.
    FOwnerWindow = AOwner && win::IsWindow(AOwner) ? AOwner : 0;
    FLanguage = ALanguage;
    FManualName = AManualName;
    FIllustType = AIllustType;
    if (FLanguage) {
        TOstFontRec font;
        FLanguage->AssignFont(font, false);
        if (!font.Name.isEmpty())
            Font()->SetName(font.Name);
        // The text is two sizes larger than the language's font: 9 becomes 11. When the font gives
        // no size, the form's present size is the base.
        Font()->SetSize((font.Size > 0 ? font.Size : Font()->GetSize()) + 2);
    }
    vewILLUST->NoManualMsg = Text("READDLG.ILLUST.NOMANUAL");

    const QString topics = ManualFile(FManualName, QStringLiteral("-T.osql"));
    if (topics.isEmpty() || !OstFileExists(topics))
        return false;
    FTopics = std::make_unique<TLxDBTopicsDatabseIllust>(topics);
    QList<TLxDBIllustPageRow> pages;
    FTopics->GetIllustTable()->FindTypePages(FIllustType, pages);
    vewILLUST->GetItems()->Clear();
    for (const TLxDBIllustPageRow& row : pages)
        vewILLUST->GetItems()->AddPage(row.PageID, row.TypeImageID, row.LeadImageID);
    vewILLUST->PagesChanged();
    return !pages.isEmpty();
}

void TKesLxReaderIllust::FormShow()
{
    FClosing = false;
    SetAlphaBlendValue(0);
    TPoint cursor;
    GetCursorPos(&cursor);
    const TMonitor monitor = Screen->MonitorFromPoint(cursor, mdNull);
    // If no usable monitor is found for the cursor, the window covers the whole desktop.
    const TRect bounds = monitor.BoundsRect.IsEmpty() ? Screen->DesktopRect() : monitor.BoundsRect;
    SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    if (const win::HWND application = Application->Handle(); application && application != WindowHandle())
        win::SetWindowPos(application, 0, bounds.Left, bounds.Top, 0, 0,
                          win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    if (FTopics) {
        std::int32_t type = 0;
        QByteArray data;
        if (FTopics->GetImagesTable()->LoadBackImage(type, data)) {
            const std::unique_ptr<TBitmap> back = KesDecodeIllustImage(type, data);
            vewILLUST->SetBackImage(back.get());
        }
    }
    // The centre comes from the view's client size, so it is taken after SetBounds has given the
    // form its final size.
    vewILLUST->SetPageCenter(TPoint{vewILLUST->ClientWidth() / 2, vewILLUST->ClientHeight() / 2});
    // FRegistered pairs this notice with the one in FormClose, so that the owner is told once
    // about the opening and once about the closing.
    if (FOwnerWindow && !FRegistered) {
        KesNotifyViewerDialog(FOwnerWindow, WindowHandle(), false, false);
        FRegistered = true;
    }
    // Posting lets the show finish first. The chain runs 150, 200, 250: the first two are used as
    // alpha values and post the next step, the third ends the fade and loads the pages.
    win::PostMessage(WindowHandle(), FMsgShowAfter, 150, 0);
}

void TKesLxReaderIllust::ToFront()
{
    const win::HWND self = WindowHandle();
    OstBringWindowToFront(self);
    // The owner is placed directly behind this form without being activated. It may have been
    // closed since Initialize, so the handle is tested again.
    if (FOwnerWindow && win::IsWindow(FOwnerWindow))
        win::SetWindowPos(FOwnerWindow, self, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    win::SetForegroundWindow(self);
}

void TKesLxReaderIllust::ShowAfter(win::WPARAM Step)
{
    ToFront();
    // Step 0 stands outside the fade: it brings the windows to the front and looks once more
    // whether F1 is down, but changes no alpha value and posts nothing.
    if (Step == 0) {
        if (!FF1Held)
            FF1Held = GetAsyncKeyState(VK_F1) < 0;
        return;
    }
    if (Step <= 200) {
        SetAlphaBlendValue(BYTE(Step));
        Application->ProcessMessages();
        // ProcessMessages can run a close of this form, so FClosing is read after it; otherwise a
        // closed form would go on fading in.
        if (!FClosing)
            win::PostMessage(WindowHandle(), FMsgShowAfter, Step + 50, 0);
        return;
    }
    SetAlphaBlendValue(250);
    // A further final step must not load again, because ReadLeaders would add the same leaders to
    // the pages a second time.
    if (FPagesLoaded)
        return;
    Screen->SetCursor(crHourGlass);
    LoadPages();
    Screen->SetCursor(crDefault);
}

// Leaders and pictures are both read before ShowPage, so the first page appears with its contents.
void TKesLxReaderIllust::LoadPages()
{
    TLxDBIndexDatabse index(IndexFile());
    QString found;
    win::BYTE media = 0, docClass = 0, author = 0;
    std::int64_t made = 0;
    std::int32_t lang = 0;
    index.GetManualTable()->GetManualFileAndMaked(FManualName, lang, found, media, docClass, author, made);
    // The language of the shown manual comes from the index if the manual is found there,
    // otherwise from the current language selection, and is 0 without a language manager. Clicked
    // entries are compared with it.
    FManualLangID = !found.isEmpty() ? lang
                    : FLanguage ? std::int32_t(KesSelectionMainLangId(FLanguage->GetSelection(), false))
                                : 0;
    ReadLeaders(index.GetManualTable());
    LoadImages();
    FPagesLoaded = true;
    vewILLUST->ShowPage(0);
    vewILLUST->Invalidate();
    if (vewILLUST->CanFocus())
        vewILLUST->SetFocus();
}

// Fills each page with its leaders and each leader with its entries and their titles. The lookup
// of a manual is kept across leaders and pages and repeated only when the model changes: models A,
// A, B, A in turn cause three lookups, as only the last one is remembered.
void TKesLxReaderIllust::ReadLeaders(TLxDBIndexManualTable* Manuals)
{
    std::unique_ptr<TLxDBFindDatabseIllust> find;
    QString model;
    bool titled = false;
    QString head;
    std::int32_t lang = 0;
    bool first = true;
    TLxIllustCollection* items = vewILLUST->GetItems();
    for (int p = 0; p < items->GetCount(); ++p) {
        TLxIllustPageItem& page = items->GetPage(p)->Page;
        QList<TLxDBIllustLeaderRow> leaders;
        FTopics->GetLeadTable()->FindIllustIdLeader(page.PageID, leaders);
        for (const TLxDBIllustLeaderRow& row : leaders) {
            TLxIllustLeaderItem* leader = page.AddLeader(row.LeaderID, row.Rect, row.Text);
            QStringList ids;
            FTopics->GetItemTable()->FindLeaderIdNaviItem(row.LeaderID, ids);
            for (const QString& id : ids) {
                TLxIllustNaviItem* navi = leader->AddNavi(id);
                const QString own = KesTextBeforeHyphen(id);
                // The flag is needed because model starts empty: an empty first value would count
                // as unchanged and skip the lookup.
                if (first || own.compare(model, Qt::CaseInsensitive) != 0) {
                    first = false;
                    model = own;
                    QString key;
                    Manuals->GetManualFile(model, key);
                    head = key.isEmpty() ? QString() : Manuals->GetManualHeadNumbers(model);
                    titled = !head.isEmpty();
                    // Reset for each new model, so that the language of the previous manual cannot
                    // stay behind.
                    lang = 0;
                    if (titled) {
                        // The language of the manual that holds the page: a page in another
                        // language than the manual shown is asked for.
                        QString foundKey;
                        win::BYTE media = 0, docClass = 0, author = 0;
                        std::int64_t made = 0;
                        Manuals->GetManualFileAndMaked(key, lang, foundKey, media, docClass, author, made);
                        const QString file = ManualFile(key, QStringLiteral("-F.osql"));
                        // One database object serves all manuals and is switched to the next file
                        // when the model changes.
                        if (!find)
                            find = std::make_unique<TLxDBFindDatabseIllust>(file);
                        else
                            find->SetFileName(file);
                    }
                }
                if (!titled || !find)
                    continue;
                navi->Title = KesStripIllustNumbering(find->GetFindTableIllust()->GetNaviIDToTitle(id), head);
                // An entry without a title gets language 0. That has no name, so a click on it is
                // accepted without the language question.
                navi->LangID = navi->Title.isEmpty() ? 0 : lang;
            }
            leader->SortNavis();
        }
    }
}

// A page gets both its picture and its overlay or neither. Loading stops at the first page where
// one is missing: if page 2 of 5 fails, counted from 0, pages 0 and 1 have pictures and pages 2 to
// 4 are left without.
void TKesLxReaderIllust::LoadImages()
{
    TLxIllustCollection* items = vewILLUST->GetItems();
    for (int p = 0; p < items->GetCount(); ++p) {
        TLxIllustItem* item = items->GetPage(p);
        std::int32_t type = 0;
        QByteArray data;
        std::unique_ptr<TBitmap> picture;
        if (FTopics->GetImagesTable()->LoadImage(item->Page.TypeImageID, type, data))
            picture = KesDecodeIllustImage(type, data);
        std::unique_ptr<TBitmap> overlay;
        // This load reuses type and data, so the first picture has to be decoded before it.
        if (picture && FTopics->GetImagesTable()->LoadImage(item->Page.LeadImageID, type, data))
            overlay = KesDecodeIllustImage(type, data);
        if (!picture || !overlay)
            return;
        item->TypeImage = std::move(picture);
        item->LeadImage = std::move(overlay);
    }
}

void TKesLxReaderIllust::vewILLUSTClicked(TObject*, TLxIllustNaviItem* Navi)
{
    if (!Navi || FClosing)
        return;
    if (!KesSameLangId(win::DWORD(Navi->LangID), win::DWORD(FManualLangID))) {
        const QString page = LanguageName(Navi->LangID);
        const QString manual = LanguageName(FManualLangID);
        // The question needs both names. If one is unknown, the click is accepted without asking
        // and FInOutByte keeps its value.
        if (!page.isEmpty() && !manual.isEmpty()) {
            QString question = Text("READER.ILLUST.CHGLANG");
            question.replace(QStringLiteral("%s1"), page).replace(QStringLiteral("%s2"), manual);
            if (Application->MessageBox(question, QStringLiteral("Folvane Viewer"),
                                        win::MB_OKCANCEL | win::MB_ICONQUESTION) != win::IDOK) {
                // The box gave the focus back to the form: the keys belong to the view
                // (and through it to the list still open).
                if (vewILLUST->CanFocus())
                    vewILLUST->SetFocus();
                return;
            }
            // Reached only after the user has agreed to a page in another language; the caller
            // receives this 0 together with the page id.
            FInOutByte = 0;
        }
    }
    // The id is stored in the form because FormClose clears the view, and the clicked entry with
    // it, before the caller asks for the result.
    FResultNaviID = Navi->NaviID;
    SetModalResult(mrOk);
}

void TKesLxReaderIllust::FormClose()
{
    // Set first, so that WndProc drops fade steps still in the queue and clicks are ignored from
    // here on.
    FClosing = true;
    if (FRegistered) {
        KesNotifyViewerDialog(FOwnerWindow, WindowHandle(), true, false);
        FRegistered = false;
    }
    // Hiding comes before clearing, so the emptied view is not seen.
    Hide();
    vewILLUST->ClearContent();
}

void TKesLxReaderIllust::FormKeyUp(WORD& Key)
{
    if (Key != VK_F1 || !pnlENABLED->GetCtrlEnabled())
        return;
    // F1 counts as handled from here, even when its release is swallowed or no help topic is
    // found.
    Key = 0;
    if (FF1Held) {
        FF1Held = false;
        return;
    }
    const QString topic = Text("READER.HELP.ILLUST");
    if (!topic.isEmpty())
        OstShowHtmlHelpTopic(WindowHandle(), Application->HelpFile, topic,
                             FLanguage ? win::DWORD(FLanguage->GetCodePage()) : 0);
}

void TKesLxReaderIllust::WndProc(TMessage& Message)
{
    // An id of 0 is ruled out first, as otherwise every WM_NULL message would be taken for a fade
    // step.
    if (FMsgShowAfter && Message.Msg == FMsgShowAfter) {
        Message.Result = 0;
        if (!FClosing)
            ShowAfter(Message.WParam);
        return;
    }
    // This message closes the form only when it carries 100 and names this form's owner. Without
    // an owner it never matches, even if LParam is 0; the others go on to TForm.
    if (FMsgShowWindow && Message.Msg == FMsgShowWindow && Message.WParam == 100 && FOwnerWindow &&
        win::HWND(Message.LParam) == FOwnerWindow) {
        Message.Result = 0;
        if (!FClosing)
            Close();
        return;
    }
    TForm::WndProc(Message);
}

// Returns true only when an entry was chosen. On false NaviID is empty, because it is cleared at
// the start, and InOutByte is left as the caller passed it.
bool KesRunIllustFullView(win::HWND Owner, TLxLanguageManager* Language, const QString& ManualName,
                          const QString& IllustType, QString& NaviID, win::BYTE& InOutByte)
{
    NaviID.clear();
    TKesLxReaderIllust form(nullptr);
    if (!form.Initialize(Owner, Language, ManualName, IllustType))
        return false;
    if (form.ShowModal() != mrOk)
        return false;
    NaviID = form.GetResultNaviID();
    InOutByte = form.GetInOutByte();
    return true;
}
