/*
 * Exercises the manual viewer's search page end to end against small libraries written to disk, so
 * that searching, listing, drawing, focus and menu handling run on real databases. A test first
 * builds the library, which also loads the manager, and then the page, which needs that manager.
 * Time comes from a fake clock held by the fixture, and the as-you-type timer's handler is called
 * directly. Results are checked through run counters, a log of reported find modes, list rows and
 * pixels of rendered images. The manager's search hook lets one test start a second search inside
 * a running one.
 */
#include "kesLxReadSearchFrame.h"

#include "FixtureIndex.h"
#include "FixtureManual.h"

#include "IOManagerTest.h"

#include "LxCategoryTypeInfo.h"
#include "LxFindedCollection.h"
#include "LxReadManager.h"
#include "LxUserDataTreeHandler.h"
#include "LxUserDataTreeView.h"
#include "OstDrawListBox.h"
#include "OstGraphicButton.h"
#include "OstPopupList.h"
#include "OstRegUtl.h"
#include "OstSQLite.h"
#include "kesLxFovIOManager.h"
#include "kesLxReadBitBtn.h"
#include "kesLxReadFindFrame.h"
#include "kesLxReadSearch.h"
#include "kesLxSettings.h"

#include "VclClipbrd.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

#include <functional>
#include <memory>

namespace {

using namespace fixture;

// One millisecond as a fraction of a day, since win::TDateTime values count in days: 24 * 60 * 60
// * 1000 = 86400000.
constexpr double kMs = 1.0 / 86400000.0;

// Wraps one sentence as a whole paragraph, so a word placed in it gives one place to hit.
Paragraph Para(const QString& navId, const QString& text)
{
    Paragraph p;
    p.NavId = navId;
    p.Sentences = {text};
    return p;
}

// Model "M<nnn>": two pages, each naming the alpha unit.
Manual AlphaManual(int Index)
{
    // Pads to three digits: Index 7 gives "M007", the key "M007_A" and the pages "M007-1" and
    // "M007-2". MakeLibrary forms the index entry's model the same way, so the two must change
    // together.
    const QString model = QStringLiteral("M%1").arg(Index, 3, 10, QLatin1Char('0'));
    Manual m;
    m.Key = model + QStringLiteral("_A");
    m.Title = model + QStringLiteral(" Manual");
    Section first;
    first.Heading = QStringLiteral("Wiring");
    first.NavId = model + QStringLiteral("-1");
    first.Page = QStringLiteral("p0001");
    // The words decide the hit counts the tests rely on: "alpha" stands on both pages, "wired" on
    // the first alone and "parameters" on the second alone. N manuals therefore give 2N hits for
    // "alpha" and N for either of the others.
    first.Paragraphs = {Para(model + QStringLiteral("-1"), QStringLiteral("The alpha unit is wired."))};
    Section second;
    second.Heading = QStringLiteral("Parameters");
    second.NavId = model + QStringLiteral("-2");
    second.Page = QStringLiteral("p0002");
    second.Paragraphs = {Para(model + QStringLiteral("-2"), QStringLiteral("Parameters of the alpha unit."))};
    m.Chapters = {first, second};
    return m;
}

// The manager whose search hook can act in the middle of a run.
class HookedManager : public TLxReadManager {
public:
    HookedManager() : TLxReadManager(nullptr) {}
    // Runs the hook at most once. It is taken out and cleared before the call, because the hook
    // may itself start a search that comes back here; left in place, it would call itself again.
    void DoSearchManual(TLxDBFindDatabse*, int, TLxFindManualItem*) override
    {
        if (OnManual) {
            auto hook = std::move(OnManual);
            // A moved-from std::function is left in an unspecified state, so it is set to null for
            // the test above to see it as spent.
            OnManual = nullptr;
            hook();
        }
    }
    std::function<void()> OnManual;
};

// Holds what the tests share. The order is SetUp, MakeLibrary, MakePage, since each step uses what
// the one before has left: the paths, then the manager, then the page.
class SearchPageTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        io = KesGetIOManager();
        ASSERT_NE(io, nullptr);
        ASSERT_NE(OstLoadSQLiteLibrary(), 0);
        const QString prog = Root() + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(prog + QStringLiteral("language")));
        // The viewer's installation is set up in the registry emulation: a version and the main
        // program's path. The language list written below goes into the folder of that same
        // program.
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("2.10"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("2.10"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                          prog + QStringLiteral("lxreader"));
        QFile list(prog + QStringLiteral("language/language.xml"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // Declares English, 0409, as the sole language, matching the LangEnglish entries that
        // MakeLibrary writes.
        list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"2.10\">\r\n"
                   "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" langid=\"0409\" font=\"DejaVu Sans\" size=\"9\" "
                   "cp=\"1252\" mtong=\"English\" en=\"English\" />\r\n</language>\r\n");
    }

    // The form goes before the base class tears down its surroundings. The page is created with
    // the form as owner and parent and is not deleted here; the manager it points to is still
    // alive at this moment.
    void TearDown() override
    {
        if (form)
            form->Hide();
        form.reset();
        FolvaneIOManagerTest::TearDown();
    }

    // Writes Count manuals, each as an index entry and a content database, then loads the manager
    // from them. Adjust may change both halves of a manual before they are stored; an empty Adjust
    // leaves the defaults.
    void MakeLibrary(int Count, const std::function<void(int, IndexManual&, Manual&)>& Adjust = {})
    {
        IndexLibrary library;
        QList<Manual> manuals;
        for (int i = 0; i < Count; ++i) {
            IndexManual m;
            m.Model = QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0'));
            m.Title = m.Model + QStringLiteral(" Manual");
            m.LangId = LangEnglish;
            Manual content = AlphaManual(i);
            if (Adjust)
                Adjust(i, m, content);
            library.Manuals << m;
            manuals << content;
        }
        const QString index = io->GetIndexDatabaseFileName(false, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(index).path()));
        QString error;
        ASSERT_TRUE(WriteIndexDatabase(index, library, &error)) << error.toStdString();
        for (const Manual& m : manuals) {
            // Each manual has a find database of its own, named after its key: "M000_A" is written
            // as "M000_A-F.osql" below the sub-path the IO manager derives from that name.
            const QString file = io->GetDatabaseFolder(false, 1, false, 0)
                                 + TLxFovIOManager::GetManualSubPath(m.Key + QStringLiteral("-F.osql"));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
            ASSERT_TRUE(WriteFindDatabase(file, m, false, &error)) << error.toStdString();
        }
        // Created after the files are on disk, because Load and the enumeration below read the
        // index that was just written.
        manager = std::make_unique<HookedManager>();
        manager->Load(0, {LangEnglish, 0, 0}, 3);
        manager->LoadLanguageTexts();
        manager->GetIndexDatabase()->GetManualTable()->EnumManualIDNoTitle(manager->GetSelection(),
                                                                           manager->GetAllManuals());
    }

    // The page on the test's clock, in the result view after the start view.
    void MakePage()
    {
        form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBounds(0, 0, 800, 600);
        // The page asks this function for the time, so its deadlines pass when a test moves now
        // and not while the test merely takes long.
        page = new TLxReadSearchFrame(form.get(), [this]() { return now; });
        page->SetParent(form.get());
        page->SetAlign(vcl::alClient);
        page->SetReadManager(manager.get());
        // Logs each report as "mode:count", for example "4:100", so tests can check the order of
        // reports as well as the last state.
        page->OnChangeFindMode = [this](vcl::TObject*, TLxReadSearchFindMode mode, int count) {
            modes << QStringLiteral("%1:%2").arg(int(mode)).arg(count);
        };
        // The start view has to come first: going straight to the result view leaves typing
        // without any search, as the end of the typing test shows.
        page->SetShowMode(mrssSTARTFIND);
        page->SetShowMode(mrssNEXTFIND);
    }

    // Sets the text and then calls the change handler, which is what arms the delayed search.
    // Calling SetFindText alone serves a test that wants the text to differ from the armed
    // request.
    void Type(const QString& Text)
    {
        page->boxFIND->SetFindText(Text);
        page->boxFIND->edtFINDChange(page->boxFIND->edtFIND);
    }

    // One tick of the as-you-type timer after Ms of the test's clock.
    void Tick(double Ms)
    {
        // Moves the clock before the handler looks at it. No real time passes, so Tick(1600) is
        // past the 1.5 s deadline at once.
        now += Ms * kMs;
        page->boxFINDFindChanged(page->timWAITFIND);
    }

    // Counts the rows in the list, which can be fewer than the hits in the collection while paging
    // is still under way.
    int Listed() const { return page->vewRESU->Items()->GetCount(); }

    TLxFovIOManager* io = nullptr;
    std::unique_ptr<HookedManager> manager;
    // Declared after the manager, so that it is also destroyed before it should the fixture's
    // destructor be what releases them.
    std::unique_ptr<vcl::TForm> form;
    // Owned by the form; the pointer is not valid once the form has been reset.
    TLxReadSearchFrame* page = nullptr;
    // Near 46000 a double resolves about 2^-37 of a day, less than a microsecond, so steps of a
    // few milliseconds survive the additions. The tests still step a little past a limit instead
    // of landing exactly on it.
    win::TDateTime now = 46000.0;
    QStringList modes;
};

} // namespace

