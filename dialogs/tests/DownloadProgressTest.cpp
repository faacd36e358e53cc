// The download progress run with the real download module against a server of the test:
// a missing manual found in the first list, its package fetched and handed to the
// converter (a stand-in that records its arguments), the lists of the download dialog
// with the failed ones reported, a cancel confirmed during a download; and with a
// scripted module, a silent one, one that reports under a wrong identifier and a proxy
// failure in the SSL case.

#include "IOManagerTest.h"
#include "LoopbackServers.h"
#include "WaitUntil.h"

#include "DlProgUnit.h"
#include "kesLxDLDocList.h"
#include "kesLxDownloadLangView.h"

#include "LxCategoryTypeInfo.h"

#include "kesLxCompanion.h"
#include "kesLxLanguageMgr.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <memory>

namespace {

QString Q(const std::string& Text)
{
    return QString::fromStdString(Text);
}

LoopbackReply Body(const QByteArray& Bytes, int Status = 200)
{
    LoopbackReply reply;
    reply.status = Status;
    reply.body = Bytes.toStdString();
    return reply;
}

class DownloadProgressTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        ASSERT_TRUE(language_.GetLanguages().LoadFromFile(
            QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/language.xml"), QStringLiteral("language")));
        ASSERT_TRUE(language_.GetTexts().LoadFromFile(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/0009.dat"),
                                                      false));
        KesGetIOManager()->CreateLocalFolders(true, 0);
        QDir().mkpath(KesGetIOManager()->GetDownloadTempFolder());
        // The programs the run starts: the real module (or the scripted one) and the
        // converter's stand-in, which records its arguments and ends with the code asked.
        programs_ = ScratchFolder() + QStringLiteral("/programs/");
        QDir().mkpath(programs_);
        UseModule(QStringLiteral("lxdlfile"));
        converterLog_ = ScratchFolder() + QStringLiteral("/converter.log");
        WriteFile(programs_ + QStringLiteral("lxdbconv"),
                  QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\nexit "
                                 "${FOLVANE_CONVERTER_EXIT:-0}\n")
                      .arg(converterLog_)
                      .toUtf8());
        QFile::setPermissions(programs_ + QStringLiteral("lxdbconv"), QFile::ReadOwner | QFile::ExeOwner);
        savedFolder_ = KesCompanionSettings().OnDemandFolder;
        KesCompanionSettings().OnDemandFolder = programs_;
        scriptLog_ = ScratchFolder() + QStringLiteral("/script.log");
        env_.push_back(std::make_unique<ScopedEnv>("FOLVANE_DLFSCRIPT_LOG", scriptLog_.toUtf8()));

        win::WindowParams params;
        params.className = QStringLiteral("TKesLXReader000");
        params.visible = true;
        owner_ = win::CreateWindow(params);
        win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString&, win::UINT Flags) {
            boxes_ << Text;
            return Text == language_.GetText(QStringLiteral("READDLG.DLPROG.QRYCANCEL"))
                       ? int(win::IDYES)
                       : (Flags & 0xF) == win::MB_YESNO ? int(win::IDNO) : int(win::IDOK);
        });
        hooks_.ShowMessageList = [this](win::HWND, const QString& Message, const QString& List, win::UINT,
                                        const QString&) {
            listed_ << Message + u'|' + List;
            return int(win::IDNO);
        };
        ASSERT_TRUE(server_.Start());
    }

    void TearDown() override
    {
        server_.OpenGate();
        server_.Stop();
        win::SetMessageBoxHandler(nullptr);
        win::DestroyWindow(owner_);
        KesCompanionSettings().OnDemandFolder = savedFolder_;
        KesSetHttpSSLDisabled(false);
        env_.clear();
        FolvaneIOManagerTest::TearDown();
    }

    void UseModule(const QString& Program)
    {
        QFile::remove(programs_ + QStringLiteral("lxdlfile"));
        ASSERT_TRUE(QFile::link(win::ProgramFolder() + u'/' + Program, programs_ + QStringLiteral("lxdlfile")));
    }

    // English with the manuals' list and the catalogs' list (both from the server) and an
    // optional FAQ list; Base replaces the server's address.
    std::unique_ptr<TLxDocListDownloadManager> Manager(bool NewDownload, const QString& Base = QString())
    {
        const QString base = Base.isEmpty() ? Q(server_.Url("")) : Base;
        const QString xml = ScratchFolder() + QStringLiteral("/download.xml");
        WriteFile(xml, QStringLiteral("<download><lang langid=\"0009\">"
                                      "<url code=\"MAN\" doc=\"0\" https=\"%1/man.xml\" file=\"man.xml\" elm=\"manual\"/>"
                                      "<url code=\"CAT\" doc=\"2\" https=\"%1/cat.xml\" file=\"cat.xml\" elm=\"manual\"/>"
                                      "<url code=\"FAQ\" doc=\"5\" https=\"%1/faq.xml\" file=\"faq.xml\" elm=\"manual\" "
                                      "noerr=\"true\"/>"
                                      "</lang></download>")
                           .arg(base)
                           .toUtf8());
        auto manager = std::make_unique<TLxDocListDownloadManager>(&language_, nullptr, NewDownload, false, true);
        EXPECT_TRUE(manager->LoadDownloadXml(xml, true));
        manager->ClearDownloadFolder();
        manager->QueueLanguage(0x0009, true);
        return manager;
    }

    void ServeLists(const QByteArray& PackageName, int PackageSize)
    {
        server_.Reply("/man.xml", Body(QStringLiteral("<download><manual name=\"AB-12\" ver=\"C\" url=\"%1/pkg/%2\">"
                                                      "<title>Alpha</title></manual></download>")
                                           .arg(Q(server_.Url("")), QString::fromLatin1(PackageName))
                                           .toUtf8()));
        server_.Reply("/cat.xml", Body("<download></download>"));
        server_.Reply("/faq.xml", Body("gone", 404));
        server_.Reply("/pkg/" + PackageName.toStdString(), Body(QByteArray(PackageSize, 'p')));
    }

    struct Run {
        int result = -1;
        QString package;
        bool lists = false;
        bool version = false;
    };
    Run Manual(TLxDocListDownloadManager* Manager, const QString& Model, const QString& Installed)
    {
        Run run;
        win::BYTE auth = 0;
        run.result = KesRunDownloadProgress(owner_, &language_, Manager, nullptr, Model, Installed, QString(), 0x0009,
                                            auth, run.version, run.lists, run.package, &hooks_);
        return run;
    }
    Run Lists(TLxDocListDownloadManager* Manager)
    {
        return Manual(Manager, QString(), QString());
    }

    QStringList ConverterArguments() const
    {
        return QString::fromUtf8(ReadFile(converterLog_)).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList ScriptReports() const
    {
        return QString::fromUtf8(ReadFile(scriptLog_)).split(u'\n', Qt::SkipEmptyParts);
    }
    QString Text(const char* Key) { return language_.GetText(QLatin1String(Key)); }

    TLxLanguageManager language_;
    LoopbackServer server_{false};
    win::HWND owner_ = 0;
    QString programs_;
    QString converterLog_;
    QString scriptLog_;
    QString savedFolder_;
    QStringList boxes_;
    QStringList listed_;
    TLxDlProgressHooks hooks_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(DownloadProgressTest, AMissingManualFoundInTheFirstListIsFetchedAndRegistered)
{
    ServeLists("ab12c.fol", 12000);
    auto manager = Manager(true);
    const Run run = Manual(manager.get(), QStringLiteral("ab12"), QStringLiteral("-"));
    EXPECT_EQ(run.result, 4) << boxes_.join(u'\n').toStdString();
    const QString package = KesGetIOManager()->GetDownloadTempFolder() + QStringLiteral("ab12c.fol");
    EXPECT_EQ(run.package, package);
    EXPECT_EQ(ReadFile(package).size(), 12000);
    // The later lists are never fetched once the manual is found.
    EXPECT_EQ(server_.Hits("/man.xml"), 1);
    EXPECT_EQ(server_.Hits("/cat.xml"), 0);
    EXPECT_EQ(server_.Hits("/pkg/ab12c.fol"), 1);
    EXPECT_EQ(ConverterArguments(),
              (QStringList{QStringLiteral("-h:") + QString::number(quint64(owner_), 16).toUpper(),
                           QStringLiteral("-m:regfile"), QStringLiteral("-e:") + package}));
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'\n').toStdString();
}

