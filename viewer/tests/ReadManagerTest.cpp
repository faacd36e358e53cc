/*
 * Runs the reader's manager and the manual object of a tab against a small library on disk. The
 * fixture writes an index of two manuals and gives only FV100 databases of its own, so answers
 * from the index can be told apart from answers out of a manual's files. The tests then build
 * their own managers on top of that and change an index, a database or a marker file between calls
 * to see what the next answer makes of it. The in-memory library reaches a manager only through
 * WriteIndex, so a change to it has to be written before it counts.
 */
#include "LxReadManager.h"
#include "LxReadManual.h"

#include "FixtureIndex.h"
#include "FixtureManual.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstSQLite.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "TcpClient.h"

#include "WinError.h"
#include "WinFiles.h"
#include "WinMessageBox.h"
#include "WinSecurity.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

#include <cstdint>

namespace {

using namespace fixture;

// Makes a paragraph of exactly one sentence. Both strings are read as Latin-1, so other characters
// need a different helper.
fixture::Paragraph Para(const char* navId, const char* text)
{
    fixture::Paragraph p;
    p.NavId = QString::fromLatin1(navId);
    p.Sentences = {QString::fromLatin1(text)};
    return p;
}

// FV100_A: a manual with pages p0000 (the manual's own anchor), p0001 and p0003.
Manual FV100()
{
    Manual m;
    m.Key = QStringLiteral("FV100_A");
    m.Title = QStringLiteral("FV100 Manual");
    Section top;
    top.Heading = QStringLiteral("Cover");
    top.NavId = QStringLiteral("FV100");
    top.Page = QStringLiteral("p0000");
    // The cover's anchor is the bare model, without a "-". The address lookup relies on it when it
    // falls back to the part before the first "-", as for "FV100-9.1".
    top.Paragraphs = {Para("FV100", "The cover.")};
    Section first;
    first.Heading = QStringLiteral("Wiring");
    first.NavId = QStringLiteral("FV100-1");
    first.Page = QStringLiteral("p0001");
    // The annex anchor ends in a capital A while the address test asks for "FV100-1.a", which
    // proves that ids are matched without regard to case.
    first.Paragraphs = {Para("FV100-1", "Wiring the unit."), Para("FV100-1.2", "The second step."),
                        Para("FV100-1.A", "Annex of the wiring.")};
    Section third;
    third.Heading = QStringLiteral("Parameters");
    third.NavId = QStringLiteral("FV100-3");
    third.Page = QStringLiteral("p0003");
    // This page has a single anchor, so deeper ids such as "FV100-3.4.5" can only be found by
    // cutting them back to "FV100-3".
    third.Paragraphs = {Para("FV100-3", "Parameters of the unit.")};
    m.Chapters = {top, first, third};
    TocRow root;
    root.Level = 1;
    root.Text = QStringLiteral("FV100 Manual");
    root.NavId = QStringLiteral("FV100-1");
    // The only contents row points at p0001 and not at the cover p0000. A lookup of the whole
    // manual that yields p0001 has therefore used the contents and not simply the first page.
    root.Murl = QStringLiteral("text/p0001.html");
    m.Tocs = {root};
    return m;
}

// Fixture with an index, the databases of FV100 and the registry entries of an installed viewer.
// The server and the page contents are left out, because only the address test needs them and adds
// them itself.
class ReadManagerTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        io = KesGetIOManager();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use io
        // without checking it again. TearDown still runs.
        ASSERT_NE(io, nullptr);
        ASSERT_TRUE(QDir().mkpath(ProgFolder()));
        // The suite's programs are looked for beside the viewer of the test's own bundle.
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("2.10"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("2.10"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                          ProgFolder() + QStringLiteral("lxreader"));
        // The library has to be loaded before the first database is written further down.
        ASSERT_NE(OstLoadSQLiteLibrary(), 0);
        ASSERT_TRUE(KesWriteLanguageSetting(KesSingleLanguageSelection(LangEnglish)));

        IndexManual fv100;
        // No version is set here, yet the tests expect the key "FV100_A", so they depend on the
        // default version of IndexManual.
        fv100.Model = QStringLiteral("FV100");
        fv100.Title = QStringLiteral("FV100 Manual");
        fv100.Made = 20240101;
        fv100.DocClass = 1;
        IndexManual fv200;
        fv200.Model = QStringLiteral("FV200");
        // Model and version are joined by "_" to form the key, here "FV200_B".
        fv200.Version = QStringLiteral("B");
        fv200.Title = QStringLiteral("FV200 Guide");
        fv200.Author = 1; // a user document, of the user documents' class
        fv200.DocClass = 3;
        fv200.Made = 20240202;
        fv200.Illusts = {QStringLiteral("Terminal block")};
        // The order matters: the record ids count from 1 along this list, so FV200 is record 2,
        // which the facts test asks for by number.
        library.Manuals = {fv100, fv200};
        WriteIndex();
        QString error;
        // FV200 stays a mere row of the index. That is why "FV200" and "FV200-1" give no address
        // although the manual is known.
        ASSERT_TRUE(WriteManual(ManualsFolder(QStringLiteral("FV100_A")), FV100(), true, false, true, &error))
            << error.toStdString();
    }

