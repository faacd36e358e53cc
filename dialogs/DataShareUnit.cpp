/*
 * Runs the dialog that picks the drive of the local data and the network folder, kinds and
 * interval of a share. One manager holds the settings: slot 0 those in force, slot 1 those read
 * from the controls, slot 2 the old ones, stored just before writing. Comparing slots 0 and 1
 * gives a change code that enables OK and steers its checks and questions. A thread started once
 * the dialog is shown measures the data and reports by messages; the drive list opens when it has
 * finished. Edits to the share wait for a quiet moment before the folder is examined.
 */
#include "DataShareUnit.h"

#include "DSChkMsgBox.h"
#include "DataShareCheck.h"
#include "OstDialogCtl.h"
#include "kesLxReadDlgUtl.h"

#include "OstBtnCtl.h"
#include "kesLxEnabled.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolOwnerFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclCheckLst.h"
#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinFiles.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <cmath>
#include <limits>

using namespace vcl;

namespace {

const QString kCaption = QStringLiteral("Folvane Viewer");

// The kinds in list order (= bit order of the shared kinds).
const char* const kKindKeys[] = {"READDLG.DOWNLOAD.MANUAL", "READDLG.IMPEXP.ITEM.FUZZY", "READDLG.IMPEXP.ITEM.CHECK",
                                 "READDLG.IMPEXP.ITEM.BMARK", "READDLG.IMPEXP.ITEM.MEMO"};
// The intervals in list order = the interval index.
const char* const kSyncKeys[] = {"READDLG.DSHARE.CHKT.1", "READDLG.DSHARE.CHKT.2", "READDLG.DSHARE.CHKT.3",
                                 "READDLG.DSHARE.CHKT.4", "READDLG.DSHARE.CHKT.0"};

// The question of each change kind; none for the interval alone.
const char* ConfirmKey(int Change)
{
    // Codes without a case, 0 and 5 among them, give null, and btnOKClick then goes on without
    // asking.
    switch (Change) {
    case 1: return "READDLG.DSHARE.OK.MSGDRV";
    case 2: return "READDLG.DSHARE.OK.MSGLTN";
    case 3: return "READDLG.DSHARE.OK.MSGNTL";
    case 4: return "READDLG.DSHARE.OK.MSGNET";
    case 6: return "READDLG.DSHARE.OK.MSGBLTN";
    case 7: return "READDLG.DSHARE.OK.MSGBNTL";
    case 8: return "READDLG.DSHARE.OK.MSGBTH";
    default: return nullptr;
    }
}

// The changes whose question may carry the extra note about a new share; btnOKClick adds it only
// when CheckSharePath has also reported one.
bool MayBeNewShare(int Change)
{
    return Change == 2 || Change == 4 || Change == 6 || Change == 8;
}

QString LastName(const QString& Path)
{
    // The trailing separator goes first, as the name after a closing separator would be empty.
    return OstExtractFileName(OstExcludeTrailingBackslash(Path));
}

// The capacity picture while measuring: a ring of dots, one of them dark.
std::unique_ptr<TBitmap> CapacityFrame(int Frame)
{
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        // Dot 0 sits at -90 degrees, the top of the ring; y grows downwards, so the following dots
        // go clockwise in steps of 45 degrees.
        const double angle = (i * 45.0 - 90.0) * M_PI / 180.0;
        // How many steps ago the dark spot was at this dot; the + 8 keeps the remainder from going
        // negative. Frame 2 with dot 5 gives 5, so alpha is 255 - 140 = 115; the dot of the frame
        // itself gets 255, the oldest 59.
        const int age = (Frame - i + 8) % 8;
        p.setBrush(QColor(0x1f, 0x4e, 0x8c, 255 - age * 28));
        p.drawEllipse(QPointF(12 + 8.5 * std::cos(angle), 12 + 8.5 * std::sin(angle)), 2.4, 2.4);
    }
    // Painting ends before the image is handed on, so no painter is active on it any more.
    p.end();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(image);
    return bitmap;
}

} // namespace

