// The update stock manager run step by step on fixture manuals: rebuilds from request
// files, then pre-reads of the current language's manuals; and its shared-document step
// against the data-share stand-in.

#include "FindFixture.h"
#include "IOManagerTest.h"
#include "SharedDocsFixture.h"
#include "TestProcess.h"

#include "DBStockUnit.h"
#include "LxDBIndexDatabseConv.h"
#include "kesLxDBFindXMaker.h"

#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"

#include <memory>

#include <unistd.h>

namespace {

// The manager is driven in this process, one Run after another, so a test sees each state without
// waiting for a server. What it did is read from the files it leaves and from lxdbsrv.log.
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

    // The manual's databases in its folder of the manual databases.
    static QString ManualBase(const QString& name)
    {
        // The sub-path is asked for with the file ending, and the ending is cut off afterwards:
        // -T.osql is 7 characters, so what is left is the base that both -T.osql and -F.osql are
        // added to.
        const QString topics = KesGetIOManager()->GetDatabaseFolder(true, 1, true, 0)
                               + TLxFovIOManager::GetManualSubPath(name + QStringLiteral("-T.osql"));
        return topics.chopped(7);
    }

    // Makes a manual of two topics, one without a code and one with SM10, and returns the base
    // path of its databases. Without a base they go where a request for that name is expected to
    // point.
    QString Source(const QString& name, const QString& base = QString())
    {
        const QString b = base.isEmpty() ? ManualBase(name) : base;
        MakeFixtureManual(b, {{1, "P1"}},
                          {{"P1", "p1.htm", "Guide", "Guide", 0, ""}, {"P1.A1", "p1.htm", "Codes", "Error text", 2, "SM10"}});
        return b;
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
        // A log line is a set of tab-separated fields and the last one is kept, so callers can
        // match a message from its first character. Without a log the list is empty and IndexOf
        // gives -1.
        if (f.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n")))
                lines << line.section(QLatin1Char('\t'), -1);
        return lines;
    }

    // Gives the first line that begins with start. The tests compare these indexes to learn which
    // of two events came first.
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
    // The start is 1000, not 0, so the difference has to be formed. Part seconds are cut, not
    // rounded: 59999 ms is 0:59, and 65000 ms is 65 seconds, shown as 1:05.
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
        // 1033 is 0x0409, English, the language that Run is given below; the pre-read picks
        // manuals of that language from this table. The database is closed again before the
        // manager needs it.
        ASSERT_TRUE(db.GetSQLite()->ExecSQL(QStringLiteral(
            "INSERT INTO TBL_MANUAL (MAN_ID, MAN_STAT, MAN_MODEL, MAN_VER, MAN_LANGID) VALUES (1, 3, 'PRE', 'A', 1033);")));
        db.Close();
    }
    const QString preBase = Source(QStringLiteral("PRE"));
    const QString preX = FindX(false, pre);
    QDir().mkpath(QFileInfo(preX).path());
    // The derived database begins as a copy of the manual's find database, and Build then works on
    // that copy. It is put in place here because no request asks for PRE, so no rebuild would make
    // it.
    ASSERT_TRUE(QFile::copy(preBase + QStringLiteral("-F.osql"), preX));
    QString filters;
    TLxDBFindXDatabseMaker maker;
    ASSERT_TRUE(maker.Build(preBase + QStringLiteral("-T.osql"), preBase + QStringLiteral("-F.osql"), filters, preX));

    Request(QStringLiteral("RB1"));
    Request(QStringLiteral("RB2"));
    ASSERT_TRUE(KesGetIOManager()->WriteRequestUpdateDBFile(QStringLiteral("GONE"), Root() + QStringLiteral("/no-T.osql"),
                                                            Root() + QStringLiteral("/no-F.osql")));

