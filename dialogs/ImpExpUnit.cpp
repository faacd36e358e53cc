/*
 * Lets the user choose which kinds of data to import or export and starts the job. Init creates
 * the manager, asks for the import file or loads the export data, and has FillList build the rows.
 * UpdateEnabledClick recomputes captions and enabled states after the clicks, and btnSTARTClick
 * turns the checked rows into a bit set for the manager. FReady holds updates back until the form
 * is shown, and FBusy refuses close requests while a file dialog or a job is running. Messages
 * that belong to the job reach the manager through WndProc.
 */
#include "ImpExpUnit.h"

#include "ExpSizeUnit.h"
#include "MsgLstUnit.h"
#include "ProgUnit.h"
#include "SelectManUnit.h"
#include "kesLxCheckListBox.h"
#include "kesLxReadDlgUtl.h"

#include "LxImportExportManager.h"
#include "LxXpkFileCheckExportSize.h"

#include "kesLxEnabled.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclDialogs.h"
#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace vcl;

namespace {

// The rows in the order they are listed; TECNEWS is counted with TECDATA.
const int kRowOrder[] = {ieikCATALOG, ieikMANUAL, ieikTECDATA, ieikFAQ, ieikUSRDOC,
                         ieikFUZZY,   ieikCHECK,  ieikBMARK,   ieikMEMO};

// Kinds for which FillList indents the row, so that they can stand under the common heading.
bool IsStandardDocument(int Kind)
{
    return Kind == ieikMANUAL || Kind == ieikCATALOG || Kind == ieikTECDATA || Kind == ieikFAQ;
}

} // namespace

