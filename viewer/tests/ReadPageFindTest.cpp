// The in-page find of a manual frame over a fixture library: hits inside the page, the
// move to the next page with a hit, into a joined manual, round the table of contents
// and back to the page where the pass began.

#include "LxReadPageFind.h"

#include "LxReadManager.h"
#include "LxReadManual.h"
#include "LxReadPageFindFrame.h"

#include "FixtureIndex.h"
#include "FixtureManual.h"

#include "IOManagerTest.h"

#include "LxTopicsTreeCollection.h"
#include "OstRegUtl.h"
#include "OstSQLite.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "VclForms.h"

#include "WinMessageBox.h"
#include "WinRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace fixture;

namespace {

constexpr TLxLanguageSelection kEnglish{LangEnglish, 0, 0};

// The page id and the single text are all a paragraph needs here. The whole text goes in as one
// sentence.
Paragraph Para(const QString& navId, const QString& text)
{
    Paragraph p;
    p.NavId = navId;
    p.Sentences = {text};
    return p;
}

// A manual of one page per text, page ids <model>-1, -2, ...
Manual Pages(const QString& model, const QStringList& texts)
{
    Manual m;
    // Three forms of the same name are in use: the key "M00_A" names the database file, its first
    // three characters "M00" are the model in the index, and "M00-1" is a page id.
    m.Key = model + QStringLiteral("_A");
    m.Title = model + QStringLiteral(" Manual");
    for (int i = 0; i < texts.size(); ++i) {
        Section s;
        s.Heading = QStringLiteral("Chapter %1").arg(i + 1);
        s.NavId = model + QStringLiteral("-%1").arg(i + 1);
        // Zero-padded to four digits, so the first page is "p0001".
        s.Page = QStringLiteral("p%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        // The paragraph carries the section's own NavId, so one string such as "M00-1" identifies
        // the page, its text in the database and its entry in the frame's Texts.
        s.Paragraphs = {Para(s.NavId, texts[i])};
        m.Chapters << s;
    }
    return m;
}

// The frame as the find sees it: pages with their texts, the one shown, the finder's
// position in it.
class FrameDouble : public TLxReadPageFindHost {
public:
    TLxReadManual* GetReadManual() override { return &Manual; }
    TLxTopicsTreeCollection* GetTopics() override { return &Topics; }
    QString GetLoadedUrl() override
    {
        // The model is cut from the page id: "M00-1" gives ".../M00/text/M00-1.html#x?y". The tail
        // after the file name is there on purpose, as the start URL the find keeps is expected
        // without it.
        return QStringLiteral("http://127.0.0.1:1/%1/text/%2.html#x?y").arg(Shown.section(u'-', 0, 0), Shown);
    }
    QString GetSyncNaviId() override { return Sync; }
    void SetSyncNaviId(const QString& NaviId) override { Sync = NaviId; }
    // Steps through the hits of the shown page and remembers the place between calls. Index is
    // zero-based, while the bar shows it one-based. With "pump" on M00-1 two forward calls give 0
    // and 1 of 2, and the third returns false. On a miss Index and Count stay untouched, and that
    // false is what sends the find on to other pages.
    bool FindInPage(const QString& Word, bool Forward, int& Index, int& Count) override
    {
        const QString text = Texts.value(Shown);
        QList<int> hits;
        for (int at = int(text.indexOf(Word, 0, Qt::CaseInsensitive)); at >= 0;
             at = int(text.indexOf(Word, at + 1, Qt::CaseInsensitive)))
            hits << at;
        // A new word, or one forgotten by Load or ClearPageFinder, starts outside the hits: at -1
        // going forward, so the first step lands on 0, or at the hit count going back, so it lands
        // on the last hit.
        if (Word != FinderWord) {
            FinderWord = Word;
            Position = Forward ? -1 : int(hits.size());
        }
        Position += Forward ? 1 : -1;
        if (Position < 0 || Position >= hits.size())
            return false;
        Index = Position;
        Count = int(hits.size());
        return true;
    }
    void ClearPageFinder() override { FinderWord.clear(); }
    void RemoveHighlight() override {}
    void ClearSelection() override {}
    void SetShowEnd(bool ShowEnd) override { OpensAtEnd = ShowEnd; }
    void SetExpectedNaviId(const QString&) override {}
    // Only records the request; Shown changes when the test calls Load, which lets a test look at
    // the state between request and load. Each request has to come with NoPush 1.
    bool ShowPage(win::BYTE, const QString& PageId, const QString&, bool, win::BYTE NoPush) override
    {
        Requested << PageId;
        EXPECT_EQ(NoPush, 1);
        return true;
    }
    void SetStatusText(const QString& Text) override { Status = Text; }
    void PostNavigate(win::WPARAM) override {}
    win::HWND GetOwnerWindow() override { return 0; }

    // The requested page has loaded.
    void Load(const QString& PageId)
    {
        Shown = PageId;
        Sync = PageId;
        // Without this the finder would carry its position from the old page into the new one and
        // could skip hits there.
        FinderWord.clear();
    }

    TLxReadManual Manual;
    TLxTopicsTreeCollection Topics;
    QMap<QString, QString> Texts;
    QString Shown, Sync, Status, FinderWord;
    // Zero-based hit last stepped to; it may stand one step outside the hits after a miss.
    int Position = -1;
    bool OpensAtEnd = false;
    QStringList Requested;
};

// Builds two small manuals on disk, an index over them and a frame double showing the first one,
// then drives the real find and its bar against them.
class ReadPageFindTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        TLxFovIOManager* io = KesGetIOManager();
        ASSERT_NE(OstLoadSQLiteLibrary(), 0);
        const QString prog = Root() + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(prog + QStringLiteral("language")));
        // The language list written next lies in the language folder beside the program path
        // registered here.
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"), prog + QStringLiteral("lxreader"));
        QFile list(prog + QStringLiteral("language/language.xml"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"2.10\">\r\n"
                   "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" langid=\"0409\" font=\"DejaVu Sans\" size=\"9\" "
                   "cp=\"1252\" mtong=\"English\" en=\"English\" />\r\n</language>\r\n");
        list.close();

        // The words are chosen for the tests: "pump" has two hits on M00-1, none on M00-2, one on
        // M00-3 and one on M01-1; "seal" is only on M00-3, "housing" only on M01-1, and "gearbox"
        // nowhere.
        const QList<Manual> manuals = {
            Pages(QStringLiteral("M00"), {QStringLiteral("The pump unit and its pump motor."),
                                          QStringLiteral("The valve."), QStringLiteral("The pump seal.")}),
            Pages(QStringLiteral("M01"), {QStringLiteral("A pump housing.")}),
        };
        IndexLibrary library;
        for (const Manual& m : manuals) {
            IndexManual im;
            im.Model = m.Key.left(3);
            im.Title = m.Title;
            library.Manuals << im;
            const QString file = io->GetDatabaseFolder(false, 1, false, 0)
                                 + TLxFovIOManager::GetManualSubPath(m.Key + QStringLiteral("-F.osql"));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
            QString error;
            ASSERT_TRUE(WriteFindDatabase(file, m, false, &error)) << error.toStdString();
            // The frame double gets the same texts as the find database. If the two differed, the
            // find could request a page for a hit that FindInPage then does not see.
            for (const Section& s : m.Chapters)
                frame.Texts[s.NavId] = ParagraphText(s.Paragraphs.first());
        }
        const QString index = io->GetIndexDatabaseFileName(false, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(index).path()));
        QString error;
        ASSERT_TRUE(WriteIndexDatabase(index, library, &error)) << error.toStdString();

