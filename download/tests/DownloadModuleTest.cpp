#include "DownloadTestSupport.h"
#include "LoopbackServers.h"

#include "KesLxDownload.h"
#include "KesLxSecretStore.h"
#include "OstAuthItem.h"

#include "OstRegUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "WinRegistry.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace win;

namespace {

LoopbackReply Body(const std::string& body, LoopbackReply::Kind kind = LoopbackReply::Plain, int64_t announced = 0)
{
    LoopbackReply reply;
    reply.body = body;
    reply.kind = kind;
    reply.announced = announced;
    return reply;
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// ---- Request files ----

TEST_F(DownloadTest, RequestFileReadsWhatTheWriterWroteAndIsGoneAfterwards)
{
    const HWND owner = 0x4A2;
    const QString target = DownloadFolder() + QStringLiteral("m 1.fol");
    const int number = KesWriteDownloadRequest(owner, 777, true, target, QStringLiteral("http://b/2"), QStringLiteral("https://a/1"));
    ASSERT_EQ(number, 11);
    TKesDownloadRequest request;
    ASSERT_TRUE(KesReadDownloadFile(owner, number, request));
    EXPECT_EQ(request.IdentNo, 777);
    EXPECT_TRUE(request.AutoAuth);
    EXPECT_EQ(request.Url1, QStringLiteral("https://a/1"));
    EXPECT_EQ(request.Url2, QStringLiteral("http://b/2"));
    EXPECT_EQ(request.FileName, target);
    EXPECT_FALSE(QFile::exists(KesDownloadRequestFileName(owner, number)));
}

TEST_F(DownloadTest, RequestFileIsValidOnlyWholeAndFromThisUser)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"no [EOF]", "\xEF\xBB\xBF[DLFILE]\r\nIdentNo=1\r\nUrl1=http://a/\r\nFileName=/x\r\n"},
        {"other first line", "\xEF\xBB\xBF[dlfile]\r\nIdentNo=1\r\nUrl1=http://a/\r\nFileName=/x\r\n[EOF]\r\n"},
        {"no url", "\xEF\xBB\xBF[DLFILE]\r\nIdentNo=1\r\nFileName=/x\r\n[EOF]\r\n"},
        {"no file", "\xEF\xBB\xBF[DLFILE]\r\nUrl1=http://a/\r\n[EOF]\r\n"},
    };
    const QString file = KesDownloadRequestFileName(0x10, 11);
    QDir().mkpath(QFileInfo(file).path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.bytes);
        TKesDownloadRequest request;
        EXPECT_FALSE(KesReadDownloadFile(0x10, 11, request));
        EXPECT_FALSE(QFile::exists(file)); // read, so deleted
    }
    // A link in its place is neither followed nor removed.
    const QString elsewhere = Root() + QStringLiteral("/elsewhere.drq");
    WriteFile(elsewhere, "\xEF\xBB\xBF[DLFILE]\r\nUrl1=http://a/\r\nFileName=/x\r\n[EOF]\r\n");
    ASSERT_TRUE(QFile::link(elsewhere, file));
    TKesDownloadRequest request;
    EXPECT_FALSE(KesReadDownloadFile(0x10, 11, request));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
}

