// The dialog library in its host: a program under the viewer's name with lxreadlg.so,
// lxdatdlg.so and the suite's language files beside it, calling the library through the
// viewer's wrappers. The export frame's checks, its strings and a dialog that raises;
// a wait dialog inside a running dialog; and the information dialogs on a display of
// their own, answered with real clicks and keys. With FOLVANE_DIALOG_SHOTS naming a
// folder, the screen is saved there as each dialog is up.

#include "FolvaneTest.h"
#include "IOManagerTest.h"
#include "LoopbackServers.h"
#include "InstalledSuite.h"
#include "SshfsShare.h"
#include "SuiteServers.h"
#include "TestProcess.h"
#include "WaitUntil.h"
#include "XvfbDisplay.h"

#include "LxAimaiCompletCollection.h"
#include "LxDBIndexDatabse.h"
#include "LxUserDataTreeCollection.h"
#include "OstSQLite.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "WinRegistry.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QRect>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

struct Shown {
    QString form;
    QRect bounds;
    QMap<QString, QRect> buttons;
};

// The form the host reports up, with its controls.
Shown WaitShownOn(TestProcess& Host)
{
    Shown shown;
    const QStringList words = Host.WaitForLine(QStringLiteral("SHOWN"), 20000).split(u' ');
    if (words.size() < 6)
        return shown;
    shown.form = words[1];
    shown.bounds = QRect(words[2].toInt(), words[3].toInt(), words[4].toInt(), words[5].toInt());
    // The controls follow the form's line.
    Host.WaitForLine(QStringLiteral("LISTED"), 20000);
    const QStringList lines = Host.Lines();
    qsizetype from = lines.size();
    while (from > 0 && !lines[from - 1].startsWith(QLatin1String("SHOWN")))
        --from;
    for (const QString& line : lines.mid(from)) {
        const QStringList b = line.split(u' ');
        if (b.size() == 6 && b[0] == QLatin1String("BUTTON"))
            shown.buttons[b[1]] = QRect(b[2].toInt(), b[3].toInt(), b[4].toInt(), b[5].toInt());
    }
    return shown;
}

int Colours(const QImage& Image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < Image.height(); y += 3)
        for (int x = 0; x < Image.width(); x += 3)
            colours.insert(Image.pixel(x, y));
    return int(colours.size());
}

// The dialog's part of the screen once it is drawn (more than a few colours: icon, texts,
// buttons); the screen saved for looking.
QImage LookAt(XvfbDisplay& Display, const QRect& Bounds, const QString& Name)
{
    QImage area;
    WaitUntil(
        [&] {
            area = Display.Grab().copy(Bounds);
            return Colours(area) > 8;
        },
        10000);
    const QByteArray folder = qgetenv("FOLVANE_DIALOG_SHOTS");
    if (!folder.isEmpty())
        Display.Grab().save(QString::fromLocal8Bit(folder) + u'/' + Name + QStringLiteral(".png"));
    return area;
}

class DialogHostTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        prog_ = ScratchFolder() + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(prog_ + QStringLiteral("language")));
        for (const char* name : {"lxreadlg.so", "lxdatdlg.so"})
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QLatin1String(name)), prog_ + QLatin1String(name)));
        for (const char* name : {"language.xml", "0009.dat"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/") + QLatin1String(name),
                                    prog_ + QStringLiteral("language/") + QLatin1String(name)));
    }
    // The helper under Name in the program folder, ready.
    bool StartHost(TestProcess& Host, const QString& Name, const QStringList& Env = {})
    {
        const QString program = prog_ + Name;
        if (!QFile::exists(program) && !QFile::copy(TestProcess::ProgramPath(QStringLiteral("dlghost")), program))
            return false;
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        if (!Host.Start(program, {}, Env))
            return false;
        owner_ = Host.WaitForLine(QStringLiteral("READY"), 20000).section(u'=', 1);
        return !owner_.isEmpty();
    }
    QString Ask(TestProcess& Host, const QString& Command, const QString& Answer, int TimeoutMs = 20000)
    {
        Host.SendLine(Command);
        return Host.WaitForLine(Answer, TimeoutMs);
    }

    QString prog_;
    QString owner_;
};

TEST_F(DialogHostTest, TheFrameRunsADialogOnlyForTheViewerWithLiveWindowsAndKeepsItsFailureInside)
{
    TestProcess other;
    ASSERT_TRUE(StartHost(other, QStringLiteral("lxview")));
    EXPECT_EQ(Ask(other, QStringLiteral("frame %1 %1").arg(owner_), QStringLiteral("FRAME")), QStringLiteral("FRAME ran=0"));
    // A foreign host leaves the host's strings alone.
    EXPECT_EQ(Ask(other, QStringLiteral("strings cancel"), QStringLiteral("STRINGS")),
              QStringLiteral("STRINGS live=2 first=Bookmarks second=Folder"));

    TestProcess host;
    ASSERT_TRUE(StartHost(host, QStringLiteral("LXREADER")));
    struct Case {
        const char* what;
        QString app, owner;
        const char* answer;
    };
    const Case cases[] = {
        {"both windows live", owner_, owner_, "FRAME ran=1"},
        {"a dead owner", owner_, QStringLiteral("7fff0001"), "FRAME ran=0"},
        {"no application window", QStringLiteral("0"), owner_, "FRAME ran=0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(host, QStringLiteral("frame %1 %2").arg(c.app, c.owner), QStringLiteral("FRAME")),
                  QLatin1String(c.answer))
            << c.what;
    // A dead owner leaves the host's strings alone too.
    EXPECT_EQ(Ask(host, QStringLiteral("strings cancel 7fff0001"), QStringLiteral("STRINGS")),
              QStringLiteral("STRINGS live=2 first=Bookmarks second=Folder"));
    EXPECT_EQ(Ask(host, QStringLiteral("throw"), QStringLiteral("THROW")), QStringLiteral("THROW returned=0 app=1"));
    // Taken strings are the library's: the host's blocks are freed at once; only a
    // dialog that succeeds hands back new ones (none for an empty text).
    EXPECT_EQ(Ask(host, QStringLiteral("strings cancel"), QStringLiteral("STRINGS")),
              QStringLiteral("STRINGS live=0 first=null second=null"));
    EXPECT_EQ(Ask(host, QStringLiteral("strings ok"), QStringLiteral("STRINGS")),
              QStringLiteral("STRINGS live=1 first=Bookmarks 2 second=null"));
}

TEST_F(DialogHostTest, AWaitDialogOpensInsideARunningDialogAndBothLibrariesGoAfterwards)
{
    TestProcess host;
    ASSERT_TRUE(StartHost(host, QStringLiteral("lxreader")));
    host.SendLine(QStringLiteral("nested"));
    EXPECT_EQ(host.WaitForLine(QStringLiteral("NESTED"), 30000), QStringLiteral("NESTED in-use=1 wait=1"));
    EXPECT_FALSE(host.WaitForLine(QStringLiteral("DONE"), 20000).isEmpty()) << "the close request ended the about box";
    EXPECT_EQ(host.WaitForLine(QStringLiteral("INUSE")), QStringLiteral("INUSE 0"));
}

// The information dialogs as a user meets them on a display.
class DialogScreenTest : public DialogHostTest {
protected:
    void SetUp() override
    {
        DialogHostTest::SetUp();
        if (!XvfbDisplay::Available())
            GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(display_.Start(1280, 1024));
        // Installed as the install command leaves it: the suite's version.
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"),
                                      TOstFile::GetVersionText(prog_ + QStringLiteral("lxreadlg.so"), false, false)));
        // The boxes of the dialogs take their answers from a script (OK), logged beside it.
        script_ = ScratchFolder() + QStringLiteral("/boxes.txt");
        WriteFile(script_, "IDOK\nIDOK\nIDOK\n");
        ASSERT_TRUE(StartHost(host_, QStringLiteral("lxreader"),
                              {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("FOLVANE_MSGBOX_SCRIPT=") + script_}));
    }
    Shown WaitShown() { return WaitShownOn(host_); }
    QImage Look(const Shown& S, const QString& Name) { return LookAt(display_, S.bounds, Name); }
    static int Colours(const QImage& Image) { return ::Colours(Image); }
    void ClickOn(const QRect& R) { ASSERT_TRUE(display_.Click(R.center().x(), R.center().y())); }

    XvfbDisplay display_;
    TestProcess host_;
    QString script_;
};

