// From a sample package to a served page: makefol writes the sample library, lxdbconv
// registers it with the data-share stand-in granting the job, and, started in the
// launcher's order after lxdbsrv, lxserver of the same bundle answers an HTTP client with
// one of its pages at the address it registered, while lxdbsrv builds the derived search
// databases. A folder of HTML packed by makefol comes into the library the same way, and a
// converter run from a terminal says why a package did not.

#include "InstalledSuite.h"
#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "FolPackage.h"
#include "kesLxFovIOManager.h"
#include "LxReadAllManualCollection.h"
#include "LxDBIndexDatabse.h"
#include "LxDBFindDatabse.h"
#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "OstRegUtl.h"
#include "OstSQLite.h"

#include "TcpClient.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class WholePathTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // The test reads the databases that the programs write.
        ASSERT_NE(OstLoadSQLiteLibrary(), 0);
        ASSERT_TRUE(QDir().mkpath(ProgFolder()));
        // The server runs from a program folder of the bundle's installation.
        for (const QString& name : {QStringLiteral("lxserver"), QStringLiteral("lxdbsrv"), QStringLiteral("ostsqldb.so"),
                                    QStringLiteral("lxserver.dat"), QStringLiteral("lxprint.dat")}) {
            const QString target = ProgFolder() + name;
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(name), target)) << name.toStdString();
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
        }
        // The viewer's one language, as the suite installs it.
        WriteFile(ProgFolder() + QStringLiteral("language/language.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language verinfo=\"1.0\">\n<lang clcd=\"en-US\" "
                  "lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" charset=\"0;0;0\" font=\"DejaVu Sans\" "
                  "size=\"9;9;9\" cp=\"1252\" mtong=\"English\" en=\"English\" />\n</language>\n");
        MarkSuiteInstalled();
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                          ProgFolder() + QStringLiteral("lxreader"));
    }

    QString ProgFolder() const { return Root() + QStringLiteral("/prog/"); }

    // The page server of the bundle, started from its program folder; its port, 0 when it
    // did not come up.
    int StartPageServer(TestProcess& Server, const QString& Ports)
    {
        if (!Server.Start(ProgFolder() + QStringLiteral("lxserver"), {}, {QStringLiteral("FOLVANE_LXSERVER_PORTS=") + Ports}))
            return 0;
        int port = 0;
        WaitUntil([&] {
            const win::HWND window = win::FindWindow(KesLXServerClassName);
            port = window ? int(win::SendMessage(window, KesMsgLxServerMessage(), 2, 0)) : 0;
            return port > 0;
        });
        return port;
    }

    static void WriteFile(const QString& Path, const QByteArray& Data)
    {
        QDir().mkpath(QFileInfo(Path).absolutePath());
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Data);
    }

    static ProgramRun RunProgram(const QString& Name, const QStringList& Args)
    {
        QProcess process;
        process.start(TestProcess::ProgramPath(Name), Args);
        ProgramRun run;
        if (process.waitForStarted(10000) && process.waitForFinished(120000)
            && process.exitStatus() == QProcess::NormalExit)
            run.exitCode = process.exitCode();
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    QString WriteDocumentation()
    {
        const QString folder = Root() + QStringLiteral("/docs/");
        const auto page = [](const char* Title, const char* Body) -> QByteArray {
            return QByteArray("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") + Title
                   + "</title><link rel=\"stylesheet\" href=\"" + "style/site.css\"></head><body>" + Body
                   + "</body></html>";
        };
        WriteFile(folder + QStringLiteral("index.html"),
                  page("Docs &#8212; Home", "<h1 id=\"overview\">Home</h1><p>Welcome to the pump.</p>"
                                            "<p><a href=\"guide/index.html\">Guide</a> <a href=\"b.html#x\">B</a> "
                                            "<a href=\"http://127.0.0.1/elsewhere.html\">out</a></p>"));
        WriteFile(folder + QStringLiteral("b.html"),
                  page("B &amp; more", "<h1 id=\"overview\">B</h1><p id=\"intro\">The pump of B.</p>"));
        WriteFile(folder + QStringLiteral("a.html"), page("Alone", "<h1>Alone</h1><p>A pump linked by none.</p>"));
        WriteFile(folder + QStringLiteral("guide/index.html"),
                  page("Guide", "<h1>Guide</h1><p>Guide pump.</p><p><a href=\"two.htm\">Two</a> "
                                "<a href=\"./one.html\">One</a> <a href=\"../index.html\">Home</a></p>"));
        WriteFile(folder + QStringLiteral("guide/one.html"), page("One", "<h1 id=\"overview\">One</h1><p>pump one</p>"));
        WriteFile(folder + QStringLiteral("guide/two.htm"), page("Two", "<h1>Two</h1><p>pump two</p>"));
        WriteFile(folder + QStringLiteral("guide/three.html"), page("Three", "<h1>Three</h1><p>pump three</p>"));
        WriteFile(folder + QStringLiteral("style/site.css"), "body { color: #333; }");
        WriteFile(folder + QStringLiteral("img/pic.png"), folpack::SamplePicture(8, 8, 0x204080u));
        return folder;
    }

    static QList<QStringList> Rows(const QString& File, const QString& Sql, int Columns)
    {
        QList<QStringList> rows;
        TOstSQLite db;
        if (db.Open(File, false) != 0 || !db.BeginQuery(Sql))
            return rows;
        while (db.NextQuery() == OST_SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < Columns; ++c) {
                QString text;
                db.GetColTextDef(c, QString(), text);
                row << text;
            }
            rows << row;
        }
        db.EndQuery();
        db.Close();
        return rows;
    }

    static QString ManualFile(int Kind, const QString& Name)
    {
        return KesGetIOManager()->GetDatabaseFolder(true, Kind, true, 0) + TLxFovIOManager::GetManualSubPath(Name);
    }

    static QByteArray Get(int port, const QByteArray& target)
    {
        http::TTCPClient client;
        client.Port = port;
        client.ConnectTimeout = 5000;
        client.ReadTimeout = 20000;
        if (!client.Connect()
            || !client.Write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
            return {};
        return client.ReadAll();
    }
};