TKesLXReaderDataShare::TKesLXReaderDataShare(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    FMsgSizeReport = KesMsgThreadUpdateDiskSize();
    FIO = std::make_unique<TLxFovIOManager>(true);
    FChecker = std::make_unique<TLxDatabaseSizeChecker>();

    BuildFrame(840, 655);
    auto bold = [](TControl* Control) { Control->Font()->SetStyle({fsBold}); };

    grpDRIVE = AddLabel(pnlENABLED, QStringLiteral("grpDRIVE"), 20, 14, 800, 20);
    bold(grpDRIVE);
    pnlDRIVE = AddPanel(pnlENABLED, QStringLiteral("pnlDRIVE"), alNone);
    pnlDRIVE->SetBounds(36, 38, 784, 150);
    lblDRIVE = AddLabel(pnlDRIVE, QStringLiteral("lblDRIVE"), 0, 0, 600, 36);
    lblDRIVE->SetWordWrap(true);
    btnHLPDRV = AddHelpLink(pnlDRIVE, QStringLiteral("btnHLPDRV"), QStringLiteral("READER.HELP.CHGDRIVE"));
    // Controls created with the form as owner are freed by it, so the plain pointers kept here are
    // never deleted by hand.
    imgCAPA = new TImage(this);
    imgCAPA->SetName(QStringLiteral("imgCAPA"));
    imgCAPA->SetParent(pnlDRIVE);
    imgCAPA->SetBounds(0, 48, 24, 24);
    lblCAPA = AddLabel(pnlDRIVE, QStringLiteral("lblCAPA"), 32, 50, 740, 20);
    lblCPMSG = AddLabel(pnlDRIVE, QStringLiteral("lblCPMSG"), 32, 74, 740, 20);
    lstDRIVE = new TComboBox(this);
    lstDRIVE->SetName(QStringLiteral("lstDRIVE"));
    lstDRIVE->SetParent(pnlDRIVE);
    lstDRIVE->SetStyle(csDropDownList);
    lstDRIVE->SetBounds(0, 104, 560, 26);
    lstDRIVE->OnChange = [this](TObject*) { lstDRIVEChange(); };

    grpSHARE = new TCheckBox(this);
    grpSHARE->SetName(QStringLiteral("grpSHARE"));
    grpSHARE->SetParent(pnlENABLED);
    grpSHARE->SetBounds(20, 196, 800, 22);
    bold(grpSHARE);
    grpSHARE->OnClick = [this](TObject*) { grpSHAREClick(); };
    pnlSHARE = AddPanel(pnlENABLED, QStringLiteral("pnlSHARE"), alNone);
    pnlSHARE->SetBounds(36, 222, 784, 330);
    lblSHARE = AddLabel(pnlSHARE, QStringLiteral("lblSHARE"), 0, 0, 600, 36);
    lblSHARE->SetWordWrap(true);
    btnHLPSHA = AddHelpLink(pnlSHARE, QStringLiteral("btnHLPSHA"), QStringLiteral("READER.HELP.NETSHARE"));
    lblSHAREPATH = AddLabel(pnlSHARE, QStringLiteral("lblSHAREPATH"), 0, 48, 560, 18);
    edtSHARE = new TEdit(this);
    edtSHARE->SetName(QStringLiteral("edtSHARE"));
    edtSHARE->SetParent(pnlSHARE);
    edtSHARE->SetBounds(0, 68, 520, 26);
    // The same bound as in CheckSharePath, which refuses 65 characters and more.
    edtSHARE->SetMaxLength(64);
    // Typing only restarts the wait in UpdateEnableCtrls; examining the folder at every key could
    // touch a network path each time.
    edtSHARE->OnChange = [this](TObject*) { UpdateEnableCtrls(); };
    btnSHARE = AddButton(pnlSHARE, QStringLiteral("btnSHARE"), 526, 68, 34, 26);
    btnSHARE->SetCaption(QStringLiteral("..."));
    btnSHARE->OnClick = [this](TObject*) { btnSHAREClick(); };
    lblLSTSHARE = AddLabel(pnlSHARE, QStringLiteral("lblLSTSHARE"), 0, 110, 320, 18);
    lstSHARE = new TCheckListBox(this);
    lstSHARE->SetName(QStringLiteral("lstSHARE"));
    lstSHARE->SetParent(pnlSHARE);
    lstSHARE->SetBounds(0, 130, 320, 108);
    lstSHARE->OnClickCheck = [this](TObject*) { UpdateEnableCtrls(); };
    btnALLCHK = AddButton(pnlSHARE, QStringLiteral("btnALLCHK"), 0, 244, 156, 28);
    btnALLCHK->OnClick = [this](TObject*) { btnALLCHKUNCHKClick(true); };
    btnALLUNCHK = AddButton(pnlSHARE, QStringLiteral("btnALLUNCHK"), 164, 244, 156, 28);
    btnALLUNCHK->OnClick = [this](TObject*) { btnALLCHKUNCHKClick(false); };
    lblSYNC = AddLabel(pnlSHARE, QStringLiteral("lblSYNC"), 360, 110, 400, 18);
    lstSYNC = new TComboBox(this);
    lstSYNC->SetName(QStringLiteral("lstSYNC"));
    lstSYNC->SetParent(pnlSHARE);
    lstSYNC->SetStyle(csDropDownList);
    lstSYNC->SetBounds(360, 130, 260, 26);
    lstSYNC->OnChange = [this](TObject*) { UpdateEnableCtrls(); };

    imgICON = AddMessageIcon(14, 561);
    imgICON->SetName(QStringLiteral("imgICON"));
    SetMessageIcon(win::MB_ICONINFORMATION);
    lblHINT = AddLabel(pnlENABLED, QStringLiteral("lblHINT"), 60, 560, 760, 42);
    lblHINT->SetWordWrap(true);
    lblHINT->SetLayout(tlCenter);
    btnOK = AddButton(pnlENABLED, QStringLiteral("btnOK"), 560, 610, 120, 30);
    btnOK->OnClick = [this](TObject*) { btnOKClick(); };
    btnCANCEL = AddButton(pnlENABLED, QStringLiteral("btnCANCEL"), 700, 610, 120, 30);
    btnCANCEL->ModalResult = mrCancel;
    btnCANCEL->Cancel = true;

    timCHKDATSRV = new TTimer(this);
    // The three timers are created stopped: ShowAfter starts this one, an edit the wait timer, and
    // FormShow the picture.
    timCHKDATSRV->SetEnabled(false);
    timCHKDATSRV->SetInterval(1000);
    timCHKDATSRV->SetOnTimer([this](TObject*) { timCHKDATSRVTimer(); });
    timWAITCHANGE = new TTimer(this);
    timWAITCHANGE->SetEnabled(false);
    // A refresh follows the last edit after one to two of these intervals, since one tick has to
    // note the edit and the next has to find nothing newer.
    timWAITCHANGE->SetInterval(200);
    timWAITCHANGE->SetOnTimer([this](TObject*) { timWAITCHANGETimer(); });
    FCapaTimer = new TTimer(this);
    FCapaTimer->SetEnabled(false);
    // Eight frames of 125 ms make one turn of the ring per second.
    FCapaTimer->SetInterval(125);
    FCapaTimer->SetOnTimer([this](TObject*) { StepCapacityPicture(); });
    Built();
}

// A help link at the top right of a section.
TOstLinkButton* TKesLXReaderDataShare::AddHelpLink(TWinControl* Parent, const QString& Name, const QString& Topic)
{
    auto* link = new TOstLinkButton(this);
    link->SetName(Name);
    link->SetParent(Parent);
    link->SetBounds(604, 0, 180, 20);
    link->SetAlignment(taRightJustify);
    link->SetBorderLineWidth(0);
    link->SetTransparent(true);
    // Topic is captured by value, because the reference passed in need not outlive this call.
    link->OnClick = [this, Topic](TObject*) { ShowHelpTopic(Topic); };
    return link;
}