TEST_F(SearchPageTest, TypingSearchesTenHitsAfterTheLastKeyAndSkipsAnUnchangedRequest)
{
    // Twelve manuals hold 24 places with "alpha", more than the ten that an as-you-type search
    // lists, so the limit really takes effect.
    MakeLibrary(12);
    MakePage();

    Type(QStringLiteral("alpha"));
    EXPECT_TRUE(page->IsSearchPending());
    EXPECT_TRUE(page->timWAITFIND->GetEnabled());
    Tick(1000);
    EXPECT_EQ(page->GetRunCounter(), 0);
    // A key 1 s in pushes the search to 1.5 s after it.
    vcl::WORD key = 'A';
    // The deadline moves from 1500 to 2500 ms after typing. The next tick stands at 2400 and must
    // do nothing; the one after stands at 2501 and searches.
    page->boxFINDEditKeyDown(page->boxFIND->edtFIND, key, 0);
    Tick(1400);
    EXPECT_EQ(page->GetRunCounter(), 0);
    EXPECT_EQ(Listed(), 0);
    Tick(101);
    EXPECT_EQ(page->GetRunCounter(), 1);
    EXPECT_FALSE(page->IsSearchPending());
    EXPECT_FALSE(page->timWAITFIND->GetEnabled());
    EXPECT_EQ(Listed(), 10);
    ASSERT_NE(page->GetCollection(), nullptr);
    EXPECT_LE(page->GetCollection()->GetCount(), 10);
    EXPECT_EQ(page->GetFindMode(), mrsfDYNAMIC);
    // The log entry pairs the mode's number with the rows listed: 1 is mrsfDYNAMIC, with 10 rows.
    EXPECT_EQ(modes.last(), QStringLiteral("1:10"));

    // A text that changed again before its deadline is not searched by the stale tick.
    Type(QStringLiteral("alpha u"));
    // Changes the box without the change handler, so the armed request still holds "alpha u" when
    // its deadline passes and the tick finds the two different.
    page->boxFIND->SetFindText(QStringLiteral("alpha un"));
    Tick(1600);
    EXPECT_EQ(page->GetRunCounter(), 1);

    // The same criteria as the last search run nothing, and are forgotten.
    Type(QStringLiteral("alpha"));
    Tick(1600);
    EXPECT_EQ(page->GetRunCounter(), 1);
    // The skipped request above has cleared the remembered criteria, so typing the very same word
    // now does search, and the counter goes from 1 to 2.
    Type(QStringLiteral("alpha"));
    Tick(1600);
    EXPECT_EQ(page->GetRunCounter(), 2);

    // Nothing searches before the start view was shown.
    page->SetShowMode(mrssWELCOME);
    page->SetShowMode(mrssNEXTFIND);
    Type(QStringLiteral("beta"));
    EXPECT_FALSE(page->IsSearchPending());
}