    TLxDBUpdateStockMgr mgr;
    // Busy before the first Run: the request files on disk count by themselves.
    EXPECT_TRUE(mgr.IsBusy());
    const TLxLanguageSelection english{1033, 0, 0};
    EXPECT_TRUE(mgr.Run(true, english));
    // Run with true begins a pass and Run with false does the next piece of work. State 1 means
    // that more is left and 2 that the pass is done; the limit of 20 keeps a pass that does not
    // end from hanging the test.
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
    // The file lists 2, the number on Source's second topic, between commas, and not the 0 of the
    // first.
    EXPECT_EQ(fdev.readAll(), QByteArray(",2,"));
    EXPECT_TRUE(TLxDBUpdateStockMgr::ListRequestUpdateDBFiles().isEmpty());
    EXPECT_FALSE(mgr.IsBusy());

    // The failed manual has no request any more: the next pass drops it.
    ASSERT_NE(mgr.GetWorkList().Find(QStringLiteral("GONE")), nullptr);
    // A new pass is what clears the list of failures; until then the failed item stays on it, as
    // the check before this shows.
    mgr.Run(true, english);
    EXPECT_EQ(mgr.GetWorkList().Find(QStringLiteral("GONE")), nullptr);
}

TEST_F(DBStockUnitTest, RequestNamingFilesOutsideTheManualFoldersIsRefusedAndDeleted)
{
    // What a planted request may try: a database outside with its journals, another
    // manual's files, links out of the manual folders.
    const QString outside = Root() + QStringLiteral("/outside/");
    const QString victim = Source(QStringLiteral("VICTIM"), outside + QStringLiteral("VICTIM"));
    const QString manuals = KesGetIOManager()->GetDatabaseFolder(true, 1, true, 0);
    const QString other = Source(QStringLiteral("OTHER"));
    QDir().mkpath(manuals + QStringLiteral("LNK"));
    // These links have the right names in the right folder, so they can only be told apart by
    // where they lead.
    ASSERT_TRUE(QFile::link(victim + QStringLiteral("-T.osql"), manuals + QStringLiteral("LNK/LNK-T.osql")));
    ASSERT_TRUE(QFile::link(victim + QStringLiteral("-F.osql"), manuals + QStringLiteral("LNK/LNK-F.osql")));
    // Cutting the slash makes the link's target the folder itself. Through it VICTIM seems to lie
    // inside the manual folders, with the file names its request should have.
    ASSERT_TRUE(QFile::link(outside.chopped(1), manuals + QStringLiteral("VLINK")));
    const QString deep = Source(QStringLiteral("DEEP"), outside + QStringLiteral("DEEP"));
    QDir().mkpath(manuals + QStringLiteral("DOTS"));
    // The path begins in the DOTS folder and climbs out again with .. steps, so comparing its
    // beginning with the manual folder would not be enough.
    const QString dots = manuals + QStringLiteral("DOTS/") + QDir(manuals + QStringLiteral("DOTS")).relativeFilePath(deep);
    // SQLite keeps such files beside a database and may take them up or delete them when the
    // database is opened. That they are still there at the end shows that the refused databases
    // were left alone.
    const QStringList journals{victim + QStringLiteral("-F.osql-wal"), victim + QStringLiteral("-F.osql-shm"),
                               victim + QStringLiteral("-T.osql-wal")};
    for (const QString& file : journals) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("committed");
    }
    const struct Case {
        const char* name;
        QString topics, find;
    } cases[] = {
        {"OUT", victim + QStringLiteral("-T.osql"), victim + QStringLiteral("-F.osql")},
        {"OTHER_USE", other + QStringLiteral("-T.osql"), other + QStringLiteral("-F.osql")},
        {"LNK", manuals + QStringLiteral("LNK/LNK-T.osql"), manuals + QStringLiteral("LNK/LNK-F.osql")},
        {"VICTIM", manuals + QStringLiteral("VLINK/VICTIM-T.osql"), manuals + QStringLiteral("VLINK/VICTIM-F.osql")},
        {"DEEP", dots + QStringLiteral("-T.osql"), dots + QStringLiteral("-F.osql")},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(KesGetIOManager()->WriteRequestUpdateDBFile(QLatin1String(c.name), c.topics, c.find));
    // A sound request beside them is still served, and so is a synchronisation's, whose
    // copies of the manual's databases lie beside its request file.
    Request(QStringLiteral("GOOD"));
    const QString synced = KesGetIOManager()->GetRequestUpdateDBFile(QStringLiteral("SYNCED")).chopped(4);
    Source(QStringLiteral("SYNCED"), synced);
    ASSERT_TRUE(KesGetIOManager()->WriteRequestUpdateDBFile(QStringLiteral("SYNCED"), synced + QStringLiteral("-T.osql"),
                                                            synced + QStringLiteral("-F.osql")));

    TLxDBUpdateStockMgr mgr;
    const TLxLanguageSelection english{1033, 0, 0};
    mgr.Run(true, english);
    for (int step = 0; step < 20 && mgr.GetState() == 1; ++step)
        mgr.Run(false, english);
    const QStringList log = LogLines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(IndexOf(log, QStringLiteral("Request refused. Database=") + QLatin1String(c.name)), 0)
            << log.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(FindX(true, QLatin1String(c.name))));
    }
    for (const QString& file : journals)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(FindX(true, QStringLiteral("GOOD")))) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(FindX(true, QStringLiteral("SYNCED")))) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(synced + QStringLiteral("-F.osql"))) << "the synchronisation's copies are removed";
    EXPECT_TRUE(TLxDBUpdateStockMgr::ListRequestUpdateDBFiles().isEmpty());
}

