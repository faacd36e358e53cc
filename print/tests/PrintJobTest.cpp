// The job file between the viewer's writer and the print service's reader, and the
// program run without a job.

#include "KesLxPrintSrv.h"
#include "LxPrintStatus.h"

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "TestProcess.h"

#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"

#include "WinWindows.h"

#include <QDir>
#include <QFile>

namespace {

// Checks the job file from both ends: hand-written bytes pin down how KesReadPrintJobFile parses,
// and a job made by KesWritePrintJob goes through the same reader to show that the two agree.
// Reading consumes the file, so each successful read needs a job written for it. The page list is
// a separate file, read when a TLxPrintStatus is built, and stays in place. The last test starts
// the real lxprtsrv, first without arguments and then with a job the reader refuses, and expects
// it to end by itself.
class PrintJobTest : public FolvaneIOManagerTest {
protected:
    QString WriteJob(const QByteArray& Lines)
    {
        // The name is the same for each call, so a test must be done with one job before it writes
        // the next. The byte order mark goes in front and must not stick to the first key: the
        // first case below begins with CurLangID and expects 0x411 from it.
        const QString file = ScratchFolder() + QStringLiteral("/job.tmp");
        WriteFile(file, "\xEF\xBB\xBF" + Lines);
        return file;
    }
};

} // namespace

TEST_F(PrintJobTest, TheReaderTakesKeysInAnyCaseAndStopsAtAnEmptyLine)
{
    struct Case {
        const char* name;
        QByteArray lines;
        bool valid;
        win::HWND owner;
        TLxLanguageSelection languages;
        win::DWORD curLangId;
        const char* title;
    };
    // Numbers are hexadecimal without a prefix, so 0411 is read as 0x411. LangID can carry up to
    // three codes here: FFFF-0411.0409 fills the selection in that order, and a single code leaves
    // the other two 0. A job counts as valid only with both an owner and a language, while a
    // missing CurLangID or title does no harm.
    const Case cases[] = {
        {"the viewer's job", "CurLangID=0411\r\nCurTitle=Page\r\nLangID=0409\r\nOwnerWnd=0000ABCD\r\n", true, 0xABCD,
         {0x409, 0, 0}, 0x411, "Page"},
        {"keys in other case, blanks around keys and values",
         "  curtitle =  Page one \r\nLANGID= 0409\r\n ownerwnd = 0012ABCD \r\n", true, 0x12ABCD, {0x409, 0, 0}, 0,
         "Page one"},
        {"an empty line ends the job before its owner and languages",
         "CurTitle=Page\r\n\r\nLangID=0409\r\nOwnerWnd=0000ABCD\r\n", false, 0, {}, 0, "Page"},
        {"a line without key ends it too", "CurTitle=Page\r\n = x\r\nLangID=0409\r\nOwnerWnd=0000ABCD\r\n", false, 0,
         {}, 0, "Page"},
        {"an owner that is not hexadecimal", "LangID=0409\r\nOwnerWnd=0000ABCG\r\n", false, 0, {0x409, 0, 0}, 0, ""},
        {"two languages", "LangID=FFFF-0411.0409\r\nOwnerWnd=00000010\r\n", true, 0x10, {0xFFFF, 0x411, 0x409}, 0,
         ""},
        {"a current language of 0 stays 0", "CurLangID=0000\r\nLangID=0409\r\nOwnerWnd=00000010\r\n", true, 0x10,
         {0x409, 0, 0}, 0, ""},
        {"without languages", "OwnerWnd=00000010\r\n", false, 0x10, {}, 0, ""},
    };
    for (const Case& c : cases) {
        const QString file = WriteJob(c.lines);
        TLxPrintJob job;
        EXPECT_EQ(KesReadPrintJobFile(file, job), c.valid) << c.name;
        // The fields are compared for refused jobs too, because what was read before the end of
        // the job is kept: the case with the empty line returns false but still has its title. An
        // owner with one wrong digit, 0000ABCG, gives 0 and not the part before the G.
        EXPECT_EQ(job.OwnerWnd, c.owner) << c.name;
        EXPECT_EQ(job.Languages, c.languages) << c.name;
        EXPECT_EQ(job.CurLangID, c.curLangId) << c.name;
        EXPECT_EQ(job.CurTitle, QString::fromLatin1(c.title)) << c.name;
        EXPECT_FALSE(QFile::exists(file)) << c.name << ": the job is deleted, valid or not";
    }
    TLxPrintJob none;
    EXPECT_FALSE(KesReadPrintJobFile(QString(), none));
    EXPECT_FALSE(KesReadPrintJobFile(ScratchFolder() + QStringLiteral("/missing.tmp"), none));
}