TEST_F(DialogScreenTest, TheAboutAndContactBoxesShowTheirTextsAndCloseWithOK)
{
    for (const char* which : {"about", "contact"}) {
        host_.SendLine(QStringLiteral("show ") + QLatin1String(which));
        const Shown shown = WaitShown();
        ASSERT_FALSE(shown.form.isEmpty()) << which;
        EXPECT_EQ(shown.bounds.size(), QLatin1String(which) == QLatin1String("about") ? QSize(540, 230) : QSize(450, 245))
            << which;
        ASSERT_TRUE(shown.buttons.contains(QStringLiteral("btnOK"))) << which;
        const QImage area = Look(shown, QStringLiteral("dialog-") + QLatin1String(which));
        EXPECT_GT(Colours(area), 8) << which << ": the icon and the texts are drawn";
        ClickOn(shown.buttons[QStringLiteral("btnOK")]);
        EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 0")) << which;
    }
}

TEST_F(DialogScreenTest, TheHintBalloonShowsItsPictureAndRemembersTheBox)
{
    TestProcess maker;
    ASSERT_TRUE(maker.Start(TestProcess::ProgramPath(QStringLiteral("makehint")), {prog_ + QStringLiteral("language")}));
    ASSERT_TRUE(maker.WaitForExit(20000));
    const QImage picture(prog_ + QStringLiteral("language/H0009.png"));
    ASSERT_EQ(picture.size(), QSize(714, 600));
    host_.SendLine(QStringLiteral("show hint"));
    const Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLXReaderHint"));
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("chkAGAIN")) && shown.buttons.contains(QStringLiteral("btnCLOSE")));
    const QImage area = Look(shown, QStringLiteral("dialog-hint"));
    // The picture fills the top of the balloon: its blue title is there.
    int title = 0;
    for (int y = 0; y < 80 && y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const QColor c = area.pixelColor(x, y);
            title += std::abs(c.red() - 0x1f) < 40 && std::abs(c.green() - 0x4e) < 40 && std::abs(c.blue() - 0x8c) < 40;
        }
    EXPECT_GT(title, 100);
    const QRect box = shown.buttons[QStringLiteral("chkAGAIN")];
    ASSERT_TRUE(display_.Click(box.left() + 8, box.center().y()));
    ClickOn(shown.buttons[QStringLiteral("btnCLOSE")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 1"));
}

TEST_F(DialogScreenTest, TheMessageListAnswersItsButtonsAndEscape)
{
    host_.SendLine(QStringLiteral("show msglist %1\tFolvane Viewer\tThese manuals could not be converted:\t"
                                  "- FVA100ENG_B.fol|- FVB200ENG_A.fol|- FVP300JPN_A.fol")
                       .arg(win::MB_ICONWARNING));
    Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxReaderMsgLstBox"));
    EXPECT_GT(Colours(Look(shown, QStringLiteral("dialog-msglist"))), 8);
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("btnOK")));
    ClickOn(shown.buttons[QStringLiteral("btnOK")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 1"));

    // Yes and No: No is the default, which Return presses.
    host_.SendLine(QStringLiteral("show msglist %1\tFolvane Viewer\tInstall these older versions?\t- [OLD100] Pump")
                       .arg(win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION));
    shown = WaitShown();
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("btnYES")) && !shown.buttons.contains(QStringLiteral("btnOK")));
    Look(shown, QStringLiteral("dialog-msglist-yesno"));
    ClickOn(shown.bounds.adjusted(10, 10, -10, -shown.bounds.height() + 30));
    ASSERT_TRUE(display_.Key(0xff0d));
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 7"));
}

TEST_F(DialogScreenTest, ThePdfNoticeRemembersTheTickedBoxOnlyWithOK)
{
    host_.SendLine(QStringLiteral("show pdf 1 %1\tFolvane Viewer\tThis manual is a PDF file. It opens in the PDF "
                                  "reader at the page you chose.")
                       .arg(win::MB_ICONINFORMATION));
    const Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxReaderPDFMsgBox"));
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("chkNOREMSG")) && shown.buttons.contains(QStringLiteral("btnOK")));
    const QRect box = shown.buttons[QStringLiteral("chkNOREMSG")];
    ASSERT_TRUE(display_.Click(box.left() + 8, box.center().y()));
    EXPECT_GT(Colours(Look(shown, QStringLiteral("dialog-pdfnotice"))), 8);
    ClickOn(shown.buttons[QStringLiteral("btnOK")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 1 1"));
}

// The download's proxy question as the download dialog asks it: the warning beside its
// icon, Yes to go on without the secure connection.
TEST_F(DialogScreenTest, TheProxyQuestionIsAnsweredYesWithAClick)
{
    host_.SendLine(QStringLiteral("show proxy"));
    const Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxReaderProxyErr"));
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("btnYES")) && shown.buttons.contains(QStringLiteral("btnNO")));
    EXPECT_GT(Colours(Look(shown, QStringLiteral("dialog-proxy-error"))), 8);
    ClickOn(shown.buttons[QStringLiteral("btnYES")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 6"));
}

// The download guide through the library's export: after a search that found pages
// (kind 3) its "yes" asks for updates; Escape on the normal reminder answers nothing.
// Both give back the interval they were shown with.
TEST_F(DialogScreenTest, TheDownloadGuideAnswersUpdatesForItsYesAfterASearchAndNothingOnEscape)
{
    host_.SendLine(QStringLiteral("show guide 3 1 2"));
    Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxDownloadGuide"));
    EXPECT_EQ(shown.bounds.size(), QSize(650, 370));
    EXPECT_FALSE(shown.buttons.contains(QStringLiteral("btnTYPE1"))) << "no button for new manuals after a search";
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("btnTYPE2")) && shown.buttons.contains(QStringLiteral("lstITVAL")));
    EXPECT_GT(Colours(Look(shown, QStringLiteral("dialog-guide-found"))), 8);
    ClickOn(shown.buttons[QStringLiteral("btnTYPE2")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 2 2"));

    host_.SendLine(QStringLiteral("show guide 1 0 4"));
    shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxDownloadGuide"));
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("btnTYPE1")) && shown.buttons.contains(QStringLiteral("btnTYPE3")));
    EXPECT_GT(Colours(Look(shown, QStringLiteral("dialog-guide-stored"))), 8);
    ASSERT_TRUE(display_.Key(0xff1b)); // Escape
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 0 4"));
}

