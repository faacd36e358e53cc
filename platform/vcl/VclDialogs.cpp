/*
 * Collects what a dialog needs into a request, has it answered, and copies the answer back to the
 * caller. File and folder requests all pass through Ask, which tries an installed handler, then
 * the answer script, then a Qt window, so Execute and SelectDirectory need not know who replied.
 * Printer setup has a handler slot of its own and otherwise builds a small Qt form. Each slot is
 * one variable shared by the whole process. Results are written back only after an acceptance, so
 * a cancelled dialog leaves file names and printer settings as they were.
 */
#include "VclDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

#include <cstdlib>

namespace vcl {

namespace {

// The slot is created on first use; returning a reference lets SetFileDialogHandler replace the
// handler in place.
TFileDialogHandler& Handler()
{
    static TFileDialogHandler handler;
    return handler;
}

// Takes the first answer of the script; false when there is no script.
bool ScriptAnswer(QStringList& result)
{
    // The return value says whether a script is in charge, not whether it had an answer. An
    // unreadable or used-up script gives true with an empty result, which ends the search in Ask
    // as a cancel instead of opening a window.
    const QString script = qEnvironmentVariable("FOLVANE_FILEDLG_SCRIPT");
    if (script.isEmpty())
        return false;
    QFile file(script);
    result.clear();
    if (!file.open(QIODevice::ReadOnly))
        return true;
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    file.close();
    QString answer;
    // Index of the consumed line, or -1 when only blank lines and remarks are left. Just that line
    // is removed, so the remarks stay in the script.
    int taken = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        answer = line;
        taken = i;
        break;
    }
    if (taken < 0)
        return true;
    lines.removeAt(taken);
    // QSaveFile writes to a temporary file and replaces the script on commit, so a reader does not
    // see it half written.
    QSaveFile out(script);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(lines.join(u'\n').toUtf8());
        out.commit();
    }
    // "cancel" in any letter case leaves the result empty but still uses up its line. An answer
    // such as "a.txt|b.txt" becomes two paths.
    if (answer.compare(QLatin1String("cancel"), Qt::CaseInsensitive) != 0)
        result = answer.split(u'|', Qt::SkipEmptyParts);
    return true;
}

bool OnDesktop()
{
    // Widgets need a QApplication, so a plain core or GUI application counts as headless here. The
    // cast also gives null when no application object exists, and the platform name is then not
    // asked for.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::platformName() != QLatin1String("offscreen") &&
           QGuiApplication::platformName() != QLatin1String("minimal");
}