TKesLXReaderDataShare::~TKesLXReaderDataShare()
{
    // Releases the checker in the destructor body, and so before the other members and the base
    // class go.
    FChecker.reset();
}

QString TKesLXReaderDataShare::ClassName() const
{
    return QStringLiteral("TKesLXReaderDataShare");
}

QString TKesLXReaderDataShare::HelpTopic() const
{
    return QStringLiteral("READER.HELP.NETSHARE");
}

// Slot 0, the settings in force. The dialog reads them as the base of every comparison and does
// not change them.
TLxFolReferParam* TKesLXReaderDataShare::Current() const
{
    return FIO->GetParam(0);
}

// Slot 1, the settings being put together. BuildNewEnvironment fills it and btnOKClick adds the
// carry-over choices before the file is written.
TLxFolReferParam* TKesLXReaderDataShare::NewEnv() const
{
    return FIO->GetParam(1);
}

void TKesLXReaderDataShare::Init(win::HWND AOwner, TLxLanguageManager* ALanguage)
{
    Prepare(AOwner, ALanguage);
    LoadSettings();
}

void TKesLXReaderDataShare::LoadSettings()
{
    SetCaption(Text("READDLG.DSHARE.TITLE"));
    grpDRIVE->SetCaption(Text("READDLG.DSHARE.DRIVE"));
    grpSHARE->SetCaption(Text("READDLG.DSHARE.SHARE"));
    lblSHAREPATH->SetCaption(Text("READDLG.DSHARE.PATH"));
    lblLSTSHARE->SetCaption(Text("READDLG.DSHARE.LSTSHARE"));
    lblSYNC->SetCaption(Text("READDLG.DSHARE.SYNC"));
    btnOK->SetCaption(Text("READDLG.DSHARE.OK"));
    btnCANCEL->SetCaption(Text("READDLG.DSHARE.CANCEL"));
    btnALLCHK->Hint = Text("READDLG.IMPEXP.ALLCHK");
    btnALLUNCHK->Hint = Text("READDLG.IMPEXP.ALLUNCHK");
    btnALLCHK->SetCaption(btnALLCHK->Hint);
    btnALLUNCHK->SetCaption(btnALLUNCHK->Hint);
    btnALLCHK->SetShowHint(true);
    btnALLUNCHK->SetShowHint(true);
    lblDRIVE->SetCaption(Text("READDLG.DSHARE.DRIVE.MSG"));
    lblSHARE->SetCaption(Text("READDLG.DSHARE.SHARE.MSG"));
    lblHINT->SetCaption(Text("READDLG.DSHARE.HINT.MSG"));
    lblCPMSG->SetCaption(Text("READDLG.DSHARE.CPMSG.CHECK"));
    btnHLPDRV->SetCaption(Text("READDLG.DSHARE.READ.HELP"));
    btnHLPSHA->SetCaption(Text("READDLG.DSHARE.READ.HELP"));
    FNeededSize = 0;
    FRequiredFree = 0;
    FDots = QStringLiteral(".");
    ShowCapacity();

    TLxFolReferParam* current = Current();
    // Starting from a copy keeps the current value in whatever BuildNewEnvironment does not set.
    NewEnv()->Assign(current);
    // Equal counters mean that no edit is waiting.
    FChangeCount = FChangeSeen = 0;
    // The handlers are off while the controls are filled, so that loading the stored values does
    // not count as an edit by the user.
    edtSHARE->OnChange = nullptr;
    grpSHARE->OnClick = nullptr;
    edtSHARE->SetText(OstExcludeTrailingBackslash(current->GetPath()));
    grpSHARE->SetChecked(current->Share);
    lstSYNC->Items()->Clear();
    for (const char* key : kSyncKeys)
        lstSYNC->Items()->Add(Text(key));
    // The stored interval is used directly as the list index, so the order of kSyncKeys must not
    // change.
    lstSYNC->SetItemIndex(current->Sync);
    lstSHARE->Items()->Clear();
    // Row i, key i and kind i belong together; BuildNewEnvironment writes the ticks back by the
    // same index and gives up when there are fewer than five rows.
    for (int i = 0; i < 5; ++i) {
        lstSHARE->Items()->Add(Text(kKindKeys[i]));
        lstSHARE->SetChecked(i, current->HasDatabaseKind(i));
    }
    lstSHARE->SetItemHeight(20);
    edtSHARE->OnChange = [this](TObject*) { UpdateEnableCtrls(); };
    grpSHARE->OnClick = [this](TObject*) { grpSHAREClick(); };
    // The list has to be filled before UpdateControls, because BuildNewEnvironment reports no
    // change while no drive is selected.
    FillDriveList(true);
    UpdateControls(true);
}

// Shows the size summed so far with running dots; called once on loading and then for each
// progress report.
void TKesLXReaderDataShare::ShowCapacity()
{
    lblCAPA->SetCaption(Text("READDLG.DSHARE.CAPA") + KesFormatByteSize(FNeededSize) + QStringLiteral(" - ")
                        + Text("READDLG.DSHARE.CALC") + FDots);
    // One, two, three dots, then one again.
    FDots = FDots.size() >= 3 ? QStringLiteral(".") : FDots + u'.';
}

void TKesLXReaderDataShare::StepCapacityPicture()
{
    // Frames run from 0 to 7, and 7 is followed by 0.
    FCapaFrame = (FCapaFrame + 1) % 8;
    imgCAPA->Picture()->SetGraphic(CapacityFrame(FCapaFrame).get());
}