TEST_F(DownloadProgressTest, AManualThatCannotBeStoredIsReportedAsAFailure)
{
    const struct {
        const char* package;
        int size;
        const char* installed;
        QByteArray converterExit;
        int result;
        bool fetched;
        bool converted;
        const char* message;
    } cases[] = {
        // Stored in the listed version (other case): nothing is fetched.
        {"ab12c.fol", 12000, "c", "0", 3, false, false, nullptr},
        // The converter could not register it: not stored, whatever was fetched.
        {"ab12c.fol", 12000, "-", "3", 2, true, true, "READDLG.DLPROG.ERR.NOMANUAL"},
        // Too small to be a package, or no package at all.
        {"ab12c.fol", 9999, "-", "0", 2, true, false, "READDLG.DLPROG.ERR.NOMANUAL"},
        {"ab12c.zip", 12000, "-", "0", 2, true, false, "READDLG.DLPROG.ERR.NOMANUAL"},
    };
    for (const auto& c : cases) {
        boxes_.clear();
        QFile::remove(converterLog_);
        ScopedEnv exit("FOLVANE_CONVERTER_EXIT", c.converterExit);
        ServeLists(c.package, c.size);
        const int hits = server_.Hits(std::string("/pkg/") + c.package);
        auto manager = Manager(true);
        const Run run = Manual(manager.get(), QStringLiteral("AB12"), QLatin1String(c.installed));
        EXPECT_EQ(run.result, c.result) << c.package << c.size << c.installed;
        EXPECT_EQ(server_.Hits(std::string("/pkg/") + c.package) - hits, c.fetched ? 1 : 0) << c.installed;
        EXPECT_EQ(QFile::exists(converterLog_), c.converted) << c.package << c.size;
        if (c.message)
            EXPECT_EQ(boxes_, QStringList{Text(c.message).replace(QStringLiteral("%s"), QStringLiteral("[AB-12] Alpha"))});
        else
            EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'\n').toStdString();
    }

    // A manual that no list holds: every list is read, and the user is told so.
    boxes_.clear();
    ServeLists("ab12c.fol", 12000);
    server_.Reply("/faq.xml", Body("<download></download>"));
    auto manager = Manager(true);
    const Run run = Manual(manager.get(), QStringLiteral("ZZ9"), QString());
    EXPECT_EQ(run.result, 2);
    EXPECT_EQ(boxes_, QStringList{Text("READDLG.DLPROG.ERR.NOMANLIST").replace(QStringLiteral("%s"), QStringLiteral("ZZ9"))});
}

