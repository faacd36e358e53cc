// Manual packages stored from a folder as a user stores them: the main menu's Manuals
// entry, the folder chosen in the picker (answered by the picker's script), the question
// about the sub-folders answered on the real message box, the store progress window, and
// the real converter registering what was found, which the product tree then shows; and
// a search of many folders cancelled from its window, which leaves nothing behind.

#include "JourneyFixture.h"

#include "WaitUntil.h"

#include "kesLxFovIOManager.h"

#include "WinWindows.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

QByteArray Page(const QByteArray& Title)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + Title + "</title></head><body>\n<h1>" +
           Title + "</h1>\n<p>Stored from a folder.</p></body></html>\n";
}

class StoreJourney : public JourneyTest {
protected:
    void SetUp() override
    {
        JourneyTest::SetUp();
        store_ = ScratchFolder() + QStringLiteral("/store");
        ASSERT_TRUE(QDir().mkpath(store_));
        // The picker's answer: the store folder.
        script_ = ScratchFolder() + QStringLiteral("/filedlg.txt");
        WriteFile(script_, store_.toUtf8() + "\n");
        scriptEnv_ = std::make_unique<ScopedEnv>("FOLVANE_FILEDLG_SCRIPT", QFile::encodeName(script_));
    }
    void TearDown() override
    {
        JourneyTest::TearDown();
        scriptEnv_.reset();
    }

    // A package of a one-page folder packed by makefol into Package (inside the scratch
    // folder).
    void Pack(const QString& Package, const QString& Model, const QByteArray& Title)
    {
        const QString source = ScratchFolder() + QStringLiteral("/src-") + Model;
        WriteFile(source + QStringLiteral("/index.html"), Page(Title));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(ScratchFolder() + u'/' + Package).path()));
        QByteArray output;
        ASSERT_EQ(RunInstalled(QStringLiteral("makefol"),
                               {source, Package, QStringLiteral("--model"), Model, QStringLiteral("--display"),
                                QStringLiteral("Journey"), QStringLiteral("--title"), QString::fromUtf8(Title)},
                               &output),
                  0)
            << output.toStdString();
    }
    // The manuals' topic databases in the data root.
    int ManualCount() const
    {
        int count = 0;
        QDirIterator it(dataRoot, {QStringLiteral("*-T.osql")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }
    QStringList Requests() const
    {
        return QDir(KesGetIOManager()->GetRegEpubFolder())
            .entryList({QStringLiteral("*.ereg"), QStringLiteral("*.$$$")}, QDir::Files | QDir::Hidden);
    }
    // The main menu's Manuals entry.
    void ChooseStore()
    {
        const QRect menuArea(kSideBarWidth + 20, 8, 110, 230);
        desktop.Click(At(kSideBarWidth / 2, 4 + 16));
        ASSERT_TRUE(WaitUntil([&] { return TextLines(menuArea, false, 100).size() >= 8; }, 15000, WaitPump::Messages))
            << "the main menu does not open";
        desktop.Key(QStringLiteral("m"));
    }

    QString store_;
    QString script_;
    std::unique_ptr<ScopedEnv> scriptEnv_;
};

} // namespace

