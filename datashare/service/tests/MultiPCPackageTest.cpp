// A manual package registered on one PC of a shared folder and taken up by another: PC A
// runs its lxdatsrv and converts packages with lxdbconv, which registers them in the
// shared data while A's service holds the documents for the job; PC B runs its lxdatsrv
// and lxdbsrv, checks its copy against the share, synchronises it and builds the derived
// search databases of the new manuals, and its viewer is told to reload. Each PC has a
// data root of its own with its own computer and user name and a driver that speaks to
// its service as the suite's programs do. FOLVANE_MULTIPC_SHARES (paths separated by
// colons) lets the PCs reach the share through mounts of their own, PC i taking path i
// modulo their number.

#include "MultiPCFixture.h"

#include "kesLxFovExclusionControl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A time span in milliseconds since the epoch.
struct Span {
    qint64 from = 0;
    qint64 to = 0;
    bool Overlaps(const Span& Other) const { return from <= Other.to && Other.from <= to; }
};

class MultiPCPackageTest : public MultiPCFixture {
protected:
    void SetUp() override
    {
        MultiPCFixture::SetUp();
        rounds_ = ScratchFolder() + QStringLiteral("/rounds.log");
    }


    // How often the viewer of a PC was told to reload all its trees.
    static int Reloads(PC& Pc)
    {
        return int(Ask(Pc, QStringLiteral("RELOADS")).section(u' ', 1, 1).split(u',').count(QStringLiteral("20")));
    }

    // The database server of a PC, started as after an installation (its first start
    // check a second after it shows).
    static bool StartDBServer(PC& Pc, TestProcess& Server)
    {
        const QString command = Ask(Pc, QStringLiteral("FOLDER temp")).section(u' ', 1) + QStringLiteral("lxdbsrv.txt");
        QDir().mkpath(QFileInfo(command).path());
        QFile file(command);
        if (!file.open(QIODevice::WriteOnly) || file.write("\xEF\xBB\xBFSETUP\r\n") <= 0)
            return false;
        file.close();
        return Server.Start(TestProcess::ProgramPath(QStringLiteral("lxdbsrv")), {}, Pc.env);
    }


    // The manual key of a package file named "<model>_<version>.fol".
    static QString KeyOf(const QString& Package) { return QFileInfo(Package).completeBaseName(); }


    // The span of the converter's job in its log: from the line that starts the job, which
    // it writes once its service holds the documents, to the last line before its exit
    // code, which it writes before it hands the documents back.
    static Span JobSpan(const QString& LogFile)
    {
        QFile file(LogFile);
        Span span;
        if (!file.open(QIODevice::ReadOnly))
            return span;
        qint64 last = 0;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
            const QStringList f = line.split(u'\t');
            if (f.size() < 5)
                continue;
            const qint64 at
                = QDateTime::fromString(f[2], QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toMSecsSinceEpoch();
            const QString text = f.mid(4).join(u'\t');
            if (text.startsWith(QLatin1String("executed - ")))
                span.from = at;
            else if (text.startsWith(QLatin1String("ExitCode - ")))
                span.to = last;
            last = at;
        }
        return span;
    }

    // The rounds that the driver's STAMPED lines tell: when each asked, entered and left.
    struct Round {
        qint64 asked = 0;
        Span held;
    };
    std::vector<Round> Rounds() const
    {
        QFile file(rounds_);
        std::vector<Round> rounds;
        if (!file.open(QIODevice::ReadOnly))
            return rounds;
        qint64 asked = 0;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList w = line.split(u' ');
            const qint64 at = w.value(3).toLongLong();
            if (w[0] == QLatin1String("ask")) {
                asked = at;
            } else if (w[0] == QLatin1String("enter")) {
                rounds.push_back(Round{asked, {at, 0}});
            } else if (w[0] == QLatin1String("exit") && !rounds.empty()) {
                rounds.back().held.to = at;
            }
        }
        return rounds;
    }

    QString rounds_;
};

