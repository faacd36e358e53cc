// The illustration library in its host: a program under the viewer's name (or another)
// with lxillust.so and the suite's language files beside it, calling the export as the
// viewer does. The checks before anything shows, the viewer's request to close its
// dialogs, and on a display of its own the browser used with the mouse and the keys.
// The sample library's figures as makefol and lxdbconv install them. With
// FOLVANE_DIALOG_SHOTS naming a folder, the screen is saved there as a callout's list is
// open.

#include "IllustFixture.h"
#include "TestProcess.h"
#include "WaitUntil.h"
#include "XvfbDisplay.h"

#include "LxIllustCollection.h"

#include "FolPackage.h"
#include "InstalledSuite.h"
#include "SampleLibrary.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

namespace {

const QString kNothing = QStringLiteral("RETURNED 0 first=0 rest=BCD id= flag=7");

// The host program under a name of its choice in a program folder with the library, the
// database engine and the suite's language files, as the suite is installed.
class IllustHost {
public:
    void Prepare(const QString& Folder)
    {
        prog_ = Folder + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(prog_ + QStringLiteral("language")));
        // The library and the database engine it loads from its own folder.
        for (const char* name : {"lxillust.so", "ostsqldb.so"})
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QLatin1String(name)), prog_ + QLatin1String(name)));
        for (const char* name : {"language.xml", "0009.dat"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/") + QLatin1String(name),
                                    prog_ + QStringLiteral("language/") + QLatin1String(name)));
    }
    // The host under Name, ready.
    bool Start(TestProcess& Host, const QString& Name, const QStringList& Env = {}) const
    {
        const QString program = prog_ + Name;
        if (!QFile::exists(program) && !QFile::copy(TestProcess::ProgramPath(QStringLiteral("illusthost")), program))
            return false;
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        return Host.Start(program, {}, Env) && !Host.WaitForLine(QStringLiteral("READY"), kWaitMs).isEmpty();
    }
    QString Module() const { return prog_ + QStringLiteral("lxillust.so"); }
    void Show(TestProcess& Host, const QString& Manual, const QString& Type) const
    {
        Host.SendLine(QStringLiteral("SHOW ") + Module() + u'\t' + Manual + u'\t' + Type);
    }

private:
    QString prog_;
};

QString Ask(TestProcess& Host, const QString& Command, const QString& Answer)
{
    Host.SendLine(Command);
    return Host.WaitForLine(Answer, kWaitMs);
}

bool Opened(const TestProcess& Host)
{
    for (const QString& line : Host.Lines())
        if (line.startsWith(QLatin1String("OPENED")))
            return true;
    return false;
}

class IllustExportTest : public IllustLibraryTest {
protected:
    explicit IllustExportTest(bool SamplePictures = false) : IllustLibraryTest(SamplePictures) {}

    void SetUp() override
    {
        IllustLibraryTest::SetUp();
        host.Prepare(ScratchFolder());
    }

    IllustHost host;
};

TEST_F(IllustExportTest, AHostOtherThanTheViewerOrMissingStringsGetFalseWithoutAWindow)
{
    TestProcess other;
    ASSERT_TRUE(host.Start(other, QStringLiteral("lxview")));
    host.Show(other, QStringLiteral("FVI100ENG_A"), QStringLiteral("Front view"));
    // Only the buffer's first unit is cleared.
    EXPECT_EQ(other.WaitForLine(QStringLiteral("RETURNED"), kWaitMs), kNothing);
    EXPECT_EQ(Ask(other, QStringLiteral("NULLS ") + host.Module(), QStringLiteral("NULLS")), QStringLiteral("NULLS 0"));
    EXPECT_FALSE(Opened(other));

    TestProcess viewer;
    ASSERT_TRUE(host.Start(viewer, QStringLiteral("lxreader")));
    EXPECT_EQ(Ask(viewer, QStringLiteral("NULLS ") + host.Module(), QStringLiteral("NULLS")), QStringLiteral("NULLS 0"));
}

TEST_F(IllustExportTest, AManualWithoutItsTopicsOrWithoutPagesOfTheTypeGetsFalseWithoutAWindow)
{
    TestProcess viewer;
    ASSERT_TRUE(host.Start(viewer, QStringLiteral("lxreader")));
    struct Case {
        const char* manual;
        const char* type;
    };
    for (const Case& c : {Case{"FVI100ENG_A", "Side view"}, Case{"FVI100JPN_A", "Front view"}, Case{"", "Front view"}}) {
        host.Show(viewer, QString::fromLatin1(c.manual), QString::fromLatin1(c.type));
        EXPECT_EQ(viewer.WaitForLine(QStringLiteral("RETURNED"), kWaitMs), kNothing) << c.manual << " " << c.type;
    }
    EXPECT_FALSE(Opened(viewer));
}