// A title or breadcrumb with line breaks in it: the job comes whole.
TEST_F(PrintJobTest, EveryFieldTheWriterWritesIsReadBackEvenWithLineBreaksInIt)
{
    // A line break inside a value would split it, and the double one in the title would leave an
    // empty line, where the reader stops. Each CR LF pair comes back as one blank, so the title
    // has two between its words, and the blank left at the end of the breadcrumb is gone.
    const QString job =
        KesWritePrintJob(0x1234ABCD, {0xFFFF, 0x411, 0x409}, QStringLiteral("M-100_A"), QStringLiteral("Manual\r\nM-100"),
                         QStringLiteral("Safety\r\n\r\nNotes"), QStringLiteral("http://127.0.0.1:8123/M-100_A/p1.html"),
                         QStringLiteral("Top > Safety\r\n"), QStringLiteral("/t/pages.txt"), QStringLiteral("/t/view.emf"),
                         0x0411);
    ASSERT_FALSE(job.isEmpty());
    EXPECT_TRUE(job.startsWith(KesGetIOManager()->GetPrintTempFolder())) << job.toStdString();
    TLxPrintJob read;
    ASSERT_TRUE(KesReadPrintJobFile(job, read));
    EXPECT_EQ(read.OwnerWnd, win::HWND(0x1234ABCD));
    EXPECT_EQ(read.Languages, (TLxLanguageSelection{0xFFFF, 0x411, 0x409}));
    EXPECT_EQ(read.CurLangID, 0x411u);
    EXPECT_EQ(read.CurModel, QStringLiteral("M-100_A"));
    EXPECT_EQ(read.CurManual, QStringLiteral("Manual M-100"));
    EXPECT_EQ(read.CurTitle, QStringLiteral("Safety  Notes"));
    EXPECT_EQ(read.CurUrl, QStringLiteral("http://127.0.0.1:8123/M-100_A/p1.html"));
    EXPECT_EQ(read.Breadcrumb, QStringLiteral("Top > Safety"));
    EXPECT_EQ(read.PageFile, QStringLiteral("/t/pages.txt"));
    EXPECT_EQ(read.MetaFile, QStringLiteral("/t/view.emf"));
    EXPECT_FALSE(QFile::exists(job));
}

TEST_F(PrintJobTest, ThePageListSkipsEmptyLinesAndAMissingOneIsEmpty)
{
    const QString list = ScratchFolder() + QStringLiteral("/pages.txt");
    // A hexadecimal escape takes in all the hex digits that follow it. The text can continue in
    // the same literal only because M is not one; a path starting with A to F or a digit would
    // need a split literal.
    WriteFile(list, "\xEF\xBB\xBFM_A/text/c1.html\tTop > One\r\n\r\nM_A/text/c2.html\r\n");
    TLxPrintStatus status(QStringLiteral("M_A"), QStringLiteral("M"), QString(), QString(), QString(), list,
                          ScratchFolder() + QStringLiteral("/none.emf"), 0);
    // An empty line is skipped here, whereas in a job file it ends the reading. The tab and the
    // text after it stay part of the entry.
    EXPECT_EQ(status.PageList,
              (QStringList{QStringLiteral("M_A/text/c1.html\tTop > One"), QStringLiteral("M_A/text/c2.html")}));
    // A path with no file behind it still gives a metafile object, which reports itself empty.
    EXPECT_TRUE(status.ViewMetaFile->Empty());
    EXPECT_TRUE(QFile::exists(list)) << "the page list stays";
    TLxPrintStatus none(QString(), QString(), QString(), QString(), QString(), list + QStringLiteral(".x"), QString(), 0);
    EXPECT_TRUE(none.PageList.isEmpty());
}

// Without a job, or with one that names no owner, the program ends on its own (it would
// wait for the dialog otherwise) and the job is gone.
TEST_F(PrintJobTest, TheProgramWithoutAValidJobEndsAndDeletesTheJob)
{
    MarkSuiteInstalled();
    ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
    // The language is valid, so it is the owner alone, not being hexadecimal, that makes this job
    // unusable.
    const QString job = WriteJob("CurTitle=Page\r\nLangID=0409\r\nOwnerWnd=nothex\r\n");
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("-i:") + job}}) {
        TestProcess program;
        ASSERT_TRUE(program.Start(TestProcess::ProgramPath(QStringLiteral("lxprtsrv")), args,
                                  {QStringLiteral("QT_QPA_PLATFORM=offscreen")}));
        // The wait is bounded, so a program that stayed open for its dialog fails the test here
        // instead of hanging it.
        ASSERT_TRUE(program.WaitForExit(kWaitMs));
        EXPECT_EQ(program.ExitCode(), 0);
    }
    EXPECT_FALSE(QFile::exists(job));
}