    void TearDown() override
    {
        // A server started during the test is a separate process and could outlive it, so it is
        // stopped before the base fixture clears up. Tests that never started one skip this.
        if (KesIsServerRunning())
            KesStopServer(0, true);
        FolvaneIOManagerTest::TearDown();
    }

    // Replaces the index with the present state of the library. It returns void because the ASSERT
    // macros leave a function by a plain return; a failure in here ends this helper only and not
    // the calling test.
    void WriteIndex()
    {
        const QString file = io->GetIndexDatabaseFileName(false, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        // The result is not checked, since on the first call there is no file to remove.
        QFile::remove(file);
        QString error;
        ASSERT_TRUE(WriteIndexDatabase(file, library, &error)) << error.toStdString();
    }

    QString ProgFolder() const { return Root() + QStringLiteral("/prog/"); }
    // The folder that holds a manual's databases.
    QString ManualsFolder(const QString& key) const
    {
        // The path is built for the file name of the find database and then cut back to its
        // folder. The result has no trailing slash, so callers add one before a file name.
        return QFileInfo(io->GetDatabaseFolder(false, 1, false, 0)
                         + TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-F.osql")))
            .path();
    }

    // lxserver beside the viewer, so that the manager starts it when it asks for the
    // server's address; its port scan starts at a range of these tests' own.
    void InstallServer()
    {
        for (const QString& name : {QStringLiteral("lxserver"), QStringLiteral("ostsqldb.so"), QStringLiteral("lxserver.dat")}) {
            const QString target = ProgFolder() + name;
            // QFile::copy refuses to overwrite, so this helper can be called only once for a
            // program folder.
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(name), target)) << name.toStdString();
            // The execute right is added to the rights the copy already has, so that the server
            // can be started from here.
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
        }
    }

    // Creates the database from which the server takes the text of one page. It lies under another
    // database folder than the find database, chosen by the third argument of GetDatabaseFolder.
    void MakeContentDatabase(const QString& key, const QString& url, const QString& text)
    {
        const QString file = io->GetDatabaseFolder(false, 1, true, 0)
                             + TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-C.osql"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        TOstSQLite sqlite;
        ASSERT_EQ(sqlite.Open(file, true), 0);
        ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral(
            "CREATE TABLE TBL_CONTENT (CNT_URL TEXT, CNT_TYPE TEXT, CNT_STAT INTEGER, CNT_TEXT TEXT, CNT_DATA BLOB);")));
        // Both values go into the statement as they stand, so they must not hold a single quote.
        // The two-argument form of arg fills both places in one pass, so a "%2" inside the url
        // would stay as it is.
        ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral("INSERT INTO TBL_CONTENT VALUES('%1', 'text/plain', 1, '%2', NULL);")
                                       .arg(url, text)));
        // Closed and checked here, so that the file is complete before the server opens it.
        ASSERT_EQ(sqlite.Close(), 0);
    }

    // Gets the body of a page with a bare HTTP request. A failed connection, a failed write and an
    // answer without a header end all give an empty array, so compare the result with a text that
    // is not empty. The status line is not looked at.
    static QByteArray Fetch(const QString& url)
    {
        const QUrl parsed(url);
        http::TTCPClient client;
        client.Port = parsed.port();
        client.ConnectTimeout = 5000;
        client.ReadTimeout = 10000;
        // Only the path is sent, so the "#FV100-1.2" of an address stays behind, as in a browser.
        // "Connection: close" makes the server end the connection after its answer, which lets
        // ReadAll finish.
        const QByteArray request = "GET " + parsed.path(QUrl::FullyEncoded).toUtf8()
                                   + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (!client.Connect() || !client.Write(request))
            return QByteArray();
        const QByteArray answer = client.ReadAll();
        const qsizetype end = answer.indexOf("\r\n\r\n");
        // The four bytes skipped are the two line ends that separate the headers from the body.
        return end < 0 ? QByteArray() : answer.mid(end + 4);
    }

    // Borrowed from KesGetIOManager and not deleted here.
    TLxFovIOManager* io = nullptr;
    // The wanted contents of the index. Changing it has no effect on disk until WriteIndex is
    // called.
    IndexLibrary library;
};