// The download dialog over lists served by the test and fetched by the real download
// module: the user finds a pump with the find box and Enter (which searches and does not
// download), ticks it with Space, and Download with Yes hands the task list to the
// download service, started since none runs, which fetches the package. In German it
// shows its own texts.
class DownloadScreenTest : public DialogScreenTest {
protected:
    void SetUp() override
    {
        DialogScreenTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(server_.Start());
        const QString base = QString::fromStdString(server_.Url(""));
        const QString folder = prog_ + QStringLiteral("language/");
        // The update location of English and German names the server's version list.
        QString languages = QString::fromUtf8(ReadFile(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/language.xml")));
        const auto updated = [&](const QString& Id) {
            const qsizetype at = languages.indexOf(QStringLiteral("langid=\"") + Id + u'"');
            const qsizetype end = languages.indexOf(QStringLiteral("/>"), at);
            languages.replace(end, 2, QStringLiteral("><update fovhost=\"%1/\" fovpath=\"up/\" fovfile=\"fvver.xml\"/></lang>").arg(base));
        };
        updated(QStringLiteral("0009"));
        updated(QStringLiteral("0007"));
        QFile::remove(folder + QStringLiteral("language.xml"));
        WriteFile(folder + QStringLiteral("language.xml"), languages.toUtf8());
        ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/0007.dat"), folder + QStringLiteral("0007.dat")));
        QString lists;
        for (const char* id : {"0009", "0007"})
            lists += QStringLiteral("<lang langid=\"%2\"><url code=\"MAN\" doc=\"0\" https=\"%1/man%2.xml\" file=\"man%2.xml\" "
                                    "elm=\"manual\"/><url code=\"CAT\" doc=\"2\" https=\"%1/cat.xml\" file=\"cat%2.xml\" "
                                    "elm=\"manual\"/></lang>")
                         .arg(base, QLatin1String(id));
        WriteFile(folder + QStringLiteral("download.xml"), (QStringLiteral("<download>") + lists + QStringLiteral("</download>")).toUtf8());
        const auto reply = [&](const std::string& Path, const QByteArray& Body) {
            LoopbackReply r;
            r.body = Body.toStdString();
            server_.Reply(Path, r);
        };
        const QByteArray manuals =
            "<download>"
            "<manual name=\"PU-100\" ver=\"C\" url=\"" + base.toUtf8() + "/pkg/pu100c.fol\"><title>Pump P100</title><doctype>Manuals</doctype><model>Pumps</model></manual>"
            "<manual name=\"PU-200\" ver=\"B\" url=\"" + base.toUtf8() + "/pkg/pu200b.fol\"><title>Pump P200</title><doctype>Manuals</doctype><model>Pumps</model></manual>"
            "<manual name=\"VA-10\" ver=\"A\" url=\"https://h/pkg/va10a.fol\"><title>Valve V10</title><doctype>Manuals</doctype><model>Valves</model></manual>"
            "</download>";
        reply("/man0009.xml", manuals);
        reply("/man0007.xml", manuals);
        reply("/cat.xml", "<download><manual name=\"PU-900\" ver=\"A\" url=\"https://h/pkg/pu900a.fol\"><title>Pump P900 "
                          "catalog</title><doctype>Catalogs</doctype></manual></download>");
        reply("/up/fvver.xml", "<ver-list><software-version>99.1.0.0</software-version><file-path>up/fv9910.zip</file-path></ver-list>");
        reply("/pkg/pu100c.fol", QByteArray(12000, 'p'));
        reply("/pkg/pu200b.fol", QByteArray(12000, 'p'));
        // The real download module and download service, which runs beside the data-share
        // service in an installed suite.
        for (const char* program : {"lxdlfile", "lxdlfsrv"})
            ASSERT_TRUE(QFile::link(TestProcess::ProgramPath(QLatin1String(program)), prog_ + QLatin1String(program)));
        MarkSuiteInstalled();
        ASSERT_TRUE(dataShare_.Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), {}));
        ASSERT_FALSE(dataShare_.WaitForLine(QStringLiteral("ready"), 20000).isEmpty());
        ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
        WriteFile(script_, "IDYES\nIDYES\n");
    }
    // The service the dialog started is told to end, as the viewer's exit does.
    static bool StopService()
    {
        if (const win::HWND service = KesFindDownloadServerWindow())
            win::SendNotifyMessage(service, KesMsgLxDlfSrvService(), 10, 1);
        return WaitUntil([] { return KesFindDownloadServerWindow() == 0; }, 20000, WaitPump::Messages);
    }
    void TearDown() override
    {
        StopService();
        server_.Stop();
        DialogScreenTest::TearDown();
    }
    QStringList State() { return Ask(host_, QStringLiteral("dlstate"), QStringLiteral("DLSTATE")).split(u'\t'); }
    // The lists are fetched under the progress dialog first; then the dialog is up.
    Shown WaitDialog()
    {
        if (WaitShown().form != QLatin1String("TKesLxReaderDlProgress"))
            return Shown();
        host_.SendLine(QStringLiteral("look TKesLxReaderDownload"));
        return WaitShown();
    }

    LoopbackServer server_{false};
    TestProcess dataShare_;
};

TEST_F(DownloadScreenTest, AManualFoundWithEnterAndTickedWithSpaceIsHandedToTheService)
{
    host_.SendLine(QStringLiteral("show download 1 1 0009"));
    const Shown shown = WaitDialog();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxReaderDownload")) << host_.Lines().join(u'\n').toStdString();
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("edtFIND")) && shown.buttons.contains(QStringLiteral("btnDOWNLOAD")));
    EXPECT_GT(Colours(Look(shown, QStringLiteral("dialog-download"))), 8);
    EXPECT_TRUE(State().value(0).startsWith(QLatin1String("DLSTATE download=0 nolang=0 ")));

    // Enter in the find box finds the first pump and leaves the dialog open.
    ClickOn(shown.buttons[QStringLiteral("edtFIND")]);
    for (const QChar c : QStringLiteral("pump p"))
        ASSERT_TRUE(display_.Key(c.unicode()));
    ASSERT_TRUE(display_.Key(0xff0d));
    QStringList state;
    ASSERT_TRUE(WaitUntil(
        [&] {
            state = State();
            return state.value(1).startsWith(QLatin1String("Pump P100"));
        },
        20000))
        << state.join(u'\t').toStdString();
    EXPECT_TRUE(state.value(0).startsWith(QLatin1String("DLSTATE download=0 ")));
    EXPECT_FALSE(QFile::exists(KesGetIOManager()->GetDownloadFolder() + QStringLiteral("lxdltask.xml")));

    // Space ticks the found pump; Download and Yes hand it over.
    ASSERT_TRUE(display_.Key(0x20));
    ASSERT_TRUE(WaitUntil([&] { return State().value(0).startsWith(QLatin1String("DLSTATE download=1 ")); }, 20000));
    Look(shown, QStringLiteral("dialog-download-ticked"));
    ClickOn(shown.buttons[QStringLiteral("btnDOWNLOAD")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 30000), QStringLiteral("DONE 1"));
    // No service ran: the dialog started it, and it read the task list and fetched the
    // package of the ticked pump only.
    EXPECT_TRUE(WaitUntil([&] { return server_.Hits("/pkg/pu100c.fol") > 0; }, 60000, WaitPump::Messages))
        << ReadFile(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdlfsrv.log")).toStdString();
    EXPECT_EQ(server_.Hits("/pkg/pu200b.fol"), 0);
    ASSERT_TRUE(StopService());

    // German: its own texts; Cancel hands nothing over.
    QFile::remove(KesGetIOManager()->GetDownloadFolder() + QStringLiteral("lxdltask.xml"));
    host_.SendLine(QStringLiteral("show download 1 1 0007"));
    const Shown german = WaitDialog();
    ASSERT_EQ(german.form, QStringLiteral("TKesLxReaderDownload"));
    EXPECT_GT(Colours(Look(german, QStringLiteral("dialog-download-de"))), 8);
    ClickOn(german.buttons[QStringLiteral("btnCANCEL")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 30000), QStringLiteral("DONE 0"));
    EXPECT_FALSE(QFile::exists(KesGetIOManager()->GetDownloadFolder() + QStringLiteral("lxdltask.xml")));
}