TEST_F(DownloadProgressTest, TheListsOfTheDialogAreFetchedAndTheFailedOnesListed)
{
    ServeLists("ab12c.fol", 12000);
    server_.Reply("/cat.xml", Body("missing", 404));
    auto manager = Manager(true);
    const Run run = Lists(manager.get());
    EXPECT_EQ(run.result, 4);
    EXPECT_TRUE(run.lists);
    // The catalogs are listed as failed, the optional FAQ list is not.
    ASSERT_EQ(listed_.size(), 1);
    EXPECT_EQ(listed_[0], Text("READDLG.DLPROG.ERR.DOWNLOAD").remove(QStringLiteral("%s")).trimmed() +
                              QStringLiteral("|English: CAT\r\n"));
    // The fetched list is compared with the library: AB12 is new.
    TLxDocListDownloadPageItem* manuals = manager->GetLanguage(0)->GetPage(0);
    ASSERT_EQ(manuals->Manuals.GetCount(), 1);
    EXPECT_EQ(manuals->Manuals.GetItem(0)->State, dlmsNEW);
    EXPECT_TRUE(QFile::exists(KesGetIOManager()->GetDownloadFolder() + QStringLiteral("man.xml")));

    // Every list there: nothing to report.
    listed_.clear();
    server_.Reply("/cat.xml", Body("<download></download>"));
    server_.Reply("/faq.xml", Body("<download></download>"));
    manager = Manager(true);
    EXPECT_EQ(Lists(manager.get()).result, 4);
    EXPECT_TRUE(listed_.isEmpty());
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'\n').toStdString();
}

