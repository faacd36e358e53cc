/*
 * Lets the user choose what to print and how it sits on the paper, and leaves the answer in the
 * job status given to Setup. Setup fills in the texts, reads the last fit from the user's registry
 * key and calls UpdatePrinter, which restores and shows the printer. A change of printer or page
 * range runs through RadioButtonsClick into lstFITSChange, so that the fit list and its preview
 * agree with the range and the orientation. Print stores Kind and PageFit and ends the dialog with
 * mrOk; Cancel ends it with mrCancel. No page is sent to the printer here.
 */
#include "frmPRINT.h"

#include "LxPrintStatus.h"
#include "frmPLOTOUT.h"
#include "frmTOCSELECT.h"

#include "kesLxEnabled.h"

#include "OstRegUtl.h"
#include "kesLxLanguageMgr.h"
#include "kesLxSettings.h"

#include "VclDialogs.h"
#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinRegistry.h"

#include <QImage>
#include <QPainter>

#include <iterator>

using namespace vcl;

namespace {

// The size of one cell of the preview picture and also of the panel that shows it. FitsPicture,
// BuildComponents and lstFITSChange all count in these units, so exactly one cell is in view.
constexpr int kCellWidth = 250;
constexpr int kCellHeight = 80;

// The sheets of the fit picture: two columns (portrait, landscape) of three rows (one
// page a sheet, two pages a sheet, the view fitted to the sheet).
QImage FitsPicture()
{
    QImage image(2 * kCellWidth, 3 * kCellHeight, QImage::Format_RGB32);
    image.fill(QColor(0xf0, 0xf0, 0xf0));
    QPainter p(&image);
    const QColor ink(0x50, 0x50, 0x50);
    const QColor text(0x8a, 0x9b, 0xb8);
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 3; ++row) {
            const bool landscape = column == 1;
            const QSize sheet = landscape ? QSize(88, 62) : QSize(50, 70);
            const QRect cell(column * kCellWidth, row * kCellHeight, kCellWidth, kCellHeight);
            const QRect paper(cell.center().x() - sheet.width() / 2, cell.center().y() - sheet.height() / 2,
                              sheet.width(), sheet.height());
            p.setPen(ink);
            p.setBrush(Qt::white);
            // A one pixel pen draws a rectangle one pixel wider and higher than its size, so 1 is
            // taken off to keep the outline on the paper.
            p.drawRect(paper.adjusted(0, 0, -1, -1));
            QList<QRect> pages;
            const QRect inner = paper.adjusted(6, 6, -6, -6);
            if (row == 1) {
                // Two pages share the inner width with a gap of 4. Portrait paper 50 wide leaves
                // 38 inside its borders of 6, so each page is (38 - 4) / 2 = 17 wide; landscape
                // paper 88 wide leaves 76 and gives 36.
                const int half = (inner.width() - 4) / 2;
                pages << QRect(inner.left(), inner.top(), half, inner.height())
                      << QRect(inner.left() + half + 4, inner.top(), half, inner.height());
            } else {
                pages << inner;
            }
            for (const QRect& page : pages) {
                if (row == 2) {
                    // A window of the viewer: its title bar and the page shown in it.
                    p.fillRect(QRect(page.left(), page.top(), page.width(), 5), QColor(0x3a, 0x5f, 0xa8));
                    p.setPen(ink);
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(page.adjusted(0, 0, -1, -1));
                }
                p.setPen(text);
                // Text lines stand 4 pixels apart. In the view row they start at 9 instead of 3 to
                // stay clear of the title bar, which is 5 high.
                for (int y = page.top() + (row == 2 ? 9 : 3); y < page.bottom() - 2; y += 4)
                    p.drawLine(page.left() + 2, y, page.right() - 3, y);
            }
        }
    }
    return image;
}

TGroupBox* MakeGroup(TComponent* Owner, TWinControl* Parent, int Left, int Top, int Width, int Height)
{
    auto* group = new TGroupBox(Owner);
    group->SetParent(Parent);
    group->SetBounds(Left, Top, Width, Height);
    return group;
}