TEST_F(ReadManagerTest, PageIdsBecomePageAddressesOfTheRunningServer)
{
    InstallServer();
    MakeContentDatabase(QStringLiteral("FV100_A"), QStringLiteral("text/p0001.html"), QStringLiteral("Wiring page"));
    // Set before the first lookup, because that lookup starts the server, which takes its
    // environment over at that moment.
    ScopedEnv ports("FOLVANE_LXSERVER_PORTS", "23640-23655");
    TLxReadManager manager(nullptr);

    QString matched;
    QString url;
    // Starts as true, so that the later check for false proves that the call wrote it.
    bool busy = true;
    manager.ResolvePageUrl(QStringLiteral("FV100-1.2"), matched, url, busy);
    QString server;
    // Read after the first lookup, since there is no server address before it. The address ends in
    // a slash, so paths are appended to it directly.
    KesReadServerURI(server);
    ASSERT_TRUE(server.startsWith(QLatin1String("http://127.0.0.1:"))) << server.toStdString();
    EXPECT_EQ(url, server + QStringLiteral("FV100_A/text/p0001.html#FV100-1.2"));
    EXPECT_EQ(matched, QStringLiteral("FV100-1.2"));
    EXPECT_FALSE(busy);
    // The address reaches the page.
    EXPECT_EQ(Fetch(url), QByteArray("Wiring page"));

    // One page id with its expected answer. An empty path means that no address is expected at
    // all, not the bare server address.
    struct Case {
        const char* pageId;
        const char* matched;
        const char* path; // after the server address
    };
    const Case cases[] = {
        // A whole manual: its first page from the contents, by model or by key.
        {"FV100", "FV100_A", "FV100_A/text/p0001.html"},
        {"FV100_A", "FV100_A", "FV100_A/text/p0001.html"},
        // The whole id, in the caller's case.
        {"FV100-1.a", "FV100-1.a", "FV100_A/text/p0001.html#FV100-1.a"},
        // A versioned key before the "-" is used as it stands; the id itself is no anchor.
        {"FV100_A-3", "", ""},
        // Only the part before the first "." is known: the whole id becomes the fragment.
        {"FV100-3.4.5", "FV100-3", "FV100_A/text/p0003.html#FV100-3.4.5"},
        // Neither: the part before the first "-", again with the whole id as fragment.
        {"FV100-9.1", "FV100", "FV100_A/text/p0000.html#FV100-9.1"},
        // Nothing to find.
        {"FV200", "", ""},
        {"FV200-1", "", ""},
        {"FV999-1", "", ""},
        {"", "", ""},
        // A key that does not name a manual file is never joined to a folder.
        {"../../FV100_A-1", "", ""},
        {"FV100_A/../FV100_A-1", "", ""},
    };
    for (const Case& c : cases) {
        // The output variables are shared by all rows. A row that expects empty texts thereby also
        // shows that the values of the row before were cleared.
        manager.ResolvePageUrl(QString::fromLatin1(c.pageId), matched, url, busy);
        const QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(url, path.isEmpty() ? QString() : server + path) << c.pageId;
        EXPECT_EQ(matched, QString::fromLatin1(c.matched)) << c.pageId;
        EXPECT_FALSE(busy) << c.pageId;
    }
    manager.GetPageUrl(QStringLiteral("FV100-1"), url);
    EXPECT_EQ(url, server + QStringLiteral("FV100_A/text/p0001.html#FV100-1"));
}

