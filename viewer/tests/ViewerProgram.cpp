/*
 * Lays out an installed viewer in a scratch folder and the registry, starts programs from it and
 * watches them from outside. SetUp puts the program and language files and the registry values in
 * place before the IO manager creates the data folders. Tests then start lxreader or the service,
 * find the viewer's window by process and class, and read its message boxes back from a log file.
 * SetUp fills prog_, root_ and boxLog_, which the other methods rely on, and TearDown ends a
 * service that a viewer left running.
 */
#include "ViewerProgram.h"

#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "OstRegUtl.h"

#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Its single language has the langid 0009, which matches both the LangID value 9 and the file name
// 0009.dat that SetUp writes.
const char* const kLanguageList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<language verinfo=\"2.10\">\r\n"
    "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" charset=\"0\"\r\n"
    "      font=\"DejaVu Sans\" size=\"9\" cp=\"1252\" mtong=\"English\" en=\"English\" tabstyle=\"1F\" />\r\n"
    "</language>\r\n";

// Begins with the UTF-8 byte order mark. The last hex escape ends at the bracket, which is not a
// hex digit.
const char* const kEnglishTexts = "\xEF\xBB\xBF[begin]\r\n"
                                  "VIEWER.ERROR.APPDATA=No data folder.\r\n"
                                  "VIEWER.ERROR.COMDB=No database folder.\r\n"
                                  "VIEWER.ERROR.USRDB=No user folder.\r\n"
                                  "VIEWER.ERROR.MISMATCH=The database does not match this viewer.\r\n"
                                  "VIEWER.ERROR.MODULES=Program files are missing.\r\n"
                                  "DOCCLASS.0.0009=Manuals\r\n"
                                  "DOCCLASS.1.0009=Technical News\r\n"
                                  "DOCCLASS.2.0009=Catalogs\r\n"
                                  "DOCCLASS.3.0009=User Documents\r\n"
                                  "DOCCLASS.4.0009=Technical Data\r\n"
                                  "DOCCLASS.5.0009=FAQ\r\n"
                                  "[end]\r\n";

} // namespace

void ViewerProgramTest::SetUp()
{
    FolvaneIOManagerTest::SetUp();
    KesSetMessageRegistrar(nullptr);
    prog_ = ScratchFolder() + QStringLiteral("/prog/");
    ASSERT_TRUE(QDir().mkpath(prog_ + QStringLiteral("language")));
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("lxreader")), prog_ + QStringLiteral("lxreader")));
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), prog_ + QStringLiteral("lxdatsrv")));
    // One byte is enough where only a file's presence counts. Anything that is really run or
    // loaded has to be copied, as lxreader and ostsqldb.so are.
    for (const char* name : {"FolvaneViewer", "lxreadlg.so", "lxprtsrv", "lxillust.so", "lxserver", "lxdbconv",
                             "lxiefile", "lxdatdlg.so", "lxdlfile", "lxdlfsrv", "lxdbsrv", "folhelp", "ostgwf64",
                             "ostdlfex.so", "ostuzpex.so", "language/download.xml",
                             "language/others.xml"})
        WriteFile(prog_ + QString::fromLatin1(name), "x");
    // The database engine is loaded from the program's own folder.
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("ostsqldb.so")), prog_ + QStringLiteral("ostsqldb.so")));
    WriteFile(prog_ + QStringLiteral("language/language.xml"), kLanguageList);
    WriteFile(prog_ + QStringLiteral("language/0009.dat"), kEnglishTexts);
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                  prog_ + QStringLiteral("lxreader")));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("1.0"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("1.0"));
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), 9);
    TLxFovIOManager* io = KesGetIOManager();
    ASSERT_TRUE(io->CreateLocalFolders(true, 0));
    // Taken after the folders exist. The names below are appended directly, so the path has to end
    // with a separator.
    root_ = io->GetDataRootFolder();
    for (const char* name : {"lxdatsrv", "lxdbsrv", "lxserver", "ostsqldb.so"})
        WriteFile(root_ + QString::fromLatin1(name), "x");
    boxLog_ = ScratchFolder() + QStringLiteral("/boxes.log");
}

void ViewerProgramTest::TearDown()
{
    // The service is recognised by its window and its program path, so it is ended before the base
    // fixture is torn down.
    EndStartedService();
    FolvaneIOManagerTest::TearDown();
}

QList<ViewerProgramTest::Box> ViewerProgramTest::Boxes() const
{
    QList<Box> boxes;
    QFile file(boxLog_);
    // No log file means that no box was shown, and the list is empty.
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Field 0 of a line is not used. value() gives an empty string for a missing field, so a
        // short line yields a box with blanks instead of reading out of range.
        const QStringList f = line.split(QLatin1Char('\t'));
        QString text = f.value(3);
        // The log writes line breaks as the two characters \r and \n, which keeps each box on one
        // line; here they become real breaks again.
        text.replace(QStringLiteral("\\r"), QStringLiteral("\r")).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        boxes.append({f.value(1), f.value(2), text});
    }
    return boxes;
}

bool ViewerProgramTest::StartViewer(TestProcess& Viewer, const QStringList& Args)
{
    return Viewer.Start(prog_ + QStringLiteral("lxreader"), Args, {QStringLiteral("FOLVANE_MSGBOX_LOG=") + boxLog_});
}

win::HWND ViewerProgramTest::WaitForViewerWindow(const TestProcess& Viewer, int TimeoutMs) const
{
    win::HWND found = 0;
    // The result of the wait is not needed: found stays 0 when the time runs out, and callers get
    // that as "no window".
    WaitUntil(
        [&] {
            win::EnumWindows([&](win::HWND window) {
                win::DWORD process = 0;
                win::GetWindowThreadProcessId(window, &process);
                // All three conditions are needed, since another viewer may own a window of the
                // same class, and this one's may exist before it is shown.
                if (qint64(process) == Viewer.ProcessId() && win::GetClassName(window) == KesLXReaderClassName &&
                    win::IsWindowVisible(window)) {
                    found = window;
                    // Returning false ends the enumeration at the first match.
                    return false;
                }
                return true;
            });
            return found != 0;
        },
        TimeoutMs, WaitPump::Messages);
    return found;
}

bool ViewerProgramTest::StartService(TestProcess& Service, const QStringList& Args)
{
    // Waits for the "ready" line only if the process started; an empty answer counts as a failed
    // start.
    return Service.Start(prog_ + QStringLiteral("lxdatsrv"), Args) && !Service.WaitForLine(QStringLiteral("ready")).isEmpty();
}

void ViewerProgramTest::EndStartedService()
{
    const win::HWND service = KesFindClassWindow(KesLXDataServerClassName);
    if (service == 0)
        return;
    // Stays 0 if the window vanishes before it can be asked, and then nothing is ended.
    win::DWORD process = 0;
    win::GetWindowThreadProcessId(service, &process);
    // Only a service that runs from this test's program folder is one a viewer started here.
    if (process != 0 && win::QueryFullProcessImageName(process) == prog_ + QStringLiteral("lxdatsrv"))
        win::TerminateProcessById(process);
}