// Takes over a report of the measuring thread, reached through WndProc. Progress only refreshes
// the text; the final report stops the picture, offers the other drives and lets the drive choice
// count.
void TKesLXReaderDataShare::SizeReport(bool Final)
{
    const std::int64_t total = FChecker->GetTotal();
    // The shown size has 1 MiB on top and is cut to whole thousands: a total of 5,000,000 gives
    // 6,048,576 and so 6,048,000.
    FNeededSize = ((total + 1048576) / 1000) * 1000;
    // The free space asked of another drive has 5 GiB on top: a total of 5,000,000 gives
    // 5,373,709,120 and so 5,373,709,000.
    FRequiredFree = ((total + 5368709120LL) / 1000) * 1000;
    if (!Final) {
        ShowCapacity();
        return;
    }
    FCapaTimer->SetEnabled(false);
    imgCAPA->SetVisible(false);
    lblCAPA->SetCaption(Text("READDLG.DSHARE.CAPA") + KesFormatByteSize(FNeededSize));
    lblCPMSG->SetCaption(Text("READDLG.DSHARE.CPMSG.FINISH"));
    // Needs the final FRequiredFree from above, which decides which drives can be chosen.
    FillDriveList(false);
    // Set before UpdateControls, as BuildNewEnvironment ignores the drive list until the size is
    // known.
    FSizeKnown = true;
    UpdateControls(false);
}

// Rebuilds the list and its parallel FDrives, where row i is entry i. While measuring it holds
// just the data drive and is disabled; afterwards the other usable drives join it.
void TKesLXReaderDataShare::FillDriveList(bool Measuring)
{
    const QString dataDrive = KesGetDriveRoot(FIO->GetDataRootFolder());
    QStringList roots{dataDrive};
    if (!Measuring) {
        for (const QString& root : win::GetLogicalDriveStrings()) {
            if (roots.contains(root))
                continue;
            const int kind = OstGetDriveKind(root);
            // Only kinds 3 and 6 are offered; kind 4, which IsNetworkFolder looks for, stays out.
            // A drive that is not ready is left out as well.
            if ((kind == 3 || kind == 6) && OstIsDriveReady(root))
                roots << root;
        }
    }
    FDrives.clear();
    // Clearing and refilling must not run lstDRIVEChange, which would judge a half-filled list.
    lstDRIVE->OnChange = nullptr;
    lstDRIVE->Items()->Clear();
    for (const QString& root : roots) {
        TOstDriveInfo info;
        // The result is not needed: a drive that does not answer keeps 0 free bytes, which is
        // below FRequiredFree, so it is listed but cannot be chosen.
        OstGetDriveInfo(root, info);
        TDriveEntry entry;
        entry.Root = root;
        // A root of one character keeps it; stripped of its separator it would leave the entry
        // without a name.
        entry.Text = (root.size() > 1 ? OstExcludeTrailingBackslash(root) : root) + QStringLiteral(": ");
        if (!info.VolumeName.isEmpty())
            entry.Text += u'[' + info.VolumeName + QStringLiteral("] ");
        entry.Text += Text("READDLG.DSHARE.FREE") + u' ' + KesFormatByteSize(std::int64_t(info.FreeBytes));
        // The data drive can be chosen whatever its free space, once measuring is over.
        if (root == dataDrive) {
            entry.Text += u' ' + Text("READDLG.DSHARE.SYSDRV");
            entry.Selectable = !Measuring;
        } else {
            entry.Selectable = std::int64_t(info.FreeBytes) >= FRequiredFree;
        }
        FDrives << entry;
        lstDRIVE->Items()->Add(entry.Text);
    }
    // Preselects the drive of the current settings, failing that the data drive, failing that the
    // first entry; each loop runs only while nothing has been found.
    int selected = -1;
    for (int i = 0; i < FDrives.size() && selected < 0; ++i)
        if (FDrives[i].Root == Current()->GetLocal())
            selected = i;
    for (int i = 0; i < FDrives.size() && selected < 0; ++i)
        if (FDrives[i].Root == dataDrive)
            selected = i;
    if (selected < 0 && !FDrives.isEmpty())
        selected = 0;
    lstDRIVE->SetItemIndex(selected);
    // The drive selected at the start stays acceptable even if its entry is not selectable;
    // FAcceptedDrive is what a refused choice falls back to.
    FStartDrive = FAcceptedDrive = selected;
    lstDRIVE->SetEnabled(!Measuring);
    lstDRIVE->OnChange = [this](TObject*) { lstDRIVEChange(); };
    ColourDrives();
}

// The combo box of the class library has no owner drawing: the entries that cannot be
// chosen get grey text in its list instead.
void TKesLXReaderDataShare::ColourDrives()
{
    QComboBox* box = lstDRIVE->ComboBox();
    if (!box)
        return;
    // An invalid QVariant clears the role, so an entry greyed earlier returns to its normal
    // colour.
    for (int i = 0; i < FDrives.size() && i < box->count(); ++i)
        box->setItemData(i, FDrives[i].Selectable || i == FStartDrive ? QVariant() : QVariant(QBrush(Qt::gray)),
                         Qt::ForegroundRole);
}

// Grey entries can still be clicked, so the choice is checked here and a refused one is put back
// to the last accepted drive.
void TKesLXReaderDataShare::lstDRIVEChange()
{
    const int index = lstDRIVE->GetItemIndex();
    if (index == FStartDrive || (index >= 0 && index < FDrives.size() && FDrives[index].Selectable)) {
        FAcceptedDrive = index;
    } else {
        // Off during the reset, which would otherwise call this handler again.
        lstDRIVE->OnChange = nullptr;
        lstDRIVE->SetItemIndex(FAcceptedDrive);
        lstDRIVE->OnChange = [this](TObject*) { lstDRIVEChange(); };
        ColourDrives();
    }
    UpdateControls(false);
}