TEST_F(DownloadTest, TargetsLieInsideTheDownloadFolderAndUrlsAreLoggedWithoutCredentials)
{
    const QString folder = DownloadFolder();
    QDir().mkpath(folder + QStringLiteral("sub"));
    QDir().mkpath(Root() + QStringLiteral("/outside"));
    ASSERT_TRUE(QFile::link(Root() + QStringLiteral("/outside"), folder + QStringLiteral("link")));
    const std::pair<QString, bool> targets[] = {
        {folder + QStringLiteral("a.fol"), true},
        {folder + QStringLiteral("sub/a.fol"), true},
        {folder + QStringLiteral("../a.fol"), false},
        {folder + QStringLiteral("sub/../../a.fol"), false},
        {folder + QStringLiteral("link/a.fol"), false},
        {folder, false},
        {QStringLiteral("a.fol"), false},
        {Root() + QStringLiteral("/a.fol"), false},
    };
    for (const auto& [target, inside] : targets)
        EXPECT_EQ(KesIsDownloadTarget(target), inside) << target.toStdString();

    const std::pair<const char*, const char*> urls[] = {
        {"https://ann:pw@host/a.fol?x=1", "https://***:***@host/a.fol?x=1"},
        {"http://ann@host:8080/a", "http://***@host:8080/a"},
        {"http://host/a@b", "http://host/a@b"},
        {"http://host/", "http://host/"},
    };
    for (const auto& [url, logged] : urls)
        EXPECT_EQ(KesMaskUrl(QLatin1String(url)), QLatin1String(logged));
}

// ---- Saved credentials ----

TEST_F(DownloadTest, EntriesTakeTheFirstFreeHexIndexAndAreKeptApartByKindHostPortAndRealm)
{
    for (int i = 1; i <= 9; ++i) {
        auto item = TOstAuthItem::FindOrCreate(ostakServer, QStringLiteral("h"), 443, QStringLiteral("realm %1").arg(i));
        ASSERT_EQ(item->Index, std::uint32_t(i));
        item->User = QStringLiteral("u");
        ASSERT_TRUE(item->Save(false));
    }
    auto tenth = TOstAuthItem::FindOrCreate(ostakServer, QStringLiteral("h"), 443, QStringLiteral("Realm 1"));
    EXPECT_EQ(tenth->Name(), QStringLiteral("HostA")); // realms differ in case: a new entry
    EXPECT_TRUE(tenth->User.isEmpty());
    // Nothing written for an empty pair: the tenth stays free.
    EXPECT_FALSE(tenth->Save(true));
    EXPECT_EQ(TOstAuthItem::FindOrCreate(ostakProxy, QStringLiteral("h"), 443, QStringLiteral("realm 1"))->Index, 10u);
    EXPECT_EQ(TOstAuthItem::FindOrCreate(ostakServer, QStringLiteral("h"), 8443, QStringLiteral("realm 1"))->Index, 10u);
    EXPECT_EQ(TOstAuthItem::FindOrCreate(ostakServer, QStringLiteral("H"), 443, QStringLiteral("realm 1"))->Index, 1u);
    QString value;
    EXPECT_TRUE(OstRegReadString(HKEY_CURRENT_USER, KesAuthenticationRegKey, QStringLiteral("Host9.H"), value));
    EXPECT_EQ(value, QStringLiteral("h:443"));
}

TEST_F(DownloadTest, WithoutASecretServiceNoPasswordIsKept)
{
    auto item = TOstAuthItem::FindOrCreate(ostakProxy, QStringLiteral("proxy"), 3128, QStringLiteral("Office"));
    item->User = QStringLiteral("pat");
    item->Password = QStringLiteral("Sup3rSecret");
    ASSERT_TRUE(item->Save(true));
    auto again = TOstAuthItem::FindOrCreate(ostakProxy, QStringLiteral("proxy"), 3128, QStringLiteral("Office"));
    EXPECT_EQ(again->Index, item->Index);
    EXPECT_EQ(again->User, QStringLiteral("pat"));
    EXPECT_TRUE(again->Password.isEmpty());
    EXPECT_TRUE(FilesHolding("Sup3rSecret").isEmpty());
}