TEST_F(WholePathTest, RegisteredSamplePageIsServed)
{
    const QString samples = Root() + QStringLiteral("/samples");
    TestProcess makefol;
    ASSERT_TRUE(makefol.Start(TestProcess::ProgramPath(QStringLiteral("makefol")), {QStringLiteral("--samples"), samples}));
    ASSERT_TRUE(makefol.WaitForExit(60000));
    ASSERT_EQ(makefol.ExitCode(), 0);

    TestProcess dataShare;
    ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), {}));
    ASSERT_FALSE(dataShare.WaitForLine(QStringLiteral("ready")).isEmpty());
    TestProcess conv;
    ASSERT_TRUE(conv.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")),
                           {QStringLiteral("-m:regsubp"), QStringLiteral("-e:") + samples}));
    ASSERT_TRUE(conv.WaitForExit(90000));
    ASSERT_EQ(conv.ExitCode(), 0);

    // The database server first: on the user's first start it makes the user's settings
    // afresh, which would take the page server's address with them.
    dataShare.Kill();
    TestProcess dbServer;
    ASSERT_TRUE(dbServer.Start(ProgFolder() + QStringLiteral("lxdbsrv")));
    ASSERT_TRUE(WaitUntil([] { return KesFindDBServerWindow() != 0; }));
    TestProcess server;
    const int port = StartPageServer(server, QStringLiteral("47210-47240"));
    ASSERT_GT(port, 0);
    QString uri;
    KesReadServerURI(uri);
    EXPECT_TRUE(uri.contains(QLatin1Char(':') + QString::number(port))) << uri.toStdString();

    const folpack::Package first = folpack::SampleManuals().first();
    const QString key = KesBuildManualKey(first.Model, first.Version);
    // The page that install.sh sends a person to.
    TestProcess firstPage;
    ASSERT_TRUE(firstPage.Start(TestProcess::ProgramPath(QStringLiteral("makefol")), {QStringLiteral("--first-page")}));
    const QString path = firstPage.WaitForLine(key);
    ASSERT_EQ(path, key + QLatin1Char('/') + first.Pages.first().Url);
    const QByteArray answer = Get(port, "/" + path.toUtf8());
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200") || answer.startsWith("HTTP/1.0 200")) << answer.left(200).constData();
    EXPECT_TRUE(answer.contains("Content-Type: text/html")) << answer.left(400).constData();
    EXPECT_TRUE(answer.contains(first.Pages.first().Title.toUtf8())) << answer.left(400).constData();
    // Rewritten for the viewer with the shipped style sheet, which is served.
    EXPECT_TRUE(answer.contains("<link href=\"/_lxserver.css\" rel=\"stylesheet\" type=\"text/css\" /></head>"))
        << answer.constData();
    EXPECT_TRUE(answer.contains("<div id=\"foleot\" class=\"hidebox\">--[(--EOT--)]--</div>")) << answer.constData();
    EXPECT_TRUE(answer.contains("<div name=\"memos\" class=\"hidebox\"></div></body>")) << answer.constData();
    const QByteArray sheet = Get(port, "/_lxserver.css");
    EXPECT_TRUE(sheet.contains("Content-Type: text/css")) << sheet.left(400).constData();
    EXPECT_TRUE(sheet.contains("div.hidebox { display: none; }")) << sheet.left(400).constData();
    // A page that no manual has is not served from the registered one.
    const QByteArray missing = Get(port, "/" + key.toUtf8() + "/text/none.html");
    EXPECT_FALSE(missing.contains(first.Pages.first().Title.toUtf8())) << missing.left(400).constData();

    // The database server builds the derived search database of every HTML sample, which
    // the search of the viewer reads, and a word of every page of them is found in it.
    for (const folpack::Package& sample : folpack::SampleManuals()) {
        const QString name = KesBuildManualKey(sample.Model, sample.Version);
        const QString derived = KesGetIOManager()->GetDatabaseFolder(true, 3, true, 0)
                                + TLxFovIOManager::GetManualSubPath(name + QStringLiteral("-FX2.osql"));
        EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(derived); }, 60000)) << derived.toStdString();
        if (sample.Media != 0)
            continue;
        TOstSQLite db;
        ASSERT_EQ(db.Open(derived, false), 0) << derived.toStdString();
        // The English samples name a pump on every page.
        ASSERT_TRUE(db.BeginQuery(sample.LangId == 0x0009
                                      ? QStringLiteral("SELECT COUNT(*) FROM TBL_TITLE WHERE TTL_TEXT LIKE '%pump%';")
                                      : QStringLiteral("SELECT COUNT(*) FROM TBL_TITLE;")));
        ASSERT_EQ(db.NextQuery(), OST_SQLITE_ROW);
        EXPECT_GT(db.GetColIntDef(0, 0), 0) << name.toStdString();
        db.EndQuery();
        db.Close();
    }

    const win::HWND window = win::FindWindow(KesLXServerClassName);
    ASSERT_NE(window, 0u);
    win::PostMessage(window, win::WM_CLOSE);
    EXPECT_TRUE(server.WaitForExit(kWaitMs));
    win::PostMessage(KesFindDBServerWindow(), win::WM_CLOSE);
    EXPECT_TRUE(dbServer.WaitForExit(kWaitMs));
}