TEST_F(MultiPCPackageTest, APackageRegisteredOnAUnderTheDocumentLockReachesBsIndexAndSearch)
{
    auto pcs = StartPCs(2);
    PC& a = *pcs[0];
    PC& b = *pcs[1];
    TestProcess dbServer;
    ASSERT_TRUE(StartDBServer(b, dbServer));
    const QStringList packages = SamplePackages();
    auto sample = [&](const QString& Model) {
        for (const QString& file : packages)
            if (KeyOf(file).startsWith(Model))
                return file;
        return QString();
    };
    // The technical bulletin, whose headings and texts are about pumps among others, comes
    // to the share after the operation manual.
    const QString package = sample(QStringLiteral("FVB200ENG"));
    const QString earlierPackage = sample(QStringLiteral("FVA100ENG"));
    ASSERT_FALSE(package.isEmpty());
    ASSERT_FALSE(earlierPackage.isEmpty());
    const QString key = KeyOf(package);
    const QString earlier = KeyOf(earlierPackage);
    const QString word = QStringLiteral("pump");
    ASSERT_EQ(Ask(b, QStringLiteral("VIEWER")), QStringLiteral("VIEWER 1"));
    auto derived = [&](const QString& Key) {
        return Ask(b, QStringLiteral("FINDX ") + Key + QStringLiteral(" zqxw")).startsWith(QLatin1String("FINDX 1 "));
    };
    auto synchronise = [&] { return Answer(b, QStringLiteral("LOCK %1").arg(recmCHK_SYNC)) == 1; };
    // B's user reads the list of the manuals that the synchronisation changed and closes it.
    auto listed = [&] { return WaitUntil([&] { return Answer(b, QStringLiteral("CHANGES")) == 1; }, kWaitMs); };

    // The earlier manual, registered on A and synchronised to B as B's first copy of the
    // share.
    ASSERT_EQ(Register(a, earlierPackage), 0);
    ASSERT_TRUE(synchronise());
    ASSERT_TRUE(WaitUntil([&] { return Manuals(b, false).contains(earlier); }, kWaitMs));
    ASSERT_TRUE(listed()) << "B's user is shown the added manual";

    const int reloadsBefore = Reloads(b);
    EXPECT_GE(reloadsBefore, 1) << "the first synchronisation told B's viewer too";

    // B takes the documents in rounds while A's converter registers the package.
    const int document = recmEXC_DOCUMENT;
    b.driver.SendLine(QStringLiteral("STAMPED %1 4 200 30000\t").arg(document) + rounds_);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(rounds_).size() > 0; }, kWaitMs)) << "B's rounds began";
    ASSERT_EQ(Register(a, package), 0);
    const QString done = b.driver.WaitForLine(QStringLiteral("STAMPED"), 60000);
    const QStringList w = done.split(u' ');
    ASSERT_EQ(w.size(), 5) << qPrintable(done);
    EXPECT_EQ(w[2].toInt(), 4) << "B's rounds granted";
    EXPECT_EQ(w[3].toInt(), 0) << "B's rounds refused";

    QStringList both{earlier, key};
    both.sort();
    EXPECT_EQ(Manuals(a, true), both) << "the share's index lists both manuals";

    // A's job ran while B held nothing, and B asked during it at least once.
    const Span job = JobSpan(Ask(a, QStringLiteral("FOLDER logs")).section(u' ', 1) + QStringLiteral("lxdbconv.log"));
    ASSERT_GT(job.from, 0);
    ASSERT_GE(job.to, job.from);
    int waited = 0;
    int violations = 0;
    for (const Round& round : Rounds()) {
        violations += round.held.Overlaps(job) ? 1 : 0;
        EXPECT_FALSE(round.held.Overlaps(job)) << "B held the documents " << round.held.from << ".." << round.held.to
                                               << " during A's job " << job.from << ".." << job.to;
        if (round.asked <= job.to && round.held.from >= job.to)
            ++waited;
    }
    EXPECT_GE(waited, 1) << "B asked for the documents while A registered";

    // B's check finds the share changed and synchronises; its database server builds the
    // derived search database of the new manual.
    ASSERT_TRUE(synchronise());
    // (B's rounds after A's job took the new index home and told B's viewers then, so this
    // synchronisation has no manual of its own to list.)
    EXPECT_TRUE(WaitUntil([&] { return Manuals(b, false) == both; }, kWaitMs)) << "B's index lists both manuals";
    EXPECT_TRUE(WaitUntil([&] { return Reloads(b) > reloadsBefore; }, kWaitMs))
        << "B's viewer is told to reload its trees";
    EXPECT_TRUE(WaitUntil([&] { return derived(key); }, 60000)) << "B's derived search database of the new manual";
    const QString found = Ask(b, QStringLiteral("FINDX ") + key + u' ' + word);
    EXPECT_GT(found.section(u' ', 2).toInt(), 0) << "it answers a search for a word of the package: " << qPrintable(found);
    EXPECT_EQ(Ask(b, QStringLiteral("FINDX ") + key + QStringLiteral(" zqxw")), QStringLiteral("FINDX 1 0"))
        << "and finds nothing for a word the package does not hold";
    int lost = 0;
    const QStringList onB = Manuals(b, false);
    for (const QString& manual : both)
        lost += onB.contains(manual) ? 0 : 1;
    std::printf("B's rounds %d, waited for A %d, violations %d, A's job %lld ms, manuals lost on B %d\n",
                int(Rounds().size()), waited, violations, job.to - job.from, lost);
}

} // namespace