// Carries the controls over into the new settings and returns the change code against the current
// ones. 0 means there is nothing to apply, and is also the answer while a list has no usable
// selection.
int TKesLXReaderDataShare::BuildNewEnvironment()
{
    const int drive = lstDRIVE->GetItemIndex();
    if (lstSHARE->Count() < 5 || drive < 0 || drive >= FDrives.size() || lstSYNC->GetItemIndex() < 0)
        return 0;
    TLxFolReferParam* next = NewEnv();
    // Until the size is known the list holds only the data drive, which may differ from the stored
    // one; taking it then would look like a change of drive.
    next->SetLocal(FSizeKnown ? FDrives[drive].Root : Current()->GetLocal());
    next->Share = grpSHARE->GetChecked();
    next->SetPath(KesNormalizeFolder(edtSHARE->GetText()));
    for (int i = 0; i < 5; ++i)
        next->SetDatabaseKind(i, lstSHARE->GetChecked(i));
    next->Sync = win::BYTE(lstSYNC->GetItemIndex());
    return Current()->CompareChange(next);
}

// Brings the enabling, the document lock and OK in line with the controls. The result of examining
// the share folder is kept for the text it was made for; Force examines it again.
void TKesLXReaderDataShare::UpdateControls(bool Force)
{
    const bool on = grpSHARE->GetChecked();
    for (TControl* control : std::initializer_list<TControl*>{edtSHARE, btnSHARE, lstSYNC, lstSHARE, btnALLCHK,
                                                               btnALLUNCHK, lblSHAREPATH, lblSYNC, lblLSTSHARE})
        control->SetEnabled(on);
    // Without sharing the kept result is dropped, so that switching it on again examines the
    // folder afresh.
    if (!on) {
        lstSHARE->SetItemIndex(-1);
        FExamined = false;
        FExaminedPath.clear();
        FDocumentsLock = false;
        edtSHARE->SetColor(clBtnFace);
        lstSYNC->SetColor(clBtnFace);
    } else {
        edtSHARE->SetColor(clWindow);
        lstSYNC->SetColor(clWindow);
        const QString text = edtSHARE->GetText();
        // The examination may reach a network folder, so it is repeated only for a new text or on
        // Force.
        if (Force || !FExamined || text != FExaminedPath) {
            FExamined = true;
            FExaminedPath = text;
            FDocumentsLock = false;
            const QString folder = KesNormalizeFolder(text);
            // A blank, unreachable or missing folder leaves the lock off; complaints about it wait
            // for CheckSharePath.
            if (!folder.isEmpty() && OstIsDriveReady(folder) && OstDirectoryExists(folder, 0)) {
                const QString database = FIO->GetSharedDatabaseFolder(folder, 0);
                if (!database.isEmpty() && OstDirectoryExists(database, 0))
                    FDocumentsLock = (FIO->QueryShareOwnerState(database + QStringLiteral("folowner.xml"))
                                      & lofsOWNEDBYTHISPC) != 0;
            }
        }
        // In a share owned by this PC the document kind has to stay: its tick is set and its row
        // disabled. The handler is off so that this tick does not start the wait timer again.
        if (FDocumentsLock) {
            lstSHARE->OnClickCheck = nullptr;
            lstSHARE->SetChecked(frdkDOCUMENT, true);
            lstSHARE->OnClickCheck = [this](TObject*) { UpdateEnableCtrls(); };
        }
        lstSHARE->SetItemEnabled(frdkDOCUMENT, !FDocumentsLock);
    }
    bool anyKind = false;
    for (int i = 0; i < lstSHARE->Count(); ++i)
        anyKind = anyKind || lstSHARE->GetChecked(i);
    FChange = BuildNewEnvironment();
    // OK needs a real change and a permitting service state; with sharing on, also a path that is
    // not blank and at least one ticked kind.
    btnOK->SetEnabled((!on || (!edtSHARE->GetText().trimmed().isEmpty() && anyKind)) && FChange != 0
                      && FServiceAllows);
}

// Notes an edit and blocks OK until timWAITCHANGETimer has seen the input settle and worked out
// the rules anew.
void TKesLXReaderDataShare::UpdateEnableCtrls()
{
    // Only whether the two counters differ matters, so going back to 0 at the maximum does no harm
    // and avoids a signed overflow.
    FChangeCount = FChangeCount == std::numeric_limits<int>::max() ? 0 : FChangeCount + 1;
    btnOK->SetEnabled(false);
    timWAITCHANGE->SetEnabled(true);
}

void TKesLXReaderDataShare::timWAITCHANGETimer()
{
    // A change within the last tick waits for the next one.
    if (FChangeSeen != FChangeCount) {
        FChangeSeen = FChangeCount;
        return;
    }
    // With the document kind unticked the folder is examined even if its text is the same, so a
    // share that has meanwhile become this PC's own gets its tick back.
    UpdateControls(!lstSHARE->GetChecked(frdkDOCUMENT));
    // An edit counted while the controls were updated keeps the timer running for another round.
    if (FChangeSeen == FChangeCount)
        timWAITCHANGE->SetEnabled(false);
}

void TKesLXReaderDataShare::grpSHAREClick()
{
    const TLxFolReferParam* current = Current();
    // Switching an existing share off puts the stored path, interval and kinds back, so that
    // unfinished edits do not remain in the disabled controls and enter the new settings.
    if (!grpSHARE->GetChecked() && current->IsShared()) {
        edtSHARE->OnChange = nullptr;
        edtSHARE->SetText(OstExcludeTrailingBackslash(current->GetPath()));
        edtSHARE->OnChange = [this](TObject*) { UpdateEnableCtrls(); };
        lstSYNC->SetItemIndex(current->Sync);
        for (int i = 0; i < 5; ++i)
            lstSHARE->SetChecked(i, current->HasDatabaseKind(i));
    }
    UpdateEnableCtrls();
}