TEST_F(DBStockUnitTest, RequestFileOfAnotherOwnerOrThroughALinkIsNotRead)
{
    Source(QStringLiteral("MINE"));
    const QString base = ManualBase(QStringLiteral("MINE"));
    ASSERT_TRUE(KesGetIOManager()->WriteRequestUpdateDBFile(QStringLiteral("MINE"), base + QStringLiteral("-T.osql"),
                                                            base + QStringLiteral("-F.osql")));
    QString t, f;
    // The request is good as it stands, so the two refusals after it can only be due to the link
    // and to the owner.
    ASSERT_TRUE(TLxDBUpdateStockMgr::CheckRequestUpdateDBFile(QStringLiteral("MINE"), t, f));
    const QString request = KesGetIOManager()->GetRequestUpdateDBFile(QStringLiteral("MINE"));
    const QString linked = KesGetIOManager()->GetRequestUpdateDBFile(QStringLiteral("LINKED"));
    ASSERT_TRUE(QFile::link(request, linked));
    EXPECT_FALSE(TLxDBUpdateStockMgr::ReadRequestUpdateDBFile(QStringLiteral("LINKED"), t, f));
    // The link half has been checked by now; only the change of owner needs root, so other users
    // skip just that.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the request file to another user needs root";
    ASSERT_EQ(::chown(QFile::encodeName(request).constData(), 65534, 65534), 0);
    EXPECT_FALSE(TLxDBUpdateStockMgr::ReadRequestUpdateDBFile(QStringLiteral("MINE"), t, f));
}

// The manager gets its time from Now and a made-up owner window. Tests step time by assigning Now,
// and its requests can be recognised in the service's output by 1234ABCD.
class SharedDocumentTasksTest : public DBStockUnitTest {
protected:
    void SetUp() override
    {
        DBStockUnitTest::SetUp();
        Mgr = std::make_unique<TLxDBUpdateStockMgr>([this] { return Now; });
        Mgr->SetOwnerWindow(Owner);
    }

