// The update stock manager run step by step on fixture manuals: rebuilds from request
// files, then pre-reads of the current language's manuals.

#include "FindFixture.h"
#include "IOManagerTest.h"

#include "DBStockUnit.h"
#include "LxDBIndexDatabseConv.h"
#include "kesLxDBFindXMaker.h"

#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

namespace {

class DBStockUnitTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
    }

    static QString FindX(bool related, const QString& name)
    {
        return KesGetIOManager()->GetDatabaseFolder(related, 3, true, 0)
               + TLxFovIOManager::GetManualSubPath(name + QStringLiteral("-FX2.osql"));
    }

    QString Source(const QString& name)
    {
        const QString base = Root() + QStringLiteral("/src/") + name;
        MakeFixtureManual(base, {{1, "P1"}},
                          {{"P1", "p1.htm", "Guide", "Guide", 0, ""}, {"P1.A1", "p1.htm", "Codes", "Error text", 2, "SM10"}});
        return base;
    }

    void Request(const QString& name)
    {
        const QString base = Source(name);
        ASSERT_TRUE(KesGetIOManager()->WriteRequestUpdateDBFile(name, base + QStringLiteral("-T.osql"),
                                                                base + QStringLiteral("-F.osql")));
    }

    QStringList LogLines() const
    {
        QFile f(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbsrv.log"));
        QStringList lines;
        if (f.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n")))
                lines << line.section(QLatin1Char('\t'), -1);
        return lines;
    }

    static qsizetype IndexOf(const QStringList& lines, const QString& start)
    {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(start))
                return i;
        return -1;
    }
};

TEST_F(DBStockUnitTest, ElapsedTimeIsMinutesAndTwoDigitSeconds)
{
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {{0, "0:00"}, {65000, "1:05"}, {600000, "10:00"}, {59999, "0:59"}};
    for (const auto& c : cases)
        EXPECT_EQ(KesFormatElapsed(1000, 1000 + c.ms), QLatin1String(c.text));
}

TEST_F(DBStockUnitTest, RebuildsComeBeforePreReadsAndAVanishedManualIsDropped)
{
    // An installed manual of the user's language with its derived database in place.
    const QString pre = KesBuildManualKey(QStringLiteral("PRE"), QStringLiteral("A"));
    const QString index = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
    QDir().mkpath(QFileInfo(index).path());
    {
        TLxDBIndexDatabseConv db(index);
        ASSERT_TRUE(db.CreateTables());
        ASSERT_TRUE(db.OpenWrite(false));
        ASSERT_TRUE(db.GetSQLite()->ExecSQL(QStringLiteral(
            "INSERT INTO TBL_MANUAL (MAN_ID, MAN_STAT, MAN_MODEL, MAN_VER, MAN_LANGID) VALUES (1, 3, 'PRE', 'A', 1033);")));
        db.Close();
    }
    const QString preBase = Source(QStringLiteral("PRE"));
    const QString preX = FindX(false, pre);
    QDir().mkpath(QFileInfo(preX).path());
    ASSERT_TRUE(QFile::copy(preBase + QStringLiteral("-F.osql"), preX));
    QString filters;
    TLxDBFindXDatabseMaker maker;
    ASSERT_TRUE(maker.Build(preBase + QStringLiteral("-T.osql"), preBase + QStringLiteral("-F.osql"), filters, preX));

    Request(QStringLiteral("RB1"));
    Request(QStringLiteral("RB2"));
    ASSERT_TRUE(KesGetIOManager()->WriteRequestUpdateDBFile(QStringLiteral("GONE"), Root() + QStringLiteral("/no-T.osql"),
                                                            Root() + QStringLiteral("/no-F.osql")));

    TLxDBUpdateStockMgr mgr;
    EXPECT_TRUE(mgr.IsBusy());
    const TLxLanguageSelection english{1033, 0, 0};
    EXPECT_TRUE(mgr.Run(true, english));
    for (int step = 0; step < 20 && mgr.GetState() == 1; ++step)
        mgr.Run(false, english);
    EXPECT_EQ(mgr.GetState(), 2);

    const QStringList log = LogLines();
    const qsizetype rb1 = IndexOf(log, QStringLiteral("DBUpdate Success: (Max Level=0) RB1"));
    const qsizetype rb2 = IndexOf(log, QStringLiteral("DBUpdate Success: (Max Level=0) RB2"));
    const qsizetype cached = IndexOf(log, QStringLiteral("Cache Find Database=") + pre);
    ASSERT_GE(rb1, 0) << log.join(QLatin1Char('\n')).toStdString();
    ASSERT_GE(rb2, 0);
    ASSERT_GE(cached, 0);
    EXPECT_LT(rb1, cached);
    EXPECT_LT(rb2, cached);
    EXPECT_GE(IndexOf(log, QStringLiteral("Pre-read Database - ") + preX), 0);
    EXPECT_GE(IndexOf(log, QStringLiteral("File not exists. Database=GONE")), 0);

    EXPECT_TRUE(QFileInfo::exists(FindX(true, QStringLiteral("RB1"))));
    QFile fdev(KesGetIOManager()->GetDatabaseFolder(true, 2, true, 0)
               + TLxFovIOManager::GetManualSubPath(QStringLiteral("RB1.fdev")));
    ASSERT_TRUE(fdev.open(QIODevice::ReadOnly));
    EXPECT_EQ(fdev.readAll(), QByteArray(",2,"));
    EXPECT_TRUE(TLxDBUpdateStockMgr::ListRequestUpdateDBFiles().isEmpty());
    EXPECT_FALSE(mgr.IsBusy());

    // The failed manual has no request any more: the next pass drops it.
    ASSERT_NE(mgr.GetWorkList().Find(QStringLiteral("GONE")), nullptr);
    mgr.Run(true, english);
    EXPECT_EQ(mgr.GetWorkList().Find(QStringLiteral("GONE")), nullptr);
}

} // namespace