// While a search runs, its label stands below the box in place of the list, 100 high over
// the page's width, in the frame's font at one and a half times its size.
TEST_F(SearchPageTest, TheSearchingLabelStandsBelowTheBoxWhileASearchRuns)
{
    MakeLibrary(1);
    manager->GetTexts().AddEntry(QStringLiteral("READER.FIND.SEARCHING"), QStringLiteral("Searching"), 0);
    MakePage();
    page->SetReadManager(manager.get());
    form->Show();
    vcl::TLabel* label = page->lblSEARCHING;
    EXPECT_FALSE(label->GetVisible());
    EXPECT_EQ(label->GetCaption(), QStringLiteral("Searching"));
    // Whole-number arithmetic: a page font of size 9 gives 27 / 2 = 13.
    EXPECT_EQ(label->Font()->GetSize(), page->Font()->GetSize() * 3 / 2);

    page->SetSearching(true);
    EXPECT_TRUE(label->GetVisible());
    EXPECT_FALSE(page->vewRESU->GetVisible());
    const int width = page->pnlSEAR->ClientWidth();
    // The rectangle is left, top, right, bottom. With a box 60 high it runs from y 80 to y 180,
    // and from x 20 to the panel's right edge.
    EXPECT_EQ(label->BoundsRect(),
              vcl::Rect(20, page->boxFIND->GetHeight() + 20, width, page->boxFIND->GetHeight() + 120));
    // Its caption is drawn at its top left, as tall as its font.
    ASSERT_NE(page->pnlSEAR->PaintWidget(), nullptr);
    const QImage shot = page->pnlSEAR->PaintWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Taken at x 10, left of the label, which starts at x 20. Any other colour found inside the
    // label's area is therefore its caption.
    const QRgb back = shot.pixel(10, label->GetTop() + 50);
    // top keeps the first row with text and bottom the last one; both stay -1 when nothing is
    // drawn.
    int top = -1, bottom = -1;
    for (int y = label->GetTop(); y < label->GetTop() + 100; ++y)
        for (int x = 20; x < 220; ++x)
            if (shot.pixel(x, y) != back) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
    // Has to stop the test here: with top still -1, the next check would compare a negative number
    // and pass although nothing was drawn.
    ASSERT_GE(top, 0) << "the caption is drawn";
    EXPECT_LT(top - label->GetTop(), 10);
    EXPECT_GE(bottom - top, label->Font()->GetSize());

    page->SetSearching(false);
    EXPECT_FALSE(label->GetVisible());
    EXPECT_TRUE(page->vewRESU->GetVisible());
}

TEST_F(SearchPageTest, AFullSearchListsAHundredHitsThenFiftyATickAndDropsASupersededRun)
{
    // Ninety manuals with two hits each make 180, which needs one first batch of 100 and two
    // ticks: 100, 150, 180. The last tick brings the remaining 30 instead of a full fifty.
    MakeLibrary(90);
    MakePage();

    Type(QStringLiteral("alpha"));
    // The button starts a full search at once, without the typing delay and without the limit of
    // ten.
    page->boxFIND->ButtonClick(page->boxFIND->btnFIND);
    ASSERT_NE(page->GetCollection(), nullptr);
    const int total = page->GetCollection()->GetCount();
    ASSERT_EQ(total, 180);
    EXPECT_EQ(Listed(), 100);
    EXPECT_EQ(page->GetFindMode(), mrsfFINDRESULT);
    // A full search first reports its running state with no rows. Being the first entry of the
    // whole log, it also shows that neither the view changes nor the typing reported a mode.
    EXPECT_EQ(modes.first(), QStringLiteral("2:0"));
    EXPECT_EQ(modes.last(), QStringLiteral("4:100"));
    EXPECT_TRUE(page->vewRESU->IsPaging());
    EXPECT_EQ(page->vewRESU->GetPagingInterval(), 5u);
    // The ticks of the paging timer bring the rest.
    ASSERT_TRUE(WaitUntil([&] { return !page->vewRESU->IsPaging(); }, 5000, WaitPump::Messages));
    EXPECT_EQ(Listed(), total);
    EXPECT_EQ(modes.mid(modes.size() - 3),
              (QStringList{QStringLiteral("4:100"), QStringLiteral("4:150"), QStringLiteral("4:180")}));

    // The searched word is offered to the box's completion; other beginnings find nothing.
    {
        TOstPopupList candidates(nullptr);
        bool accept = true;
        page->boxFINDQueryPopup(page->boxFIND, QStringLiteral("al"), &candidates, accept);
        ASSERT_EQ(candidates.Items()->Count(), 1);
        EXPECT_EQ(candidates.Items()->Strings(0), QStringLiteral("alpha"));
        TOstPopupList none(nullptr);
        // "unit" occurs in the manuals but has not been searched for yet, so an empty answer shows
        // that candidates come from earlier searches and not from the library's words.
        page->boxFINDQueryPopup(page->boxFIND, QStringLiteral("un"), &none, accept);
        EXPECT_EQ(none.Items()->Count(), 0);
    }

    // Typing while the full result shows: the as-you-type run is superseded by a full
    // search started in its middle, and leaves the full result standing.
    Type(QStringLiteral("unit"));
    // Set after the full search above, because the hook fires once and that search would have used
    // it up. Typing does not search by itself, so the hook waits for the tick.
    manager->OnManual = [&] {
        TLxFindedRec rec;
        page->StartSearch(false, mslmALLLANG, msksALL, msksAND, QStringLiteral("parameters"), false, false, false,
                          rec);
        EXPECT_EQ(rec.Count, 90);
    };
    const int before = page->GetRunCounter();
    Tick(1600);
    // Both runs are counted: the as-you-type one that was given up and the full one started inside
    // it.
    EXPECT_EQ(page->GetRunCounter(), before + 2);
    // The inner search's collection remains. Had the outer run stored its own result on returning,
    // the input would read "unit" and at most ten rows would be listed.
    EXPECT_EQ(page->GetCollection()->Input, QStringLiteral("parameters"));
    EXPECT_EQ(Listed(), 90);
    EXPECT_EQ(page->GetFindMode(), mrsfFINDRESULT);
}

