#pragma once

// Handing PDF manuals to the PDF reader: the reader program (the suite's own reader
// "pdfreader" beside the viewer, or a desktop PDF viewer that the reader settings name,
// with an argument template with {F} for the file and {P} for the page), its version,
// its start from an argument vector with the file and the page, and the search for the
// window the new process opened, so that the caller can keep, count and close it. The
// suite's reader publishes its window to the window layer; a desktop reader's windows
// are the X display's client windows (class, process id and title), and without a
// display none of those is found.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

// The reader settings under the viewer's "Acrobat" key of the user's hive.
inline const QString OstPdfReaderProgramValue = QStringLiteral("ReaderProgram");
inline const QString OstPdfReaderArgumentsValue = QStringLiteral("ReaderArguments");

// The version a reader reports when the settings give one (ReaderVersion): so a reader
// can be told to be another, and the notice that a new version brings is seen again.
inline const QString OstPdfReaderVersionValue = QStringLiteral("ReaderVersion");
// The suite's own reader and the version of a desktop reader that carries no version
// note (the viewer needs one of 10 or above to open a PDF).
inline const QString OstSuitePdfReaderName = QStringLiteral("pdfreader");
inline const QString OstDesktopPdfReaderVersion = QStringLiteral("10.0.0.0");

// The reader to use: the program of the settings (with its template; for a known desktop
// viewer set without one its own, else "{F}"), or the suite's reader beside the running
// program (else beside the installed viewer) with "--page={P} {F}". False when there is
// neither.
bool OstReadPdfReader(QString& Program, QString& Arguments);
// The argument template with {P} (any case) replaced by the page as an integer (1 for a
// page of 0 or less).
QString OstFormatAcrobatParams(const QString& Template, int Page);

// Kind 1 (Acrobat) and 2 (Reader) both name the reader program of the settings, as a full
// path; Path is empty when it is not found.
void OstFindAcrobatExe(int Kind, QString& Path);
// The version of the program found ("major.minor.release.build"): the ReaderVersion
// setting, else the program's version note, else for a program without one the
// desktop reader's version; True when Version is not empty.
bool OstGetAcrobatExeVersion(int Kind, QString& Version);

class TOstAcroWindowItem : public TObject {
public:
    explicit TOstAcroWindowItem(win::HWND AWindow) : Window(AWindow) {}
    win::HWND Window = 0;
    int SeenCount = 1;
};

// The reader windows seen, in the order found; windows seen again count up.
class TOstAcroWindowCollection : public TOstObjectCollection {
public:
    TOstAcroWindowCollection();
    ~TOstAcroWindowCollection() override;
    // 1: visible windows only (the launcher uses only this).
    win::BYTE Filter = 1;
    // Window classes of the reader (besides "AcrobatSDIWindow"), without regard to case.
    QStringList ReaderClasses;
    // Clears the list, stores the filter and records the reader windows there are.
    int Collect(win::BYTE AFilter);
    TOstAcroWindowItem* AddWindow(win::HWND Window);
    // Of the windows seen once, the first whose title holds Text (both upper-cased),
    // else the first of them; null when there is none.
    TOstAcroWindowItem* FindNewItem(const QString& Text);
    // Enumerates again, then FindNewItem.
    win::HWND FindNewWindow(const QString& FileName);
    TOstAcroWindowItem* GetItem(int Index) const { return ItemAs<TOstAcroWindowItem>(Index); }

private:
    void Enumerate();
};

// Whether a window of this class never counts as a reader or process window.
bool OstIsExcludedAcroWindowClass(const QString& ClassName);

// The waits of a start: for the new process to get ready (the system's idle wait), the
// tries of each window search and the pause between them.
struct TOstAcroStartTimes {
    int IdleWaitMs = 5000;
    int Tries = 11;
    int TryIntervalMs = 100;
    int SettleMs = 10;
};
void OstSetAcroStartTimes(const TOstAcroStartTimes& Times);
TOstAcroStartTimes OstGetAcroStartTimes();

// Starts the reader ExePath with Params (the formatted template; the PDF takes the place
// of {F}, or comes last) and PdfPath. PdfPath must be a file with a plain name that lies,
// with its links resolved, inside one of PdfFolders. Result: 0 the program file is
// missing ("NOEXISTS_ACROBAT " + command line), 1 the PDF file is missing or refused
// ("NOEXISTS_PDFFILE " + command line), 2 starting failed ("ERROR_EXECUTE(0x<error>) "
// + command line + " CD=\"<folder>\""; ErrorCode is the error), 3 started: Window is the
// new reader window found (0 when none), HiddenWindow a hidden window of the process;
// ClientWindows tells whether they are X client windows rather than the window layer's.
int OstRunAcrobat(const QString& ExePath, const QString& PdfPath, const QString& Params, const QStringList& PdfFolders,
                  win::HWND& Window, win::HWND& HiddenWindow, win::DWORD& ErrorCode, QString& ErrorText,
                  bool& ClientWindows);