QStringList Ask(const TFileDialogRequest& r)
{
    if (Handler())
        return Handler()(r);
    QStringList result;
    if (ScriptAnswer(result))
        return result;
    if (!OnDesktop())
        return {};
    const QStringList filters = FilterToNameFilters(r.Filter);
    QFileDialog dialog(nullptr, r.Title, r.InitialDir);
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1, so 2 selects filters[1]. An index outside the list leaves the
    // file dialog's own choice in place.
    if (r.FilterIndex >= 1 && r.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[r.FilterIndex - 1]);
    if (!r.FileName.isEmpty())
        dialog.selectFile(r.FileName);
    dialog.setDefaultSuffix(r.DefaultExt);
    switch (r.Kind) {
    case TFileDialogKind::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Multiple selection is tested first because the file mode holds a single value: with both
        // options set the mode is ExistingFiles.
        dialog.setFileMode((r.Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                           : (r.Options & ofFileMustExist) ? QFileDialog::ExistingFile
                                                            : QFileDialog::AnyFile);
        break;
    case TFileDialogKind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The Qt option is the negative of ours: it switches the overwrite question off, so it is
        // set when ofOverwritePrompt is absent.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(r.Options & ofOverwritePrompt));
        break;
    case TFileDialogKind::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    // exec keeps the window layer's messages answered, as every modal loop does.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

TFileDialogHandler SetFileDialogHandler(TFileDialogHandler NewHandler)
{
    // The old handler is moved out before the slot is overwritten, so a caller can keep it and put
    // it back later.
    TFileDialogHandler old = std::move(Handler());
    Handler() = std::move(NewHandler);
    return old;
}

QStringList FilterToNameFilters(const QString& Filter)
{
    QStringList out;
    const QStringList parts = Filter.split(u'|');
    // Names and patterns alternate, so the loop steps by two and drops a last name without a
    // pattern. "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log)" and "All (*.*)"; Qt separates
    // patterns with spaces where this format uses semicolons.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        out.append(parts[i] + QStringLiteral(" (") + patterns + u')');
    }
    return out;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner), files_(std::make_unique<TStrings>()) {}

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute(HWND)
{
    TFileDialogRequest r;
    r.Kind = Kind();
    r.Title = Title;
    // Without an InitialDir the dialog starts in the folder of the current FileName: "/data/a.txt"
    // gives "/data".
    r.InitialDir = InitialDir.isEmpty() && !FileName.isEmpty() ? QFileInfo(FileName).path() : InitialDir;
    r.FileName = FileName;
    r.Filter = Filter;
    r.FilterIndex = FilterIndex;
    r.DefaultExt = DefaultExt;
    r.Options = Options;
    if (OnShow)
        OnShow(this);
    QStringList chosen = Ask(r);
    if (OnClose)
        OnClose(this);
    // Handler and script answers have not been through a file dialog's own checks, so existence is
    // tested here for every source. One path that is missing or is a folder rejects the whole
    // selection, before FileName or Files change.
    if (r.Kind == TFileDialogKind::Open && (Options & ofFileMustExist)) {
        for (const QString& f : chosen)
            if (!QFileInfo(f).isFile())
                return false;
    }
    if (!(Options & ofAllowMultiSelect) && chosen.size() > 1)
        chosen = chosen.mid(0, 1);
    if (chosen.isEmpty())
        return false;
    // The extension is added only to a name without one: with DefaultExt "txt", "report" becomes
    // "report.txt" and "report.csv" stays. This must come before the assignments below so that
    // FileName and the first entry of Files agree.
    if (r.Kind == TFileDialogKind::Save && !DefaultExt.isEmpty() && QFileInfo(chosen[0]).suffix().isEmpty())
        chosen[0] += u'.' + DefaultExt;
    FileName = chosen[0];
    files_->SetStringList(chosen);
    return true;
}

bool SelectDirectory(const QString& Caption, const QString& Root, QString& Directory)
{
    TFileDialogRequest r;
    r.Kind = TFileDialogKind::Folder;
    r.Title = Caption;
    // Root is only the fallback starting folder for an empty Directory; it does not limit what can
    // be chosen.
    r.InitialDir = Directory.isEmpty() ? Root : Directory;
    const QStringList chosen = Ask(r);
    if (chosen.isEmpty())
        return false;
    Directory = chosen[0];
    return true;
}

// ---------------------------------------------------------------------------------------
// Printer setup

namespace {

TPrinterSetupHandler& SetupHandler()
{
    // Allocated once and not deleted, so the slot remains usable while other static objects are
    // destroyed at exit.
    static auto* handler = new TPrinterSetupHandler;
    return *handler;
}

// The papers the dialog offers: the queue's own, or the usual ones for the file printer.
QList<QPageSize> PapersOf(const QString& printer)
{
    QList<QPageSize> sizes;
    // A name that is not an installed queue, or a queue that reports no sizes, falls through to
    // the fixed list, so the result is not empty.
    if (QPrinterInfo::availablePrinterNames().contains(printer))
        sizes = QPrinterInfo::printerInfo(printer).supportedPageSizes();
    if (sizes.isEmpty())
        for (QPageSize::PageSizeId id : {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::B5, QPageSize::Letter,
                                         QPageSize::Legal, QPageSize::Executive, QPageSize::Tabloid})
            sizes << QPageSize(id);
    return sizes;
}

bool AskOnDesktop(TPrinterSetupRequest& r)
{
    if (!OnDesktop() || !Printer()->Device() || r.Printers.isEmpty())
        return false;
    QDialog dialog;
    dialog.setWindowTitle(QCoreApplication::translate("vcl", "Printer setup"));
    auto* form = new QFormLayout(&dialog);
    auto* printers = new QComboBox(&dialog);
    printers->addItems(r.Printers);
    // A negative PrinterIndex shows the process printer's current name instead. If that name is
    // not in the list, indexOf gives -1 and the first entry is shown.
    const int current = int(r.Printers.indexOf(Printer()->PrinterName()));
    printers->setCurrentIndex(r.PrinterIndex >= 0 ? r.PrinterIndex : std::max(0, current));
    auto* papers = new QComboBox(&dialog);
    auto* orientation = new QComboBox(&dialog);
    orientation->addItem(QCoreApplication::translate("vcl", "Portrait"));
    orientation->addItem(QCoreApplication::translate("vcl", "Landscape"));
    orientation->setCurrentIndex(r.Orientation == poLandscape ? 1 : 0);
    const QPageSize shown = Printer()->Device()->pageLayout().pageSize();
    QList<QPageSize> sizes;
    // Refills the papers for the selected printer and keeps the chosen paper by name where the new
    // printer has it, else takes the first. The name must be read before clear empties the box; on
    // the first call nothing is selected yet, so the printer's current paper is used. sizes is
    // rebuilt in the same order as the box, which lets the box index be used on it after the
    // dialog closes.
    auto fillPapers = [&] {
        const QString keep = papers->currentIndex() >= 0 ? papers->currentText() : shown.name();
        sizes = PapersOf(printers->currentText());
        papers->clear();
        for (const QPageSize& size : sizes)
            papers->addItem(size.name());
        papers->setCurrentIndex(std::max(0, papers->findText(keep)));
    };
    fillPapers();
    QObject::connect(printers, &QComboBox::currentIndexChanged, &dialog, [&](int) { fillPapers(); });
    form->addRow(QCoreApplication::translate("vcl", "Printer:"), printers);
    form->addRow(QCoreApplication::translate("vcl", "Paper:"), papers);
    form->addRow(QCoreApplication::translate("vcl", "Orientation:"), orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // exec keeps the window layer's messages answered, as every modal loop does.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    r.PrinterIndex = printers->currentIndex();
    r.Orientation = orientation->currentIndex() == 1 ? poLandscape : poPortrait;
    if (papers->currentIndex() >= 0 && papers->currentIndex() < sizes.size())
        r.PageSize = sizes[papers->currentIndex()];
    return true;
}

} // namespace

TPrinterSetupHandler SetPrinterSetupHandler(TPrinterSetupHandler Handler)
{
    TPrinterSetupHandler old = std::move(SetupHandler());
    SetupHandler() = std::move(Handler);
    return old;
}

TPrinterSetupDialog::TPrinterSetupDialog(TComponent* AOwner) : TComponent(AOwner) {}

// Works on a copy of the printer's settings, which the handler or the desktop form edits, and
// applies it only after a confirmation.
bool TPrinterSetupDialog::Execute(HWND)
{
    TPrinter* printer = Printer();
    TPrinterSetupRequest r;
    r.Printers = printer->Printers();
    r.PrinterIndex = printer->GetPrinterIndex();
    r.Orientation = printer->GetOrientation();
    r.Copies = printer->GetCopies();
    if (OnShow)
        OnShow(this);
    const bool ok = SetupHandler() ? SetupHandler()(r) : AskOnDesktop(r);
    if (OnClose)
        OnClose(this);
    if (!ok)
        return false;
    // The printer is selected before paper, orientation and copies, so those are applied with the
    // chosen printer current. An index outside the list, including -1, keeps the present one.
    if (r.PrinterIndex != printer->GetPrinterIndex() && r.PrinterIndex >= 0 && r.PrinterIndex < r.Printers.size())
        printer->SetPrinterIndex(r.PrinterIndex);
    if (r.PageSize.isValid())
        printer->Device()->setPageSize(r.PageSize);
    printer->SetOrientation(r.Orientation);
    if (r.Copies > 0)
        printer->SetCopies(r.Copies);
    return true;
}

} // namespace vcl