TEST_F(DownloadTest, PasswordGoesToTheSecretServiceOnlyWhenRemembered)
{
    ASSERT_TRUE(StartKeyring());
    auto item = TOstAuthItem::FindOrCreate(ostakServer, QStringLiteral("files.example"), 443, QStringLiteral("Manuals"));
    item->User = QStringLiteral("ann");
    item->Password = QStringLiteral("Sup3rSecret");
    ASSERT_TRUE(item->Save(true));
    EXPECT_EQ(TOstAuthItem::FindOrCreate(ostakServer, QStringLiteral("files.example"), 443, QStringLiteral("Manuals"))->Password,
              QStringLiteral("Sup3rSecret"));
    // Another port is another server: its entry knows nothing of the password.
    EXPECT_TRUE(TOstAuthItem::FindOrCreate(ostakServer, QStringLiteral("files.example"), 80, QStringLiteral("Manuals"))
                    ->Password.isEmpty());
    EXPECT_TRUE(FilesHolding("Sup3rSecret").isEmpty());
    // Confirmed without the tick: the remembered password is forgotten.
    item->Password = QStringLiteral("N3wSecret");
    ASSERT_TRUE(item->Save(false));
    auto again = TOstAuthItem::FindOrCreate(ostakServer, QStringLiteral("files.example"), 443, QStringLiteral("Manuals"));
    EXPECT_EQ(again->User, QStringLiteral("ann"));
    EXPECT_TRUE(again->Password.isEmpty());
    QString password;
    EXPECT_FALSE(KesSecretLookupPassword(item->Key(), QStringLiteral("ann"), password));
}

// ---- Credentials during a download, with the real library ----

class AuthDownloadTest : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        ca_ = Root() + QStringLiteral("/ca.pem");
        target_ = DownloadFolder() + QStringLiteral("p.fol");
        OstRegWriteString(HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("DownloadCAFile"), ca_);
    }
    void Save(DWORD kind, const QString& host, int port, const QString& realm, const QString& user, const QString& password)
    {
        auto item = TOstAuthItem::FindOrCreate(kind, host, port, realm);
        item->User = user;
        item->Password = password;
        ASSERT_TRUE(item->Save(true));
        KesWriteSavePassword(true);
    }
    // Downloads Url with automatic authentication; the dialog's calls are recorded and
    // answered with Reply (empty user: Cancel).
    std::int32_t Download(const std::string& url, bool autoAuth = true)
    {
        TKesLxDownload download(0);
        TKesDownloadRequest request;
        request.IdentNo = 5;
        request.AutoAuth = autoAuth;
        download.BeginDownload(request);
        download.ShowAuthDialog = [this](HWND, DWORD, const QString& realm, bool& remember, QString& password, QString& user) {
            shown_.append({realm, user, password});
            if (reply_.empty())
                return false;
            user = reply_.front().first;
            password = reply_.front().second;
            remember = rememberReply_;
            reply_.erase(reply_.begin());
            return true;
        };
        return download.UrlDownload(Q(url), QString(), target_);
    }
    struct Shown {
        QString realm, user, password;
    };
    QList<Shown> shown_;
    std::vector<std::pair<QString, QString>> reply_;
    bool rememberReply_ = true;
    QString ca_;
    QString target_;
};

TEST_F(AuthDownloadTest, SavedServerEntryAnswersOverHttpsOnly)
{
    ASSERT_TRUE(StartKeyring());
    LoopbackServer secure(true, ca_.toStdString());
    LoopbackServer plain(false);
    for (LoopbackServer* s : {&secure, &plain}) {
        s->Route("/p.fol", BasicProtected("Manuals", "ann", "pw", "package"));
        ASSERT_TRUE(s->Start());
        Save(ostakServer, QStringLiteral("127.0.0.1"), s->Port(), QStringLiteral("Manuals"), QStringLiteral("ann"),
             QStringLiteral("pw"));
    }
    EXPECT_EQ(Download(secure.Url("/p.fol")), 200);
    EXPECT_TRUE(shown_.isEmpty());
    EXPECT_EQ(ReadFile(target_), QByteArray("package"));
    // Over plain HTTP the saved pair is not sent unasked: the user is asked, with it.
    EXPECT_EQ(Download(plain.Url("/p.fol")), 401);
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_EQ(shown_[0].realm, QStringLiteral("Manuals"));
    EXPECT_EQ(shown_[0].user, QStringLiteral("ann"));
}