TKesLxReaderImpExp::TKesLxReaderImpExp(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    // Registered messages have no fixed number: the system gives the same one to every process
    // that registers the same string. Both strings must therefore match the sender's exactly, or
    // WndProc will not recognise the messages.
    FMsgIEFile = win::RegisterWindowMessage(QStringLiteral("WM_LXIEFILE_MESSAGE"));
    FMsgConvResult = win::RegisterWindowMessage(QStringLiteral("WM_LXDBCONV_RESMESSAGE"));
    BuildFrame(640, 300);
    lblMSG = AddLabel(pnlENABLED, QStringLiteral("lblMSG"), 20, 14, 600, 40);
    lblMSG->SetWordWrap(true);
    pnlSEL = AddPanel(pnlENABLED, QStringLiteral("pnlSEL"), alNone);
    pnlSEL->SetBounds(20, 60, 600, 174);
    pnlITEMS = AddPanel(pnlSEL, QStringLiteral("pnlITEMS"), alNone);
    pnlITEMS->SetBounds(0, 0, 380, 174);
    pnlITEMS->SetColor(clWhite);
    lstITEMS = new TLxCheckListBox(this);
    lstITEMS->SetName(QStringLiteral("lstITEMS"));
    lstITEMS->SetParent(pnlITEMS);
    lstITEMS->SetAlign(alClient);
    lstITEMS->SetItemHeight(21);
    lstITEMS->OnClickCheck = [this](TObject*) { UpdateEnabledClick(); };
    grpMANUAL = new TGroupBox(this);
    grpMANUAL->SetName(QStringLiteral("grpMANUAL"));
    grpMANUAL->SetParent(pnlSEL);
    grpMANUAL->SetBounds(396, 0, 204, 120);
    radMANALL = new TRadioButton(this);
    radMANALL->SetName(QStringLiteral("radMANALL"));
    radMANALL->SetParent(grpMANUAL);
    radMANALL->SetBounds(12, 24, 184, 22);
    radMANALL->OnClick = [this](TObject*) { UpdateEnabledClick(); };
    radMANSEL = new TRadioButton(this);
    radMANSEL->SetName(QStringLiteral("radMANSEL"));
    radMANSEL->SetParent(grpMANUAL);
    radMANSEL->SetBounds(12, 50, 184, 22);
    radMANSEL->OnClick = [this](TObject*) { UpdateEnabledClick(); };
    btnMANSEL = AddButton(grpMANUAL, QStringLiteral("btnMANSEL"), 30, 80, 120, 28);
    btnMANSEL->OnClick = [this](TObject*) { btnMANSELClick(); };
    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(56);
    btnALLCHK = AddButton(pnlBTM, QStringLiteral("btnALLCHK"), 20, 12, 110, 30);
    btnALLCHK->OnClick = [this](TObject*) { AllCheckedClick(true); };
    btnALLUNCHK = AddButton(pnlBTM, QStringLiteral("btnALLUNCHK"), 138, 12, 110, 30);
    btnALLUNCHK->OnClick = [this](TObject*) { AllCheckedClick(false); };
    btnSTART = AddButton(pnlBTM, QStringLiteral("btnSTART"), 372, 12, 120, 30);
    btnSTART->OnClick = [this](TObject*) { btnSTARTClick(); };
    btnCANCEL = AddButton(pnlBTM, QStringLiteral("btnCANCEL"), 500, 12, 120, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
    dlgOPEN = std::make_unique<TOpenDialog>(nullptr);
    dlgSAVE = std::make_unique<TSaveDialog>(nullptr);
    dlgSAVE->Options |= ofOverwritePrompt;
    FLastFolder = QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Trailing slashes are cut off, but a lone "/" stays, so the root folder does not become an
    // empty path.
    while (FLastFolder.size() > 1 && FLastFolder.endsWith(u'/'))
        FLastFolder.chop(1);
    Built();
}

TKesLxReaderImpExp::~TKesLxReaderImpExp() = default;

QString TKesLxReaderImpExp::ClassName() const
{
    return QStringLiteral("TKesLxReaderImpExp");
}

QString TKesLxReaderImpExp::HelpTopic() const
{
    return FImport ? QStringLiteral("READER.HELP.IMPORT") : QStringLiteral("READER.HELP.EXPORT");
}

QString TKesLxReaderImpExp::Key(const QString& AKey) const
{
    return GetLanguage() ? GetLanguage()->GetText(AKey) : QString();
}

int TKesLxReaderImpExp::KindOf(int Row) const
{
    // FillList stores the kind plus one as the row's object, and null for the heading. Taking one
    // off again gives the kind, or -1 for the heading, so callers must test for a negative value
    // before using it as a kind.
    return int(reinterpret_cast<std::intptr_t>(lstITEMS->Items()->Objects(Row))) - 1;
}

bool TKesLxReaderImpExp::Init(win::HWND AViewerWindow, TLxLanguageManager* ALanguage, bool AImport)
{
    Prepare(AViewerWindow, ALanguage);
    FViewerWindow = AViewerWindow;
    FImport = AImport;
    // The manager needs this form's window handle and the language, so it is created here and not
    // in the constructor. Until then FManager is null, which UpdateEnabledClick and WndProc check.
    FManager = std::make_unique<TLxImportExportManager>(WindowHandle(), ALanguage, AViewerWindow);
    // The manager calls this to run its job under the progress window. Each step hands the
    // window's handle to JobStep, or 0 when there is no window. The callback captures this form,
    // which owns the manager and so outlives it.
    FManager->OnRunWithProgress = [this](TLxImportExportManager* Manager, const QString& Caption,
                                         const QString& LogFile, const QString& FirstMessage) {
        TLxReadProgressReport* holder = &Manager->Progress;
        return KesShowReadProgress(FViewerWindow, WindowHandle(), GetLanguage(), holder,
                                   [Manager](void*, TKesLxReadProgress* Window) {
                                       Manager->JobStep(Window ? Window->WindowHandle() : 0);
                                   },
                                   nullptr, LogFile, FirstMessage, Caption);
    };
    FManager->OnAskOldVersions = [this](const QString& List) {
        // The question belongs over the progress window while that is open, otherwise over this
        // dialog. No is the default button, so only a deliberate Yes returns true.
        const win::HWND progress = KesGetReadProgressWindow();
        return KesShowMessageList(progress ? progress : WindowHandle(), GetLanguage(), QStringLiteral("Folvane Viewer"), 6,
                                  win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION, QString(), List,
                                  Key(QStringLiteral("READER.MAIN.CONVOLDLST"))) == win::IDYES;
    };
    const char* mode = AImport ? "IMPORT" : "EXPORT";
    const auto text = [&](const char* Suffix) {
        return Key(QStringLiteral("READDLG.%1.%2").arg(QLatin1String(mode), QLatin1String(Suffix)));
    };
    SetCaption(text("TITLE"));
    btnSTART->SetCaption(text("START"));
    lblMSG->SetCaption(text("MSG"));
    radMANALL->Hint = text("MANALL.HINT");
    radMANSEL->Hint = text("MANSEL.HINT");
    // The label has room for a text with one line break. Each further break adds 20 pixels to the
    // form and the label and moves the selection panel down by as much: 3 breaks give 3 * 20 - 20
    // = 40.
    const int breaks = int(lblMSG->GetCaption().count(u'\n'));
    if (breaks > 1) {
        const int grow = breaks * 20 - 20;
        SetClientHeight(ClientHeight() + grow);
        lblMSG->SetHeight(lblMSG->GetHeight() + grow);
        pnlSEL->SetTop(pnlSEL->GetTop() + grow);
    }
    btnCANCEL->SetCaption(Key(QStringLiteral("READDLG.IMPEXP.CANCEL")));
    grpMANUAL->SetCaption(u' ' + Key(QStringLiteral("READDLG.IMPEXP.MANUAL")) + u' ');
    btnMANSEL->SetCaption(Key(QStringLiteral("READDLG.IMPEXP.BTNMANSEL")));
    btnALLCHK->SetCaption(Key(QStringLiteral("READDLG.IMPEXP.ALLCHK")));
    btnALLUNCHK->SetCaption(Key(QStringLiteral("READDLG.IMPEXP.ALLUNCHK")));
    for (TControl* control : {static_cast<TControl*>(radMANALL), static_cast<TControl*>(radMANSEL),
                              static_cast<TControl*>(btnALLCHK), static_cast<TControl*>(btnALLUNCHK)})
        control->SetShowHint(true);
    const QString filter = Key(QStringLiteral("READDLG.IMPEXP.EXTFILTER"));
    dlgOPEN->DefaultExt = QStringLiteral(".xpk");
    // The translated filter holds %s where the extension belongs. It is copied before replacing,
    // since the save dialog needs the same text with the manager's own extension.
    dlgOPEN->Filter = QString(filter).replace(QStringLiteral("%s"), QStringLiteral(".xpk"));
    dlgOPEN->Title = Key(QStringLiteral("READDLG.IMPORT.SELECT"));
    dlgOPEN->InitialDir = FLastFolder;
    dlgSAVE->DefaultExt.clear();
    dlgSAVE->Filter = QString(filter).replace(QStringLiteral("%s"), FManager->ExportExtension());
    dlgSAVE->Title = Key(QStringLiteral("READDLG.EXPORT.SELECT"));
    dlgSAVE->InitialDir = FLastFolder;
    // All manuals is the starting choice. FReady is still false, so a click event raised by this
    // would change nothing.
    radMANALL->SetChecked(true);

    if (AImport) {
        // While the file dialog is open, CloseRequest must not close this form underneath it.
        FBusy = true;
        const bool chosen = dlgOPEN->Execute(FViewerWindow);
        FBusy = false;
        // No file chosen or a file that fails to load ends Init with false, and
        // KesRunImportExportDialog then returns without showing the form.
        if (!chosen || !FManager->LoadImportFile(FViewerWindow, dlgOPEN->FileName))
            return false;
        FLastFolder = OstExtractFileDir(dlgOPEN->FileName);
    } else {
        FManager->LoadExportData(FViewerWindow);
    }
    // FillList reads the class counts, so they must be current before it runs.
    FManager->Manuals->UpdateCounts();
    // Fixed rows of 21 pixels at the design resolution.
    lstITEMS->SetStyle(lbOwnerDrawFixed);
    // Integer arithmetic drops the fraction: at 144 pixels per inch the height is 21 * 144 / 96 =
    // 31.
    lstITEMS->SetItemHeight(21 * Screen->PixelsPerInch() / 96);
    radMANALL->SetCaption(Key(QStringLiteral("READDLG.IMPEXP.MANALL")));
    radMANSEL->SetCaption(Key(QStringLiteral("READDLG.IMPEXP.MANSEL")));
    FillList();
    return true;
}

// Rebuilds the list from the manager's counts, leaving out kinds with nothing to offer. The object
// of each row carries its kind, so the handlers find it through KindOf and do not depend on row
// positions.
void TKesLxReaderImpExp::FillList()
{
    TStrings* items = lstITEMS->Items();
    items->Clear();
    bool standard = false;
    bool userDocuments = false;
    for (const int kind : kRowOrder) {
        QString caption = Key(QStringLiteral("READDLG.IMPEXP.ITEM.") + KesImportExportItemName(kind));
        std::int32_t count = 0;
        // Kinds up to ieikMEMO are counted by the manager and show the number in their row. The
        // manual kinds are counted by class, with the offset from ieikMANUAL as the index, and
        // their numbers appear on the two radio buttons instead.
        if (kind <= ieikMEMO) {
            count = FManager->GetCount(kind);
            caption += QStringLiteral(" (") + QString::number(count) + u')';
        } else {
            count = FManager->Manuals->GetClassCount(kind - ieikMANUAL);
        }
        if (count <= 0)
            continue;
        // One is added so that a kind of 0 would not be stored as null, which marks the heading
        // row.
        const int row = items->AddObject(caption, reinterpret_cast<void*>(std::intptr_t(kind + 1)));
        if (IsStandardDocument(kind)) {
            lstITEMS->SetLevel(row, 1);
            standard = true;
        }
        userDocuments = userDocuments || kind == ieikUSRDOC;
    }
    // The heading is only of use when standard documents and user documents are both listed.
    // Otherwise every row goes back to level 0, so none is indented without a heading above it.
    if (standard && userDocuments) {
        items->InsertObject(0, Key(QStringLiteral("READDLG.IMPEXP.ITEM.STDDOC")), nullptr);
        lstITEMS->SetLevel(0, 0);
    } else {
        for (int i = 0; i < items->Count(); ++i)
            lstITEMS->SetLevel(i, 0);
    }
}

void TKesLxReaderImpExp::FormShow()
{
    PlaceDialog();
    if (FViewerWindow) {
        // Tells the viewer that this dialog is open. The flag makes FormClose send the matching
        // notice once, and only if this one was sent.
        KesNotifyViewerDialog(FViewerWindow, WindowHandle(), false, true);
        FRegisteredAlt = true;
    }
    // Must be set before the call below, which would otherwise return at once and leave the
    // initial button states unset.
    FReady = true;
    UpdateEnabledClick();
    win::PostMessage(WindowHandle(), KesMsgShowAfter(), 0, 0);
}

void TKesLxReaderImpExp::ShowAfter(win::WPARAM Kind)
{
    TLxReadDialogForm::ShowAfter(Kind);
    // An empty list leaves nothing to choose. The message comes here and not in FormShow because
    // this runs from a posted message, and afterwards the dialog closes as cancelled.
    if (Kind != 0 || lstITEMS->Count() > 0)
        return;
    OstMessageBox(WindowHandle(), Key(FImport ? QStringLiteral("READDLG.IMPORT.NODATA") : QStringLiteral("READDLG.EXPORT.NODATA")),
                  QStringLiteral("Folvane Viewer"), win::MB_OK | win::MB_ICONINFORMATION | win::MB_SETFOREGROUND);
    SetModalResult(mrCancel);
}

void TKesLxReaderImpExp::CloseRequest()
{
    if (!FBusy)
        TLxReadDialogForm::CloseRequest();
}

void TKesLxReaderImpExp::FormClose()
{
    FReady = false;
    if (FRegisteredAlt) {
        KesNotifyViewerDialog(FViewerWindow, WindowHandle(), true, true);
        FRegisteredAlt = false;
    }
    TLxReadDialogForm::FormClose();
}

// Works out the radio captions and enabled states from the checked rows. If the checked manual
// classes hold 12 manuals and 5 are selected, the captions end in (12) and (5). Does nothing
// before the form is shown or after it closes.
void TKesLxReaderImpExp::UpdateEnabledClick()
{
    if (!FReady || !FManager)
        return;
    TLxSelManualCollection* manuals = FManager->Manuals.get();
    // The selection dialog may have changed which manuals are chosen, so the counts are taken
    // afresh on each call.
    manuals->UpdateCounts();
    std::int32_t total = 0;
    std::int32_t selected = 0;
    bool manualsChecked = false;
    bool anyChecked = false;
    for (int row = 0; row < lstITEMS->Count(); ++row) {
        const int kind = KindOf(row);
        if (kind < 0 || !lstITEMS->GetItemChecked(row))
            continue;
        anyChecked = true;
        if (kind >= ieikMANUAL) {
            total += manuals->GetClassCount(kind - ieikMANUAL);
            selected += manuals->GetSelectedClassCount(kind - ieikMANUAL);
            manualsChecked = true;
        }
    }
    // With only chosen manuals wanted but none chosen, Start stays disabled, even when rows of
    // other kinds are checked too.
    const bool noSelection = manualsChecked && radMANSEL->GetChecked() && selected <= 0;
    QString all = Key(QStringLiteral("READDLG.IMPEXP.MANALL"));
    QString chosen = Key(QStringLiteral("READDLG.IMPEXP.MANSEL"));
    if (total > 0) {
        all += QStringLiteral(" (") + QString::number(total) + u')';
        chosen += QStringLiteral(" (") + QString::number(selected) + u')';
    }
    radMANALL->SetCaption(all);
    radMANSEL->SetCaption(chosen);
    const bool manualGroup = total > 0 && manualsChecked;
    grpMANUAL->SetEnabled(manualGroup);
    radMANALL->SetEnabled(manualGroup);
    radMANSEL->SetEnabled(manualGroup);
    btnMANSEL->SetEnabled(manualGroup && radMANSEL->GetChecked());
    btnSTART->SetEnabled(anyChecked && !noSelection);
}

void TKesLxReaderImpExp::AllCheckedClick(bool Check)
{
    // Checking everything also goes back to all manuals, while unchecking leaves the radio choice
    // as it is.
    if (Check)
        radMANALL->SetChecked(true);
    // The lock spans the whole loop, so each row is set directly, and it must be released before
    // leaving. One update at the end then serves all rows.
    lstITEMS->LockPropagation();
    for (int row = 0; row < lstITEMS->Count(); ++row)
        lstITEMS->SetItemChecked(row, Check);
    lstITEMS->UnlockPropagation();
    UpdateEnabledClick();
}

void TKesLxReaderImpExp::btnMANSELClick()
{
    // One bit for each checked manual class, counted from ieikMANUAL: the kind two after it sets
    // bit 2, the value 4. The heading row's -1 fails the comparison and sets nothing.
    std::uint16_t mask = 0;
    for (int row = 0; row < lstITEMS->Count(); ++row) {
        const int kind = KindOf(row);
        if (kind >= ieikMANUAL && lstITEMS->GetItemChecked(row))
            mask |= std::uint16_t(1u << (kind - ieikMANUAL));
    }
    // The manual selection dialog over the viewer: the loaded file's manuals and
    // languages for an import, the library's for an export.
    if (KesRunSelManualDialog(FViewerWindow ? FViewerWindow : WindowHandle(), GetLanguage(),
                              FImport ? FManager->Xml->Selection : FManager->Selection, FImport ? 4 : 3, nullptr,
                              FManager->Manuals.get(), mask))
        UpdateEnabledClick();
}

// Collects the checked kinds, then imports at once, or for an export first asks about version and
// size and lets the user name the file. A refusal at any step of the export leaves the dialog open
// with the choices kept.
void TKesLxReaderImpExp::btnSTARTClick()
{
    // Both are set before ProcessMessages, which handles waiting input: a second click on Start or
    // a close request arriving there must have no effect.
    FBusy = true;
    btnSTART->SetEnabled(false);
    Application->ProcessMessages();
    std::uint16_t kinds = 0;
    for (int row = 0; row < lstITEMS->Count(); ++row) {
        const int kind = KindOf(row);
        if (kind >= 0 && lstITEMS->GetItemChecked(row))
            kinds |= KesKindBit(kind);
    }
    const bool allManuals = radMANALL->GetChecked();
    bool started = false;
    if (FImport) {
        FManager->Import(WindowHandle(), kinds, allManuals, true);
        started = true;
        SetModalResult(mrOk);
    } else {
        QString version;
        // The tests run from the highest version down, so one question names the highest that
        // applies: FAQ together with user documents gives 1.24A, not 1.18U. With none of these
        // kinds the version stays empty and no question is asked.
        if (kinds & KesKindBit(ieikFAQ))
            version = QStringLiteral("1.24A");
        else if ((kinds & KesKindBit(ieikTECDATA)) && FManager->Manuals->HasClassFourManuals())
            version = QStringLiteral("1.20W");
        else if (kinds & (KesKindBit(ieikCATALOG) | KesKindBit(ieikUSRDOC)))
            version = QStringLiteral("1.18U");
        bool go = true;
        if (!version.isEmpty())
            go = OstMessageBox(WindowHandle(), Key(QStringLiteral("READDLG.EXPVER.UNSUP")).replace(QStringLiteral("%s"), version),
                               QStringLiteral("Folvane Viewer"), win::MB_YESNO | win::MB_ICONQUESTION | win::MB_SETFOREGROUND)
                 == win::IDYES;
        // Filled in by the size check through references; total decides about the archive type
        // below.
        std::int64_t missing = 0, total = 0, count = 0;
        if (go)
            go = KesShowExportSizeCheck(FViewerWindow, this, GetLanguage(), missing, total, count, allManuals, kinds,
                                        FManager.get());
        // Type 2 serves totals up to and including ZipLimit. From 2000000001 bytes the user has to
        // agree first, and the type becomes 1.
        int type = 2;
        if (go && total > ZipLimit) {
            go = OstMessageBox(WindowHandle(),
                               Key(QStringLiteral("READDLG.EXPSIZE.2GBXPK")).replace(QStringLiteral("%s"), KesFormatGigabytes(total)),
                               QStringLiteral("Folvane Viewer"), win::MB_YESNO | win::MB_ICONQUESTION | win::MB_SETFOREGROUND)
                 == win::IDYES;
            type = 1;
        }
        if (go) {
            FBusy = true;
            const bool chosen = dlgSAVE->Execute(WindowHandle());
            if (chosen) {
                QString file = dlgSAVE->FileName;
                FLastFolder = OstExtractFileDir(file);
                // The comparison ignores case, so DATA.XPK is kept as typed, while a name such as
                // data gets the manager's extension.
                if (!file.endsWith(QStringLiteral(".xpk"), Qt::CaseInsensitive))
                    file += FManager->ExportExtension();
                FManager->Export(WindowHandle(), file, type, allManuals, kinds);
                started = true;
                SetModalResult(mrOk);
            }
        }
    }
    // Nothing was started, so the dialog stays open and the Start button, disabled above, gets its
    // proper state back.
    if (!started)
        UpdateEnabledClick();
    FBusy = false;
}

void TKesLxReaderImpExp::WndProc(TMessage& Message)
{
    // Without a manager, as before Init has created it, the message is left to the code below.
    if (Message.Msg == FMsgIEFile && FManager) {
        Message.Result = FManager->HandleIEFileMessage(Message.WParam, Message.LParam);
        return;
    }
    if (Message.Msg == FMsgConvResult) {
        // Only the value 108 leads to the question about old versions; anything else is answered
        // with 0 and not passed on to the base class.
        Message.Result = Message.WParam == 108 && FManager ? FManager->HandleOldVersionQuestion() : 0;
        return;
    }
    TLxReadDialogForm::WndProc(Message);
}

bool KesRunImportExportDialog(win::HWND ViewerWindow, TLxLanguageManager* LangManager, bool Import)
{
    // The form lives only for this call, and the manager it owns goes with it. ShowModal is
    // reached only after Init succeeded.
    auto form = std::make_unique<TKesLxReaderImpExp>(nullptr);
    if (!form->Init(ViewerWindow, LangManager, Import))
        return false;
    return form->ShowModal() == mrOk;
}