// A viewer reading in a language whose lists the download list does not name: no language
// is ticked, and the text in the manuals' place shows the reload button's picture where it
// names the button. In English and in German.
TEST_F(DownloadScreenTest, WithoutTheViewersLanguageTheManualsPlaceShowsTheReloadPictureInItsText)
{
    const QString folder = prog_ + QStringLiteral("language/");
    const QByteArray lists = ReadFile(folder + QStringLiteral("download.xml"));
    const struct {
        const char* Reader;
        const char* Listed;
        const char* Shot;
    } cases[] = {{"0009", "0007", "dialog-download-nolang"}, {"0007", "0009", "dialog-download-nolang-de"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reader);
        // Only the other language's lists.
        QString only = QString::fromUtf8(lists);
        const QString other = QLatin1String(c.Reader);
        const qsizetype at = only.indexOf(QStringLiteral("<lang langid=\"") + other + u'"');
        ASSERT_GE(at, 0);
        only.remove(at, only.indexOf(QStringLiteral("</lang>"), at) + 7 - at);
        ASSERT_TRUE(only.contains(QStringLiteral("langid=\"") + QLatin1String(c.Listed)));
        QFile::remove(folder + QStringLiteral("download.xml"));
        WriteFile(folder + QStringLiteral("download.xml"), only.toUtf8());

        host_.SendLine(QStringLiteral("show download 1 1 ") + other);
        Shown shown = WaitShown();
        if (shown.form == QLatin1String("TKesLxReaderDlProgress")) {
            host_.SendLine(QStringLiteral("look TKesLxReaderDownload"));
            shown = WaitShown();
        }
        ASSERT_EQ(shown.form, QStringLiteral("TKesLxReaderDownload")) << host_.Lines().join(u'\n').toStdString();
        EXPECT_TRUE(State().value(0).startsWith(QLatin1String("DLSTATE download=0 nolang=1 ")));
        ASSERT_TRUE(shown.buttons.contains(QStringLiteral("btnLRELOAD")) && shown.buttons.contains(QStringLiteral("lstLANG")));
        const QImage area = Look(shown, QLatin1String(c.Shot));
        // The picture's blue in a part of the dialog.
        const auto blue = [&](const QImage& Image, const QRect& R) {
            int n = 0;
            for (int y = std::max(0, R.top()); y <= std::min(Image.height() - 1, R.bottom()); ++y)
                for (int x = std::max(0, R.left()); x <= std::min(Image.width() - 1, R.right()); ++x) {
                    const QColor p = Image.pixelColor(x, y);
                    n += std::abs(p.red() - 40) < 30 && std::abs(p.green() - 100) < 30 && std::abs(p.blue() - 200) < 30;
                }
            return n;
        };
        // It stands in the text right of the language list; the reload button below the
        // list shows it greyed, for there is nothing to fetch.
        const QRect list = shown.buttons[QStringLiteral("lstLANG")].translated(-shown.bounds.topLeft());
        const QRect button = shown.buttons[QStringLiteral("btnLRELOAD")].translated(-shown.bounds.topLeft());
        const QRect text(list.right() + 1, list.top() - 40, area.width() - list.right() - 1, list.height());
        const int inText = blue(area, text);
        EXPECT_GT(inText, 10) << "the text shows the reload picture";
        EXPECT_EQ(blue(area, button), 0);
        // Ticked, the language may be fetched: the button shows the same picture.
        ClickOn(shown.buttons[QStringLiteral("btnLALLCHK")]);
        int onButton = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                onButton = blue(display_.Grab().copy(shown.bounds), button);
                return onButton > 10;
            },
            10000))
            << "the reload button is not offered with its picture";
        EXPECT_LE(std::abs(onButton - inText), inText / 5);
        ClickOn(shown.buttons[QStringLiteral("btnCANCEL")]);
        EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 30000), QStringLiteral("DONE 0"));
    }
}

// The interface font dialog: the search runs, the user opens the list, takes another
// face with the keys and confirms it.
TEST_F(DialogScreenTest, TheFontDialogOffersTheLanguagesFontsAndReturnsTheOneChosen)
{
    host_.SendLine(QStringLiteral("show font\tDejaVu Sans\t9"));
    const Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLXReaderFonts"));
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("lstFONT")) && shown.buttons.contains(QStringLiteral("btnUPDATE")));
    QStringList state;
    ASSERT_TRUE(WaitUntil(
        [&] {
            state = Ask(host_, QStringLiteral("fontstate"), QStringLiteral("FONTSTATE")).split(u'\t');
            return state.value(0).startsWith(QLatin1String("FONTSTATE 0 "));
        },
        60000));
    const QStringList items = state.mid(1);
    const int current = state.value(0).section(u' ', 2).toInt();
    ASSERT_GE(current, 0);
    ASSERT_EQ(items.value(current), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(items.value(0).contains(QLatin1String("Recommended")));
    Look(shown, QStringLiteral("dialog-font"));

    // The next face of the list below the given one.
    int target = current + 1;
    while (target < items.size() && items[target].startsWith(QLatin1String("-----")))
        ++target;
    ASSERT_LT(target, items.size());
    ClickOn(shown.buttons[QStringLiteral("lstFONT")]);
    // The keys go to the dropped-down list once it is open.
    ASSERT_TRUE(WaitUntil([&] { return Ask(host_, QStringLiteral("fontdropped"), QStringLiteral("DROPPED")) == QLatin1String("DROPPED 1"); }, 20000));
    for (int i = current; i < target; ++i)
        ASSERT_TRUE(display_.Key(0xff54)); // Down
    Look(shown, QStringLiteral("dialog-font-list"));
    ASSERT_TRUE(display_.Key(0xff0d));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Ask(host_, QStringLiteral("fontdropped"), QStringLiteral("DROPPED")) == QLatin1String("DROPPED 0") &&
                   Ask(host_, QStringLiteral("fontstate"), QStringLiteral("FONTSTATE")).section(u'\t', 0, 0) ==
                       QStringLiteral("FONTSTATE 0 %1").arg(target);
        },
        20000));
    Look(shown, QStringLiteral("dialog-font-chosen"));
    // Enter closed the list only: the dialog waits for OK.
    ASSERT_TRUE(Ask(host_, QStringLiteral("fontstate"), QStringLiteral("FONTSTATE")).startsWith(QLatin1String("FONTSTATE 0 ")));
    ClickOn(shown.buttons[QStringLiteral("btnUPDATE")]);
    const QString done = host_.WaitForLine(QStringLiteral("DONE"), 20000);
    EXPECT_TRUE(done.startsWith(QStringLiteral("DONE 1 ") + items[target] + u' ')) << done.toStdString();
    EXPECT_GT(done.section(u' ', -1).toInt(), 0);
    // The question named the face before OK took it.
    EXPECT_TRUE(QString::fromUtf8(ReadFile(script_ + QStringLiteral(".log"))).contains(u'"' + items[target] + u'"'));
}