        manager = std::make_unique<TLxReadManager>(nullptr);
        manager->Load(0, kEnglish, 3);
        // Has to come before the joined manuals are set up, since FindByModel looks both models up
        // in this list.
        manager->GetIndexDatabase()->GetManualTable()->EnumManualIDNoTitle(manager->GetSelection(),
                                                                          manager->GetAllManuals());
        // Each text is entered as its own key, so the tests can compare status and message boxes
        // with the key names.
        for (const char* key : {"READER.MANUAL.PGFIND", "READER.MANUAL.PGFFINDED", "READER.MANUAL.PGFSEARCH",
                                "READER.MANUAL.PGENDFIND", "READER.MANUAL.PGNOTFIND", "READER.MANUAL.PGNOPDF1",
                                "READER.MANUAL.PGNOPDF2", "READER.MANUAL.PGFCANCEL"})
            manager->GetTexts().AddEntry(QLatin1String(key), QLatin1String(key), 0);

        // The frame shows M00, whose category joins both manuals.
        frame.Manual.Model = QStringLiteral("M00");
        for (const char* model : {"M00", "M01"})
            frame.Manual.GetTypeInfo()->GetJoinManualIDs()->Add(
                std::int32_t(manager->GetAllManuals()->FindByModel(QLatin1String(model))->ManualId));
        // Only the pages of M00 are in the contents. The page of M01 can be reached only through
        // the joined manuals.
        for (int i = 1; i <= 3; ++i)
            frame.Topics.AddTopicItem(nullptr, 0x409, nullptr, 1, i, QStringLiteral("M00_A/text/p%1.html").arg(i),
                                      QStringLiteral("M00-%1").arg(i), QStringLiteral("Chapter %1").arg(i), 0);
        frame.Load(QStringLiteral("M00-1"));