TEST_F(IllustExportTest, TheViewerClosingItsDialogsClosesTheBrowserAsCancel)
{
    TestProcess viewer;
    ASSERT_TRUE(host.Start(viewer, QStringLiteral("lxreader")));
    host.Show(viewer, QStringLiteral("FVI100ENG_A"), QStringLiteral("Front view"));
    ASSERT_FALSE(viewer.WaitForLine(QStringLiteral("OPENED"), kWaitMs).isEmpty()) << viewer.Lines().join(u'|').toStdString();
    // A request that names another window is not the owner's.
    EXPECT_EQ(Ask(viewer, QStringLiteral("CLOSE other"), QStringLiteral("CLOSE")), QStringLiteral("CLOSE open=1"));
    viewer.SendLine(QStringLiteral("CLOSE owner"));
    EXPECT_EQ(viewer.WaitForLine(QStringLiteral("RETURNED"), kWaitMs), kNothing);
    // It told the owner as it showed and as it closed.
    EXPECT_EQ(Ask(viewer, QStringLiteral("NOTICES"), QStringLiteral("NOTICES")),
              QStringLiteral("NOTICES shown=1 closed=1 from=1"));
}

// A display of 1280 x 1024 that the browser fills, each page centred on it.
class IllustScreen {
public:
    bool Start() { return display_.Start(1280, 1024); }
    // Callout Index of the page of Pages numbered Page where the screen shows it (edges
    // included, as stored).
    static QRect Callout(const QList<fixture::IllustPage>& Pages, const QList<fixture::IllustImage>& Images,
                         const QString& Type, int Page, int Index)
    {
        const fixture::IllustPage* page = nullptr;
        for (const fixture::IllustPage& p : Pages)
            if (p.Type == Type && p.Page == Page)
                page = &p;
        if (!page)
            return {};
        QSize size;
        for (const fixture::IllustImage& i : Images)
            if (i.Id == page->TypeImage)
                size = QImage::fromData(i.Data).size();
        const vcl::TRect r = KesIllustLeaderRect(page->Leaders.value(Index).Rect);
        const QPoint origin(640 - size.width() / 2, 512 - size.height() / 2);
        return QRect(QPoint(r.Left, r.Top) + origin, QPoint(r.Right, r.Bottom) + origin);
    }
    // Moves the mouse onto the callout until its list shows below it with its first
    // entry, a page of an installed manual, selected.
    bool ListOpensUnder(const QRect& R)
    {
        int moves = 0;
        return !R.isEmpty() && WaitUntil([&] {
            display_.MoveTo(R.center().x() + moves++ % 2, R.center().y());
            const QColor c = display_.Grab().pixelColor(R.left() + 3, R.bottom() + 4);
            return c.red() >= 170 && c.blue() > c.red() + 5;
        });
    }
    bool Key(unsigned KeySym) { return display_.Key(KeySym); }
    void MoveAway() { display_.MoveTo(5, 5); }
    void SaveShot(const QString& Name)
    {
        const QByteArray folder = qgetenv("FOLVANE_DIALOG_SHOTS");
        if (!folder.isEmpty())
            display_.Grab().save(QString::fromLocal8Bit(folder) + u'/' + Name + QStringLiteral(".png"));
    }

private:
    XvfbDisplay display_;
};

constexpr unsigned kDown = 0xff54, kReturn = 0xff0d, kEscape = 0xff1b, kP = 0x0070;

// The sample figures of the fixture manual, its callouts naming the pages of the
// library's manuals.
class IllustScreenTest : public IllustExportTest {
protected:
    IllustScreenTest() : IllustExportTest(true) {}

    void SetUp() override
    {
        IllustExportTest::SetUp();
        if (!XvfbDisplay::Available())
            GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(screen.Start());
        script_ = ScratchFolder() + QStringLiteral("/answers");
        WriteFile(script_, "IDCANCEL\nIDOK\n");
        ASSERT_TRUE(host.Start(host_, QStringLiteral("lxreader"),
                               {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("FOLVANE_MSGBOX_SCRIPT=") + script_}));
        host.Show(host_, QStringLiteral("FVI100ENG_A"), QStringLiteral("Unit"));
        ASSERT_FALSE(host_.WaitForLine(QStringLiteral("OPENED"), kWaitMs).isEmpty()) << host_.Lines().join(u'|').toStdString();
    }
    QRect Callout(int Page, int Index) const
    {
        return IllustScreen::Callout(Shown.Illusts, Shown.Images, QStringLiteral("Unit"), Page, Index);
    }
    QList<QByteArray> Boxes() const
    {
        const QByteArray log = ReadFile(script_ + QStringLiteral(".log")).trimmed();
        return log.isEmpty() ? QList<QByteArray>() : log.split('\n');
    }