TEST_F(ReadManagerTest, ADatabaseHeldWithoutSharingIsBusyAndNoServerGivesNoAddress)
{
    TLxReadManager manager(nullptr);
    // No server is installed in this test, so the wait for its address would run to its end; a
    // short limit keeps the test quick.
    manager.ServerWaitMs = 100;
    QString matched;
    QString url;
    bool busy = true;
    // No server: the page is found, but there is no address for it.
    manager.ResolvePageUrl(QStringLiteral("FV100-1"), matched, url, busy);
    EXPECT_EQ(matched, QStringLiteral("FV100-1"));
    EXPECT_TRUE(url.isEmpty());
    EXPECT_FALSE(busy);

    // The converter replacing the find database holds it without sharing.
    const QString find = ManualsFolder(QStringLiteral("FV100_A")) + QStringLiteral("/FV100_A-F.osql");
    // The 0 is the share mode: as long as this handle is open, another open of the file fails with
    // a sharing violation, and that is what the manager has to report as busy.
    win::HFILE held = win::CreateFile(find, win::GENERIC_READ | win::GENERIC_WRITE, 0, win::OPEN_EXISTING);
    ASSERT_NE(held, win::INVALID_HFILE);
    manager.GetPageUrlChecked(QStringLiteral("FV100-1"), busy, url);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(url.isEmpty());
    manager.ResolvePageUrl(QStringLiteral("FV100-1"), matched, url, busy);
    // The text still held "FV100-1" from the first lookup, so a busy database clears an old match
    // instead of leaving it.
    EXPECT_TRUE(matched.isEmpty());
    // The topics database is not held: a whole manual is still found.
    manager.ResolvePageUrl(QStringLiteral("FV100"), matched, url, busy);
    EXPECT_FALSE(busy);
    EXPECT_EQ(matched, QStringLiteral("FV100_A"));
    win::CloseHandle(held);
    // The same question is asked again after the handle is closed, which shows that the busy state
    // is not remembered.
    manager.GetPageUrlChecked(QStringLiteral("FV100-1"), busy, url);
    EXPECT_FALSE(busy);

    // A missing database is not busy.
    ASSERT_TRUE(QFile::remove(find));
    manager.ResolvePageUrl(QStringLiteral("FV100-1"), matched, url, busy);
    EXPECT_FALSE(busy);
    EXPECT_TRUE(matched.isEmpty());
}

TEST_F(ReadManagerTest, ManualKeysTitlesAndFacts)
{
    TLxReadManager manager(nullptr);
    QString key;
    manager.GetManualKey(QStringLiteral("FV100"), false, key);
    EXPECT_EQ(key, QStringLiteral("FV100_A"));
    // With false, a text that already has a version is taken without a look into the index. With
    // true, the version is dropped and the model looked up: "FV100_Z" becomes "FV100" and gives
    // "FV100_A".
    manager.GetManualKey(QStringLiteral("FV100_Z"), false, key);
    EXPECT_EQ(key, QStringLiteral("FV100_Z")); // a key already, used as it stands
    manager.GetManualKey(QStringLiteral("FV100_Z"), true, key);
    EXPECT_EQ(key, QStringLiteral("FV100_A"));
    manager.GetManualKey(QStringLiteral("FV999"), false, key);
    EXPECT_TRUE(key.isEmpty());

    std::int32_t language = 0;
    // The start values differ from the expected ones, so an output that the call left alone would
    // fail its check.
    win::BYTE media = 9;
    win::BYTE docClass = 9;
    win::BYTE author = 9;
    std::int64_t made = 0;
    // There is no version X in the index. The manual is found by its model, and the key comes back
    // with the version that is really there.
    manager.GetManualFileInfo(QStringLiteral("FV200_X"), language, key, media, docClass, author, made);
    EXPECT_EQ(key, QStringLiteral("FV200_B"));
    EXPECT_EQ(language, 0x0409);
    EXPECT_EQ(author, 1);
    EXPECT_EQ(made, 20240202);

    manager.GetManualDBFile(2, language, key);
    EXPECT_EQ(key, QStringLiteral("FV200_B"));
    QString type;
    manager.GetIllustManual(1, key, type);
    EXPECT_EQ(key, QStringLiteral("FV200_B"));
    EXPECT_EQ(type, QStringLiteral("Terminal block"));
    // An unknown illustration empties both outputs, which still hold the values of the call
    // before.
    manager.GetIllustManual(7, key, type);
    EXPECT_TRUE(key.isEmpty() && type.isEmpty());

    QString title;
    manager.GetManualTitle(QStringLiteral("FV200"), title);
    EXPECT_EQ(title, QStringLiteral("FV200 Guide"));
    manager.GetPageTitle(QStringLiteral("FV100"), title);
    EXPECT_EQ(title, QStringLiteral("FV100 Manual"));
    manager.GetPageTitle(QStringLiteral("FV100-1.2"), title);
    EXPECT_FALSE(title.isEmpty());
    QString headingOfWhole = title;
    // No paragraph has this id, so the title comes from "FV100-3". It has to differ from the one
    // found on the wiring page.
    manager.GetPageTitle(QStringLiteral("FV100-3.7"), title);
    EXPECT_FALSE(title.isEmpty());
    EXPECT_NE(title, headingOfWhole);
    // Titles do not fall back to the whole manual, unlike addresses, where "FV100-9.1" still ends
    // at the cover.
    manager.GetPageTitle(QStringLiteral("FV100-8"), title);
    EXPECT_TRUE(title.isEmpty());

    // The marker text shows the difference between the two calls: a known page replaces it, an
    // unknown page leaves the caller's value untouched.
    QString naviId = QStringLiteral("kept");
    QString heading;
    manager.GetNaviIdOfHtml(QStringLiteral("FV100"), QStringLiteral("p0003.html"), naviId, heading);
    EXPECT_EQ(naviId, QStringLiteral("FV100-3"));
    naviId = QStringLiteral("kept");
    manager.GetNaviIdOfHtml(QStringLiteral("FV100"), QStringLiteral("p0099.html"), naviId, heading);
    EXPECT_EQ(naviId, QStringLiteral("kept"));

    win::BYTE kind = 0;
    EXPECT_TRUE(manager.GetDocumentAuthor(QStringLiteral("FV200"), kind));
    EXPECT_EQ(kind, 1);
    std::unique_ptr<TLxDBRecordIDList> ids = manager.GetAllManualIds();
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->GetCount(), 2);
}

