// PCs that join a share (see MultiPCFixture.h): what a user of the joining PC edits
// while the join goes on reaches the share, the joining PC ends with the share's library
// in its own index, and a link planted in the share by another PC leads nowhere.

#include "MultiPCFixture.h"

#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

class MultiPCJoinDataTest : public MultiPCFixture {
protected:
    static QStringList Ids(const QString& FileAnswer)
    {
        QStringList list = FileAnswer.section(u' ', 2, 2).split(u',', Qt::SkipEmptyParts);
        list.removeAll(QStringLiteral("-"));
        list.sort();
        return list;
    }
};

TEST_F(MultiPCJoinDataTest, EditsQueuedWhileAPCJoinsReachTheShareOnceItsSynchronisationEnds)
{
    auto pcs = StartPCs(2, {}, 1);
    PC& a = *pcs[0];
    PC& b = *pcs[1];
    const int bookmark = recmAST_BOOKMARK;
    const int kind = ludkBOOKMARK;
    const QString shared = QStringLiteral("FILE %1 1").arg(kind);

    ASSERT_EQ(Ask(a, QStringLiteral("EDIT %1 A1 Intro").arg(kind)), QStringLiteral("EDIT 1"));
    ASSERT_EQ(Answer(a, QStringLiteral("REQUEST %1").arg(bookmark)), 1);
    ASSERT_TRUE(WaitUntil([&] { return Ids(Ask(a, shared)) == QStringList{QStringLiteral("A1")}; }, kWaitMs));

    // A works on its bookmarks while B joins: B's first synchronisation waits for A.
    ASSERT_EQ(Answer(a, QStringLiteral("LOCK %1").arg(bookmark)), 1);
    ASSERT_TRUE(Holds(a, bookmark));
    ASSERT_TRUE(Join(b, 1)) << "B's data-location file names the share";
    // B's user goes on at once: the viewer queues each edit for the kinds now shared.
    const QStringList edits{QStringLiteral("B1"), QStringLiteral("B2"), QStringLiteral("B3")};
    for (const QString& id : edits)
        ASSERT_EQ(Ask(b, QStringLiteral("EDIT %1 %2 Note").arg(kind).arg(id)), QStringLiteral("EDIT 1"));
    Answer(b, QStringLiteral("REQUEST %1").arg(bookmark));
    ASSERT_EQ(Answer(a, QStringLiteral("UNLOCK %1 0").arg(bookmark)), 1);

    QStringList expected = edits;
    expected << QStringLiteral("A1");
    expected.sort();
    QString share;
    EXPECT_TRUE(WaitUntil([&] { return Ids(share = Ask(a, shared)) == expected; }, 60000))
        << "the share holds A's and B's edits: " << qPrintable(share);
    ASSERT_TRUE(Idle(b));
    EXPECT_EQ(Ask(b, QStringLiteral("FILE %1 0").arg(kind)), Ask(b, shared)) << "B's copy is the share's";
}

TEST_F(MultiPCJoinDataTest, APCThatMakesOrJoinsAShareEndsWithTheSharesLibraryInItsIndex)
{
    auto pcs = StartPCs(2, {}, 0);
    PC& a = *pcs[0];
    PC& b = *pcs[1];
    const QStringList packages = SamplePackages();
    ASSERT_GE(packages.size(), 2);
    for (const QString& package : packages.mid(0, 2))
        ASSERT_EQ(Register(a, package), 0) << qPrintable(package);
    QStringList library = Manuals(a, false);
    library.sort();
    ASSERT_EQ(library.size(), 2);

    // A makes the share from its data while the search databases of its new manuals are
    // still to be built: their requests wait for A's database server.
    ASSERT_TRUE(Join(a, 0, true));
    ASSERT_TRUE(Idle(a));
    QStringList listed;
    EXPECT_TRUE(WaitUntil([&] { return (listed = Manuals(a, false)) == library; }, 60000))
        << "A's index after making the share: " << qPrintable(listed.join(u','));
    EXPECT_EQ(Manuals(a, true), library) << "the share's index";
    ASSERT_TRUE(Join(b, 0));
    ASSERT_TRUE(Idle(b));
    EXPECT_TRUE(WaitUntil([&] { return (listed = Manuals(b, false)) == library; }, 60000))
        << "B's index after joining: " << qPrintable(listed.join(u','));
}

TEST_F(MultiPCJoinDataTest, LinksPlantedInTheShareAreNeitherFollowedNorCopied)
{
    auto pcs = StartPCs(3, {}, 2);
    PC& a = *pcs[0];
    PC& b = *pcs[1];
    PC& c = *pcs[2];
    const int kind = ludkBOOKMARK;
    // What a hostile peer points its links at: a folder of its choice and a file of C's.
    const QString outside = ScratchFolder() + QStringLiteral("/outside/");
    QDir().mkpath(outside);
    const QString secret = ScratchFolder() + QStringLiteral("/PCC/secret.txt");
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("C's own\n");
    }
    ASSERT_EQ(Ask(a, QStringLiteral("EDIT %1 A1 Intro").arg(kind)), QStringLiteral("EDIT 1"));
    ASSERT_EQ(Answer(a, QStringLiteral("REQUEST %1").arg(recmAST_BOOKMARK)), 1);
    ASSERT_TRUE(WaitUntil([&] { return Ids(Ask(a, QStringLiteral("FILE %1 1").arg(kind))).size() == 1; }, kWaitMs));
    ASSERT_TRUE(Idle(a));

    // The peer replaces the share's bookmark folder by a link and plants a file link
    // among the memos.
    const QString common = KesMakeSharedDatabaseFolder(Share(0)) + QStringLiteral("users/common/");
    ASSERT_TRUE(QDir(common + QStringLiteral("bookmark")).removeRecursively());
    ASSERT_TRUE(QFile::link(outside, common + QStringLiteral("bookmark")));
    ASSERT_TRUE(QFile::link(secret, common + QStringLiteral("memo/evil.txt")));

    // B replays a bookmark edit; C joins and copies the share's data.
    ASSERT_EQ(Ask(b, QStringLiteral("EDIT %1 B1 Wiring").arg(kind)), QStringLiteral("EDIT 1"));
    Answer(b, QStringLiteral("REQUEST %1").arg(recmAST_BOOKMARK));
    ASSERT_TRUE(Join(c, 2));
    ASSERT_TRUE(Idle(b));
    ASSERT_TRUE(Idle(c));
    EXPECT_TRUE(WaitUntil([&] { return PcLog(b, QStringLiteral("lxdatsrv.log")).contains(QLatin1String("Skip Link=")); },
                          kWaitMs))
        << "B logs the link it did not follow";
    EXPECT_TRUE(QDir(outside).isEmpty()) << "nothing was written through the linked folder: "
                                         << qPrintable(QDir(outside).entryList(QDir::Files).join(u' '));
    // Nothing of C's data root is a copy of the planted link (links are not followed in
    // the walk, so the secret itself is not counted).
    QStringList found;
    for (QDirIterator it(ScratchFolder() + QStringLiteral("/PCC"), {QStringLiteral("evil.txt")}, QDir::Files | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        found << it.next();
    EXPECT_TRUE(found.isEmpty()) << "C took the planted link into its data: " << qPrintable(found.join(u' '));
    EXPECT_TRUE(PcLog(c, QStringLiteral("syncdata.log")).contains(QLatin1String("Skip Link=")))
        << "C logs the link it did not copy";
}

} // namespace