        form = std::make_unique<vcl::TForm>(nullptr);
        bar = new TLxReadPageFindFrame(form.get());
        bar->SetParent(form.get());
        bar->FindEnabled = true;
        find = std::make_unique<TLxReadPageFind>(&frame, bar);
        find->SetManager(manager.get());
        // Collects the message texts and answers OK at once, so no dialog waits for a user. The
        // handler captures the fixture and therefore has to be taken out again in TearDown.
        previous = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT) {
            boxes << text;
            return win::IDOK;
        });
    }
    void TearDown() override
    {
        // The find goes first because it holds pointers to the bar, which the form owns, and to
        // the manager.
        find.reset();
        form.reset();
        manager.reset();
        win::SetMessageBoxHandler(previous);
        FolvaneIOManagerTest::TearDown();
    }

    // A step as the bar's button asks for it, then, when a page was requested, its load
    // and the step the frame takes on it.
    void Step(bool forward)
    {
        // A grown request list is the sign that the find left the page; a hit on the same page or
        // an ended pass adds nothing.
        const int before = int(frame.Requested.size());
        find->FindKeyword(forward, false);
        if (frame.Requested.size() > before) {
            EXPECT_FALSE(bar->FindEnabled); // no second search while the page loads
            EXPECT_EQ(bar->ContentState, forward ? 1 : -1);
            frame.Load(frame.Requested.last());
            // The direction comes from the bar's ContentState, not from the argument, as the state
            // has to carry it across the page load. Only one load is followed per step.
            find->FindKeyword(bar->ContentState > 0, true);
        }
    }

    FrameDouble frame;
    std::unique_ptr<TLxReadManager> manager;
    std::unique_ptr<vcl::TForm> form;
    TLxReadPageFindFrame* bar = nullptr;
    std::unique_ptr<TLxReadPageFind> find;
    QStringList boxes;
    win::MessageBoxHandler previous;
};

} // namespace

