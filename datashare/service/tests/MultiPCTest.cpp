// Several PCs over one shared folder (see MultiPCFixture.h): mutual exclusion, a holder
// that stops, and a user-data edit replayed into the share.

#include "MultiPCFixture.h"

#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// The tests steer their PCs with text commands and read the answers: Ask gives the whole answer
// line, Answer its number. A LOCK answered with 1 says the request was taken, not that the lock is
// held, so Holds or a status is checked after it.
class MultiPCTest : public MultiPCFixture {
protected:
    void SetUp() override
    {
        MultiPCFixture::SetUp();
        // One log for all PCs of a test: their lines interleave in it, and CheckLog reads overlaps
        // from that order.
        log_ = ScratchFolder() + QStringLiteral("/rounds.log");
    }

    // Hides the fixture's StartPCs so that PCs started here get the short stale time that the
    // waits below are reckoned from.
    std::vector<PC*> StartPCs(int Count)
    {
        return MultiPCFixture::StartPCs(
            Count, {QStringLiteral("FOLVANE_LXDATSRV_STALE_HOST_S=") + QString::number(kStaleSeconds)});
    }

    // The tests expect 40 for a lock this PC holds, 30 while it waits for another PC's lock, and
    // 20 once it has let go.
    static QString Status(int Method) { return QStringLiteral("STATUS %1").arg(Method); }