TEST_F(WholePathTest, AFolderOfPagesComesIntoTheLibraryWithItsContentsAndItsHitsOpenTheirPages)
{
    TestProcess dataShare;
    ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), {}));
    ASSERT_FALSE(dataShare.WaitForLine(QStringLiteral("ready")).isEmpty());
    const QString docs = WriteDocumentation();
    const QString package = Root() + QStringLiteral("/docset.fol");
    const ProgramRun made = RunProgram(QStringLiteral("makefol"), {docs, package, QStringLiteral("--model"), QStringLiteral("DocSet"),
                                                            QStringLiteral("--display"), QStringLiteral("DocSet"),
                                                            QStringLiteral("--title"), QStringLiteral("My Docs")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const ProgramRun registered = RunProgram(QStringLiteral("lxdbconv"), {QStringLiteral("-m:regfile"), QStringLiteral("-e:") + package});
    ASSERT_EQ(registered.exitCode, 0);
    EXPECT_EQ(registered.err, QString()) << "nothing to tell of a package registered and shown";
    const QString key = KesBuildManualKey(QStringLiteral("DOCSET"), QStringLiteral("A"));

    // Listed for the viewer's language (the reduced id, not the locale id 1033).
    const QString index = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
    EXPECT_EQ(Rows(index, QStringLiteral("SELECT MAN_LANGID FROM TBL_MANUAL;"), 1), QList<QStringList>{{QStringLiteral("9")}});
    {
        TLxDBIndexDatabse database(index);
        TLxReadAllManualCollection manuals;
        database.GetManualTable()->EnumManualIDNoTitle({0x0009, 0, 0}, &manuals);
        ASSERT_EQ(manuals.GetSelection()->GetCount(), 1);
        EXPECT_EQ(manuals.GetSelection()->GetItem(0)->Key, key);
    }
    // The display name and the model differ in case only, and each keeps its own; the
    // document type is the title.
    EXPECT_EQ(Rows(index,
                   QStringLiteral("SELECT U.NAM_NAME, M.NAM_NAME, CAT_TYPE FROM TBL_CATEGORY JOIN TBL_NAMES U ON "
                                  "CAT_UNTID=U.NAM_ID JOIN TBL_NAMES M ON CAT_MDLID=M.NAM_ID;"),
                   3),
              (QList<QStringList>{{QStringLiteral("DocSet"), QStringLiteral("DOCSET"), QStringLiteral("My Docs")}}));

    // The contents: the manual's entry with the model as its id (the chapter of every page
    // id), the first page, then what it links to in its order, each page of a sub-folder
    // below that folder's index page (one that no page of it links to last), then the page
    // no one links to; titles decoded, one id of its own for every page.
    const QList<QStringList> tocs = Rows(ManualFile(1, key + QStringLiteral("-T.osql")),
                                         QStringLiteral("SELECT TOC_LEVEL, TOC_TEXT, TOC_MURL, TOC_NAVID FROM TBL_TOCS "
                                                        "ORDER BY TOC_ID;"),
                                         4);
    const QList<QStringList> expected = {
        {u"1"_qs, u"My Docs"_qs, u"text/index.html"_qs},        {u"2"_qs, u"Docs \u2014 Home"_qs, u"text/index.html"_qs},
        {u"2"_qs, u"Guide"_qs, u"text/guide/index.html"_qs},   {u"3"_qs, u"Two"_qs, u"text/guide/two.htm"_qs},
        {u"3"_qs, u"One"_qs, u"text/guide/one.html"_qs},       {u"3"_qs, u"Three"_qs, u"text/guide/three.html"_qs},
        {u"2"_qs, u"B & more"_qs, u"text/b.html"_qs},           {u"2"_qs, u"Alone"_qs, u"text/a.html"_qs}};
    ASSERT_EQ(tocs.size(), expected.size());
    QStringList ids;
    for (int i = 0; i < tocs.size(); ++i) {
        EXPECT_EQ(tocs[i].mid(0, 3), expected[i]) << i;
        ids << tocs[i][3];
    }
    EXPECT_EQ(ids.first(), QStringLiteral("DOCSET"));
    for (const QString& id : ids.mid(1)) {
        EXPECT_TRUE(id.startsWith(QStringLiteral("DOCSET-"))) << id.toStdString();
        EXPECT_EQ(ids.count(id), 1) << id.toStdString();
    }

    // Every search row's address, as the viewer makes it, is a page the server serves with
    // an element of the row's id.
    TestProcess dbServer;
    ASSERT_TRUE(dbServer.Start(ProgFolder() + QStringLiteral("lxdbsrv")));
    ASSERT_TRUE(WaitUntil([] { return KesFindDBServerWindow() != 0; }));
    TestProcess server;
    const int port = StartPageServer(server, QStringLiteral("47250-47280"));
    ASSERT_GT(port, 0);
    const QString find = ManualFile(1, key + QStringLiteral("-F.osql"));
    const QList<QStringList> rows = Rows(find, QStringLiteral("SELECT FND_NAVID FROM TBL_FIND;"), 1);
    EXPECT_GT(rows.size(), tocs.size());
    TLxDBFindDatabse database(find);
    ASSERT_TRUE(database.OpenRead(false));
    for (const QStringList& row : rows) {
        QString address;
        database.GetFindTable()->GetNaviIDPageURL(key, row[0], address, true);
        ASSERT_TRUE(address.contains(QLatin1Char('#'))) << row[0].toStdString();
        const QByteArray answer = Get(port, '/' + address.section(QLatin1Char('#'), 0, 0).toUtf8());
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << address.toStdString();
        EXPECT_TRUE(answer.contains(QByteArray("id=\"" + address.section(QLatin1Char('#'), 1).toUtf8() + '"')))
            << address.toStdString();
    }
    database.Close();

    // The database server builds the derived search database of the new manual.
    const QString derived = ManualFile(3, key + QStringLiteral("-FX2.osql"));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(derived); }, 120000)) << derived.toStdString();
    EXPECT_FALSE(Rows(derived, QStringLiteral("SELECT TTL_ID FROM TBL_TITLE WHERE TTL_TEXT LIKE '%pump%';"), 1).isEmpty());

    win::PostMessage(win::FindWindow(KesLXServerClassName), win::WM_CLOSE);
    EXPECT_TRUE(server.WaitForExit(kWaitMs));
    win::PostMessage(KesFindDBServerWindow(), win::WM_CLOSE);
    EXPECT_TRUE(dbServer.WaitForExit(kWaitMs));
}