void TKesLXReaderDataShare::btnALLCHKUNCHKClick(bool Check)
{
    for (int i = 0; i < lstSHARE->Count(); ++i)
        lstSHARE->SetChecked(i, Check);
    // Refreshes at once, without the wait timer. Unticking all also examines the folder again, and
    // a locked document kind is ticked once more.
    UpdateControls(!Check);
}

// Polls the service state once a second. States 1, 2, 3 and 5 permit OK; the controls are
// refreshed only when that permission flips, not on each change of state.
void TKesLXReaderDataShare::timCHKDATSRVTimer()
{
    const int state = KesQueryDataShareBusyState(0, WindowHandle());
    const bool allows = state == 1 || state == 2 || state == 3 || state == 5;
    FServiceState = state;
    if (allows == FServiceAllows)
        return;
    FServiceAllows = allows;
    UpdateControls(false);
}

// Turns the picked folder into the share folder meant by it, without a trailing separator. Both
// cases step up one level and compare names without regard to case.
QString TKesLXReaderDataShare::AdoptChosenFolder(const QString& Chosen)
{
    QString folder = OstExcludeTrailingBackslash(Chosen);
    const QString parent = OstExtractFileDir(folder);
    if (LastName(folder).compare(QStringLiteral("Folvane Database"), Qt::CaseInsensitive) == 0
        && OstFileExistsOnReadyDrive(OstIncludeTrailingBackslash(folder) + QStringLiteral("folowner.xml"), 0)) {
        // The database folder itself was picked, proved by its owner file: "/net/share/Folvane
        // Database" becomes "/net/share".
        folder = parent;
    } else if (!parent.isEmpty() && !OstDirectoryExists(folder, 0)
               && LastName(folder).compare(LastName(parent), Qt::CaseInsensitive) == 0
               && OstDirectoryExists(parent, 0)) {
        // A folder that does not exist and repeats the name of its existing parent is dropped:
        // "/net/docs/docs" becomes "/net/docs".
        folder = parent;
    }
    return OstExcludeTrailingBackslash(folder);
}

void TKesLXReaderDataShare::btnSHAREClick()
{
    QString folder = edtSHARE->GetText();
    // A cancelled selection leaves the edit as it was.
    if (!KesSelectFolder(this, Text("READDLG.DSHARE.SELDLG"), folder, false, 14, 0xA5118))
        return;
    edtSHARE->OnChange = nullptr;
    // The picker may name a folder longer than the edit takes; the OK rules refuse it.
    edtSHARE->SetMaxLength(0);
    edtSHARE->SetText(AdoptChosenFolder(folder));
    edtSHARE->SetMaxLength(64);
    edtSHARE->OnChange = [this](TObject*) { UpdateEnableCtrls(); };
    // A picked folder is complete, so it is examined at once instead of after the wait.
    UpdateControls(true);
}

bool TKesLXReaderDataShare::IsNetworkFolder(const QString& Path)
{
    // A blank path is no network folder, and the drive is not asked about it.
    return !Path.trimmed().isEmpty() && OstGetDriveKind(Path) == 4;
}

bool TKesLXReaderDataShare::IsLocalShareFolder(const QString& Path)
{
    // With a limit of 100 at most 200 entries of the local copy and 100 of Path are read, which
    // bounds the time on a slow network.
    TLxDatabaseSharePathComparer comparer(100);
    return comparer.IsSameContents(FIO->GetDataShareFolder(QString(), 0), Path);
}

// Whether the folder holds anything besides "." and "..". The search stops at the first real
// entry.
bool TKesLXReaderDataShare::FolderHasEntries(const QString& Folder)
{
    TOstSearchRec rec;
    if (OstFindFirst(OstIncludeTrailingBackslash(Folder) + QStringLiteral("*.*"), 511, rec, 1) != 0)
        return false;
    bool found = false;
    do {
        found = rec.Name != QLatin1String(".") && rec.Name != QLatin1String("..");
    } while (!found && OstFindNext(rec, 1) == 0);
    // Reached both after a hit and at the end of the list, so a search that was opened gets closed
    // either way.
    OstFindClose(rec);
    return found;
}

// Counts the open manuals the viewer windows report, asking them to close when Close is set. Above
// 0 means that something still stands in the way.
int TKesLXReaderDataShare::CloseAcrobatWindows(bool CheckPdfFolder, bool Close)
{
    int count = 0;
    for (const win::HWND viewer : KesEnumViewerWindows(0)) {
        win::LRESULT answer = 0;
        // Each viewer has five seconds; one that does not answer in time adds nothing to the
        // count.
        if (win::SendMessageTimeout(viewer, KesMsgRequestCloseAcrobat(), win::WPARAM(WindowHandle()), Close ? 1 : 0,
                                    win::SMTO_NORMAL, 5000, &answer))
            count += int(answer);
    }
    // The folder is tested only when no viewer has reported anything; if it is in use it counts as
    // one, which covers programs that do not answer the message.
    if (count <= 0 && CheckPdfFolder) {
        TLxFovIOManager* io = KesGetIOManager();
        const QString pdf = io ? OstExcludeTrailingBackslash(io->GetDataSharePdfFolder(QString(), 0)) : QString();
        // A PDF folder that is not there holds no open manual.
        if (!pdf.isEmpty() && OstDirectoryExists(pdf, 0) && !KesTryRenameFolder(pdf))
            ++count;
    }
    return count;
}

void TKesLXReaderDataShare::Inform(const QString& Text)
{
    OstMessageBox(WindowHandle(), Text, kCaption, win::MB_OK | win::MB_ICONINFORMATION);
}