TEST_F(ReadManagerTest, ADocumentItemListsTheManualsOfAllItsTypes)
{
    WriteIndex();
    TLxReadManager manager(nullptr);
    TLxDocumentTreeCollection tree;
    TLxDocumentTreeItem* group = tree.AddDocumentItem(nullptr, 0x409, QString(), 0, 0, 5, QStringLiteral("G"), 0);
    TLxDocumentTreeItem* a = tree.AddDocumentItem(group, 0x409, QString(), 0, 0, 7, QStringLiteral("A"), 0);
    TLxDocumentTreeItem* b = tree.AddDocumentItem(group, 0x409, QString(), 0, 0, 7, QStringLiteral("B"), 0);
    TLxDocumentTreeItem* empty = tree.AddDocumentItem(nullptr, 0x409, QString(), 0, 0, 5, QStringLiteral("E"), 0);
    // The group itself gets no ids. Its children hold 7 and then 9, 7; the expected result 7, 9
    // shows that ids are gathered in tree order and that the second 7 is dropped.
    a->GetTypeInfo()->GetManualIDs()->Add(7);
    b->GetTypeInfo()->GetManualIDs()->Add(9);
    b->GetTypeInfo()->GetManualIDs()->Add(7);
    std::unique_ptr<TLxDBRecordIDList> ids = manager.GetDocumentItemManualIds(group);
    ASSERT_NE(ids, nullptr);
    ASSERT_EQ(ids->GetCount(), 2);
    EXPECT_EQ(ids->GetItem(0), 7);
    EXPECT_EQ(ids->GetItem(1), 9);
    EXPECT_GE(ids->GetCapacity(), 31);
    // Nothing to list gives a null pointer and not an empty list, so callers have to test the
    // result before they use it.
    EXPECT_EQ(manager.GetDocumentItemManualIds(empty), nullptr);
    EXPECT_EQ(manager.GetDocumentItemManualIds(nullptr), nullptr);
}

TEST_F(ReadManagerTest, AuthorModeFollowsTheListedManuals)
{
    struct Case {
        QList<int> authors;
        int mode;
    };
    // The mode is 1 without user documents, which includes an empty library, 2 with user documents
    // only and 3 with both kinds. The row with two user documents shows that their number does not
    // matter.
    const Case cases[] = {{{}, 1}, {{0}, 1}, {{1}, 2}, {{0, 1}, 3}, {{1, 1}, 2}};
    for (const Case& c : cases) {
        library.Manuals.clear();
        for (int i = 0; i < c.authors.size(); ++i) {
            IndexManual m;
            m.Model = QStringLiteral("M%1").arg(i);
            m.Author = c.authors[i];
            m.DocClass = m.Author == 1 ? 3 : 0;
            library.Manuals << m;
        }
        WriteIndex();
        // Made anew for each row after the index is written, so no answer can come from the index
        // of the row before.
        TLxReadManager manager(nullptr);
        EXPECT_EQ(manager.GetDocumentAuthorMode(), c.mode) << c.authors.size();
        EXPECT_EQ(manager.GetAllManualIds() == nullptr, c.authors.isEmpty());
    }
}