// The fuzzy-word dictionary over a share: a word that stands in the list already is
// refused, a new group typed into the grid is saved with OK, the share gets the same
// list, the data-share service is told and a second viewer reloads the words.
TEST_F(DialogScreenTest, TheFuzzyWordsTypedAreSavedSharedAndReloadedByTheOtherViewer)
{
    TLxFovIOManager* io = KesGetIOManager();
    ASSERT_TRUE(io->CreateLocalFolders(true, 0));
    TLxFolReferParam* current = io->GetParam(0);
    current->Share = true;
    current->SetPath(ScratchFolder() + QStringLiteral("/share/"));
    current->Database = TLxFolReferKinds(1 << frdkFUZZY);
    ASSERT_TRUE(io->SaveReferFile(0));
    TLxLanguageSelection english;
    english.Main = 9;
    const QString local = io->GetFuzzyFileName(english, false, 0);
    const QString shared = io->GetFuzzyFileName(english, true, 0);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(shared).path()));
    {
        TLxAimaiCompletCollection words;
        words.AddWord(0, 0, QStringLiteral("ABC"), false, 0);
        words.AddWord(1, 0, QStringLiteral("DEF"), false, 0);
        ASSERT_TRUE(words.SaveToFile(shared));
    }
    // The real data-share service, over the share of this data root (it runs for an
    // installed suite; the local index keeps the servers it restarts from waiting).
    MarkSuiteInstalled();
    WriteFile(io->GetIndexDatabaseFileName(false, 0), QByteArray());
    TestProcess service;
    ASSERT_TRUE(service.Start(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), {},
                              {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("FOLVANE_LXDATSRV_EXIT_DELAY_S=300"),
                               QStringLiteral("FOLVANE_LXDATSRV_FIRST_TICK_MS=100"),
                               QStringLiteral("FOLVANE_MSGBOX_LOG=") + ScratchFolder() + QStringLiteral("/service-boxes.log")}));
    ASSERT_TRUE(WaitUntil([] { return KesGetDatShareSrvWindowHandle(false) != 0; }, kWaitMs, WaitPump::Messages));
    // The web and database servers the service restarts end with the test.
    struct StopServersAfter {
        ~StopServersAfter() { EXPECT_TRUE(StopSuiteServers()) << "the servers the service started end"; }
    } stopServersAfter;
    TestProcess other;
    ASSERT_TRUE(StartHost(other, QStringLiteral("lxreader"), {QStringLiteral("QT_QPA_PLATFORM=offscreen")}));
    ASSERT_FALSE(Ask(other, QStringLiteral("reloads"), QStringLiteral("RELOADS")).isEmpty());

    host_.SendLine(QStringLiteral("show aimai 2"));
    const Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxReaderAimai"));
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("btnOK")));
    const auto cell = [&](int Col, int Row) {
        const QStringList w = Ask(host_, QStringLiteral("cell %1 %2").arg(Col).arg(Row), QStringLiteral("CELL")).split(u' ');
        return QRect(w.value(1).toInt(), w.value(2).toInt(), w.value(3).toInt(), w.value(4).toInt());
    };
    const auto type = [&](const char* Text) {
        for (const char* c = Text; *c; ++c)
            ASSERT_TRUE(display_.Key(unsigned(*c)));
        ASSERT_TRUE(display_.Key(0xff0d));
    };
    Look(shown, QStringLiteral("dialog-aimai"));

    // "abc" stands in the list as "ABC": refused with the notice, the cell stays empty.
    ClickOn(cell(1, 2));
    type("abc");
    ASSERT_TRUE(WaitUntil(
        [&] {
            return QString::fromUtf8(ReadFile(script_ + QStringLiteral(".log")))
                .contains(QStringLiteral("This word is in the list already."));
        },
        20000));
    ClickOn(cell(1, 2));
    type("grey");
    type("gray");
    // The popup's keys work with the menu closed: the grid's own Ctrl+X takes "gray" out
    // and the menu's Ctrl+P puts it back.
    const auto text = [&](int Col, int Row) {
        return Ask(host_, QStringLiteral("cell %1 %2").arg(Col).arg(Row), QStringLiteral("CELL")).section(u' ', 5);
    };
    ClickOn(cell(2, 2));
    ASSERT_TRUE(display_.Key('x', 0xffe3));
    ASSERT_TRUE(WaitUntil([&] { return text(2, 2).isEmpty(); }, 20000));
    ASSERT_TRUE(display_.Key('p', 0xffe3));
    ASSERT_TRUE(WaitUntil([&] { return text(2, 2) == QStringLiteral("gray"); }, 20000));
    Look(shown, QStringLiteral("dialog-aimai-typed"));
    ClickOn(shown.buttons[QStringLiteral("btnOK")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 1 0"));

    TLxAimaiCompletCollection saved;
    ASSERT_TRUE(saved.LoadFromFile(local, false));
    QStringList words;
    for (int i = 0; i < saved.GetCount(); ++i)
        words << QStringLiteral("%1,%2,%3").arg(saved.GetItem(i)->Col).arg(saved.GetItem(i)->Row).arg(saved.GetItem(i)->GetText());
    EXPECT_EQ(words, (QStringList{QStringLiteral("0,0,ABC"), QStringLiteral("1,0,DEF"), QStringLiteral("0,1,grey"),
                                  QStringLiteral("1,1,gray")}));
    EXPECT_EQ(ReadFile(shared), ReadFile(local));
    // The service heard that the fuzzy words of the share changed.
    const auto serviceLog = [] {
        QFile file(KesGetIOManager()->GetDataServerLogFileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const QString& line : serviceLog().split(QStringLiteral("\r\n")))
                if (line.contains(QLatin1String("LXDATSRV_REQ_WPHIGH_UPDATED")) && line.contains(QLatin1String("recmEXC_FUZZY")))
                    return true;
            return false;
        },
        kWaitMs, WaitPump::Messages))
        << serviceLog().toStdString();
    EXPECT_EQ(other.WaitForLine(QStringLiteral("RELOADED"), 20000), QStringLiteral("RELOADED ABC,DEF,grey,gray"));
}