// A read-only edit without border or tab stop looks like plain text, yet its content can still be
// selected and copied.
TEdit* MakeValue(TComponent* Owner, TWinControl* Parent, int Left, int Top)
{
    auto* edit = new TEdit(Owner);
    edit->SetParent(Parent);
    edit->SetBounds(Left, Top, 270, 20);
    edit->SetReadOnly(true);
    edit->SetBorderStyle(bsNone);
    edit->SetColor(clWindow);
    edit->SetTabStop(false);
    return edit;
}

TLabel* MakeLabel(TComponent* Owner, TWinControl* Parent, int Left, int Top)
{
    auto* label = new TLabel(Owner);
    label->SetParent(Parent);
    label->SetBounds(Left, Top, 95, 20);
    label->SetAutoSize(false);
    return label;
}

} // namespace

// The table follows the Windows paper codes, which start at 1, so the order of the entries must
// not change: A4 is code 9 and sits at index 8. A code outside the table, such as 0 or one a
// driver defines for itself, gives an empty name, which KesPrinterPaperName takes as a sign to
// fall back on the measurements.
void OstPaperSizeName(int PaperSize, QString& Name)
{
    // The names as the dialog has always shown them, blanks included.
    static const char* const names[] = {"Letter 8.5 x 11 in",
                                        "Letter Small 8.5 x 11 in",
                                        "Tabloid 11 x 17 in",
                                        "Ledger 17 x 11 in",
                                        "Legal 8.5 x 14 in",
                                        "Statement 5.5 x 8.5 in",
                                        "Executive 7 1/4 x 10.5 in",
                                        "A3 297 x 420 mm",
                                        "A4 210 x 297 mm",
                                        "A4 Small 210 x 297 mm",
                                        "A5 148 x 210 mm",
                                        "B4 250 x 354 mm",
                                        "B5 182 x 257 mm",
                                        "Folio 8.5 x 13 in",
                                        "Quarto 215 x 275 mm",
                                        "10 x 14 in ",
                                        "11 x 17 in ",
                                        "Note 8.5 x 11 in",
                                        "#9 Envelope 3 7/8 x 8 7/8 in",
                                        "#10 Envelope 4 1/8 x 9.5 in",
                                        "#11 Envelope 4.5 x 10 3/8 in",
                                        "#12 Envelope 4 3/4 x 11 in",
                                        "#14 Envelope 5 x 11.5 in",
                                        "C 17 x 22 in",
                                        "D 22 x 34 in",
                                        "E 34 x 44 in",
                                        "DL Envelope 110 x 220 mm",
                                        "C5 Envelope 162 x 229 mm",
                                        "C3 Envelope  324 x 458 mm",
                                        "C4 Envelope  229 x 324 mm",
                                        "C6 Envelope  114 x 162 mm",
                                        "C65 Envelope 114 x 229 mm",
                                        "B4 Envelope  250 x 353 mm",
                                        "B5 Envelope  176 x 250 mm",
                                        "B6 Envelope  176 x 125 mm",
                                        "Italy Envelope 110 x 230 mm",
                                        "Monarch Envelope 3 7/8 x 7.5 in",
                                        "6 3/4 Envelope 3 5/8 x 6.5 in",
                                        "US Std Fanfold 14 7/8 x 11 in",
                                        "German Std Fanfold 8.5 x 12 in",
                                        "German Legal Fanfold 8.5 x 13 in"};
    Name = PaperSize >= 1 && PaperSize <= int(std::size(names)) ? QLatin1String(names[PaperSize - 1]) : QString();
}

// Tries the driver's own form name first, then the table of standard sizes, and last the bare
// measurements, so the result is never empty.
QString KesPrinterPaperName(const TPrinterDevMode& Mode)
{
    if (!Mode.FormName.isEmpty())
        return Mode.FormName;
    QString name;
    OstPaperSizeName(Mode.PaperSize, name);
    if (!name.isEmpty())
        return name;
    // The device mode gives sizes in tenths of a millimetre, so 2100 by 2970 reads 210 x 297. The
    // division drops any fraction.
    return QString::number(Mode.PaperWidth / 10) + QStringLiteral(" x ") + QString::number(Mode.PaperLength / 10);
}

TfrmPRINT::TfrmPRINT(TComponent* AOwner) : PrintForm(AOwner)
{
    BuildComponents();
}

QString TfrmPRINT::ClassName() const
{
    return QStringLiteral("TfrmPRINT");
}