TEST_F(ReadManagerTest, BusyAndFloatingLockCounters)
{
    TLxReadManager manager(nullptr);
    EXPECT_FALSE(manager.IsBusy());
    manager.BeginBusy();
    EXPECT_TRUE(manager.IsBusy());
    manager.BeginReloadBracket();
    EXPECT_FALSE(manager.IsBusy()); // a reload bracket hides page openings
    manager.EndReloadBracket();
    // If the count went to -1 here, the next bracket would only bring it back to 0 and would no
    // longer hide page openings.
    manager.EndReloadBracket(); // stops at zero
    EXPECT_EQ(manager.GetReloadBracketCount(), 0);
    EXPECT_TRUE(manager.IsBusy());
    manager.EndBusy();
    manager.EndBusy();
    EXPECT_EQ(manager.GetBusyCount(), 0);
    EXPECT_FALSE(manager.IsBusy());
    // Sets both the tree flag and the database flag. They are cleared one at a time below, and the
    // manager stays busy until the second one is gone.
    manager.BeginFullReload();
    manager.BeginReloadBracket();
    EXPECT_TRUE(manager.IsBusy()); // the trees and the database are read whatever the bracket
    manager.SetDatabaseReading(false);
    EXPECT_TRUE(manager.GetTreeReloading());
    EXPECT_TRUE(manager.IsBusy());
    manager.SetTreeReloading(false);
    EXPECT_FALSE(manager.IsBusy());

    // Two separate manual windows of dragged-out tabs.
    win::WindowParams params;
    params.className = QStringLiteral("TKesLXManual000");
    const win::HWND first = win::CreateWindow(params);
    const win::HWND second = win::CreateWindow(params);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Without the tab strip nothing is disabled, but the count is kept.
    manager.SetFloatingWindowsEnabled(false);
    EXPECT_TRUE(win::IsWindowEnabled(first));
    manager.SetFloatingWindowsEnabled(true);
    EXPECT_EQ(manager.GetFloatingLockCount(), 0);

    // From here on the manager asks this function which windows to disable. The tab control itself
    // can be null.
    manager.SetTabControl(nullptr, [&] { return QList<win::HWND>{first, second}; });
    manager.SetFloatingWindowsEnabled(false);
    // The calls nest: two disables make the count 2, the first enable leaves 1 with the windows
    // still disabled, and only the second one frees them.
    manager.SetFloatingWindowsEnabled(false);
    EXPECT_FALSE(win::IsWindowEnabled(first));
    EXPECT_FALSE(win::IsWindowEnabled(second));
    manager.SetFloatingWindowsEnabled(true);
    EXPECT_EQ(manager.GetFloatingLockCount(), 1);
    EXPECT_FALSE(win::IsWindowEnabled(first));
    manager.SetFloatingWindowsEnabled(true);
    EXPECT_TRUE(win::IsWindowEnabled(first));
    EXPECT_TRUE(win::IsWindowEnabled(second));
    manager.SetFloatingWindowsEnabled(true);
    EXPECT_EQ(manager.GetFloatingLockCount(), 0);

    // A message box of the viewer disables them while it is up, and gives its answer.
    bool disabledMeanwhile = false;
    QString caption;
    // The handler refers to local variables of this test, so the former one is kept and put back
    // once the box has been answered.
    const win::MessageBoxHandler previous =
        win::SetMessageBoxHandler([&](win::HWND, const QString&, const QString& boxCaption, win::UINT) {
            // Runs in place of the box, so it sees the windows in the state they have while a box
            // is up.
            disabledMeanwhile = !win::IsWindowEnabled(first) && !win::IsWindowEnabled(second);
            caption = boxCaption;
            return win::IDNO;
        });
    EXPECT_EQ(manager.ShowMessageBox(0, QStringLiteral("Delete?"), QStringLiteral("Folvane Viewer"),
                                     win::MB_YESNO | win::MB_SETFOREGROUND),
              win::IDNO);
    win::SetMessageBoxHandler(previous);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(caption, QStringLiteral("Folvane Viewer"));
    EXPECT_TRUE(win::IsWindowEnabled(first));
    EXPECT_EQ(manager.GetFloatingLockCount(), 0);
    win::DestroyWindow(first);
    win::DestroyWindow(second);
}