// Returns the text of the refusal, or an empty string when the share can be used. The checks build
// on each other: reachable, on the network, not a database folder, not the local copy, then the
// owner file or write access. Path must end in a separator, because file names are appended to it
// directly.
QString TKesLXReaderDataShare::CheckSharePath(const QString& Path, int Change, bool& NewShare, bool& ThisPCShare)
{
    NewShare = false;
    ThisPCShare = false;
    // Measured without the trailing separator: 64 characters pass, 65 do not.
    if (OstExcludeTrailingBackslash(Path).size() >= 65)
        return Text("READDLG.DSHARE.NETERR.MSG1");
    bool exists = false;
    if (OstCheckDirectoryExists(Path, exists, 0) != 0 || !exists)
        return Text("READDLG.DSHARE.NETERR.MSG2");
    if (!IsNetworkFolder(Path))
        return Text("READDLG.DSHARE.NETERR.MSG3");
    const QString database = KesMakeSharedDatabaseFolder(Path);
    bool databaseExists = false;
    // Only a failed query is refused here; a database folder that is simply absent leads to the
    // new share at the end.
    if (OstCheckDirectoryExists(database, databaseExists, 0) != 0)
        return Text("READDLG.DSHARE.NETERR.MSG2");
    // An owner file directly in Path means that the path names a database folder and not the share
    // above it. AdoptChosenFolder corrects this for picked folders only, so a typed one ends here.
    if (OstFileExists(Path + QStringLiteral("folowner.xml"), 0))
        return Text("READDLG.DSHARE.NETERR.MSG7");
    if (IsLocalShareFolder(Path)) {
        // From code 6 on the message names the folder on the newly chosen drive, otherwise the
        // present one.
        const QString local = Change >= 6 ? KesGetDataShareFolderOfDrive(NewEnv()->GetLocal())
                                          : FIO->GetDataShareFolder(QString(), 0);
        return Text("READDLG.DSHARE.NETERR.MSG4") + QStringLiteral("\r\n\r\n") + OstExcludeTrailingBackslash(local);
    }
    if (databaseExists) {
        const QString owner = database + QStringLiteral("folowner.xml");
        TLxFolOwnerFlags state = 0;
        // Up to four reads with three pauses between them, ending early once the file exists and
        // could be loaded; the last state read is the one judged.
        for (int read = 0; read < 4; ++read) {
            state = FIO->QueryShareOwnerState(owner);
            if ((state & lofsEXISTS) && (state & lofsLOADED))
                break;
            if (read < 3)
                OstDelayMilliseconds(OwnerReadPauseMs);
        }
        // Set before the refusals below, because btnOKClick looks at it even when a refusal comes
        // back.
        ThisPCShare = (state & lofsOWNEDBYTHISPC) != 0;
        if ((state & lofsEXISTS) && (state & lofsLOADED)) {
            if (!(state & lofsSUPPORTED))
                return Text("READDLG.DSHARE.NETERR.MSG5");
            // One of the three flags is enough: owned by this PC, open for sharing, or just being
            // made.
            if (!(state & (lofsOWNEDBYTHISPC | lofsCANSHARE | lofsNEWMAKING)))
                return Text("READDLG.DSHARE.NETERR.MSG6");
            return QString();
        }
        // The file is there but could not be loaded in any of the reads.
        if (state & lofsEXISTS)
            return Text("READDLG.DSHARE.NETERR.MSG2");
        // A database folder without an owner file is taken as a new share only when it is empty;
        // foreign contents are refused.
        if (FolderHasEntries(database))
            return Text("READDLG.DSHARE.NETERR.MSG8");
        NewShare = true;
        return QString();
    }
    NewShare = true;
    TLxFovIOManager* io = KesGetIOManager();
    const QString selfPC = io ? io->GetPCId() : FIO->GetPCId();
    // A new share needs write access. The test file is a dot followed by the PC's id; each step
    // gets three tries 100 ms apart and then a last one in retry mode 1.
    if (!OstTestFolderWrite(Path, u'.' + selfPC, 3, 100, 1))
        return Text("READDLG.DSHARE.NETERR.MSG9");
    return QString();
}