// The controls are created with the form as their owner, which frees them, so the plain pointers
// need no delete. Captions are left to Setup, because they depend on the language manager.
void TfrmPRINT::BuildComponents()
{
    SetBorderStyle(bsDialog);
    SetClientWidth(580);
    SetClientHeight(300);

    grpPRINTER = MakeGroup(this, pnlENABLED, 10, 10, 560, 75);
    lblNAME = MakeLabel(this, grpPRINTER, 15, 22);
    lblSTATUS = MakeLabel(this, grpPRINTER, 15, 47);
    edtPRINTER = MakeValue(this, grpPRINTER, 110, 20);
    edtSTATUS = MakeValue(this, grpPRINTER, 110, 45);
    btnPROPERTY = new TButton(this);
    btnPROPERTY->SetParent(grpPRINTER);
    btnPROPERTY->SetBounds(390, 40, 150, 25);
    btnPROPERTY->OnClick = [this](TObject* Sender) { btnPROPERTYClick(Sender); };

    grpPAREA = MakeGroup(this, pnlENABLED, 10, 90, 180, 155);
    TRadioButton** radios[] = {&radALLPAGE, &radCURPAGE, &radSELTOCS, &radCURVIEW};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new TRadioButton(this);
        radio->SetParent(grpPAREA);
        radio->SetBounds(15, 25 + 30 * i, 155, 20);
        radio->OnClick = [this](TObject* Sender) { RadioButtonsClick(Sender); };
        *radios[i] = radio;
    }

    grpFITS = MakeGroup(this, pnlENABLED, 200, 90, 370, 155);
    lstFITS = new TComboBox(this);
    lstFITS->SetParent(grpFITS);
    lstFITS->SetStyle(csDropDownList);
    lstFITS->SetBounds(20, 120, 330, 22);
    lstFITS->OnChange = [this](TObject* Sender) { lstFITSChange(Sender); };
    pnlFITS = new TPanel(this);
    pnlFITS->SetParent(grpFITS);
    pnlFITS->BevelOuter = bvNone;
    pnlFITS->BevelInner = bvNone;
    pnlFITS->ShowCaption = false;
    pnlFITS->SetShowHint(true);
    // The panel is one cell in size while the image inside it holds all six, so the panel's edges
    // hide the other five. lstFITSChange picks the visible cell by moving the image.
    pnlFITS->SetBounds(60, 15, kCellWidth, kCellHeight);
    imgFITS = new TImage(this);
    imgFITS->SetParent(pnlFITS);
    TBitmap picture;
    picture.SetImage(FitsPicture());
    imgFITS->Picture()->SetGraphic(&picture);
    imgFITS->SetBounds(0, 0, 2 * kCellWidth, 3 * kCellHeight);

    btnPRINT = new TButton(this);
    btnPRINT->SetParent(pnlENABLED);
    btnPRINT->SetBounds(290, 258, 120, 30);
    btnPRINT->SetDefault(true);
    btnPRINT->OnClick = [this](TObject* Sender) { btnPRINTClick(Sender); };
    btnCANCEL = new TButton(this);
    btnCANCEL->SetParent(pnlENABLED);
    btnCANCEL->SetBounds(430, 258, 120, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };

    OnShow = [this](TObject*) {
        RadioButtonsClick(this);
        ShowPlaced(0);
    };
    // caHide keeps the form object alive after closing, so whoever created it can still read its
    // modal result.
    OnClose = [this](TObject*, TCloseAction& Action) {
        ClosedDown();
        Action = caHide;
    };
    OnKeyUp = [this](TObject*, WORD& Key, TShiftState) { HelpKeyUp(Key); };
}

