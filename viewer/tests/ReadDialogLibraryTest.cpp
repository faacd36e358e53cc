// The viewer's dialog libraries: where they are found, which are accepted, how long they
// stay loaded, and the wait dialog's answers that need no dialog.

#include "LxReadDialogLibrary.h"

#include "IOManagerTest.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "WinRegistry.h"

#include <QDir>
#include <QFile>

namespace {

class ReadDialogLibraryTest : public FolvaneIOManagerTest {
protected:
    // Built from the executable's path, so the working directory does not matter; it ends in a
    // separator, so a file name can be appended directly.
    static QString ProgramFolder() { return OstIncludeTrailingBackslash(OstExtractFileDir(OstGetExeFileName())); }
};

// Whether a library of that file name is mapped into this process.
bool Mapped(const char* Name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // A line of /proc/self/maps for a mapped file ends in its path. The slash and the line end
    // around the name make the whole file name match: "dlg.so" would not match a line ending in
    // "/lxdatdlg.so". A list that cannot be opened reads as not mapped.
    const QByteArray line = QByteArray("/") + Name + "\n";
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(line);
}

TEST_F(ReadDialogLibraryTest, ALibraryStaysLoadedUntilItsLastUseEnds)
{
    const QString name = QStringLiteral("lxdatdlg.so");
    const std::intptr_t first = LoadDialogLibrary(name);
    ASSERT_NE(first, 0);
    EXPECT_TRUE(Mapped("lxdatdlg.so"));
    EXPECT_EQ(LoadDialogLibrary(name), first) << "a nested use shares the loaded library";
    // Two loads make two uses: this call leaves one, the next none, and the third has nothing left
    // to give back.
    KesUnloadDialogLibrary(name);
    EXPECT_TRUE(KesIsDialogLibraryInUse());
    KesUnloadDialogLibrary(name);
    EXPECT_FALSE(KesIsDialogLibraryInUse());
    KesUnloadDialogLibrary(name);
    EXPECT_FALSE(KesIsDialogLibraryInUse()) << "the count does not go below zero";
}

TEST_F(ReadDialogLibraryTest, ALibraryOfAnotherVersionOrNoneAtAllIsRefused)
{
    // Checked first, because a copy mapped earlier would make the check after the refusal fail for
    // another reason.
    ASSERT_FALSE(Mapped("olddlglib.so"));
    EXPECT_EQ(LoadDialogLibrary(QStringLiteral("olddlglib.so")), 0);
    EXPECT_FALSE(Mapped("olddlglib.so")) << "a library refused is freed at once";
    EXPECT_EQ(LoadDialogLibrary(QStringLiteral("nosuchdlg.so")), 0);
    EXPECT_FALSE(KesIsDialogLibraryInUse());
}

TEST_F(ReadDialogLibraryTest, ALibraryMissingBesideTheViewerIsTakenFromTheInstalledViewersFolder)
{
    const QString app = ScratchFolder() + QStringLiteral("/app/");
    QDir().mkpath(app);
    // The copy needs a new name: under the old one it would be found beside the test program,
    // without the registered folder.
    ASSERT_TRUE(QFile::copy(ProgramFolder() + QStringLiteral("lxdatdlg.so"), app + QStringLiteral("movedlg.so")));
    EXPECT_EQ(LoadDialogLibrary(QStringLiteral("movedlg.so")), 0) << "not beside the viewer";
    // AppMain holds the path of a program file, but only its folder matters here: the test creates
    // no lxreader in it.
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"), app + QStringLiteral("lxreader"));
    ASSERT_NE(LoadDialogLibrary(QStringLiteral("movedlg.so")), 0);
    KesUnloadDialogLibrary(QStringLiteral("movedlg.so"));
    EXPECT_FALSE(KesIsDialogLibraryInUse());
}

TEST_F(ReadDialogLibraryTest, TheWaitDialogIsSkippedWhereThereIsNothingToWaitFor)
{
    struct Case {
        const char* what;
        int method;
        int kind;
        bool noWait;
        int answer;
    };
    // The library refuses to show anything in a program that is not the viewer, so a
    // call that reaches it answers 0.
    const Case cases[] = {
        {"a viewer check that need not wait", 0, 5, true, 1},
        {"a lock of data this environment does not share", recmEXC_DOCUMENT, 0, false, 1},
        {"a check that need not wait becomes such a lock", recmEXC_IMPORT, 4, true, 1},
        {"a viewer check", 0, 5, false, 0},
        {"a wait for the service", 0, 0, false, 0},
        {"a share being made", 0, 6, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KesShowQueryWaitDialog(0, nullptr, c.method, c.kind, c.noWait, false), c.answer) << c.what;
        // A call that got as far as the library must have given it back by the time it returns.
        EXPECT_FALSE(KesIsDialogLibraryInUse()) << c.what;
    }

    // Shared documents: the lock is waited for.
    TLxFolReferParam* current = KesGetIOManager()->GetParam(0);
    // Changed only after the table, whose second row needs data that is not shared. Database is a
    // bit mask, and the shift sets the bit for documents alone. The call that answered 1 in that
    // row now reaches the library and gets 0.
    current->Share = true;
    current->SetPath(ScratchFolder() + QStringLiteral("/share/"));
    current->Database = 1 << frdkDOCUMENT;
    EXPECT_EQ(KesShowQueryWaitDialog(0, nullptr, recmEXC_DOCUMENT, 0, false, false), 0);
}

} // namespace