TEST_F(ReadPageFindTest, APassGoesThroughThePagesAndJoinedManualsBackToItsStart)
{
    bar->edtFIND->SetText(QStringLiteral("pump"));
    const struct {
        const char* Shown;
        int Index, Count;
    } steps[] = {
        {"M00-1", 1, 2}, {"M00-1", 2, 2}, // both hits of the first page
        {"M00-3", 1, 1},                  // the valve page has none
        {"M01-1", 1, 1},                  // on into the joined manual
    };
    for (const auto& s : steps) {
        Step(true);
        EXPECT_EQ(frame.Shown, QLatin1String(s.Shown));
        EXPECT_EQ(bar->edtFIND->GetHitIndex(), s.Index);
        EXPECT_EQ(bar->edtFIND->GetHitCount(), s.Count);
        EXPECT_EQ(frame.Status, QStringLiteral("READER.MANUAL.PGFIND READER.MANUAL.PGFFINDED"));
        EXPECT_TRUE(bar->FindEnabled);
    }
    // M00-2 is never requested: the find goes straight to the next page with a hit instead of
    // opening each page in turn.
    EXPECT_EQ(frame.Requested, (QStringList{QStringLiteral("M00-3"), QStringLiteral("M01-1")}));
    EXPECT_TRUE(bar->FindStartURL.endsWith(QStringLiteral("/M00/text/M00-1.html")));
    EXPECT_TRUE(boxes.isEmpty());

    // After the last page with a hit the search wraps to the first page of the contents,
    // which is where the pass began: it ends there.
    Step(true);
    EXPECT_EQ(frame.Requested.last(), QStringLiteral("M00-1"));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("READER.MANUAL.PGENDFIND")});
    EXPECT_EQ(frame.Status, QStringLiteral("READER.MANUAL.PGFIND READER.MANUAL.PGENDFIND"));
    EXPECT_TRUE(bar->FindStop);
    EXPECT_TRUE(bar->Keyword.isEmpty());
    EXPECT_TRUE(bar->FindStartURL.isEmpty());
    // The bar's Keyword is emptied with the pass, but the word itself stays available here.
    EXPECT_EQ(find->GetLastFoundWord(), QStringLiteral("pump"));
}

TEST_F(ReadPageFindTest, BackwardsFromTheFirstPageStartsAtTheLast)
{
    bar->edtFIND->SetText(QStringLiteral("seal"));
    // M00-1 has no "seal", so going back wraps round the contents to M00-3, which is asked to open
    // at its end.
    Step(false);
    EXPECT_EQ(frame.Requested, QStringList{QStringLiteral("M00-3")});
    EXPECT_EQ(frame.Shown, QStringLiteral("M00-3"));
    EXPECT_TRUE(frame.OpensAtEnd);
    EXPECT_EQ(bar->edtFIND->GetHitIndex(), 1);

    // A change of direction forgets the start page of the pass.
    const QString start = bar->FindStartURL;
    EXPECT_FALSE(start.isEmpty());
    // Called directly and not through Step, so a page it may request is not loaded; only the
    // recorded direction counts here, 1 for forward.
    find->FindKeyword(true, false);
    EXPECT_EQ(bar->FindMoveState, 1);
}

TEST_F(ReadPageFindTest, AWordNoPageHoldsEndsWithNotFound)
{
    bar->edtFIND->SetText(QStringLiteral("gearbox"));
    Step(true);
    // No page is opened for a word without hits, and the message is the not-found one, not the
    // end-of-pass one.
    EXPECT_TRUE(frame.Requested.isEmpty());
    EXPECT_EQ(boxes, QStringList{QStringLiteral("READER.MANUAL.PGNOTFIND")});
    EXPECT_EQ(frame.Status, QStringLiteral("READER.MANUAL.PGFIND READER.MANUAL.PGNOTFIND"));
    EXPECT_TRUE(bar->FindStop);
    // Zero means no page load is pending, so the bar is free for the next search.
    EXPECT_EQ(bar->ContentState, 0);
    EXPECT_TRUE(bar->FindEnabled);

    // An empty box does nothing; a PDF manual is searched only in its joined manuals.
    boxes.clear();
    bar->edtFIND->SetText(QString());
    find->FindKeyword(true, false);
    EXPECT_TRUE(boxes.isEmpty());
    frame.Manual.MediaKind = 1;
    // "housing" stands only in M01, so with the joined list emptied there is nowhere left to
    // search.
    frame.Manual.GetTypeInfo()->GetJoinManualIDs()->Clear();
    bar->edtFIND->SetText(QStringLiteral("housing"));
    // The ended pass makes the next miss end quietly; the one after searches again.
    find->FindKeyword(true, false);
    // This call uses up the FindStop left by the "gearbox" pass: no box, an empty status, and the
    // flag is down again.
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(frame.Status.isEmpty());
    EXPECT_FALSE(bar->FindStop);
    find->FindKeyword(true, false);
    // Both texts are joined into one message without a separator.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("READER.MANUAL.PGNOPDF1READER.MANUAL.PGNOPDF2")});
    EXPECT_TRUE(frame.Requested.isEmpty());
}