TEST_F(StoreJourney, PackagesOnlyInSubFoldersAreStoredAfterTheQuestionAndShownInTheTree)
{
    // Nothing in the folder itself; a package in a sub-folder, one with its extension in
    // capitals further down, and a hidden one.
    ASSERT_NO_FATAL_FAILURE(Pack(QStringLiteral("store/first/journey.fol"), QStringLiteral("JOURNEY"), "Journey Guide"));
    ASSERT_NO_FATAL_FAILURE(
        Pack(QStringLiteral("store/second/deeper/SECOND.FOLPK"), QStringLiteral("JOURNEYB"), "Second Guide"));
    ASSERT_NO_FATAL_FAILURE(Pack(QStringLiteral("store/.hidden/hidden.fol"), QStringLiteral("JOURNEYC"), "Hidden Guide"));
    WriteFile(store_ + QStringLiteral("/notes.txt"), "not a package");
    ASSERT_TRUE(QFile::link(store_, store_ + QStringLiteral("/second/loop")));

    ASSERT_NO_FATAL_FAILURE(StartViewer());
    const int before = ManualCount();
    ASSERT_NO_FATAL_FAILURE(ChooseStore());
    ASSERT_TRUE(AnswerBox(QStringLiteral("y"))) << "no question about the sub-folders";
    ASSERT_TRUE(WaitUntil([&] { return ManualCount() == before + 2; }, 120000, WaitPump::Messages))
        << "the converter did not register the two packages: " << ManualCount() - before;
    ASSERT_NO_FATAL_FAILURE(CloseStartHint());
    EXPECT_TRUE(WaitUntil([&] { return Requests().isEmpty(); }, 30000, WaitPump::Messages))
        << Requests().join(u' ').toStdString();
    ASSERT_TRUE(OpenFolderManual(QStringLiteral("Journey Guide")))
        << "the stored package is not in the product tree: " << Caption().toStdString();
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("Do you want to search the sub-folders for manual packages?")))
        << boxes.first().toStdString();
    // The picker took its answer; the hidden package stayed out.
    EXPECT_EQ(ReadFile(script_).trimmed(), QByteArray());
    EXPECT_EQ(ManualCount(), before + 2);
    SaveEnd(QStringLiteral("store-tree"));
}

TEST_F(StoreJourney, ASearchOfManyFoldersCancelledFromItsWindowLeavesNoRequest)
{
    // Enough folders that the search is still at work when the user looks at it, with a
    // package in the first ones.
    ASSERT_NO_FATAL_FAILURE(Pack(QStringLiteral("store/a/journey.fol"), QStringLiteral("JOURNEY"), "Journey Guide"));
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 150; ++j)
            ASSERT_TRUE(QDir().mkpath(store_ + QStringLiteral("/b%1/level %2").arg(i, 3, 10, QLatin1Char('0')).arg(j)));

    ASSERT_NO_FATAL_FAILURE(StartViewer());
    const int before = ManualCount();
    ASSERT_NO_FATAL_FAILURE(ChooseStore());
    ASSERT_TRUE(AnswerBox(QStringLiteral("y"))) << "no question about the sub-folders";
    const QString title = QStringLiteral("Installing Manuals");
    std::uint32_t window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = desktop.FindWindow(ViewerProcess(), title, true)) != 0; }, 30000,
                          WaitPump::Messages))
        << "no store window";
    const QRect area = desktop.WindowRect(window);
    // The label names the folder being searched: it changes while the search runs.
    const QRect label = QRect(30, 20, 500, 40).translated(area.topLeft());
    const QImage first = desktop.Grab(label);
    EXPECT_TRUE(WaitUntil([&] { return desktop.Grab(label) != first; }, 20000, WaitPump::Messages))
        << "the window does not show the search going on";
    std::printf("store window at %d,%d %dx%d\n", area.left(), area.top(), area.width(), area.height());
    desktop.SaveShot(QStringLiteral("store-window"));

    // Cancel asks first (No preselected); Yes stops the search.
    desktop.Click(QPoint(area.left() + 280, area.top() + 125));
    ASSERT_TRUE(AnswerBox(QStringLiteral("y"))) << "Cancel does not ask";
    ASSERT_TRUE(WaitUntil([&] { return desktop.FindWindow(ViewerProcess(), title, true) == 0; }, 30000,
                          WaitPump::Messages))
        << "the store window stays";
    Settle();
    EXPECT_TRUE(Requests().isEmpty()) << Requests().join(u' ').toStdString();
    EXPECT_EQ(ManualCount(), before) << "a converter registered packages";
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("stop installing"))) << boxes[1].toStdString();
    EXPECT_TRUE(win::IsWindow(Viewer()));
    SaveEnd(QStringLiteral("store-cancelled"));
}