TEST_F(ReadManagerTest, IndexChangesAreDetectedThroughTheUpdateFile)
{
    TLxReadManager manager(nullptr);
    const QString marker = TLxReadManager::GetIndexUpdateFileName();
    ASSERT_FALSE(QFile::exists(marker));
    // A missing update file counts as a change, and the check writes the file, so the same
    // question right after it gives false.
    EXPECT_TRUE(manager.CheckIndexDatabaseChanged());
    ASSERT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(manager.CheckIndexDatabaseChanged());

    // As stored: size and UTC seconds of the index, in hexadecimal, then its identity and
    // its exact write time.
    const QString index = io->GetIndexDatabaseFileName(false, 0);
    // Taken before the index is replaced, because the stored fields and the later size comparison
    // refer to this first file.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(index).constData(), &before), 0);
    const QList<QByteArray> fields = ReadFile(marker).trimmed().split(';');
    ASSERT_EQ(fields.size(), 4);
    EXPECT_TRUE(fields[0].startsWith("\xEF\xBB\xBF"));
    // The first field follows the three bytes of the UTF-8 byte order mark, which are cut off
    // before the number is compared.
    EXPECT_EQ(fields[0].mid(3), QByteArray::number(qlonglong(before.st_size), 16).toUpper());
    EXPECT_EQ(fields[1], QByteArray::number(qlonglong(before.st_mtim.tv_sec), 16).toUpper());
    const QByteArray inode = ":" + QByteArray::number(qulonglong(before.st_ino), 16).toUpper();
    // Only the end of the identity is compared, the inode number after the colon.
    EXPECT_TRUE(fields[2].endsWith(inode)) << fields[2].constData();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(marker).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);

    // Another index put in its place, at once and of the same size, is a change, once.
    const QString copy = index + QStringLiteral(".new");
    ASSERT_TRUE(QFile::copy(index, copy));
    // The moved copy brings its own inode. The replacement can fall into the same second as the
    // first write, so size and seconds alone might not show it.
    ASSERT_TRUE(win::MoveFileEx(copy, index, win::MOVEFILE_REPLACE_EXISTING));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(index).constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    EXPECT_TRUE(manager.CheckIndexDatabaseChanged());
    EXPECT_FALSE(manager.CheckIndexDatabaseChanged());

    // The same file written again.
    {
        // The inner block closes the file, so the added bytes are on disk before the check. Here
        // the inode stays and the size grows by 4096.
        QFile append(index);
        ASSERT_TRUE(append.open(QIODevice::Append));
        ASSERT_EQ(append.write(QByteArray(4096, '\0')), 4096);
    }
    EXPECT_TRUE(manager.CheckIndexDatabaseChanged());
    EXPECT_FALSE(manager.CheckIndexDatabaseChanged());

    // Unreadable contents count as a change.
    WriteFile(marker, "\xEF\xBB\xBFzz;yy");
    EXPECT_TRUE(manager.CheckIndexDatabaseChanged());
    EXPECT_FALSE(manager.CheckIndexDatabaseChanged());

    // A link planted in its place is replaced, never written through.
    const QString elsewhere = ScratchFolder() + QStringLiteral("/elsewhere.dat");
    WriteFile(elsewhere, "other file");
    ASSERT_TRUE(QFile::remove(marker));
    ASSERT_TRUE(QFile::link(elsewhere, marker));
    EXPECT_TRUE(manager.CheckIndexDatabaseChanged());
    EXPECT_EQ(ReadFile(elsewhere), QByteArray("other file"));
    EXPECT_FALSE(QFileInfo(marker).isSymLink());
    EXPECT_FALSE(manager.CheckIndexDatabaseChanged());

    // Without an index the update file goes.
    ASSERT_TRUE(QFile::remove(index));
    // A missing index is not reported as a change. As the update file is removed with it, an index
    // that appears later counts as changed again.
    EXPECT_FALSE(manager.CheckIndexDatabaseChanged());
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ReadManagerTest, StartUpRemakesAnEmptyAutoCompleteDatabaseAndTakesItsClock)
{
    const QString file = io->GetUserFolder() + QStringLiteral("fovacomp.osql");
    ASSERT_TRUE(QDir().mkpath(io->GetUserFolder()));
    WriteFile(file, QByteArray());
    // A TDateTime counts in days, so the .5 is noon, and the 30.0 / 86400.0 added below is 30
    // seconds.
    const win::TDateTime start = 46000.5;
    {
        // The second argument is the manager's clock. With a fixed time the expected moments can
        // be given exactly instead of within a tolerance.
        TLxReadManager manager(nullptr, [&] { return start; });
        EXPECT_GT(QFileInfo(file).size(), 0);
        EXPECT_TRUE(manager.GetAutoCompleteDatabase()->QueryExistsTable(QStringLiteral("TBL_AUTOCOMP"))
                    || manager.GetAutoCompleteDatabase()->OpenRead(false));
        EXPECT_DOUBLE_EQ(manager.GetNextStateUpdate(), start);
        EXPECT_DOUBLE_EQ(manager.GetDataShareValidUntil(), start + 30.0 / 86400.0);
        EXPECT_EQ(manager.ReadingZoom, 100);
        EXPECT_EQ(manager.GetDeviceTokenText(), QStringLiteral(","));
    }
    // A database with contents is left as it is.
    const QByteArray before = ReadFile(file);
    TLxReadManager again(nullptr);
    EXPECT_EQ(ReadFile(file), before);
}