// ---- The tree and comment dialogs, typed into and answered through the viewer's wrappers ----

class TreeDialogScreenTest : public DialogScreenTest {
protected:
    // Letters, digits and blanks as typed (their key symbols are their codes).
    void Type(const QString& Text)
    {
        for (const QChar c : Text)
            ASSERT_TRUE(display_.Key(c.unicode()));
    }
    void Return() { ASSERT_TRUE(display_.Key(0xff0d)); }
};

// A new folder on the way: the button opens the folder panel, the name typed there and
// Return make the folder, and the bookmark's name typed over the given one is added into it.
TEST_F(TreeDialogScreenTest, TheNewItemDialogAnswersTheTypedNameAndTheNewFolder)
{
    host_.SendLine(QStringLiteral("show newitem 0\tPage 4\t"));
    const Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxNewTreeDialog"));
    EXPECT_EQ(shown.bounds.size(), QSize(500, 125));
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("btnNEW")) && shown.buttons.contains(QStringLiteral("edtNAME")));
    Look(shown, QStringLiteral("dialog-newitem"));
    ClickOn(shown.buttons[QStringLiteral("btnNEW")]);
    ASSERT_NO_FATAL_FAILURE(Type(QStringLiteral("motors")));
    ASSERT_NO_FATAL_FAILURE(Return());
    ClickOn(shown.buttons[QStringLiteral("edtNAME")]);
    ASSERT_TRUE(display_.Key(0xff57)); // End
    ASSERT_NO_FATAL_FAILURE(Type(QStringLiteral(" kit")));
    Look(shown, QStringLiteral("dialog-newitem-typed"));
    ASSERT_NO_FATAL_FAILURE(Return());
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 1 Page 4 kit\tmotors"));
}