// Sets the dialog up for one job: the range goes back to the current page, and the fit list to its
// two regular entries. The fit index is settled before UpdatePrinter, whose last step selects that
// index in the list. Status may be null; the title then ends without a manual name, and Print does
// nothing.
void TfrmPRINT::Setup(win::HWND Owner, TLxLanguageManager* LanguageManager, TLxPrintStatus* Status)
{
    Bind(Owner, LanguageManager, Status);
    SetCaption(Text("READDLG.PRINT.TITLE") + QStringLiteral(" - ") + (Status ? Status->ManualName : QString()));
    grpPRINTER->SetCaption(u' ' + Text("READDLG.PRINT.GRPPRT") + u' ');
    grpPAREA->SetCaption(u' ' + Text("READDLG.PRINT.GRPAREA") + u' ');
    grpFITS->SetCaption(u' ' + Text("READDLG.PRINT.GRPFITS") + u' ');
    lblNAME->SetCaption(Text("READDLG.PRINT.GPNAME"));
    lblSTATUS->SetCaption(Text("READDLG.PRINT.GPSTAT"));
    radALLPAGE->SetCaption(Text("READDLG.PRINT.GAALL"));
    radCURPAGE->SetCaption(Text("READDLG.PRINT.GAPAGE"));
    radSELTOCS->SetCaption(Text("READDLG.PRINT.GATOCS"));
    radCURVIEW->SetCaption(Text("READDLG.PRINT.GAVIEW"));
    btnPRINT->SetCaption(Text("READDLG.PRINT.BTNPRT"));
    btnCANCEL->SetCaption(Text("READDLG.PRINT.BTNCAN"));
    btnPROPERTY->SetCaption(Text("READDLG.PRINT.BTNSET"));
    for (TRadioButton* radio : {radALLPAGE, radCURPAGE, radSELTOCS, radCURVIEW})
        radio->SetEnabled(true);
    radCURPAGE->SetChecked(true);
    lstFITS->Items()->Clear();
    lstFITS->Items()->Add(Text("READDLG.PRINT.GFONE"));
    lstFITS->Items()->Add(Text("READDLG.PRINT.GFTWO"));
    int fit = 0;
    // A missing value or one outside 0 to 1 becomes 0, because only the two regular entries are
    // remembered and the index must exist in the list.
    if (!OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PageFit"), fit) || fit < 0 || fit > 1)
        fit = 0;
    FFitIndex = fit;
    UpdatePrinter(true);
}

// Upright paper is assumed without a printer, so the preview still has a valid column to show.
void TfrmPRINT::ShowNoPrinter()
{
    edtPRINTER->SetText(QStringLiteral("-"));
    edtSTATUS->SetText(QStringLiteral("-"));
    FOrientation = 1;
}

// ReadSettings is true when the dialog is set up and false after the printer's own dialog. In the
// second case the stored values must not be read, as they would undo what the user has just
// chosen.
void TfrmPRINT::UpdatePrinter(bool ReadSettings)
{
    TPrinter* printer = Printer();
    printer->SetCopies(1);
    const QStringList printers = printer->Printers();
    if (ReadSettings && !printers.isEmpty()) {
        QString stored;
        if (OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("Printer"), stored)
            && !stored.isEmpty()) {
            // Names are compared without regard to case. If the stored printer is no longer
            // installed, nothing matches and the current selection stays.
            for (int i = 0; i < printers.size(); ++i) {
                if (printers[i].compare(stored, Qt::CaseInsensitive) == 0) {
                    printer->SetPrinterIndex(i);
                    break;
                }
            }
        }
        // Comes after the printer has been selected, so that the orientation is applied to that
        // printer. Only 2 means landscape; any other stored number gives portrait.
        int orient = 0;
        if (OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("Orient"), orient))
            printer->SetOrientation(orient == 2 ? poLandscape : poPortrait);
    }
    TPrinterDevMode mode;
    if (printers.isEmpty() || printer->PrinterName().isEmpty() || !printer->GetDevMode(mode)) {
        ShowNoPrinter();
    } else {
        edtPRINTER->SetText(printer->PrinterName());
        FOrientation = mode.Orientation == 2 ? 2 : 1;
        edtSTATUS->SetText(KesPrinterPaperName(mode) + QStringLiteral(" ( ")
                           + Text(FOrientation == 1 ? "READDLG.PRINT.STAVERT" : "READDLG.PRINT.STAHORZ")
                           + QStringLiteral(" )"));
        // Written back on each successful update, so a choice made in the printer's dialog is kept
        // even if this dialog is then cancelled. With no usable printer the stored values stay as
        // they were.
        OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("Printer"), printer->PrinterName());
        OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("Orient"), FOrientation, true);
    }
    // Needed because the preview depends on FOrientation, which may just have changed.
    RadioButtonsClick(this);
}