TEST_F(WholePathTest, TheConverterSaysInOneLineWhyAPackageIsNotInTheLibrary)
{
    TestProcess dataShare;
    ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), {}));
    ASSERT_FALSE(dataShare.WaitForLine(QStringLiteral("ready")).isEmpty());
    const QString newer = Root() + QStringLiteral("/older/OLD100_B.fol");
    ASSERT_TRUE(folpack::WritePackage(folpack::GeneratedManual(0, 1, QStringLiteral("OLD100"), QStringLiteral("B")), newer));
    ASSERT_EQ(RunProgram(QStringLiteral("lxdbconv"), {QStringLiteral("-m:regfile"), QStringLiteral("-e:") + newer}).exitCode, 0);
    const QString older = Root() + QStringLiteral("/older/OLD100_A.fol");
    ASSERT_TRUE(folpack::WritePackage(folpack::GeneratedManual(0, 1, QStringLiteral("OLD100"), QStringLiteral("A")), older));
    const QString junk = Root() + QStringLiteral("/junk.fol");
    WriteFile(junk, "not a package");
    // A package made with the locale id 1033, as makefol's folder mode once wrote it.
    folpack::Package locale = folpack::GeneratedManual(0, 1, QStringLiteral("LCID100"), QStringLiteral("A"));
    locale.LangId = 1033;
    const QString hidden = Root() + QStringLiteral("/LCID100_A.fol");
    ASSERT_TRUE(folpack::WritePackage(locale, hidden));

    const struct {
        QStringList args;
        const char* said;
    } cases[] = {
        {{QStringLiteral("-m:regfile"), QStringLiteral("-e:") + Root() + QStringLiteral("/none.fol")}, ": not registered: no such file"},
        {{QStringLiteral("-m:regfile"), QStringLiteral("-e:") + junk}, ": not registered: not a manual package"},
        {{QStringLiteral("-m:regfile"), QStringLiteral("-e:") + older},
         ": not registered: a newer version of OLD100 is registered already"},
        {{QStringLiteral("-m:regfile"), QStringLiteral("-e:") + hidden},
         ": registered, but the viewer does not show it: its language id 0409 is none of the viewer's languages (0009)"},
        {{QStringLiteral("-m:regpath")}, "lxdbconv: -m:regpath needs -e:\nusage: lxdbconv"},
        {{QStringLiteral("-m:register")}, "lxdbconv: no job: -m:register is none of"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunProgram(QStringLiteral("lxdbconv"), c.args);
        EXPECT_EQ(run.exitCode, 0) << c.said;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.said))) << c.said << "\n" << run.err.toStdString();
    }
    const ProgramRun help = RunProgram(QStringLiteral("lxdbconv"), {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: lxdbconv"))) << help.out.toStdString();

    const ProgramRun packHelp = RunProgram(QStringLiteral("makefol"), {QStringLiteral("--help")});
    EXPECT_EQ(packHelp.exitCode, 0);
    EXPECT_TRUE(packHelp.out.contains(QStringLiteral("--start PAGE"))) << packHelp.out.toStdString();
    const ProgramRun wrong = RunProgram(QStringLiteral("makefol"), {QStringLiteral("--colour"), QStringLiteral("x")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.startsWith(QStringLiteral("makefol: unknown option --colour\nusage: makefol")))
        << wrong.err.toStdString();
}

} // namespace