// The comment typed with a line break comes back as its text, its title running the lines
// together, and the folder; editing answers no folder.
TEST_F(TreeDialogScreenTest, TheCommentDialogAnswersTitleFolderAndTextInTheirOrder)
{
    host_.SendLine(QStringLiteral("show comment 0\t\t\t"));
    Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxCommentDialog"));
    EXPECT_EQ(shown.bounds.size(), QSize(500, 220));
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("btnADD")) && shown.buttons.contains(QStringLiteral("edtCOMMENT")));
    ClickOn(shown.buttons[QStringLiteral("edtCOMMENT")]);
    ASSERT_NO_FATAL_FAILURE(Type(QStringLiteral("check the seal")));
    ASSERT_NO_FATAL_FAILURE(Return());
    ASSERT_NO_FATAL_FAILURE(Return());
    ASSERT_NO_FATAL_FAILURE(Type(QStringLiteral("tighten")));
    Look(shown, QStringLiteral("dialog-comment"));
    ClickOn(shown.buttons[QStringLiteral("btnADD")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000),
              QStringLiteral("DONE 1 check the sealtighten\t\tcheck the seal|tighten"));

    host_.SendLine(QStringLiteral("show comment 1\tSeal check\t\tSeal check"));
    shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxCommentDialog"));
    EXPECT_EQ(shown.bounds.height(), 180) << "without the folder row";
    Look(shown, QStringLiteral("dialog-comment-edit"));
    ClickOn(shown.buttons[QStringLiteral("btnADD")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 1 Seal check\t\tSeal check"));
}

TEST_F(TreeDialogScreenTest, TheDeleteQuestionAnswersThePageWithYesAndNothingWhenCancelled)
{
    WriteFile(script_, "IDYES\n");
    host_.SendLine(QStringLiteral("show delcmt 1 0\tPump manual"));
    Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxReaderDelComment"));
    EXPECT_EQ(shown.bounds.size(), QSize(400, 160));
    Look(shown, QStringLiteral("dialog-delcomment"));
    ClickOn(shown.buttons[QStringLiteral("btnDELETE")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 1 1"));

    host_.SendLine(QStringLiteral("show delcmt 0 1\tPump manual"));
    shown = WaitShown();
    ClickOn(shown.buttons[QStringLiteral("btnCANCEL")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 20000), QStringLiteral("DONE 0 0"));
}


// The data-share settings as a user meets them: the measurement of the local copy held
// still for a picture, sharing switched on over a network folder with real clicks and
// keys, the carry-over question answered, and the real data-share service making the
// share with the local bookmarks in it once the host asks it to, as the viewer does.
TEST_F(DialogHostTest, SharingIsSwitchedOnThroughTheSettingsAndTheServiceCarriesTheBookmarks)
{
    if (!XvfbDisplay::Available())
        GTEST_SKIP() << "no Xvfb";
    if (!SshfsShare::Missing().isEmpty())
        GTEST_SKIP() << "a network folder needs " << SshfsShare::Missing().toStdString();
    KesResetIOManager();
    struct ResetAfter {
        ~ResetAfter() { KesResetIOManager(); }
    } resetAfter;
    MarkSuiteInstalled();
    TLxFovIOManager* io = KesGetIOManager();
    ASSERT_TRUE(io->CreateLocalFolders(true, 0));
    // The local index, so that the servers the service restarts do not wait for one.
    WriteFile(io->GetIndexDatabaseFileName(false, 0), QByteArray());
    const QString bookmarks = io->GetBookmarkFileName(false, 0);
    ASSERT_TRUE(QDir().mkpath(OstExtractFileDir(bookmarks)));
    WriteFile(bookmarks, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                         "<bookmark><item name=\"Pump manual\" id=\"P1\"/></bookmark>\r\n");

    // The network folder, at a path a user types without the shift key.
    const QString work = QStringLiteral("/tmp/fvdlg-%1").arg(QCoreApplication::applicationPid());
    struct RemoveAfter {
        QString folder;
        ~RemoveAfter() { QDir(folder).removeRecursively(); }
    } removeAfter{work};
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/srv")));
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/slow")));
    SshfsShare share;
    const QString mount = share.Mount(work + QStringLiteral("/srv"), work);
    ASSERT_EQ(mount, work + QStringLiteral("/mnt0"));
    // A part of the local copy on a network folder that stops answering: the measurement
    // waits for it until it is let go.
    ASSERT_FALSE(share.Mount(work + QStringLiteral("/slow"), io->GetDataShareDatabaseFolder() + QStringLiteral("users")).isEmpty());
    ASSERT_TRUE(share.Hold());

    XvfbDisplay display;
    ASSERT_TRUE(display.Start(1280, 1024));
    const QString boxes = ScratchFolder() + QStringLiteral("/boxes.log");
    const QString answers = ScratchFolder() + QStringLiteral("/answers.txt");
    WriteFile(answers, "IDOK\n");
    TestProcess service;
    ASSERT_TRUE(service.Start(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), {},
                              {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("FOLVANE_LXDATSRV_EXIT_DELAY_S=300"),
                               QStringLiteral("FOLVANE_LXDATSRV_FIRST_TICK_MS=100"),
                               QStringLiteral("FOLVANE_MSGBOX_LOG=") + ScratchFolder() + QStringLiteral("/service-boxes.log")}));
    ASSERT_TRUE(WaitUntil([] { return KesGetDatShareSrvWindowHandle(false) != 0; }, kWaitMs, WaitPump::Messages));
    // The web and database servers the service restarts end with the test.
    struct StopServersAfter {
        ~StopServersAfter() { EXPECT_TRUE(StopSuiteServers()) << "the servers the service started end"; }
    } stopServersAfter;

    TestProcess host;
    ASSERT_TRUE(StartHost(host, QStringLiteral("lxreader"),
                          {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("FOLVANE_MSGBOX_SCRIPT=") + answers,
                           QStringLiteral("FOLVANE_MSGBOX_LOG=") + boxes}));
    host.SendLine(QStringLiteral("show datashare"));
    const Shown shown = WaitShownOn(host);
    ASSERT_EQ(shown.form, QStringLiteral("TKesLXReaderDataShare"));
    EXPECT_NE(win::FindWindow(QStringLiteral("TKesLXReaderDataShare")), 0) << "the viewer finds the open dialog by its class";
    for (const char* name : {"grpSHARE", "edtSHARE", "btnALLCHK", "btnOK", "lstDRIVE"})
        ASSERT_TRUE(shown.buttons.contains(QLatin1String(name))) << name;
    EXPECT_GT(Colours(LookAt(display, shown.bounds, QStringLiteral("datashare-measuring"))), 8);
    EXPECT_EQ(Ask(host, QStringLiteral("state"), QStringLiteral("STATE")), QStringLiteral("STATE ok=0 measured=0 drives=1 edit=0"))
        << "while measuring only the data root's drive, and nothing to change yet";
    ASSERT_TRUE(share.Release());
    ASSERT_TRUE(WaitUntil([&] { return Ask(host, QStringLiteral("state"), QStringLiteral("STATE")).contains(QLatin1String("measured=1")); },
                          kWaitMs));

    // Sharing on, the folder typed, every kind checked.
    const QRect box = shown.buttons[QStringLiteral("grpSHARE")];
    ASSERT_TRUE(display.Click(box.left() + 8, box.center().y()));
    const QRect edit = shown.buttons[QStringLiteral("edtSHARE")];
    ASSERT_TRUE(WaitUntil([&] { return Ask(host, QStringLiteral("state"), QStringLiteral("STATE")).endsWith(QLatin1String("edit=1")); },
                          kWaitMs))
        << "the share's controls come on with the box";
    ASSERT_TRUE(display.Click(edit.center().x(), edit.center().y()));
    for (const QChar c : mount)
        ASSERT_TRUE(display.Key(c.unicode())) << QString(c).toStdString();
    const QRect all = shown.buttons[QStringLiteral("btnALLCHK")];
    ASSERT_TRUE(display.Click(all.center().x(), all.center().y()));
    ASSERT_TRUE(WaitUntil([&] { return Ask(host, QStringLiteral("state"), QStringLiteral("STATE")).startsWith(QLatin1String("STATE ok=1")); },
                          kWaitMs))
        << "OK once the service answers and the typing has settled";
    LookAt(display, shown.bounds, QStringLiteral("datashare-ready"));

    const QRect ok = shown.buttons[QStringLiteral("btnOK")];
    ASSERT_TRUE(display.Click(ok.center().x(), ok.center().y()));
    // The service has local bookmarks to carry over: the question comes up.
    host.SendLine(QStringLiteral("look TKesLxCheckMsgBox"));
    const Shown question = WaitShownOn(host);
    ASSERT_EQ(question.form, QStringLiteral("TKesLxCheckMsgBox"));
    ASSERT_TRUE(question.buttons.contains(QStringLiteral("btnYES")));
    EXPECT_GT(Colours(LookAt(display, question.bounds, QStringLiteral("datashare-carryover"))), 8);
    const QRect yes = question.buttons[QStringLiteral("btnYES")];
    ASSERT_TRUE(display.Click(yes.center().x(), yes.center().y()));
    EXPECT_EQ(host.WaitForLine(QStringLiteral("DONE"), 30000), QStringLiteral("DONE 1"));
    const QString asked = QString::fromUtf8(ReadFile(boxes));
    EXPECT_TRUE(asked.contains(QLatin1String("a new one will be made there"))) << asked.toStdString();

    // The service makes the share and carries the bookmarks into it.
    auto sharedBookmarks = [&] {
        QDirIterator it(work + QStringLiteral("/srv"), {QStringLiteral("bookmark.xml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            if (ReadFile(it.next()).contains("Pump manual"))
                return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil(sharedBookmarks, 120000, WaitPump::Messages)) << "the bookmarks in the share";
    EXPECT_TRUE(WaitUntil(
        [&] {
            TLxFovIOManager now(true);
            return now.GetParam(0)->IsShared() && now.GetParam(0)->GetPath() == mount + u'/';
        },
        kWaitMs, WaitPump::Messages))
        << "this PC shares through the folder now";
    EXPECT_TRUE(QFile::exists(work + QStringLiteral("/srv/Folvane Database/folowner.xml")));

    if (const win::HWND window = KesGetDatShareSrvWindowHandle(false))
        win::PostMessage(window, win::WM_CLOSE, 0, 0);
    if (!service.WaitForExit(30000))
        service.Kill();
}

// ---- The import/export dialog ----

// The export dialog on a display: the slow steps of the size estimate keep its window up.
class ImportExportScreenTest : public DialogScreenTest {
protected:
    void SetUp() override
    {
        qputenv("FOLVANE_IEXPORT_SIZE_STEP_MS", "400");
        DialogScreenTest::SetUp();
        qunsetenv("FOLVANE_IEXPORT_SIZE_STEP_MS");
        // The database and archive libraries are beside the viewer.
        for (const char* name : {"ostsqldb.so", "ostuzpex.so"})
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QLatin1String(name)), prog_ + QLatin1String(name)));
    }

    // Check lists and a bookmark of this PC, and with Manuals a manual, a catalogue and a
    // user document in the index.
    static void MakeData(bool Manuals)
    {
        TLxFovIOManager* io = KesGetIOManager();
        io->CreateLocalFolders(true, 0);
        TLxCheckListTreeCollection checks;
        TLxCustomTreeItem* folder = checks.AddCheckListItem(nullptr, 9, true, QString(), QStringLiteral("Pumps"));
        checks.AddCheckListItem(folder, 9, false, QStringLiteral("CLP-1.xml"), QStringLiteral("Daily checks"));
        ASSERT_TRUE(checks.SaveToFile());
        WriteFile(io->GetChecklistFolder(false, false, false, 0) + QStringLiteral("CLP-1.xml"), "<chkdata/>");
        TLxBookmarkTreeCollection bookmarks;
        bookmarks.AddBookmarkItem(nullptr, 9, false, QString(), QStringLiteral("page-1"), QStringLiteral("Start page"));
        ASSERT_TRUE(bookmarks.SaveToFile());
        const QString index = io->GetIndexDatabaseFileName(false, 0);
        QFile::remove(index);
        if (!Manuals)
            return;
        QDir().mkpath(QFileInfo(index).path());
        TLxDBIndexDatabse db(index);
        ASSERT_TRUE(db.OpenWrite(false));
        ASSERT_TRUE(db.GetSQLite()->ExecSQL(QStringLiteral(
            "CREATE TABLE TBL_MANUAL (MAN_ID INTEGER PRIMARY KEY, MAN_STAT INTEGER, MAN_FPATH TEXT, MAN_MODEL TEXT, "
            "MAN_VER TEXT, MAN_DISPLAY TEXT, MAN_LANGID INTEGER, MAN_TITLE TEXT, MAN_AUTHER INTEGER, MAN_DOCCL INTEGER, "
            "MAN_MEDIA INTEGER);")));
        for (const char* row : {"(1, 3, 'FVA100', 'A', 'FVA100', 'Pump manual', 9, 0, 0, 0)",
                                "(2, 3, 'FVC200', 'A', 'FVC200', 'Pump catalogue', 9, 0, 2, 0)",
                                "(3, 3, 'MYDOC', 'A', 'MYDOC', 'My notes', 9, 1, 3, 0)"})
            ASSERT_TRUE(db.GetSQLite()->ExecSQL(QStringLiteral("INSERT INTO TBL_MANUAL (MAN_ID, MAN_STAT, MAN_MODEL, "
                                                               "MAN_VER, MAN_DISPLAY, MAN_TITLE, MAN_LANGID, MAN_AUTHER, "
                                                               "MAN_DOCCL, MAN_MEDIA) VALUES ")
                                                + QLatin1String(row) + u';'));
        db.Close();
    }

    QString Rows() { return Ask(host_, QStringLiteral("impexprows"), QStringLiteral("ROWS")); }

    // The check box of a row of the list (21 pixels a row, indented 17 a level).
    void ClickRow(const QRect& List, int Row, int Level)
    {
        ASSERT_TRUE(display_.Click(List.left() + 8 + 17 * Level, List.top() + 21 * Row + 10));
    }
};

TEST_F(ImportExportScreenTest, TheExportDialogListsWhatThereIsWithTheDocumentsUnderAHeadingAndMeasuresTheExport)
{
    MakeData(true);
    host_.SendLine(QStringLiteral("show impexp 0"));
    Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxReaderImpExp"));
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("lstITEMS")) && shown.buttons.contains(QStringLiteral("btnSTART")));
    const QRect list = shown.buttons[QStringLiteral("lstITEMS")];
    // Documents, catalogues, manuals, user documents, check lists, bookmarks.
    EXPECT_EQ(Rows(), QStringLiteral("ROWS 0,0,0,0,0,0"));
    ClickRow(list, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return Rows() == QLatin1String("ROWS 1,1,1,0,0,0"); }, 10000));
    ClickRow(list, 2, 1);
    EXPECT_TRUE(WaitUntil([&] { return Rows() == QLatin1String("ROWS 2,1,0,0,0,0"); }, 10000));
    ClickRow(list, 4, 0);
    EXPECT_TRUE(WaitUntil([&] { return Rows() == QLatin1String("ROWS 2,1,0,0,1,0"); }, 10000));
    EXPECT_GT(Colours(Look(shown, QStringLiteral("impexp-export-heading"))), 8);

    // Start: the catalogue's version question (Yes), then the size window; its Cancel,
    // answered Yes, stops the estimate and the dialog can start again.
    WriteFile(script_, "IDYES\nIDYES\n");
    ClickOn(shown.buttons[QStringLiteral("btnSTART")]);
    host_.SendLine(QStringLiteral("look TKesLxReaderExpSize"));
    const Shown size = WaitShown();
    ASSERT_EQ(size.form, QStringLiteral("TKesLxReaderExpSize"));
    EXPECT_EQ(size.bounds.size(), QSize(560, 160));
    EXPECT_GT(Colours(Look(size, QStringLiteral("impexp-size"))), 4);
    ClickOn(size.buttons[QStringLiteral("btnCANCEL")]);
    const auto asked = [this] { return QString::fromUtf8(ReadFile(script_ + QStringLiteral(".log"))); };
    EXPECT_TRUE(WaitUntil([&] { return asked().contains(QLatin1String("stop working out the size")); }, 20000))
        << asked().toStdString();
    EXPECT_TRUE(asked().contains(QLatin1String("older than 1.18U"))) << asked().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Ask(host_, QStringLiteral("impexpsize"), QStringLiteral("SIZEWIN")) == QLatin1String("SIZEWIN 0"); }, 20000));
    ClickOn(shown.buttons[QStringLiteral("btnCANCEL")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 30000), QStringLiteral("DONE 0"));

    // Check lists and bookmarks only: no heading row, no indent, the manual group off.
    MakeData(false);
    host_.SendLine(QStringLiteral("show impexp 0"));
    shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxReaderImpExp"));
    EXPECT_EQ(Rows(), QStringLiteral("ROWS 0,0"));
    ClickRow(shown.buttons[QStringLiteral("lstITEMS")], 1, 0);
    EXPECT_TRUE(WaitUntil([&] { return Rows() == QLatin1String("ROWS 0,1"); }, 10000));
    EXPECT_GT(Colours(Look(shown, QStringLiteral("impexp-export-plain"))), 8);
    ClickOn(shown.buttons[QStringLiteral("btnCANCEL")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 30000), QStringLiteral("DONE 0"));
}