    static void WriteStaleTask()
    {
        QDir().mkpath(QFileInfo(ExtendedTaskFile()).path());
        QFile f(ExtendedTaskFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The literal is split because D is a hex digit: in one piece it would be taken into the
        // escape that begins at \xBF.
        f.write("\xEF\xBB\xBF" "DOC\t409\tOLD\r\n");
    }

    static std::unique_ptr<TestProcess> StartService(const QStringList& Args = {})
    {
        auto service = std::make_unique<TestProcess>();
        EXPECT_TRUE(service->Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), Args));
        EXPECT_FALSE(service->WaitForLine(QStringLiteral("ready")).isEmpty());
        return service;
    }

    // The requests the service printed so far of Command (4 hex digits). A presence check
    // answered first makes sure that every earlier synchronous request was read.
    static qsizetype Requests(TestProcess& Service, const char* Command)
    {
        EXPECT_EQ(KesDatShareSendMessage(recmNONE, 0x500000, 0, false, true), 1);
        EXPECT_FALSE(Service.WaitForLine(QStringLiteral("REQUEST 0050")).isEmpty());
        qsizetype count = 0;
        // Command is matched as the start of the rest of the line, so it can carry more than the
        // four digits, as in 0001 7 1234ABCD.
        for (const QString& line : Service.Lines())
            count += line.startsWith(QStringLiteral("REQUEST ") + QLatin1String(Command)) ? 1 : 0;
        return count;
    }

    qint64 Now = 1000000;
    const win::HWND Owner = win::HWND(0x1234ABCD);
    std::unique_ptr<TLxDBUpdateStockMgr> Mgr;
};

TEST_F(SharedDocumentTasksTest, OneDocTaskPerStagedManualWithItsDerivedDatabase)
{
    ShareFixtureDocuments(Root(), true);
    StageFixtureManual(QStringLiteral("MDL_A"), true);
    StageFixtureManual(QStringLiteral("MDL_B"), false);
    StageFixtureManual(QStringLiteral("OTH_C"), true);
    // A name with a tab would split its task line into other fields.
    for (const QString& file : QStringList{KesGetIOManager()->GetRelatedFolder() + QStringLiteral("MDL_A/BAD\tNAME.oxml"),
                                           KesGetIOManager()->GetDatabaseFolder(true, 3, true, 0)
                                               + QStringLiteral("MDL_A/BAD\tNAME-FX2.osql")})
        ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly)) << file.toStdString();
    WriteStaleTask();
    const QString marker = WriteFixtureConvertMarker();
    auto service = StartService();

    // Of the two languages the first, 0x0411, goes into the tasks. MDL_B has no derived database
    // and the BAD name holds a tab, so neither gets a task; the OLD line is gone because the file
    // is written anew.
    Mgr->QueueSharedDocumentTasks({KesTwoLanguageId, 0x0411, 0x0409});
    EXPECT_EQ(ExtendedTaskLines(), (QStringList{QStringLiteral("DOC\t411\tMDL_A"), QStringLiteral("DOC\t411\tOTH_C")}));
    EXPECT_EQ(service->WaitForLine(QStringLiteral("REQUEST 0060")), QStringLiteral("REQUEST 0060 7 1234ABCD"));
    EXPECT_EQ(Requests(*service, "0001 7 1234ABCD"), 1);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_GE(IndexOf(LogLines(), QStringLiteral("KesDatShareSendMessage[recmAST_EXTENDED] Count=2")), 0);
    EXPECT_FALSE(Mgr->IsBusy());
}

TEST_F(SharedDocumentTasksTest, NothingIsQueuedUnlessSharedMarkedAndTheServiceFree)
{
    // The first three cases stop before the service is asked whether it is free, so they expect 0
    // queries. The last two learn from its answer, after exactly one query, that they cannot go
    // on.
    const struct Case {
        const char* what;
        bool shared;
        bool marked;
        bool service;
        QStringList args;
        qsizetype busyQueries;
    } cases[] = {
        {"service not running", true, true, false, {}, 0},
        {"documents not shared", false, true, true, {}, 0},
        {"no marker", true, false, true, {}, 0},
        {"service in use", true, true, true, {QStringLiteral("--busy=40")}, 1},
        {"share not reachable", true, true, true, {QStringLiteral("--busy=10")}, 1},
    };
    StageFixtureManual(QStringLiteral("MDL_A"), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShareFixtureDocuments(Root(), c.shared);
        // A task file from before makes it visible whether the file was touched: in each case it
        // must keep the OLD line.
        WriteStaleTask();
        const QString marker = KesGetIOManager()->GetConvertUpdateFileName();
        QFile::remove(marker);
        if (c.marked)
            WriteFixtureConvertMarker();
        // Each case gets a new manager, since Now does not move and the ten-second gap after an
        // earlier run could otherwise be what holds the tasks back.
        TLxDBUpdateStockMgr mgr([this] { return Now; });
        std::unique_ptr<TestProcess> service = c.service ? StartService(c.args) : nullptr;
        mgr.QueueSharedDocumentTasks({0x0409, 0, 0});
        EXPECT_EQ(ExtendedTaskLines(), QStringList{QStringLiteral("DOC\t409\tOLD")});
        EXPECT_EQ(QFileInfo::exists(marker), c.marked);
        if (service) {
            EXPECT_EQ(Requests(*service, "0001"), c.busyQueries);
            EXPECT_EQ(Requests(*service, "0060"), 0);
        }
    }
}