    QStringList LogLines() const
    {
        QFile file(log_);
        // A log that cannot be opened gives no lines, so it shows up as wrong enter and exit
        // counts rather than as an error of its own.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    static constexpr int kStaleSeconds = 3;
    QString log_;
};

// Sections of the rounds' log that were open at the same time with conflicting methods
// of different PCs, and how often two sections of one shared method overlapped.
struct Overlaps {
    // Holds conflicting overlaps and also malformed lines, so a damaged log fails the test too.
    QStringList violations;
    int sharedOverlaps = 0;
    int entered = 0;
    int exited = 0;
};

// Replays the log from top to bottom, taking the order of its lines as the order of events. A line
// is "enter" or another word, then the PC, then the method number.
Overlaps CheckLog(const QStringList& Lines)
{
    Overlaps result;
    // Keeps one open section for each PC; a second enter of the same PC would replace its first.
    std::map<QString, int> open; // PC -> method
    for (const QString& line : Lines) {
        const QStringList w = line.split(u' ');
        if (w.size() != 3) {
            result.violations << QStringLiteral("torn line: ") + line;
            continue;
        }
        const QString pc = w[1];
        const int method = w[2].toInt();
        if (w[0] == QLatin1String("enter")) {
            ++result.entered;
            // The section being entered is compared with those already open, so a pair is counted
            // once, at the later enter. Three exports opened one after the other count 0 + 1 + 2 =
            // 3 overlaps.
            for (const auto& [other, held] : open) {
                if (other == pc)
                    continue;
                // The conflicts come as a bit mask indexed by method number: a held method 3 is
                // looked up with 1u << 3 = 8. Methods that neither conflict nor are equal count as
                // nothing.
                if (KesExCtrlConflicts(method) & (1u << held))
                    result.violations << line + QStringLiteral(" while ") + other + QStringLiteral(" holds ")
                            + QString::number(held);
                else if (held == method)
                    ++result.sharedOverlaps;
            }
            // Stored after the comparison, and also after a violation, so that later enters are
            // still checked against this section.
            open[pc] = method;
        } else {
            ++result.exited;
            open.erase(pc);
        }
    }
    return result;
}

TEST_F(MultiPCTest, ExclusiveMethodsNeverOverlapAcrossFourPCsAndEveryRequestIsGranted)
{
    auto pcs = StartPCs(4);
    constexpr int kRounds = 3;
    constexpr int kBoundMs = 20000;
    // A and B change the documents, C and D export: exports share their lock with each
    // other but never with a document change.
    const int methods[] = {recmEXC_DOCUMENT, recmEXC_DOCUMENT, recmEXC_EXPORT, recmEXC_EXPORT};
    // Sending does not wait for the rounds. All four PCs must be started before the first wait
    // below, or they would run one after the other and have nothing to exclude.
    for (size_t i = 0; i < pcs.size(); ++i)
        pcs[i]->driver.SendLine(
            QStringLiteral("ROUNDS %1 %2 150 %3\t").arg(methods[i]).arg(kRounds).arg(kBoundMs) + log_);
    for (size_t i = 0; i < pcs.size(); ++i) {
        const QString done = pcs[i]->driver.WaitForLine(QStringLiteral("ROUNDS"), 120000);
        const QStringList w = done.split(u' ');
        // Stops the test before the words 2 and 3, the granted and refused counts, are read from a
        // line that lacks them.
        ASSERT_EQ(w.size(), 5) << qPrintable(pcs[i]->name) << " finished its rounds";
        EXPECT_EQ(w[2].toInt(), kRounds) << qPrintable(pcs[i]->name) << " granted";
        EXPECT_EQ(w[3].toInt(), 0) << qPrintable(pcs[i]->name) << " refused";
        std::printf("%s: %s\n", qPrintable(pcs[i]->name), qPrintable(done));
    }
    const Overlaps seen = CheckLog(LogLines());
    // Four PCs with three rounds each make 12 enters and 12 exits; a smaller exit count would mean
    // a section left open or a lost line.
    EXPECT_EQ(seen.entered, 4 * kRounds);
    EXPECT_EQ(seen.exited, 4 * kRounds);
    EXPECT_TRUE(seen.violations.isEmpty()) << qPrintable(seen.violations.join(u'\n'));
    // How often exports overlapped depends on timing, so it is printed and not checked.
    std::printf("rounds %d, violations %d, overlapping exports %d\n", seen.entered,
                int(seen.violations.size()), seen.sharedOverlaps);
}

TEST_F(MultiPCTest, DocumentsAndExtendedShareOnePCButBlockEachOtherAcrossTwo)
{
    auto pcs = StartPCs(2);
    PC& a = *pcs[0];
    PC& b = *pcs[1];
    const int document = recmEXC_DOCUMENT;
    const int extended = recmAST_EXTENDED;

    // One PC: both locks at once.
    ASSERT_EQ(Answer(a, QStringLiteral("LOCK %1").arg(document)), 1);
    ASSERT_TRUE(Holds(a, document));
    ASSERT_EQ(Answer(a, QStringLiteral("LOCK %1").arg(extended)), 1);
    EXPECT_TRUE(Holds(a, extended)) << "extended beside the documents on the same PC";
    EXPECT_EQ(Answer(a, Status(document)), 40);

    // Two PCs: B's extended waits for A's documents.
    ASSERT_EQ(Answer(a, QStringLiteral("UNLOCK %1 0").arg(extended)), 1);
    // The release is waited for, so that B's 30 below can come from A's documents alone and not
    // from a late release of extended.
    ASSERT_TRUE(WaitAnswer(a, Status(extended), [](int s) { return s == 20; }));
    ASSERT_EQ(Answer(b, QStringLiteral("LOCK %1").arg(extended)), 1);
    ASSERT_TRUE(WaitAnswer(b, Status(extended), [](int s) { return s == 30; }));
    // The expected answer is no, so this look has a bound of its own, 2000 ms.
    EXPECT_FALSE(Holds(b, extended, 2000)) << "B holds extended while A holds the documents";
    ASSERT_EQ(Answer(a, QStringLiteral("UNLOCK %1 1").arg(document)), 1);
    EXPECT_TRUE(Holds(b, extended)) << "B gets extended once A lets the documents go";

    // And the other way round: A's documents wait for B's extended.
    ASSERT_EQ(Answer(a, QStringLiteral("LOCK %1").arg(document)), 1);
    EXPECT_FALSE(Holds(a, document, 2000));
    ASSERT_EQ(Answer(b, QStringLiteral("UNLOCK %1 0").arg(extended)), 1);
    EXPECT_TRUE(Holds(a, document));
}

TEST_F(MultiPCTest, AKilledHolderIsReportedStaleAndItsCutOffFreesTheLockAndNothingElse)
{
    auto pcs = StartPCs(3);
    PC& a = *pcs[0];
    PC& b = *pcs[1];
    PC& c = *pcs[2];
    const int bookmark = recmAST_BOOKMARK;
    const int memo = recmAST_MEMO;

    ASSERT_EQ(Answer(a, QStringLiteral("LOCK %1").arg(bookmark)), 1);
    ASSERT_TRUE(Holds(a, bookmark));
    // C holds a lock of its own that must survive the cut-off.
    ASSERT_EQ(Answer(c, QStringLiteral("LOCK %1").arg(memo)), 1);
    ASSERT_TRUE(Holds(c, memo));
    ASSERT_EQ(Answer(b, QStringLiteral("LOCK %1").arg(bookmark)), 1);
    ASSERT_TRUE(WaitAnswer(b, Status(bookmark), [](int s) { return s == 30; }));

    // While A's heartbeat goes on, nobody is stale and a cut-off takes nothing.
    EXPECT_FALSE(WaitAnswer(b, QStringLiteral("CUT 0"), [](int s) { return s != 0; }, kStaleSeconds * 1000 + 1000))
        << "a living holder is never reported stale";
    // CUT 0 asks for stale hosts and CUT 1 cuts them off; 2 is the answer when there was nothing
    // to cut. The wait before it ran 3 * 1000 + 1000 = 4000 ms, longer than the stale time.
    EXPECT_EQ(Answer(b, QStringLiteral("CUT 1")), 2);
    EXPECT_EQ(Answer(b, Status(bookmark)), 30);

    const qint64 killed = a.service.ProcessId();
    // Killed rather than closed, so the service has no chance to release its lock, and the marker
    // stays behind.
    a.service.Kill();
    ASSERT_TRUE(a.service.WaitForExit(10000)) << "service " << killed << " killed";
    a.driver.Kill();

    QElapsedTimer stale;
    stale.start();
    ASSERT_TRUE(WaitAnswer(b, QStringLiteral("CUT 0"), [](int s) { return s == 1; }))
        << "A's stopped heartbeat makes it stale";
    // 3 * 1000 - 500 = 2500 ms: A's last heartbeat came some time before the stopwatch started, so
    // the measured time may fall short of the full three seconds.
    EXPECT_GE(stale.elapsed(), qint64(kStaleSeconds) * 1000 - 500) << "not before the stale time";
    EXPECT_EQ(Answer(b, Status(bookmark)), 30) << "the stale marker still holds until cut";
    EXPECT_EQ(Answer(b, QStringLiteral("CUT 1")), 1);
    EXPECT_TRUE(Holds(b, bookmark)) << "the cut-off frees A's lock for B";
    EXPECT_EQ(Answer(c, Status(memo)), 40) << "C's own lock survives";
    // Asked on C, which did not do the cut: the stale host must be gone for the other PCs as well.
    EXPECT_EQ(Answer(c, QStringLiteral("CUT 0")), 0);
}

TEST_F(MultiPCTest, ABookmarkQueuedOnOnePCReachesTheShareAndTheOtherPCsSyncAndViewers)
{
    auto pcs = StartPCs(3);
    PC& a = *pcs[0];
    PC& b = *pcs[1];
    PC& c = *pcs[2];
    const int bookmark = recmAST_BOOKMARK;
    const int kind = ludkBOOKMARK;
    // The last number chooses the copy: 1 the one on the share, 0 the PC's own.
    const QString shared = QStringLiteral("FILE %1 1").arg(kind);
    const QString local = QStringLiteral("FILE %1 0").arg(kind);

    // Edits queued on A and C while nothing runs; each replayed by its own service.
    ASSERT_EQ(Ask(a, QStringLiteral("EDIT %1 A1 Intro").arg(kind)), QStringLiteral("EDIT 1"));
    ASSERT_EQ(Ask(a, QStringLiteral("EDIT %1 A2 Wiring").arg(kind)), QStringLiteral("EDIT 1"));
    ASSERT_EQ(Ask(c, QStringLiteral("EDIT %1 C1 Brakes").arg(kind)), QStringLiteral("EDIT 1"));
    ASSERT_EQ(Answer(a, QStringLiteral("REQUEST %1").arg(bookmark)), 1);
    ASSERT_EQ(Answer(c, QStringLiteral("REQUEST %1").arg(bookmark)), 1);
    // Written in sorted order because ids sorts what it reads: an answer listing C1,A1,A2 still
    // matches, whichever PC replayed first.
    const QStringList expected{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("C1")};
    auto ids = [](const QString& Answer) {
        QStringList list = Answer.section(u' ', 2, 2).split(u',');
        list.sort();
        return list;
    };
    // Filled inside the wait, so it keeps the last answer for the message and for the comparison
    // with B's copy.
    QString share;
    ASSERT_TRUE(WaitUntil([&] { return ids(share = Ask(a, shared)) == expected; }, kWaitMs))
        << "the share holds every queued edit: " << qPrintable(share);

    // B's viewer is open; a sync check on B finds the share changed and synchronises.
    ASSERT_EQ(Ask(b, QStringLiteral("VIEWER")), QStringLiteral("VIEWER 1"));
    // B's copy must differ from the share beforehand, or the equality below would prove no
    // synchronisation.
    EXPECT_NE(Ask(b, local).section(u' ', 1, 1), share.section(u' ', 1, 1));
    ASSERT_EQ(Answer(b, QStringLiteral("LOCK %1").arg(recmCHK_SYNC)), 1);
    QString copy;
    EXPECT_TRUE(WaitUntil([&] { return (copy = Ask(b, local)) == share; }, kWaitMs))
        << "B's copy " << qPrintable(copy) << " equals the share's " << qPrintable(share);
    auto reloaded = [&] {
        // Whole list entries are compared, so a 124 in the list would not pass for 24.
        return Ask(b, QStringLiteral("RELOADS")).section(u' ', 1, 1).split(u',').contains(QStringLiteral("24"));
    };
    EXPECT_TRUE(WaitUntil(reloaded, kWaitMs)) << "B's viewer is told to reload the bookmarks";
    std::printf("edits queued %d, on the share %d, lost on B %d\n", int(expected.size()), int(ids(share).size()),
                int(expected.size() - ids(copy).size()));
}

} // namespace