// Keeps the third list entry, the fitted view, in existence only while the current view is chosen.
// That entry is then selected and the list locked, since a view has no other fit.
void TfrmPRINT::RadioButtonsClick(TObject*)
{
    TStrings* fits = lstFITS->Items();
    if (radCURVIEW->GetChecked()) {
        if (fits->Count() < 3)
            fits->Add(Text("READDLG.PRINT.GFFIT"));
        lstFITS->SetItemIndex(2);
        lstFITS->SetEnabled(false);
    } else {
        // Taking the extra entry away and going back to FFitIndex returns the user's own choice:
        // with two pages a sheet chosen, switching to the view and back shows index 2 and then 1
        // again.
        while (fits->Count() > 2)
            fits->Delete(fits->Count() - 1);
        lstFITS->SetItemIndex(FFitIndex);
        lstFITS->SetEnabled(true);
    }
    // Setting the index from code does not raise OnChange, so the preview is refreshed by hand.
    lstFITSChange(this);
}

void TfrmPRINT::lstFITSChange(TObject*)
{
    const int selected = lstFITS->GetItemIndex();
    if (selected < 0)
        return;
    // The fixed entry of the current view is not remembered; storing its index 2 would lose the
    // user's choice and leave an index that the two-entry list does not have.
    if (!radCURVIEW->GetChecked())
        FFitIndex = selected;
    const int client = grpFITS->ClientWidth();
    // Centres the preview across the group and in the space above the list. With a client width of
    // 370 and the list at 120 this gives 60 and 15, the same place as in BuildComponents.
    pnlFITS->SetBounds((client - kCellWidth) / 2, (lstFITS->GetTop() - 10 - kCellHeight) / 2, kCellWidth, kCellHeight);
    // Column by orientation, row by fit: two pages on landscape paper puts the image at -250, -80,
    // which brings the second cell of the right column into view.
    imgFITS->SetLeft(FOrientation != 1 ? -kCellWidth : 0);
    imgFITS->SetTop(-selected * kCellHeight);
    pnlFITS->Hint = Text(QStringLiteral("READDLG.PRINT.IMGFITS%1").arg(selected).toLatin1().constData());
}

// Nothing is read again when the printer's dialog is cancelled, because the printer then stays as
// shown.
void TfrmPRINT::btnPROPERTYClick(TObject*)
{
    TPrinterSetupDialog dialog(this);
    if (dialog.Execute(WindowHandle()))
        UpdatePrinter(false);
}

// Fills in the job status and closes the dialog only when a complete job has been described; the
// ways out before the end leave it open.
void TfrmPRINT::btnPRINTClick(TObject*)
{
    TLxPrintStatus* status = GetStatus();
    if (!status)
        return;
    if (radALLPAGE->GetChecked()) {
        // Every chapter made into print pages; the viewer's page list when none can be.
        status->Kind = lxpkMADEPAGES;
        // When no chapter selection comes back, the job goes on with the page list and is not
        // given up.
        if (!KesSelectTocs(GetOwnerWindow(), GetLanguage(), status, true))
            status->Kind = lxpkPAGELIST;
    } else if (radCURPAGE->GetChecked()) {
        status->Kind = lxpkCURPAGE;
    } else if (radCURVIEW->GetChecked()) {
        status->Kind = lxpkCURVIEW;
    } else if (radSELTOCS->GetChecked()) {
        status->Kind = lxpkMADEPAGES;
        // Here a failed or cancelled selection returns to the open dialog, so the user can choose
        // again. Kind has already been set by then.
        if (!KesSelectTocs(GetOwnerWindow(), GetLanguage(), status, false))
            return;
    } else {
        status->Kind = lxpkNONE;
        return;
    }
    // Two pages a sheet starts with the left half, and the plot-out switches between the halves
    // from there. Index 2, the fitted view, counts as one page a sheet.
    status->PageFit = lstFITS->GetItemIndex() == 1 ? lxpfTWOLEFT : lxpfONE;
    // FFitIndex is stored and not the list's own index, which would be 2 for the current view.
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PageFit"), FFitIndex, true);
    SetModalResult(mrOk);
}

// The status may still hold a Kind from an earlier press of Print whose chapter selection was
// cancelled. The modal result, not Kind, tells whether to print.
void TfrmPRINT::btnCANCELClick(TObject*)
{
    SetModalResult(mrCancel);
}

void TfrmPRINT::ShowAfter(win::WPARAM WParam, win::LPARAM)
{
    if (WParam == 0)
        ComeToFront();
}