TEST_F(ImportExportScreenTest, ChosenManualsArePickedInTheManualSelectionOfTheTickedClasses)
{
    MakeData(true);
    host_.SendLine(QStringLiteral("show impexp 0"));
    const Shown shown = WaitShown();
    ASSERT_EQ(shown.form, QStringLiteral("TKesLxReaderImpExp"));
    // The manuals row alone, then "Chosen manuals" and its button.
    ClickRow(shown.buttons[QStringLiteral("lstITEMS")], 2, 1);
    ASSERT_TRUE(WaitUntil([&] { return Rows() == QLatin1String("ROWS 2,0,1,0,0,0"); }, 10000)) << Rows().toStdString();
    ASSERT_TRUE(shown.buttons.contains(QStringLiteral("radMANSEL")));
    ClickOn(shown.buttons[QStringLiteral("radMANSEL")]);
    ClickOn(shown.buttons[QStringLiteral("btnMANSEL")]);
    host_.SendLine(QStringLiteral("look TKesLxReaderSelManual"));
    const Shown choice = WaitShown();
    ASSERT_EQ(choice.form, QStringLiteral("TKesLxReaderSelManual"));
    // Only the manual of the ticked class is offered, not the catalogue or the user document.
    const auto listed = [this] { return Ask(host_, QStringLiteral("selmanrows"), QStringLiteral("SELMAN")); };
    EXPECT_TRUE(WaitUntil([&] { return listed().startsWith(QLatin1String("SELMAN ")) && listed().size() > 8; }, 10000));
    EXPECT_EQ(listed(), QStringLiteral("SELMAN -FVA100"));
    EXPECT_GT(Colours(Look(choice, QStringLiteral("impexp-choose-manuals"))), 8);
    ClickOn(choice.buttons[QStringLiteral("btnDELETE")]);
    EXPECT_TRUE(WaitUntil([&] { return !listed().contains(QLatin1String("FVA100")); }, 10000));
    ClickOn(shown.buttons[QStringLiteral("btnCANCEL")]);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("DONE"), 30000), QStringLiteral("DONE 0"));
}

} // namespace