TEST_F(SearchPageTest, AClickedHitIsOpenedThroughTheFindClickEvent)
{
    MakeLibrary(3);
    MakePage();
    Type(QStringLiteral("wired"));
    Tick(1600);
    ASSERT_EQ(Listed(), 3);
    EXPECT_EQ(page->GetFindMode(), mrsfDYNAMIC);

    QString caption, pageId;
    // Starts as true, so that the false expected below can only come from the event handler.
    bool newPage = true;
    page->OnFindClick = [&](vcl::TObject*, const QString& c, const QString& p, const QString&, const QString&,
                            const QString&, const QString&, const QString&, const QString&, win::DWORD,
                            const QStringList&, bool, bool n, bool) {
        caption = c;
        pageId = p;
        newPage = n;
    };
    page->vewRESUClickItem(page->vewRESU, page->vewRESU->Items()->GetItem(0), true, 0, 0);
    EXPECT_FALSE(caption.isEmpty());
    EXPECT_FALSE(pageId.isEmpty());
    EXPECT_FALSE(newPage);
    // Opening from the as-you-type list makes it the result.
    EXPECT_EQ(page->GetFindMode(), mrsfFINDRESULT);

    // The first hit of a fresh result gets its layout before anything is painted.
    TLxFindedRec rec;
    page->StartSearch(false, mslmALLLANG, msksALL, msksAND, QStringLiteral("parameters"), false, false, false, rec);
    ASSERT_EQ(rec.Count, 3);
    // A list row carries its hit in Data. The row is fetched after StartSearch, because the new
    // result replaces the rows of the old one.
    auto* first = static_cast<TLxFindedItem*>(page->vewRESU->Items()->GetItem(0)->Data);
    EXPECT_FALSE(first->HasLayout());
    page->PrepareFirstItem();
    EXPECT_TRUE(first->HasLayout());
    // Opening with mode 2 asks for a new page, whereas the plain click above did not.
    page->OpenItem(page->vewRESU->Items()->GetItem(1), 2);
    EXPECT_TRUE(newPage);
    EXPECT_EQ(page->OpenMode, 2);

    // Zoom is clamped and sizes the list's font.
    page->SetZoomScale(5);
    EXPECT_EQ(page->GetZoomScale(), 10);
    page->SetZoomScale(500);
    EXPECT_EQ(page->GetZoomScale(), 200);
    EXPECT_EQ(page->vewRESU->Font()->GetSize(), TLxReadSearchFrame::ZoomedFontSize(page->Font(), 200));
}

namespace {

// Rows of Image in [Top, Bottom) holding a pixel of exactly Colour (#RRGGBB).
int RowsWith(const QImage& Image, QRgb Colour, int Top, int Bottom)
{
    int rows = 0;
    for (int y = std::max(0, Top); y < std::min(Image.height(), Bottom); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if ((Image.pixel(x, y) & 0xFFFFFF) == (Colour & 0xFFFFFF)) {
                ++rows;
                break;
            }
    return rows;
}

} // namespace

TEST_F(SearchPageTest, AHitIsDrawnAsTitleManualLineAndHighlightedSnippet)
{
    MakeLibrary(2);
    MakePage();
    Type(QStringLiteral("wired"));
    Tick(1600);
    ASSERT_EQ(Listed(), 2);
    TOstDrawListBoxItem* item = page->vewRESU->Items()->GetItem(0);

    // One drawing state with the colours expected for it, written as 0xRRGGBB without alpha.
    struct Case {
        vcl::TOwnerDrawState State;
        QRgb Title;
        QRgb Highlight;
        QRgb Fill; // at the item's top-left corner
    };
    const Case cases[] = {
        {0, 0x3333FF, 0xFF3333, 0xFFFFFF},
        {vcl::odSelected, 0xFFFFFF, 0xFFFFFF, 0xDDDDDD},
        {vcl::odDisabled, 0, 0, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.State));
        // A new white bitmap for each state, so that no pixel of the previous drawing can satisfy
        // a check.
        vcl::TBitmap bitmap(600, 200);
        bitmap.GetCanvas()->GetBrush()->SetColor(vcl::clWhite);
        bitmap.GetCanvas()->FillRect(vcl::Rect(0, 0, 600, 200));
        int sizeX = 0, sizeY = 0;
        bool byDefault = true;
        // Draws off screen through the list's own handler, which returns the item's size in sizeX
        // and sizeY and clears byDefault to show that it did the drawing itself.
        page->vewRESUDrawItem(page->vewRESU, item, bitmap.GetCanvas(), vcl::Rect(0, 0, 600, 200), c.State, sizeX,
                              sizeY, byDefault);
        EXPECT_FALSE(byDefault);
        const QImage image = bitmap.Image();
        EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, c.Fill);
        // Title on top from y 5; the snippet under it, with the search word highlighted.
        vcl::TCanvas* canvas = bitmap.GetCanvas();
        // The measurement has to use the list's font, whatever font the drawing left on the
        // canvas.
        canvas->GetFont()->Assign(page->vewRESU->Font());
        const int titleHeight = canvas->TextHeight(QStringLiteral("Ag"));
        EXPECT_GT(sizeX, 20);
        EXPECT_GT(sizeY, titleHeight + 28);
        if (c.State == vcl::odDisabled) {
            EXPECT_GT(RowsWith(image, vcl::ColorToRGB(vcl::clGrayText), 0, sizeY), 0);
            EXPECT_EQ(RowsWith(image, 0x3333FF, 0, 200), 0);
            continue;
        }
        EXPECT_GT(RowsWith(image, c.Title, 5, 5 + titleHeight), 0);
        EXPECT_GT(RowsWith(image, c.Highlight, titleHeight + 9, sizeY), 0);
        if (c.State == 0) {
            // In the plain state the two colours must keep apart: no title colour from the snippet
            // area downwards, and no highlight colour above the title.
            EXPECT_EQ(RowsWith(image, 0x3333FF, titleHeight + 9, 200), 0);
            EXPECT_EQ(RowsWith(image, 0xFF3333, 0, 5), 0);
        } else {
            // The selection fills down to 10 pixels above the item's end.
            EXPECT_EQ(image.pixel(2, sizeY - 11) & 0xFFFFFF, c.Fill);
            EXPECT_EQ(image.pixel(2, sizeY - 9) & 0xFFFFFF, 0xFFFFFFu);
        }
    }

    // In a narrow list the snippet wraps inside the item, 10 pixels in from its right side:
    // no letter of it is cut by the list's edge.
    vcl::TBitmap wide(400, 300);
    wide.GetCanvas()->GetBrush()->SetColor(vcl::clWhite);
    wide.GetCanvas()->FillRect(vcl::Rect(0, 0, 400, 300));
    int sizeX = 0, sizeY = 0;
    bool byDefault = true;
    page->vewRESUDrawItem(page->vewRESU, item, wide.GetCanvas(), vcl::Rect(0, 0, 160, 300), 0, sizeX, sizeY, byDefault);
    const QImage image = wide.Image();
    wide.GetCanvas()->GetFont()->Assign(page->vewRESU->Font());
    // Starts under the title line, as the wrapping rule concerns what stands below it.
    const int below = wide.GetCanvas()->TextHeight(QStringLiteral("Ag")) + 9;
    int right = -1;
    for (int y = below; y < sizeY; ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                right = std::max(right, x);
    // right is -1 if nothing was drawn, which would pass the upper limit, so a lower one is needed
    // too. The upper limit is the item's width less the margin: 160 - 10 = 150.
    EXPECT_GT(right, 40) << "no snippet is drawn";
    EXPECT_LT(right, 150);
}