    IllustScreen screen;
    TestProcess host_;
    QString script_;
};

TEST_F(IllustScreenTest, AnEntryInAnotherLanguageIsAskedForAndReturnedWithTheInOutByteCleared)
{
    // The front's first callout: "Wiring" of the manual shown, then the Japanese page.
    ASSERT_TRUE(screen.ListOpensUnder(Callout(1, 0)));
    screen.SaveShot(QStringLiteral("illust-front-list"));
    ASSERT_TRUE(screen.Key(kDown));
    ASSERT_TRUE(screen.Key(kReturn)); // Cancel: the browser stays
    ASSERT_TRUE(WaitUntil([&] { return Boxes().size() == 1; }));
    ASSERT_TRUE(screen.Key(kReturn)); // OK
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("RETURNED"), kWaitMs),
              QStringLiteral("RETURNED 1 first=70 rest=VI1 id=FVI100JPN-1 flag=0"));
    const QList<QByteArray> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2);
    for (const QByteArray& box : boxes)
        EXPECT_TRUE(box.contains("Folvane Viewer\tThe illustration is in Japanese, the manual in English.")) << box.toStdString();
    EXPECT_TRUE(boxes[0].contains("IDCANCEL") && boxes[1].contains("IDOK"));
}

TEST_F(IllustScreenTest, AnEntryOfTheManualShownReturnsItsIdWithoutAQuestion)
{
    ASSERT_TRUE(screen.ListOpensUnder(Callout(1, 0)));
    ASSERT_TRUE(screen.Key(kReturn));
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("RETURNED"), kWaitMs),
              QStringLiteral("RETURNED 1 first=70 rest=VI1 id=FVI100ENG-2 flag=1"));
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(IllustScreenTest, APageWhoseIdTheViewersBufferCannotHoldIsNotReturned)
{
    ASSERT_TRUE(screen.ListOpensUnder(Callout(1, 1))); // its only page's id is 610 long
    ASSERT_TRUE(screen.Key(kReturn));
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("RETURNED"), kWaitMs), kNothing);
}

TEST_F(IllustScreenTest, PTurnsToTheRearWhoseCalloutListsTheMissingManualAndEscapeCloses)
{
    ASSERT_TRUE(screen.ListOpensUnder(Callout(1, 1)));
    ASSERT_TRUE(screen.Key(kP));
    ASSERT_TRUE(screen.Key(kP));
    ASSERT_TRUE(screen.ListOpensUnder(Callout(3, 2)));
    screen.SaveShot(QStringLiteral("illust-rear-list"));
    ASSERT_TRUE(screen.Key(kEscape));
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("RETURNED"), kWaitMs), kNothing);
}

// The sample library as installed: the first sample's figures with its own callouts.
class IllustSampleScreenTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        if (!XvfbDisplay::Available())
            GTEST_SKIP() << "no Xvfb";
        MarkSuiteInstalled();
        RegisterSampleLibrary(ScratchFolder() + QStringLiteral("/samples"));
        if (HasFatalFailure())
            return;
        host.Prepare(ScratchFolder());
        ASSERT_TRUE(screen.Start());
        ASSERT_TRUE(host.Start(host_, QStringLiteral("lxreader"), {QStringLiteral("QT_QPA_PLATFORM=xcb")}));
    }

    IllustHost host;
    IllustScreen screen;
    TestProcess host_;
};

TEST_F(IllustSampleScreenTest, TheFirstSamplesFigureOpensWithTitledListsAndReturnsThePageChosen)
{
    const folpack::Package sample = folpack::SampleManuals().at(0);
    ASSERT_FALSE(sample.Illusts.isEmpty());
    host.Show(host_, sample.Model + u'_' + sample.Version, QStringLiteral("Figure"));
    ASSERT_FALSE(host_.WaitForLine(QStringLiteral("OPENED"), kWaitMs).isEmpty()) << host_.Lines().join(u'|').toStdString();
    // The second callout of the front names one page of the sample itself.
    const fixture::IllustLeader callout = sample.Illusts.at(0).Leaders.at(1);
    ASSERT_EQ(callout.NavIds.size(), 1);
    ASSERT_TRUE(screen.ListOpensUnder(
        IllustScreen::Callout(sample.Illusts, sample.IllustImages, QStringLiteral("Figure"), 1, 1)));
    screen.SaveShot(QStringLiteral("illust-sample-front"));
    ASSERT_TRUE(screen.Key(kReturn));
    const QString id = callout.NavIds.at(0);
    EXPECT_EQ(host_.WaitForLine(QStringLiteral("RETURNED"), kWaitMs),
              QStringLiteral("RETURNED 1 first=%1 rest=%2 id=%3 flag=1").arg(int(id.at(0).unicode())).arg(id.mid(1, 3), id));
}

} // namespace