TEST_F(ReadManagerTest, LanguageTextsComeFromTheCurrentLanguageWithTheirDefaults)
{
    const QString folder = ProgFolder() + QStringLiteral("language/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The langid 0009 in this list leads to the text file 0009.dat. That file holds only two
    // texts, so the device texts checked at the end have to come from their defaults.
    WriteFile(folder + QStringLiteral("language.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"2.10\">\r\n"
              "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" langid=\"0009\" font=\"DejaVu Sans\" size=\"9\" "
              "cp=\"1252\" mtong=\"English\" en=\"English\" />\r\n</language>\r\n");
    WriteFile(folder + QStringLiteral("0009.dat"),
              "\xEF\xBB\xBF[begin]\r\nREADER.MAIN.LADDER=Ladder\r\nREADER.FIND.NOTSTORED=Not stored\r\n[end]\r\n");
    TLxReadManager manager(nullptr);
    // Without a current language nothing changes.
    manager.LoadLanguageTexts();
    EXPECT_EQ(manager.GetDeviceTokenText(), QStringLiteral(","));
    EXPECT_EQ(manager.GetCurrentLanguageId(), 0u);

    // Load makes language 9 the current one, and only then does LoadLanguageTexts have something
    // to read. The call before it left the device separator at ",", while the same call now gives
    // ", ".
    ASSERT_TRUE(manager.Load(0, {9, 0, 0}, 3));
    manager.LoadLanguageTexts();
    EXPECT_EQ(manager.GetCurrentLanguageId(), 9u);
    EXPECT_EQ(manager.GetFindManager()->LocaleId, 9u);
    EXPECT_EQ(manager.GetLadderText(), QStringLiteral("Ladder"));
    EXPECT_EQ(manager.GetNotStoredText(), QStringLiteral("Not stored"));
    EXPECT_EQ(manager.GetDeviceTokenText(), QStringLiteral(", "));
    EXPECT_EQ(manager.GetDeviceRangeText(), QStringLiteral("%s1\uFF5E%s2"));
}

// ---- The manual of a tab ----

TEST_F(ReadManagerTest, ATabsManualFollowsItsPages)
{
    TLxReadManager manager(nullptr);
    TLxReadManual manual;
    int changes = 0;
    // Counts the events, which fire for each page set below once a manager is there, whether or
    // not the facts of the manual change.
    manual.OnChange = [&](TObject*) { ++changes; };
    manual.SetPage(QStringLiteral("FV100-1"));
    EXPECT_EQ(changes, 0); // without a manager nothing happens
    manual.SetManager(&manager);

    // The version is dropped from the page id, so "FV100_A-1.2" is kept as "FV100-1.2", while the
    // full key goes into Key.
    manual.SetPage(QStringLiteral("FV100_A-1.2"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(manual.CurrentPage, QStringLiteral("FV100-1.2"));
    EXPECT_EQ(manual.Key, QStringLiteral("FV100_A"));
    EXPECT_EQ(manual.Model, QStringLiteral("FV100"));
    EXPECT_EQ(manual.Title, QStringLiteral("FV100 Manual"));
    EXPECT_EQ(manual.DocClass, 1);
    EXPECT_EQ(manual.GetTypeInfo()->DocClass, 1);
    EXPECT_EQ(manual.Made, 20240101);
    EXPECT_TRUE(manual.Changed);

    // A page of the same manual: no look into the index, even when it is gone.
    ASSERT_TRUE(QFile::remove(io->GetIndexDatabaseFileName(false, 0)));
    // The lower-case id still counts as the same manual, and the page keeps the caller's spelling.
    // Changed goes back to false because the facts were not read again.
    manual.SetPage(QStringLiteral("fv100-3"));
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(manual.Changed);
    EXPECT_EQ(manual.CurrentPage, QStringLiteral("fv100-3"));
    // Another manual that the index does not know: the facts stay, the event still fires.
    manual.SetPage(QStringLiteral("FV200-1"));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(manual.Key, QStringLiteral("FV100_A"));
    EXPECT_EQ(manual.CurrentPage, QStringLiteral("FV200-1"));

    WriteIndex();
    // The same page id as before is looked up again, because the failed lookup left the key at
    // FV100_A.
    manual.SetPage(QStringLiteral("FV200-1"));
    EXPECT_EQ(manual.Key, QStringLiteral("FV200_B"));
    EXPECT_EQ(manual.Title, QStringLiteral("FV200 Guide"));
    EXPECT_EQ(manual.AuthorKind, 1);
    EXPECT_TRUE(manual.Changed);
    // The same facts again are no change.
    EXPECT_FALSE(manual.Refresh(QString()));
    EXPECT_TRUE(manual.Changed); // the flag stays until a page sets it
}

} // namespace