TEST_F(SearchPageTest, AnEmptyResultNamesItsTextsByKindGroupAndOriginAndOffersTheDownloadLink)
{
    MakeLibrary(2);
    MakePage();
    manager->GetTexts().AddEntry(QStringLiteral("READER.FIND.NOTFINDSTR"), QStringLiteral("Nothing was found."), 1);
    form->Show();
    // Renders the list's widget as it is at the moment of the call, so each check sees the current
    // state.
    auto shown = [this] {
        return page->vewRESU->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(RowsWith(shown(), vcl::ColorToRGB(vcl::clWindowText), 0, 400), 0);
    Type(QStringLiteral("zzqx"));
    page->boxFIND->ButtonClick(page->boxFIND->btnFIND);
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(page->GetFindMode(), mrsfFINDRESULT);
    EXPECT_FALSE(page->GetTimeOut());
    EXPECT_EQ(page->EmptyResultKeys(),
              (QStringList{QStringLiteral("READER.FIND.NOTFINDSTR"), QStringLiteral(""), QStringLiteral("READER.FIND.NOTALL_ENG")}));
    // What the list shows: the not-found text in the window-text colour, from the margin.
    EXPECT_GT(RowsWith(shown(), vcl::ColorToRGB(vcl::clWindowText), 40, 80), 0);
    EXPECT_EQ(RowsWith(shown(), vcl::ColorToRGB(vcl::clWindowText), 0, 40), 0);

    // The new-download link goes under the texts.
    page->vewRESU->SetLinkText(QStringLiteral("Download"), page->vewRESU->Font(), false);
    vcl::TBitmap picture(600, 400);
    // Painting is what places the link and decides whether it shows, so the handler is called
    // before each look at the link. The margins follow the list's own size, not that of the
    // bitmap.
    page->vewRESUDrawPaint(page->vewRESU, picture.GetCanvas());
    EXPECT_TRUE(page->vewRESU->GetShowLink());
    // A wide and high list has margins of 40, a narrow one of 20.
    ASSERT_GT(page->vewRESU->ClientWidth(), 400);
    ASSERT_GE(page->vewRESU->ClientHeight(), 320);
    EXPECT_EQ(page->vewRESU->GetLink()->GetHitRect().Left, 40);
    EXPECT_GT(page->vewRESU->GetLink()->GetHitRect().Top, 40);
    // The page fills the form, so a form 380 wide takes the list below the 400 that the wide
    // margins need.
    form->SetBounds(0, 0, 380, 600);
    page->vewRESUDrawPaint(page->vewRESU, picture.GetCanvas());
    EXPECT_EQ(page->vewRESU->GetLink()->GetHitRect().Left, 20);
    form->SetBounds(0, 0, 800, 600);

    Type(QStringLiteral("SM99"));
    TLxFindedRec rec;
    page->StartSearch(false, mslmALLLANG, msksSM, msksAND, QStringLiteral("SM99"), true, false, false, rec);
    // The value follows the kind searched for: 2 after msksSM and 8 after msksNOTE. It selects the
    // last of the empty-result texts.
    EXPECT_EQ(page->GetKindGroups(), 2);
    EXPECT_EQ(page->EmptyResultKeys().last(), QStringLiteral("READER.FIND.NOTDEV_ENG"));

    // A note search shows no link.
    page->StartSearch(false, mslmALLLANG, msksNOTE, msksAND, QStringLiteral("zzqx"), true, false, false, rec);
    EXPECT_EQ(page->GetKindGroups(), 8);
    EXPECT_EQ(page->EmptyResultKeys().last(), QStringLiteral("READER.FIND.NOTNOTE_ENG"));
    page->vewRESUDrawPaint(page->vewRESU, picture.GetCanvas());
    EXPECT_FALSE(page->vewRESU->GetShowLink());
    // The note search has left the kind groups at 8. Searching for msksSM again sets them back to
    // 2, which the external text expected next depends on.
    page->StartSearch(false, mslmALLLANG, msksSM, msksAND, QStringLiteral("SM99"), true, false, false, rec);

    // An external request takes the external column of the last kind groups; an empty box
    // of a normal search says nothing.
    page->ClearSearch(true);
    EXPECT_EQ(page->EmptyResultKeys().last(), QStringLiteral("READER.FIND.NOTDEVTOOL_ENG"));
    page->ClearSearch(false);
    EXPECT_TRUE(page->EmptyResultKeys().isEmpty());
}

TEST_F(SearchPageTest, TheResultMenuZoomWheelAndKeysActOnTheSelectedHit)
{
    MakeLibrary(2);
    MakePage();
    Type(QStringLiteral("wired"));
    Tick(1600);
    ASSERT_EQ(Listed(), 2);

    struct Case {
        int Zoom;
        bool Up;
        bool Down;
    };
    // At 200 the zoom cannot go up and at 50 the menu offers no step down, although SetZoomScale
    // itself accepts values down to 10.
    for (const Case& c : {Case{200, false, true}, Case{50, true, false}, Case{100, true, true}}) {
        page->SetZoomScale(c.Zoom);
        // The menu works out which entries are enabled when it pops up, so it is popped up again
        // after every change of zoom or selection.
        page->mnuRESUPopup(page->mnuRESU);
        EXPECT_EQ(page->mnuRZMUP->Enabled, c.Up) << c.Zoom;
        EXPECT_EQ(page->mnuRZMDW->Enabled, c.Down) << c.Zoom;
    }
    page->vewRESU->SetItemIndex(-1);
    page->mnuRESUPopup(page->mnuRESU);
    EXPECT_FALSE(page->mnuRBMRK->Enabled);
    // The copy, print and bookmark commands below act on the selected row, so this selection has
    // to stay.
    page->vewRESU->SetItemIndex(0);
    page->mnuRESUPopup(page->mnuRESU);
    EXPECT_TRUE(page->mnuRBMRK->Enabled);
    EXPECT_TRUE(page->mnuRPRINT->Enabled);

    // Copy: title and manual, then the hit text.
    auto* hit = static_cast<TLxFindedItem*>(page->vewRESU->Items()->GetItem(0)->Data);
    page->mnuRESUClick(page->mnuRCOPY);
    EXPECT_EQ(vcl::Clipboard()->GetAsText(),
              hit->HeadText + QStringLiteral(" - ") + hit->Manual + QStringLiteral("\r\n") + hit->GetHitText());

    // The menu's open commands carry their modes; print is 14.
    QString pageId;
    QStringList markup;
    // Keeps the target page and the list of words to mark in it; the latter must contain the word
    // that was searched for.
    page->OnFindClick = [&](vcl::TObject*, const QString&, const QString& p, const QString&, const QString&,
                            const QString&, const QString&, const QString&, const QString&, win::DWORD,
                            const QStringList& m, bool, bool, bool) {
        pageId = p;
        markup = m;
    };
    page->mnuRESUClick(page->mnuRPRINT);
    EXPECT_EQ(page->OpenMode, 14);
    EXPECT_EQ(pageId, hit->GetTargetNavigationID());
    EXPECT_TRUE(markup.contains(QStringLiteral("wired"), Qt::CaseInsensitive)) << markup.join(u',').toStdString();
    page->mnuRESUClick(page->mnuRBMRK);
    EXPECT_EQ(page->OpenMode, 3);
    // The bookmark keeps the hit's own navigation ID, while the print command above passed on its
    // target navigation ID.
    EXPECT_EQ(page->BookmarkHead, hit->GetNavigationID());
    EXPECT_FALSE(page->BookmarkCaption.isEmpty());

    // Ctrl and the wheel step the zoom, at most once in 10 ms.
    page->SetZoomScale(100);
    // The expected value comes from the shared step function, so the test holds if the zoom steps
    // change.
    const int up = KesStepZoomPercent(100, true);
    bool handled = false;
    page->vewRESUMouseWheel(page->vewRESU, vcl::ssCtrl, 120, vcl::Point(0, 0), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(page->GetZoomScale(), up);
    // Five milliseconds after the last step the turn is ignored. The 11 ms added below bring the
    // distance to 16, and the wheel works again.
    now += 5 * kMs;
    page->vewRESUMouseWheel(page->vewRESU, vcl::ssCtrl, 120, vcl::Point(0, 0), handled);
    EXPECT_EQ(page->GetZoomScale(), up);
    now += 11 * kMs;
    page->vewRESUMouseWheel(page->vewRESU, vcl::ssCtrl, -120, vcl::Point(0, 0), handled);
    EXPECT_EQ(page->GetZoomScale(), 100);
    // Reset because the calls above left it true; a turn without Ctrl must leave it false.
    handled = false;
    page->vewRESUMouseWheel(page->vewRESU, 0, 120, vcl::Point(0, 0), handled);
    EXPECT_FALSE(handled);

    // The zoom keys are the main window's.
    for (vcl::WORD key : {vcl::VK_OEM_PLUS, vcl::VK_ADD, vcl::VK_OEM_MINUS, vcl::VK_SUBTRACT, vcl::WORD('0')}) {
        // The handler writes to its argument, so it gets a copy. A key set to 0 counts as consumed
        // and goes no further; without Ctrl the same key keeps its value.
        vcl::WORD k = key;
        page->vewRESUKeyDown(page->vewRESU, k, vcl::ssCtrl);
        EXPECT_EQ(k, 0) << key;
    }
    vcl::WORD plain = vcl::VK_OEM_PLUS;
    page->vewRESUKeyDown(page->vewRESU, plain, 0);
    EXPECT_EQ(plain, vcl::VK_OEM_PLUS);
}

TEST_F(SearchPageTest, AHeadingPathWrapsToTwoLinesAndADeletedCandidateIsGone)
{
    MakeLibrary(1);
    MakePage();
    TLxFindedCollection hits(0, false, 10, QString(), QStringLiteral("x"), msksAND, msksALL, false, nullptr);
    TLxFindedHitRec rec;
    rec.Manual = QStringLiteral("[M000] Manual");
    rec.HeadText = QStringLiteral("Title");
    // Tabs separate the levels of the path; the page shows them joined by blanks.
    rec.Head = QStringLiteral("Chapter one\tSection two\tSubsection three\tParagraph four\tItem five\tNote six");
    rec.Kind = msksALL;
    TLxFindedItem* plain = hits.AddHit(rec);
    rec.Kind = msksERR;
    TLxFindedItem* typed = hits.AddHit(rec);
    // A path that merely repeats the title adds nothing, so HitPath is expected to return no lines
    // for this hit.
    rec.Head = rec.HeadText;
    rec.Kind = msksALL;
    TLxFindedItem* titleOnly = hits.AddHit(rec);
    ASSERT_TRUE(plain && typed && titleOnly);

    vcl::TBitmap bitmap(10, 10);
    vcl::TCanvas* canvas = bitmap.GetCanvas();
    canvas->GetFont()->Assign(page->vewRESU->Font());
    // Just wide enough for two levels and 2 pixels more, so the third level has to start a new
    // line. The rest does not fit on that second line and ends in dots.
    const int width = canvas->TextWidth(QStringLiteral("Chapter one Section two ")) + 2;
    const QStringList path = page->HitPath(plain, canvas, width);
    ASSERT_EQ(path.size(), 2);
    EXPECT_EQ(path.at(0), QStringLiteral("Chapter one Section two"));
    EXPECT_TRUE(path.at(1).endsWith(QStringLiteral("..."))) << path.at(1).toStdString();
    EXPECT_TRUE(path.at(1).startsWith(QStringLiteral("Subsection")));
    // Wide enough, it is one line; kinds with a code name theirs first.
    EXPECT_EQ(page->HitPath(plain, canvas, 5000).size(), 1);
    manager->GetTexts().AddEntry(QStringLiteral("READER.FIND.TYPENAME"), QStringLiteral("Error code:"), 1);
    // The prefix shows on the msksERR hit; value(0) gives an empty string instead of failing hard
    // if no line comes back.
    EXPECT_EQ(page->HitPath(typed, canvas, 5000).value(0),
              QStringLiteral("Error code: Chapter one Section two Subsection three Paragraph four Item five Note six"));
    EXPECT_TRUE(page->HitPath(titleOnly, canvas, 5000).isEmpty());

    // A stored word deleted from the candidate list is not offered again.
    Type(QStringLiteral("alpha"));
    // A full search stores its word, which makes it a candidate for the completion.
    page->boxFIND->ButtonClick(page->boxFIND->btnFIND);
    TOstPopupList candidates(nullptr);
    bool accept = true;
    page->boxFINDQueryPopup(page->boxFIND, QStringLiteral("al"), &candidates, accept);
    ASSERT_EQ(candidates.Items()->Count(), 1);
    // Stands in for the open popup: it holds the candidate's text together with its object, and
    // its selected row tells the handler which entry to delete.
    TOstPopupListBox box(nullptr);
    box.Items()->AddObject(candidates.Items()->Strings(0), candidates.Items()->Objects(0));
    box.SetItemIndex(0);
    page->boxFINDPopupDelete(page->boxFIND, &candidates, &box);
    EXPECT_EQ(box.Count(), 0);
    // A fresh list, so that the count of 0 comes from this query and not from an entry left over.
    TOstPopupList again(nullptr);
    page->boxFINDQueryPopup(page->boxFIND, QStringLiteral("al"), &again, accept);
    EXPECT_EQ(again.Items()->Count(), 0);
}

TEST_F(SearchPageTest, TabWalksTheBoxThenTheListAndLeavesThePageForTheNextControl)
{
    MakeLibrary(2);
    MakePage();
    // Taken off the form's full area to leave room: the page ends at y 560 and the next control
    // begins at y 565.
    page->SetAlign(vcl::alNone);
    page->SetBounds(0, 0, 800, 560);
    auto* after = new vcl::TEdit(form.get());
    after->SetParent(form.get());
    after->SetBounds(0, 565, 200, 24);
    form->Show();
    KesSetFocusEnabled(true);
    // Switches focus handling off again on any way out, including the early return of a failed
    // ASSERT, so that later tests are not affected.
    struct Restore {
        ~Restore() { KesSetFocusEnabled(false); }
    } restore;

    TLxReadFindFrame* box = page->boxFIND;
    // Sends Tab to the box's key handler. The sender is always the edit, yet the step starts from
    // whichever control has the focus, which is why the tests set it first.
    auto tab = [&](vcl::TShiftState Shift) {
        vcl::WORD key = vcl::VK_TAB;
        page->boxFINDEditKeyDown(box->edtFIND, key, Shift);
        EXPECT_EQ(key, 0);
    };
    box->edtFIND->SetFocus();
    ASSERT_TRUE(box->edtFIND->Focused());
    tab(0);
    EXPECT_TRUE(box->btnFLTR->Focused());
    tab(0);
    EXPECT_TRUE(box->btnTERM->Focused());
    tab(vcl::ssShift);
    EXPECT_TRUE(box->btnFLTR->Focused());
    tab(vcl::ssShift);
    EXPECT_TRUE(box->edtFIND->Focused());

    // With no hits the list is passed over: out of the page to the next control.
    box->btnTERM->SetFocus();
    tab(0);
    EXPECT_TRUE(after->Focused());

    // With hits, the list comes after the terms button; a wheel over the list takes the
    // focus for it.
    Type(QStringLiteral("wired"));
    box->ButtonClick(box->btnFIND);
    ASSERT_EQ(Listed(), 2);
    box->btnTERM->SetFocus();
    tab(0);
    EXPECT_TRUE(page->vewRESU->Focused());
    box->edtFIND->SetFocus();
    // The wheel moves the focus here without Ctrl, so taking the focus does not depend on a zoom
    // step.
    bool handled = false;
    page->vewRESUMouseWheel(page->vewRESU, 0, -120, vcl::Point(0, 0), handled);
    EXPECT_TRUE(page->vewRESU->Focused());

    // The list hands a focus it cannot use to the box.
    page->ClearSearch(false);
    page->vewRESU->SetFocus();
    page->vewRESUSetFocus(page->vewRESU);
    EXPECT_TRUE(box->IsFindBoxFocused());
}

TEST_F(SearchPageTest, APdfPageTitledOtherThanItsManualIsNamedThroughTheAroundText)
{
    // Both manuals are PDF; the first page of the second is titled as its manual.
    MakeLibrary(2, [](int Index, IndexManual& Entry, Manual& Content) {
        Entry.Media = 1;
        const QString model = Entry.Model;
        // The section and its paragraph must carry the same navigation ID, so both are changed:
        // "M000-1" becomes "M000-PDF1".
        Content.Chapters[0].NavId = model + QStringLiteral("-PDF1");
        Content.Chapters[0].Paragraphs[0].NavId = model + QStringLiteral("-PDF1");
        // Gives the second manual's first page the heading "M001 Manual", equal to its title; the
        // first manual keeps "Wiring".
        if (Index == 1)
            Content.Chapters[0].Heading = Entry.Title;
    });
    manager->GetTexts().AddEntry(QStringLiteral("AROUND0409"), QStringLiteral("%s, in the PDF manual"), 1);
    MakePage();
    Type(QStringLiteral("wired"));
    Tick(1600);
    ASSERT_EQ(Listed(), 2);

    vcl::TBitmap measure(1, 1);
    vcl::TCanvas* m = measure.GetCanvas();
    m->GetFont()->Assign(page->vewRESU->Font());
    // The title is measured in the style it is drawn in; in the plain font the expected right edge
    // would be wrong.
    m->GetFont()->SetStyle(vcl::TFontStyles{vcl::fsBold, vcl::fsUnderline});
    for (int i = 0; i < 2; ++i) {
        TOstDrawListBoxItem* item = page->vewRESU->Items()->GetItem(i);
        auto* hit = static_cast<TLxFindedItem*>(item->Data);
        ASSERT_EQ(hit->Media, 1);
        // The expectation is chosen from the hit's own heading, so the test does not depend on the
        // order of the two rows. "Wiring" gets the around text, while a page titled as its manual
        // stands alone.
        const QString expected =
            hit->HeadText == QStringLiteral("Wiring") ? QStringLiteral("Wiring, in the PDF manual") : hit->HeadText;
        SCOPED_TRACE(expected.toStdString());
        vcl::TBitmap bitmap(900, 200);
        bitmap.GetCanvas()->GetBrush()->SetColor(vcl::clWhite);
        bitmap.GetCanvas()->FillRect(vcl::Rect(0, 0, 900, 200));
        int sizeX = 0, sizeY = 0;
        bool byDefault = true;
        page->vewRESUDrawItem(page->vewRESU, item, bitmap.GetCanvas(), vcl::Rect(0, 0, 800, 200), 0, sizeX, sizeY,
                              byDefault);
        // The title runs from x 10 to its width, in the title colour.
        const QImage image = bitmap.Image();
        // Ends as the last column with the title colour, since the columns are scanned from left
        // to right.
        int right = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 5; y < 5 + m->TextHeight(expected); ++y)
                if ((image.pixel(x, y) & 0xFFFFFF) == 0x3333FF)
                    right = x;
        // The tolerance of 4 pixels allows for a last letter whose edge is blended or narrower
        // than its advance width.
        EXPECT_NEAR(right, 10 + m->TextWidth(expected), 4);
    }
}

TEST_F(SearchPageTest, TheCheckListTreeOpensItsListsThroughThePage)
{
    MakeLibrary(1);
    MakePage();
    // The tree belongs to the page, which has already put its own handler on it; the test adds a
    // folder with one list inside.
    TLxCheckListTreeView* lists = page->vewCLST;
    TOstTreeItems* model = lists->GetItemsModel();
    model->BeginUpdate(false);
    TLxCustomTreeItem* folder = lists->GetCollection()->AddCheckListItem(nullptr, 0x409, false, QString(),
                                                                         QStringLiteral("Pumps"));
    folder->Folder = true;
    TLxCustomTreeItem* list = lists->GetCollection()->AddCheckListItem(folder, 0x409, false,
                                                                       QStringLiteral("CL-1.xml"), QStringLiteral("Seal"));
    model->EndUpdate();

    QList<TLxCustomTreeItem*> opened;
    page->OnItemClick = [&](vcl::TObject* Sender, TLxTreeViewTypeKind, TLxCustomTreeItem* Item, vcl::TObject*,
                            TLxTreeItemSourceAction, bool) {
        // The page passes the event on with the tree as sender, not itself.
        EXPECT_EQ(Sender, lists);
        opened << Item;
    };
    ASSERT_TRUE(lists->OnItemClick);
    // Both clicks go through the page's handler. The folder is held back and the list passed on,
    // so opened ends with that one item.
    lists->OnItemClick(lists, lists->TypeKind, folder, nullptr, mtisaMENU, false);
    lists->OnItemClick(lists, lists->TypeKind, list, nullptr, mtisaMENU, false);
    EXPECT_EQ(opened, (QList<TLxCustomTreeItem*>{list}));
}