TEST_F(AuthDownloadTest, WithoutASecretServiceTheSavedUserComesBackWithoutItsPassword)
{
    LoopbackServer secure(true, ca_.toStdString());
    secure.Route("/p.fol", BasicProtected("Manuals", "pat", "N0Keyring", "package"));
    ASSERT_TRUE(secure.Start());
    Save(ostakServer, QStringLiteral("127.0.0.1"), secure.Port(), QStringLiteral("Manuals"), QStringLiteral("pat"),
         QStringLiteral("N0Keyring"));
    reply_ = {{QStringLiteral("pat"), QStringLiteral("N0Keyring")}};
    EXPECT_EQ(Download(secure.Url("/p.fol")), 200);
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_EQ(shown_[0].user, QStringLiteral("pat"));
    EXPECT_TRUE(shown_[0].password.isEmpty());
    EXPECT_TRUE(FilesHolding("N0Keyring").isEmpty());
    EXPECT_EQ(ReadFile(target_), QByteArray("package"));
}

TEST_F(AuthDownloadTest, SecondChallengeForOneRealmShowsTheDialogWithTheRefusedPair)
{
    ASSERT_TRUE(StartKeyring());
    LoopbackServer secure(true, ca_.toStdString());
    secure.Route("/p.fol", BasicProtected("Manuals", "ann", "R1ghtPass", "package"));
    ASSERT_TRUE(secure.Start());
    Save(ostakServer, QStringLiteral("127.0.0.1"), secure.Port(), QStringLiteral("Manuals"), QStringLiteral("ann"),
         QStringLiteral("stale"));
    reply_ = {{QStringLiteral("ann"), QStringLiteral("R1ghtPass")}};
    rememberReply_ = false;
    EXPECT_EQ(Download(secure.Url("/p.fol")), 200);
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_EQ(shown_[0].user, QStringLiteral("ann"));
    EXPECT_EQ(shown_[0].password, QStringLiteral("stale"));
    EXPECT_EQ(secure.Hits("/p.fol"), 3);
    // Confirmed without the tick: the new password is not kept, the old one forgotten.
    auto entry = TOstAuthItem::FindOrCreate(ostakServer, QStringLiteral("127.0.0.1"), secure.Port(), QStringLiteral("Manuals"));
    EXPECT_EQ(entry->User, QStringLiteral("ann"));
    EXPECT_TRUE(entry->Password.isEmpty());
    EXPECT_FALSE(KesReadSavePassword());
    EXPECT_TRUE(FilesHolding("R1ghtPass").isEmpty());
}

TEST_F(AuthDownloadTest, ProxyIsAnsweredOnlyWithTheEntryOfThatProxy)
{
    ASSERT_TRUE(StartKeyring());
    LoopbackServer secure(true, ca_.toStdString());
    secure.Reply("/p.fol", Body("through the proxy"));
    ASSERT_TRUE(secure.Start());
    LoopbackProxy proxy("Office Proxy", "pat", "secret");
    ASSERT_TRUE(proxy.Start());
    ScopedEnv https("https_proxy", QByteArray::fromStdString(proxy.Url()));
    // An entry of the same realm for another proxy port is not this proxy's.
    Save(ostakProxy, QStringLiteral("127.0.0.1"), proxy.Port() + 1, QStringLiteral("Office Proxy"), QStringLiteral("pat"),
         QStringLiteral("secret"));
    EXPECT_EQ(Download(secure.Url("/p.fol")), 1011);
    EXPECT_EQ(shown_.size(), 1);
    EXPECT_EQ(proxy.Forwarded(), 0);

    shown_.clear();
    Save(ostakProxy, QStringLiteral("127.0.0.1"), proxy.Port(), QStringLiteral("Office Proxy"), QStringLiteral("pat"),
         QStringLiteral("secret"));
    EXPECT_EQ(Download(secure.Url("/p.fol")), 200);
    EXPECT_TRUE(shown_.isEmpty());
    EXPECT_EQ(ReadFile(target_), QByteArray("through the proxy"));
}