TEST_F(SharedDocumentTasksTest, MarkerStaysWhenNewerOrWhenTheRequestIsNotSent)
{
    ShareFixtureDocuments(Root(), true);
    StageFixtureManual(QStringLiteral("MDL_A"), true);
    const QString marker = WriteFixtureConvertMarker();
    {
        // A conversion ends while the tasks are queued: its marker is left for the next run.
        auto service = StartService({QStringLiteral("--touch-marker")});
        Mgr->QueueSharedDocumentTasks({0x0409, 0, 0});
        EXPECT_FALSE(service->WaitForLine(QStringLiteral("REQUEST 0060")).isEmpty());
        EXPECT_TRUE(QFileInfo::exists(marker));
    }
    WriteFixtureConvertMarker();
    // The service's window is gone when the request would go out.
    auto service = StartService({QStringLiteral("--vanish")});
    // Moves past the gap after the first run; without it the second call would be turned down for
    // its time and not reach the service.
    Now += TLxDBUpdateStockMgr::SharedTaskGapMs;
    Mgr->QueueSharedDocumentTasks({0x0409, 0, 0});
    // The task file is written before the request goes out, so it stays even though the request
    // did not arrive. The marker stays too, which leaves the work to a later run.
    EXPECT_EQ(ExtendedTaskLines(), QStringList{QStringLiteral("DOC\t409\tMDL_A")});
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_GE(IndexOf(LogLines(), QStringLiteral("KesDatShareSendMessage[recmAST_EXTENDED] Count=1")), 0);
}

TEST_F(SharedDocumentTasksTest, RunsAreTenSecondsApartAndTwoAfterARebuild)
{
    ShareFixtureDocuments(Root(), true);
    StageFixtureManual(QStringLiteral("MDL_A"), true);
    auto service = StartService();
    const TLxLanguageSelection english{0x0409, 0, 0};
    // Each step lays a fresh marker and reports whether it is gone afterwards, which is the sign
    // that the run took place.
    const auto step = [&](qint64 at) {
        Now = at;
        const QString marker = WriteFixtureConvertMarker();
        Mgr->QueueSharedDocumentTasks(english);
        return !QFileInfo::exists(marker);
    };
    const qint64 start = Now;
    EXPECT_TRUE(step(start));
    EXPECT_FALSE(step(start + 9999));
    // The gap counts from the run at start; the attempt at 9999 neither moved it nor asked the
    // service, hence 2 queries.
    EXPECT_TRUE(step(start + 10000));
    EXPECT_EQ(Requests(*service, "0001"), 2);

    Request(QStringLiteral("RB1"));
    // The rebuild happens at 12000. The last run was at 10000, so the ten seconds alone would
    // allow the next at 20000; two seconds after the rebuild is 14000, and 13999 is still too
    // early.
    Now = start + 12000;
    Mgr->Run(true, english);
    while (Mgr->GetState() == 1 && !QFileInfo::exists(FindX(true, QStringLiteral("RB1"))))
        Mgr->Run(false, english);
    ASSERT_TRUE(QFileInfo::exists(FindX(true, QStringLiteral("RB1")))) << LogLines().join(QLatin1Char('\n')).toStdString();
    // A rebuild brings the next run to two seconds after it, ahead of the ten.
    EXPECT_FALSE(step(start + 13999));
    EXPECT_TRUE(step(start + 14000));
    EXPECT_EQ(Requests(*service, "0001"), 3);
}

} // namespace