TEST_F(DownloadProgressTest, ACancelConfirmedDuringADownloadStopsTheModuleAndTheRun)
{
    LoopbackReply slow = Body(QByteArray(200000, 'l'));
    slow.gated = true;
    server_.Reply("/man.xml", slow);
    auto manager = Manager(true);
    // Cancel is pressed once the list is under way, as a user does.
    bool pressed = false;
    QTimer press;
    press.setInterval(0);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (pressed || server_.Hits("/man.xml") == 0)
            return;
        for (int i = 0; i < vcl::Screen->FormCount(); ++i)
            if (auto* dialog = dynamic_cast<TKesLxReaderDlProgress*>(vcl::Screen->Forms(i))) {
                dialog->btnCANCEL->Click();
                pressed = true;
            }
    });
    press.start();
    const Run run = Lists(manager.get());
    press.stop();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(run.result, 1);
    // Only the question was shown; the later lists were not fetched.
    EXPECT_EQ(boxes_, QStringList{Text("READDLG.DLPROG.QRYCANCEL")});
    EXPECT_EQ(server_.Hits("/cat.xml"), 0);
    EXPECT_TRUE(listed_.isEmpty());
}

TEST_F(DownloadProgressTest, AModuleThatMisbehavesEndsTheRun)
{
    UseModule(QStringLiteral("dlfscript"));
    // Silent after its start: the watchdog closes the dialog, and the user hears of a
    // network problem.
    {
        ScopedEnv script("FOLVANE_DLFSCRIPT", "silent");
        auto manager = Manager(true);
        EXPECT_EQ(Lists(manager.get()).result, 2);
        EXPECT_EQ(boxes_, QStringList{Text("READDLG.DLPROG.ERR.NETWORK")});
    }
    // A report under another identifier is answered with a stop.
    {
        boxes_.clear();
        ScopedEnv script("FOLVANE_DLFSCRIPT", "ident");
        auto manager = Manager(true);
        EXPECT_EQ(Lists(manager.get()).result, 2);
        const QStringList reports = ScriptReports();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].endsWith(QLatin1String("answer=0"))) << reports[0].toStdString();
    }
}

TEST_F(DownloadProgressTest, AProxyFailureInTheSslCaseOffersToGoOnWithoutSsl)
{
    UseModule(QStringLiteral("dlfscript"));
    ScopedEnv script("FOLVANE_DLFSCRIPT", "error:1012");
    int offered = 0;
    hooks_.ShowProxyError = [&](win::HWND, TLxLanguageManager*) {
        ++offered;
        return 6;
    };
    auto manager = Manager(true, QStringLiteral("https://127.0.0.1:9"));
    EXPECT_EQ(Lists(manager.get()).result, 2);
    // Offered once; Yes switched SSL off for good and repeated the series once, which
    // failed the same way and was reported as a proxy problem.
    EXPECT_EQ(offered, 1);
    EXPECT_TRUE(KesIsHttpSSLDisabled());
    const QStringList reports = ScriptReports();
    ASSERT_EQ(reports.size(), 4) << reports.join(u'\n').toStdString();
    // A proxy error stops the series: the second list was never asked for.
    EXPECT_TRUE(reports[1].contains(QLatin1String("event=4 value=1012 url1=https://127.0.0.1:9/man.xml answer=0")))
        << reports[1].toStdString();
    EXPECT_EQ(boxes_, QStringList{Text("READDLG.DLPROG.ERR.PROXY")});

    // Declined: SSL stays on and nothing more is said.
    KesSetHttpSSLDisabled(false);
    boxes_.clear();
    hooks_.ShowProxyError = [&](win::HWND, TLxLanguageManager*) { return 7; };
    manager = Manager(true, QStringLiteral("https://127.0.0.1:9"));
    EXPECT_EQ(Lists(manager.get()).result, 2);
    EXPECT_FALSE(KesIsHttpSSLDisabled());
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join(u'\n').toStdString();
}

} // namespace