// ---- The program ----

class ModuleProgramTest : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        // Made in the test's own bundle, where the module looks for it.
        ownerWindow_ = std::make_unique<ReportWindow>();
        ASSERT_TRUE(server_.Start());
        target_ = DownloadFolder() + QStringLiteral("m.fol");
    }
    void TearDown() override
    {
        ownerWindow_.reset();
        DownloadTest::TearDown();
    }
    int Request(const std::string& path, WORD ident = 9, const QString& target = QString())
    {
        return KesWriteDownloadRequest(Owner().Handle(), ident, true, target.isEmpty() ? target_ : target, QString(),
                                       Q(server_.Url(path)));
    }
    // Runs lxdlfile for the request with the owner as given; its exit code.
    int Run(int number, const QString& ownerText = QString())
    {
        TestProcess module;
        const QString owner = ownerText.isEmpty() ? QString::number(Owner().Handle(), 16).toUpper() : ownerText;
        if (!module.Start(TestProcess::ProgramPath(QStringLiteral("lxdlfile")),
                          {QStringLiteral("-h:") + owner, QStringLiteral("-i:") + QString::number(number, 16)}))
            return -1;
        if (!WaitUntil([&] { return !module.IsRunning(); }, kWaitMs, WaitPump::Messages))
            return -2;
        return module.ExitCode();
    }
    ReportWindow& Owner() const { return *ownerWindow_; }
    QList<ModuleReport> Finals() const
    {
        QList<ModuleReport> finals;
        for (const ModuleReport& r : Owner().Reports)
            if (r.event == 3 || r.event == 4)
                finals.append(r);
        return finals;
    }

    LoopbackServer server_{false};
    std::unique_ptr<ReportWindow> ownerWindow_;
    QString target_;
};

TEST_F(ModuleProgramTest, OnlyACompleteGoodReplyIsStored)
{
    server_.Reply("/ok", Body("package"));
    server_.Reply("/chunked", Body(std::string(50000, 'c'), LoopbackReply::Chunked));
    server_.Reply("/short", Body("half", LoopbackReply::Short, 1000));
    server_.Reply("/empty", Body(std::string()));
    const std::tuple<const char*, WORD, LPARAM> cases[] = {
        {"/ok", 3, 200}, {"/chunked", 3, 200}, {"/short", 4, 1006}, {"/empty", 4, 200}, {"/missing", 4, 404},
    };
    for (const auto& [path, event, value] : cases) {
        SCOPED_TRACE(path);
        Owner().Reports.clear();
        ASSERT_EQ(Run(Request(path, 0x21)), 0);
        ASSERT_EQ(Owner().Reports.value(0).event, 1);
        const QList<ModuleReport> finals = Finals();
        ASSERT_EQ(finals.size(), 1);
        EXPECT_EQ(finals[0].event, event);
        EXPECT_EQ(finals[0].value, value);
        EXPECT_EQ(finals[0].ident, 0x21);
        EXPECT_EQ(QFile::exists(target_), event == 3);
        // No temporary file is left beside the target.
        EXPECT_EQ(QDir(DownloadFolder()).entryList(QDir::Files).size(), event == 3 ? 1 : 0);
        QFile::remove(target_);
    }
}