// Checks, asks and finally writes. Nothing is written before the last line, so each early return
// leaves the dialog open with the stored settings untouched.
void TKesLXReaderDataShare::btnOKClick()
{
    // The share may have changed since it was last examined, so the kept result is dropped; if the
    // fresh one disables OK, the click has no effect.
    FExamined = false;
    FExaminedPath.clear();
    UpdateControls(true);
    if (!btnOK->GetEnabled())
        return;
    const int change = FChange;
    TLxFolReferParam* next = NewEnv();
    // A move to another drive is refused when its data share folder already exists there.
    if (IsDriveChange(change)) {
        const QString folder = KesGetDataShareFolderOfDrive(next->GetLocal());
        if (OstDirectoryExists(folder, 0)) {
            Inform(Text("READDLG.DATSHA.MSGBOX12").replace(QStringLiteral("%s"), OstExcludeTrailingBackslash(folder)));
            return;
        }
    }
    bool newShare = false;
    bool thisPCShare = false;
    if (grpSHARE->GetChecked()) {
        Screen->SetCursor(crHourGlass);
        const QString refusal = CheckSharePath(KesNormalizeFolder(edtSHARE->GetText()), change, newShare, thisPCShare);
        Screen->SetCursor(crDefault);
        // Comes before the refusal text, so a share owned by this PC together with a change of
        // drive gets its own message even if the path was refused too.
        if (thisPCShare && IsDriveChange(change)) {
            Inform(Text("READDLG.DATSHA.MSGBOX11"));
            return;
        }
        if (!refusal.isEmpty()) {
            Inform(refusal);
            return;
        }
    } else if (TLxFovIOManager* io = KesGetIOManager(); io && io->GetParam(0)->IsShared()) {
        // With sharing switched off, this asks whether the share being left belongs to this PC;
        // the answer goes into the choice of kinds to carry over.
        thisPCShare = (io->QueryShareOwnerState(io->GetSharedOwnerFileName(QString(), 0)) & lofsOWNEDBYTHISPC) != 0;
    }

    if (const char* key = ConfirmKey(change)) {
        QString question = Text(key) + QStringLiteral("\r\n\r\n");
        if (newShare && MayBeNewShare(change))
            question += Text("READDLG.DSHARE.OK.MANEW") + QStringLiteral("\r\n\r\n");
        question += Text("READDLG.DSHARE.OK.MBQRY");
        if (OstMessageBox(WindowHandle(), question, kCaption, win::MB_OKCANCEL | win::MB_ICONQUESTION) != win::IDOK)
            return;
    }

    const bool driveChange = IsDriveChange(change);
    // The PDF folder counts for codes 1, 3, 6, 7 and 8, and for 2 only if the share is new.
    const bool pdfFolder = change == 1 || change == 3 || change >= 6 || (change == 2 && newShare);
    // The first pass asks the viewers to close. After each Retry they are only counted, and the
    // PDF folder is then tested for a change of drive alone. The loop ends at a count of 0; Cancel
    // gives up the whole OK.
    for (int open = CloseAcrobatWindows(pdfFolder, true); open > 0; open = CloseAcrobatWindows(driveChange, false)) {
        const QString text = Text(driveChange ? "READDLG.DATSHA.PDFCHGDB" : "READDLG.DATSHA.PDFNONDB");
        if (OstMessageBox(WindowHandle(), text, kCaption, win::MB_RETRYCANCEL | win::MB_ICONWARNING) != win::IDRETRY)
            return;
    }

    // Cleared first, so that the carry-over settings come from the boxes below alone and not from
    // the copied settings.
    next->Append = false;
    next->Delete = false;
    next->Overwrite = false;
    next->CopyData = 0;
    if (change == 2 || change == 6) {
        // No kinds to carry over means no box. Otherwise CopyData names them only if the user
        // agreed to append.
        const TLxFolReferKinds kinds = KesQueryCarryOverKinds(false, next->Database, thisPCShare);
        if (kinds) {
            bool remove = false;
            next->Append = KesShowCheckMsgBox(GetOwnerWindow(), WindowHandle(), GetLanguage(), true, kinds, remove);
            next->Delete = remove;
            next->CopyData = next->Append ? kinds : 0;
        }
    } else if ((change == 3 || change == 7) && KesQueryDataShareNetState() == 3) {
        const TLxFolReferKinds kinds = KesQueryCarryOverKinds(true, next->Database, thisPCShare);
        if (kinds) {
            bool remove = false;
            next->Overwrite = KesShowCheckMsgBox(GetOwnerWindow(), WindowHandle(), GetLanguage(), false, kinds, remove);
            next->CopyData = next->Overwrite ? kinds : 0;
        }
    }

    // No more polling from here on, as the decision has been made.
    timCHKDATSRV->SetEnabled(false);
    if (TLxFovIOManager* io = KesGetIOManager())
        if (TLxFovExclusionControl* control = io->GetExclusionControl())
            control->BackupSyncState();

    // The old settings go into slot 2 before the file is written, while slot 0 still holds them.
    FIO->GetParam(2)->Assign(Current());
    // A failed write closes the dialog like Cancel, so the caller does not take the change as
    // made.
    SetModalResult(FIO->WriteReferFile() ? mrOk : mrCancel);
}

void TKesLXReaderDataShare::FormShow()
{
    if (!FSizeKnown) {
        FCapaTimer->SetEnabled(true);
        // Draws the first frame at once instead of 125 ms later.
        StepCapacityPicture();
    }
    TLxReadDialogForm::FormShow();
}

void TKesLXReaderDataShare::PlaceDialog()
{
    KesPlaceDialog(this, GetOwnerWindow(), true);
}

// Works in two steps: Kind 0 finishes the display and posts Kind 1, which starts the measuring and
// the polling. Other kinds are ignored.
void TKesLXReaderDataShare::ShowAfter(win::WPARAM Kind)
{
    if (Kind == 0) {
        TLxReadDialogForm::ShowAfter(0);
        ColourDrives();
        btnHLPDRV->Invalidate();
        btnHLPSHA->Invalidate();
        pnlDRIVE->Invalidate();
        pnlSHARE->Invalidate();
        // Posted and not sent, so this step returns to the message loop before the second one
        // runs.
        win::PostMessage(WindowHandle(), KesMsgShowAfter(), 1, 0);
        return;
    }
    if (Kind != 1)
        return;
    // Without a manager there is no folder to measure; the size then stays unknown and the drive
    // list disabled.
    if (TLxFovIOManager* io = KesGetIOManager())
        FChecker->Start(WindowHandle(), io->GetDataShareDatabaseFolder(QString(), 0));
    timCHKDATSRV->SetEnabled(true);
}

void TKesLXReaderDataShare::FormClose()
{
    timCHKDATSRV->SetEnabled(false);
    timWAITCHANGE->SetEnabled(false);
    FCapaTimer->SetEnabled(false);
    // Waits for the thread, so it posts nothing after this. A report already in the queue is
    // dropped in WndProc while the form is closing.
    FChecker->Stop();
    TLxReadDialogForm::FormClose();
}

void TKesLXReaderDataShare::WndProc(TMessage& Message)
{
    // A message number of 0 is excluded, since it would catch every message numbered 0.
    if (FMsgSizeReport && Message.Msg == FMsgSizeReport) {
        Message.Result = 0;
        if (!IsClosing())
            SizeReport(Message.WParam == 1);
        return;
    }
    TLxReadDialogForm::WndProc(Message);
}

// True only when OK was pressed and the settings were written; Cancel and a failed write both give
// false.
bool KesRunDataShareDialog(win::HWND Owner, TLxLanguageManager* Language)
{
    auto form = std::make_unique<TKesLXReaderDataShare>(nullptr);
    form->Init(Owner, Language);
    return form->ShowModal() == mrOk;
}