TEST_F(ModuleProgramTest, RepliesPollFetchTheNextRequestRepeatAndEnd)
{
    server_.Reply("/a", Body("first"));
    server_.Reply("/b", Body("second"));
    int second = 0;
    int successes = 0;
    int polls = 0;
    Owner().Answer = [&](const ModuleReport& r) -> LRESULT {
        if (r.event == 1 || r.event == 2)
            return 1;
        if (r.event == 3) {
            ++successes;
            if (successes == 1)
                return 5;  // ask again
            if (successes == 2)
                return -1; // the same request once more
            return 3000;
        }
        if (r.event == 5) {
            if (++polls < 3)
                return 1;
            second = Request("/b", 0x22, DownloadFolder() + QStringLiteral("second.fol"));
            return second;
        }
        return 0;
    };
    ASSERT_EQ(Run(Request("/a", 0x21)), 0);
    EXPECT_EQ(polls, 3);
    EXPECT_GE(second, 11);
    EXPECT_EQ(successes, 3);
    EXPECT_EQ(server_.Hits("/a"), 1);
    EXPECT_EQ(server_.Hits("/b"), 2);
    const QList<ModuleReport> finals = Finals();
    ASSERT_EQ(finals.size(), 3);
    EXPECT_EQ(finals[0].ident, 0x21);
    EXPECT_EQ(finals[1].ident, 0x22);
    EXPECT_EQ(ReadFile(DownloadFolder() + QStringLiteral("second.fol")), QByteArray("second"));
}

TEST_F(ModuleProgramTest, OwnerSwitchMustNameAWindowWithOrWithoutItsTrailingH)
{
    server_.Reply("/ok", Body("package"));
    const QString withH = QString::number(Owner().Handle(), 16).toUpper() + QLatin1Char('H');
    ASSERT_EQ(Run(Request("/ok"), withH), 0);
    EXPECT_EQ(Owner().Count(3), 1);

    const int number = Request("/ok");
    ReportWindow* closed = new ReportWindow;
    const QString gone = QString::number(closed->Handle(), 16);
    delete closed;
    EXPECT_EQ(Run(number, gone), 1);
    EXPECT_TRUE(QFile::exists(KesDownloadRequestFileName(Owner().Handle(), number))); // untouched
}

TEST_F(ModuleProgramTest, BadRequestsAndTargetsOutsideTheDownloadFolderFail)
{
    server_.Reply("/ok", Body("package"));
    const QString outside = Root() + QStringLiteral("/precious.txt");
    WriteFile(outside, "keep me");
    ASSERT_EQ(Run(Request("/ok", 3, outside)), 0);
    ASSERT_EQ(Finals().size(), 1);
    EXPECT_EQ(Finals()[0].value, 1000);
    EXPECT_EQ(ReadFile(outside), QByteArray("keep me"));
    EXPECT_EQ(server_.Hits("/ok"), 0);

    Owner().Reports.clear();
    const QString file = KesDownloadRequestFileName(Owner().Handle(), 11);
    WriteFile(file, QByteArray("\xEF\xBB\xBF[DLFILE]\r\nIdentNo=4\r\nUrl1=") + QByteArray::fromStdString(server_.Url("/ok")) +
                        "\r\nFileName=" + target_.toUtf8() + "\r\n");
    ASSERT_EQ(Run(11), 0);
    ASSERT_EQ(Finals().size(), 1);
    EXPECT_EQ(Finals()[0].value, 1001);
    EXPECT_FALSE(QFile::exists(target_));
}

TEST_F(ModuleProgramTest, ProgressReplyZeroCancels)
{
    LoopbackReply slow = Body(std::string(100000, 's'), LoopbackReply::Chunked);
    slow.gated = true;
    server_.Reply("/slow", slow);
    Owner().Answer = [](const ModuleReport& r) -> LRESULT { return r.event == 1 ? 1 : 0; };
    ASSERT_EQ(Run(Request("/slow")), 0);
    server_.OpenGate();
    ASSERT_GE(Owner().Count(2), 1);
    EXPECT_EQ(Owner().Reports.last().event, 4);
    EXPECT_EQ(Owner().Reports.last().value, 1008);
    EXPECT_FALSE(QFile::exists(target_));
}

} // namespace
