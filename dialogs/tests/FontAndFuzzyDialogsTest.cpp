// The interface font's selector and dialog over fonts made for the test (and once over
// the machine's), and the fuzzy-word grid and dialog as forms: validation, edits, paste,
// closing with changes, saving to the local list and to a share, the default mode.

#include "FolvaneTest.h"
#include "IOManagerTest.h"
#include "WaitUntil.h"

#include "AimaiUnit.h"
#include "FontsUnit.h"
#include "LxUIFontSelecter.h"
#include "kesLxReadAimaiGrid.h"

#include "LxAimaiCompletCollection.h"
#include "OstRegUtl.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclClipbrd.h"
#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <cmath>
#include <memory>

namespace {

// ---- Fonts of the test's making ----

struct FakeFace {
    QString name;
    int type = LxTrueTypeFontType;
    TLxUIFontTextMetric metric;
    // Pixels of height per point; the sample is 20 times as wide.
    double factor = 1.4;
};

// Every value but the height and charset is fixed, so two faces made here can differ in their
// grade only through those two, the face's name, its type or its factor. A new case that needs
// another ascent or weight must set it on the returned struct.
TLxUIFontTextMetric Metric(int Height, win::BYTE Charset = 0)
{
    TLxUIFontTextMetric m;
    m.Height = Height;
    m.Ascent = 13;
    m.Descent = 3;
    m.InternalLeading = 4;
    m.AveCharWidth = 7;
    m.MaxCharWidth = 20;
    m.Weight = 400;
    m.CharSet = Charset;
    return m;
}

// Stands in for the screen's fonts. The selecter gets its faces from EnumFaces and its sample
// sizes from TextExtent, both answered from the same list, so the grades and fitted sizes in these
// tests follow from that list alone. The members are public because tests keep a raw pointer to
// read enumerations or set DuringEnum after ownership has moved on.
class FakeMetrics : public TLxUIFontMetrics {
public:
    explicit FakeMetrics(QList<FakeFace> Faces, int Announced = -1) : faces(std::move(Faces)), announced(Announced) {}
    // A negative announced value reports the true number of faces. Zero or more is reported as
    // given, which lets a test announce fewer faces than EnumFaces then delivers.
    int ScreenFontCount() override { return announced >= 0 ? announced : int(faces.size()); }
    // The device context and the charset asked for are ignored: one call reports each entry of the
    // list in order, including repeated names. The callback runs before EnumFaces returns.
    void EnumFaces(win::DWORD, int, const TLxUIFontFaceEvent& Face) override
    {
        // Counts calls, not faces, so zero proves that no search was begun.
        ++enumerations;
        for (const FakeFace& f : faces) {
            TLxUIFontLogFont lf;
            lf.FaceName = f.name;
            lf.CharSet = f.metric.CharSet;
            Face(f.name, f.type, f.metric, lf);
            // Runs after each face, while the enumeration is still in progress. A hook that should
            // act once has to count its own calls.
            if (DuringEnum)
                DuringEnum();
        }
    }
    // Width and height are cut to whole pixels, not rounded: factor 1.4 at 12 points gives 16.8
    // and so 16. A name that is not in the list measures with factor 1.0, which is 12 pixels high
    // at 12 points. If a name occurs twice, the last entry's factor counts.
    vcl::TSize TextExtent(const QString& Name, int Size, win::BYTE, const QString&) override
    {
        double factor = 1.0;
        for (const FakeFace& f : faces)
            if (f.name == Name)
                factor = f.factor;
        return vcl::TSize{int(Size * 20 * factor), int(Size * factor)};
    }
    QList<FakeFace> faces;
    int announced;
    int enumerations = 0;
    std::function<void()> DuringEnum;
};

// The reference face at 12 points: 16 pixels high, 336 wide.
QList<FakeFace> TestFaces()
{
    // Heights are chosen by their distance from Ref's 16: 20, 22 and 27 give differences of 4, 6
    // and 11. Symbols, Bitmap and @Vertical have Ref's height and factor, so what sets them apart
    // is the charset, the type 1 and the leading @ respectively. Changing Ref's height would shift
    // every expected grade.
    return {
        {QStringLiteral("Ref"), LxTrueTypeFontType, Metric(16), 1.4},
        {QStringLiteral("Twin"), LxTrueTypeFontType, Metric(16), 1.4},
        // Reported once per charset.
        {QStringLiteral("Twin"), LxTrueTypeFontType, Metric(16, 1), 1.4},
        {QStringLiteral("Plus4"), LxTrueTypeFontType, Metric(20), 1.4},
        // Taller: fitted to 10 points.
        {QStringLiteral("Plus6"), LxTrueTypeFontType, Metric(22), 1.7},
        {QStringLiteral("Plus11"), LxTrueTypeFontType, Metric(27), 1.4},
        {QStringLiteral("OtherScript"), LxTrueTypeFontType, Metric(16, 1), 1.4},
        {QStringLiteral("Symbols"), LxTrueTypeFontType, Metric(16, LxSymbolCharset), 1.4},
        {QStringLiteral("Bitmap"), 1, Metric(16), 1.4},
        {QStringLiteral("@Vertical"), LxTrueTypeFontType, Metric(16), 1.4},
    };
}

// Names the first list that holds the face, searched from best to worst, so a face held by two
// lists would show up under the better one. A face the selecter rejected or never saw gives
// "none".
QString ListOf(TLxUIFontSelecter& S, const QString& Name)
{
    const std::pair<const char*, TLxUIFontSelecterRefCollection*> lists[] = {
        {"recommended", S.GetRecommended()}, {"acceptable", S.GetAcceptable()}, {"poor", S.GetPoor()}};
    for (const auto& [what, list] : lists)
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetItem(i)->FaceName == Name)
                return QLatin1String(what);
    return QStringLiteral("none");
}

TEST(UIFontSelecterTest, FacesAreGradedAgainstTheBestPreferredFaceOncePerFamily)
{
    // Three faces are announced while ten are reported, which forces the progress maximum to grow
    // during the run.
    auto metrics = std::make_unique<FakeMetrics>(TestFaces(), 3);
    TLxUIFontSelecter selecter(std::move(metrics));
    selecter.SetSampleTexts(QStringLiteral("English"), QString());
    // One charset and one size serve both names, hence the result 2. Missing is not among the
    // faces, so the reference has to come from the second preference.
    ASSERT_EQ(selecter.AddPreferredFonts(0, QStringLiteral("Missing;Ref"), QStringLiteral("0"), QStringLiteral("12")), 2);
    QList<std::pair<int, int>> progress;
    // Keeps each reported maximum together with its position, because the check below needs the
    // pairs as they stood at that moment and not just the last one.
    selecter.OnProgress = [&](TLxUIFontSelecter*, const QString&, int Max, int Position) {
        progress << std::pair{Max, Position};
    };
    const int found = selecter.Run();

    const struct {
        const char* face;
        const char* list;
    } cases[] = {
        {"Ref", "recommended"},        // the preferred face at its own size
        {"Twin", "recommended"},       // equal metrics, the language's script
        {"Plus4", "acceptable"},       // 4 pixels taller
        {"Plus6", "poor"},             // 6 pixels taller
        {"Plus11", "none"},            // 11 pixels taller: rejected
        {"OtherScript", "acceptable"}, // equal metrics, another script: never recommended
        {"Symbols", "none"},
        {"Bitmap", "none"},
        {"@Vertical", "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListOf(selecter, QLatin1String(c.face)), QLatin1String(c.list)) << c.face;
    // The table above places five faces in the three lists, so the number Run returns is not the
    // total of their entries.
    EXPECT_EQ(found, 4);
    int twins = 0;
    // The comparison yields 0 or 1 and is added up. Twin is reported with charsets 0 and 1, and
    // the two reports must end as one candidate.
    for (int i = 0; i < selecter.GetCandidates()->GetCount(); ++i)
        twins += selecter.GetCandidates()->GetItem(i)->FaceName == QLatin1String("Twin");
    EXPECT_EQ(twins, 1);
    EXPECT_EQ(selecter.GetReferenceName(), QStringLiteral("Ref"));
    ASSERT_EQ(selecter.GetCandidates()->Best->FaceName, QStringLiteral("Ref"));

    // More faces than the screen count announced: the maximum grows ahead of the position,
    // which ends on it.
    ASSERT_FALSE(progress.isEmpty());
    for (const auto& [max, position] : progress)
        EXPECT_LE(position, max);
    EXPECT_GT(progress.last().first, 3);
    EXPECT_EQ(progress.last().second, progress.last().first);
}

TEST(UIFontSelecterTest, PreferredFontsTakeTheNamesWithASizeAboveZero)
{
    // Values are matched to names by position, and a short list goes on with its last value. A
    // blank name keeps its place: in the third row c is still the third name and takes charset 2
    // and size 11, while the blank second name is dropped. An unreadable charset does not turn
    // into 0: with "zz;1" both names get 1.
    const struct {
        const char* names;
        const char* charsets;
        const char* sizes;
        const char* expected; // name:size:charset, |-separated
    } cases[] = {
        {"a;b;c", "0", "10", "a:10:0|b:10:0|c:10:0"},
        {"a;b;c", "0", "0", ""},
        {" a ; ;c", "0;1;2", "9;x;11", "a:9:0|c:11:2"},
        {"a;b", "zz;1", "8", "a:8:1|b:8:1"},
        {"", "0", "9", ""},
        {"a", "0", "", ""},
    };
    for (const auto& c : cases) {
        // The selecter gets no faces, because parsing the preferences must not depend on which
        // fonts exist.
        TLxUIFontSelecter selecter(std::make_unique<FakeMetrics>(QList<FakeFace>{}));
        const int added = selecter.AddPreferredFonts(0, QLatin1String(c.names), QLatin1String(c.charsets),
                                                     QLatin1String(c.sizes));
        QStringList got;
        for (int i = 0; i < selecter.GetPreferredFonts()->GetCount(); ++i) {
            const TLxUIFontLanguageItem* item = selecter.GetPreferredFonts()->GetItem(i);
            got << QStringLiteral("%1:%2:%3").arg(item->FontName).arg(item->Size).arg(item->Charset);
            // Preferences are numbered over the entries that were kept, without gaps. In the third
            // row c is the third name but has preference 2.
            EXPECT_EQ(item->Preference, i + 1);
        }
        EXPECT_EQ(got.join(u'|'), QLatin1String(c.expected)) << c.names << " / " << c.sizes;
        EXPECT_EQ(added, got.size());
    }
}

TEST(UIFontSelecterTest, WithoutAMainLanguageFontNothingIsSearched)
{
    auto metrics = std::make_unique<FakeMetrics>(TestFaces());
    // The pointer is taken before the move, since metrics is empty afterwards. It may be used only
    // as long as the selecter keeps the object alive.
    FakeMetrics* fake = metrics.get();
    TLxUIFontSelecter selecter(std::move(metrics));
    // The first argument is the language's place, with 0 for the main one. Both faces exist and
    // have valid sizes, so the missing main language is the sole reason for an empty result.
    selecter.AddPreferredFonts(1, QStringLiteral("Ref"), QStringLiteral("0"), QStringLiteral("12"));
    selecter.AddPreferredFonts(2, QStringLiteral("Twin"), QStringLiteral("0"), QStringLiteral("12"));
    EXPECT_EQ(selecter.Run(), 0);
    EXPECT_EQ(fake->enumerations, 0);
    EXPECT_EQ(selecter.GetCandidates()->GetCount(), 0);
    EXPECT_EQ(selecter.GetPoor()->GetCount(), 0);
}

// ---- The dialogs, with a language of the test's making ----

class LanguageTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        KesSetMessageRegistrar(nullptr);
        program_ = ScratchFolder() + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(program_ + QStringLiteral("language")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/0009.dat"),
                                program_ + QStringLiteral("language/0009.dat")));
        // LoadLanguage passes no path to the manager. This value names a program in the scratch
        // folder, beside the language subfolder that holds the files copied here. The program file
        // itself is not created.
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      program_ + QStringLiteral("lxreader")));
        win::WindowParams params;
        params.className = QStringLiteral("TKesLXReader000");
        params.visible = true;
        params.proc = [](const win::WindowMessage& m) { return win::DefWindowProc(m); };
        owner_ = win::CreateWindow(params);
    }
    void TearDown() override
    {
        language_.reset();
        // An ASSERT that fails in SetUp leaves it early, and TearDown still runs, so the window
        // may not exist yet.
        if (owner_)
            win::DestroyWindow(owner_);
        FolvaneIOManagerTest::TearDown();
    }
    // The English entry with these fonts, or the suite's own list.
    void LoadLanguage(const QString& Fonts = QString(), const QString& Sizes = QString())
    {
        const QString list = program_ + QStringLiteral("language/language.xml");
        // QFile::copy does not overwrite, so a list left by an earlier call would make the copy
        // fail.
        QFile::remove(list);
        // Tests for null, not for empty: an omitted argument takes the suite's list, while a list
        // of fonts that is given but empty is still written into the test's own file.
        if (Fonts.isNull())
            ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/language.xml"), list));
        else
            WriteFile(list, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"1.0\">\r\n"
                                           "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" "
                                           "charset=\"0\" font=\"%1\" size=\"%2\" cp=\"1252\" mtong=\"English\" "
                                           "en=\"English\" />\r\n</language>\r\n")
                                .arg(Fonts, Sizes)
                                .toUtf8());
        // Replaces the manager of an earlier call. The dialogs are given a plain pointer to it, so
        // this must run before a dialog is opened and not while one is still in use.
        language_ = std::make_unique<TLxLanguageManager>();
        TLxLanguageSelection selection;
        selection.Main = 9;
        // A failed ASSERT leaves this helper but not the calling test, which would go on with a
        // language that did not load. The 9 selected above matches the langid 0009 written in the
        // list.
        ASSERT_TRUE(language_->Load(0, selection, 3));
    }

    QString program_;
    win::HWND owner_ = 0;
    std::unique_ptr<TLxLanguageManager> language_;
};

class FontDialogTest : public LanguageTest {
protected:
    // The dialog over the owner, shown, its search done.
    std::unique_ptr<TKesLXReaderFonts> Open(std::unique_ptr<TLxUIFontMetrics> Metrics, const QString& Name, int Size)
    {
        // With null metrics the dialog works on the machine's own fonts, as the last font test
        // does.
        auto dialog = std::make_unique<TKesLXReaderFonts>(nullptr, std::move(Metrics));
        dialog->Setup(owner_, language_.get(), Size, Name);
        // Replaces the message box, which would wait for a user. The answer is read when the
        // question comes, so a test can change it between two clicks. The lambda holds the
        // fixture, so the dialog must not outlive the test.
        dialog->AskQuestion = [this](const QString& Text, const QString&) {
            questions << Text;
            return answer;
        };
        dialog->Show();
        // The search needs messages to be handled, so the wait pumps them for up to ten seconds.
        // After a timeout the test is marked as failed, but the dialog is still returned.
        EXPECT_TRUE(WaitUntil([&] { return !dialog->IsBusy(); }, 10000, WaitPump::Messages));
        return dialog;
    }
    // The group headers are items like the fonts, so positions in this list count them too.
    static QStringList Items(TKesLXReaderFonts* Dialog)
    {
        QStringList items;
        for (int i = 0; i < Dialog->lstFONT->Items()->Count(); ++i)
            items << Dialog->lstFONT->Items()->Strings(i);
        return items;
    }
    // Calls the click handler itself after selecting, so the outcome does not depend on whether a
    // selection made from code raises a click.
    static void Pick(TKesLXReaderFonts* Dialog, const QString& Name)
    {
        Dialog->lstFONT->SetItemIndex(Dialog->lstFONT->Items()->IndexOf(Name));
        Dialog->lstFONTClick(Dialog->lstFONT);
    }

    QStringList questions;
    int answer = win::IDOK;
};

TEST_F(FontDialogTest, RecommendedFontsComeFirstAndAFittedSizeIsShownAndKept)
{
    LoadLanguage(QStringLiteral("Ref"), QStringLiteral("12"));
    auto dialog = Open(std::make_unique<FakeMetrics>(TestFaces()), QStringLiteral("Ref"), 12);
    // Acceptable and poor faces share the second group and are mixed in order of name. Twin
    // appears once in spite of its two reports, and the four rejected faces are absent. Ref is at
    // index 1 because the header takes index 0.
    EXPECT_EQ(Items(dialog.get()),
              (QStringList{QStringLiteral("----- Recommended fonts -------------------------"), QStringLiteral("Ref"),
                           QStringLiteral("Twin"), QStringLiteral("----- Other fonts -------------------------"),
                           QStringLiteral("OtherScript"), QStringLiteral("Plus4"), QStringLiteral("Plus6")}));
    // The given face is chosen and shown at its size.
    EXPECT_EQ(dialog->lstFONT->GetItemIndex(), 1);
    EXPECT_EQ(dialog->edtSMP->GetText(), QStringLiteral("Ref [12]- English - Folvane Viewer"));
    EXPECT_TRUE(dialog->btnUPDATE->GetEnabled());
    EXPECT_TRUE(dialog->btnCANCEL->GetEnabled());
    EXPECT_FALSE(dialog->pnlPRG->GetVisible());
    EXPECT_TRUE(dialog->pnlSMP->GetVisible());

    // A face without a size of its own is fitted to the reference's sample.
    Pick(dialog.get(), QStringLiteral("Plus6"));
    // At 12 points the reference sample is 16 high and 336 wide. With factor 1.7, Plus6 measures
    // 15 by 306 at 9 points, 17 by 340 at 10 and 18 by 374 at 11, so 10 comes nearest.
    EXPECT_EQ(dialog->edtSMP->GetText(), QStringLiteral("Plus6 [10]- English - Folvane Viewer"));
    EXPECT_EQ(dialog->edtSMP->Font()->GetName(), QStringLiteral("Plus6"));
    EXPECT_EQ(dialog->edtSMP->Font()->GetSize(), 10);
    // The box follows the sample: 10 points at factor 1.7 are 17 pixels, and 2 are added.
    EXPECT_EQ(dialog->edtSMP->GetHeight(), 17 + 2);
    // Going to another face and back must give 10 again. A fit that started from the size left by
    // the previous choice could drift.
    Pick(dialog.get(), QStringLiteral("Twin"));
    Pick(dialog.get(), QStringLiteral("Plus6"));
    EXPECT_EQ(dialog->edtSMP->GetText(), QStringLiteral("Plus6 [10]- English - Folvane Viewer"));

    // A header is no font.
    dialog->lstFONT->SetItemIndex(0);
    dialog->lstFONTClick(dialog->lstFONT);
    EXPECT_TRUE(dialog->edtSMP->GetText().isEmpty());
    EXPECT_FALSE(dialog->btnUPDATE->GetEnabled());
    // The handler is called although the button is disabled, so it must itself refuse to close the
    // dialog when no font is chosen.
    dialog->btnUPDATEClick(dialog->btnUPDATE);
    EXPECT_EQ(dialog->GetModalResult(), vcl::mrNone);
}

TEST_F(FontDialogTest, OKAsksBeforeAnotherFontAndTheSameOneIsCancel)
{
    LoadLanguage(QStringLiteral("Ref"), QStringLiteral("12"));
    {
        // The given name differs from the listed one in case alone. That counts as the same font,
        // so OK ends as Cancel and asks nothing.
        auto dialog = Open(std::make_unique<FakeMetrics>(TestFaces()), QStringLiteral("ref"), 12);
        dialog->btnUPDATEClick(dialog->btnUPDATE);
        EXPECT_EQ(dialog->GetModalResult(), vcl::mrCancel);
        EXPECT_TRUE(questions.isEmpty());
    }
    {
        // The same face, but opened with size 9 where the language's preference is 12: OK pressed
        // without picking anything already asks, so an unchanged name is not enough to count as
        // unchanged.
        auto dialog = Open(std::make_unique<FakeMetrics>(TestFaces()), QStringLiteral("Ref"), 9);
        answer = win::IDCANCEL;
        dialog->btnUPDATEClick(dialog->btnUPDATE);
        EXPECT_EQ(dialog->GetModalResult(), vcl::mrNone) << "the question's Cancel keeps the dialog";
        Pick(dialog.get(), QStringLiteral("Plus4"));
        answer = win::IDOK;
        dialog->btnUPDATEClick(dialog->btnUPDATE);
        EXPECT_EQ(dialog->GetModalResult(), vcl::mrOk);
        EXPECT_EQ(dialog->GetChosenName(), QStringLiteral("Plus4"));
        EXPECT_GT(dialog->GetChosenSize(), 0);
        // One question was declined and one accepted. The list belongs to the fixture and the
        // first block added nothing to it.
        ASSERT_EQ(questions.size(), 2);
        EXPECT_TRUE(questions.last().contains(QStringLiteral("\"Plus4\""))) << questions.last().toStdString();
        EXPECT_FALSE(questions.last().contains(QStringLiteral("%s")));
    }
}

TEST_F(FontDialogTest, TheSearchCannotBeClosedWhileItRuns)
{
    LoadLanguage(QStringLiteral("Ref"), QStringLiteral("12"));
    auto metrics = std::make_unique<FakeMetrics>(TestFaces());
    FakeMetrics* fake = metrics.get();
    // Built without Open, which returns only after the search. Both hooks here must be in place
    // before Show.
    auto dialog = std::make_unique<TKesLXReaderFonts>(nullptr, std::move(metrics));
    dialog->Setup(owner_, language_.get(), 12, QStringLiteral("Ref"));
    int asked = 0;
    // Called once per face, but the requests are posted just the first time. Posting, unlike
    // sending, leaves them in the queue, so they reach the dialog through its message handling and
    // not inside the font callback.
    fake->DuringEnum = [&] {
        if (asked++ > 0)
            return;
        // The viewer closes its dialogs, and the window's close button is pressed.
        win::PostMessage(dialog->WindowHandle(), KesMsgLxReaderShowWindow(), 100, win::LPARAM(owner_));
        win::PostMessage(dialog->WindowHandle(), win::WM_CLOSE, 0, 0);
    };
    bool closedDuringSearch = false;
    // Hiding is recorded together with the busy state at that moment, because a look after the
    // wait could not tell a close during the search from a later one.
    dialog->OnHide = [&](vcl::TObject*) { closedDuringSearch = dialog->IsBusy(); };
    dialog->Show();
    ASSERT_TRUE(WaitUntil([&] { return !dialog->IsBusy(); }, 10000, WaitPump::Messages));
    EXPECT_GT(asked, 0);
    EXPECT_FALSE(closedDuringSearch);
    // The dialog must still be open here: a request turned down during the search is not made up
    // for when the search ends. That is why the viewer's request is posted anew below.
    EXPECT_TRUE(dialog->GetVisible());
    // Once the search is done, the viewer's request closes it.
    win::PostMessage(dialog->WindowHandle(), KesMsgLxReaderShowWindow(), 100, win::LPARAM(owner_));
    EXPECT_TRUE(WaitUntil([&] { return !dialog->GetVisible(); }, 10000, WaitPump::Messages));
}

TEST_F(FontDialogTest, WithoutAFontForTheMainLanguageTheListStaysEmpty)
{
    LoadLanguage(QString(QStringLiteral("")), QStringLiteral("9"));
    auto dialog = Open(std::make_unique<FakeMetrics>(TestFaces()), QStringLiteral("Ref"), 12);
    EXPECT_TRUE(Items(dialog.get()).isEmpty());
    EXPECT_FALSE(dialog->btnUPDATE->GetEnabled());
    EXPECT_TRUE(dialog->btnCANCEL->GetEnabled());
    dialog->btnCANCELClick(dialog->btnCANCEL);
    EXPECT_EQ(dialog->GetModalResult(), vcl::mrCancel);
}

// The fonts differ between machines, so positions are compared with each other and not with fixed
// numbers. DejaVu Sans must be installed: without it indexOf gives -1 and the test fails. A
// missing second header is allowed, since there may be no other fonts.
TEST_F(FontDialogTest, OnThisMachinesFontsTheListsDejaVuFaceIsRecommended)
{
    LoadLanguage();
    auto dialog = Open(nullptr, QStringLiteral("DejaVu Sans"), 9);
    const QStringList items = Items(dialog.get());
    const qsizetype recommended = items.indexOf(QStringLiteral("----- Recommended fonts -------------------------"));
    const qsizetype others = items.indexOf(QStringLiteral("----- Other fonts -------------------------"));
    const qsizetype dejavu = items.indexOf(QStringLiteral("DejaVu Sans"));
    ASSERT_EQ(recommended, 0) << items.join(u'|').toStdString();
    EXPECT_GT(dejavu, recommended);
    EXPECT_TRUE(others < 0 || dejavu < others) << items.join(u'|').toStdString();
    EXPECT_EQ(dialog->lstFONT->GetItemIndex(), dejavu);
    EXPECT_EQ(dialog->edtSMP->GetText(), QStringLiteral("DejaVu Sans [9]- English - Folvane Viewer"));
}

// ---- The fuzzy-word grid ----

class FuzzyGridTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        form = std::make_unique<vcl::TForm>(nullptr);
        // The form owns the grid and frees it, so the fixture holds a plain pointer that is valid
        // as long as the form.
        grid = new TLxAimaiGrid(form.get());
        grid->SetParent(form.get());
        // The %s becomes the column's number, so column 3 is headed "Word 3".
        grid->HeadComplet = QStringLiteral("Word %s");
        grid->LoadFromCollection();
    }
    // Rows split by |, words by ;.
    void Fill(const char* Rows)
    {
        // Row 0 holds the headings and column 0 the row numbers, so words start at 1,1. Empty
        // pieces are kept: "a1;b1||a2;b2" fills rows 1 and 3 and leaves row 2 blank. Cells are set
        // directly and not through CommitCellEdit.
        const QStringList rows = QString::fromUtf8(Rows).split(u'|');
        for (int r = 0; r < rows.size(); ++r) {
            const QStringList words = rows[r].split(u';');
            for (int c = 0; c < words.size(); ++c)
                grid->SetCells(c + 1, r + 1, words[c]);
        }
    }
    std::unique_ptr<vcl::TForm> form;
    TLxAimaiGrid* grid = nullptr;
};

TEST_F(FuzzyGridTest, RowsNeedAFirstWordAndASecondOne)
{
    // The mark goes to column 1 of the faulty row, wherever its words are: "lonely" in column 3 is
    // flagged at (1, 1). Two words do not help if the first cell is empty.
    const struct {
        const char* what;
        const char* rows; // rows split by |, words by ;
        bool valid;
        QList<QPoint> flagged; // (column, row)
    } cases[] = {
        {"pairs", "colour;color|grey;gray;gry", true, {}},
        {"one word", "colour;color|lonely", false, {{1, 2}}},
        {"one word further right", ";;lonely", false, {{1, 1}}},
        {"no first word", ";centre;center", false, {{1, 1}}},
        {"empty rows between", "a1;b1||a2;b2", true, {}},
    };
    for (const auto& c : cases) {
        // Emptying the collection and reloading clears the cells and marks of the previous case.
        grid->GetCollection()->Clear();
        grid->LoadFromCollection();
        Fill(c.rows);
        EXPECT_EQ(grid->Validate(), c.valid) << c.what;
        // Scans row by row and compares the whole list, so a mark too many fails as much as a
        // missing one.
        QList<QPoint> flagged;
        for (int r = 1; r < grid->GetRowCount(); ++r)
            for (int col = 1; col <= 6; ++col)
                if (grid->IsErrorCell(col, r))
                    flagged << QPoint(col, r);
        EXPECT_EQ(flagged, c.flagged) << c.what;
        for (const QPoint& p : c.flagged)
            EXPECT_TRUE(grid->IsErrorDrawn(p.x(), p.y())) << c.what;
    }
    // A valid grid is reloaded from its words: gaps closed, rows numbered.
    grid->GetCollection()->Clear();
    grid->LoadFromCollection();
    Fill("a1;;b1||a2;b2");
    ASSERT_TRUE(grid->Validate());
    // The word b1 moved from column 3 to 2, and the words of row 3 moved up to row 2.
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("b1"));
    EXPECT_EQ(grid->Cells(1, 2), QStringLiteral("a2"));
    EXPECT_EQ(grid->Cells(0, 2), QStringLiteral("2"));
    EXPECT_EQ(grid->Cells(3, 0), QStringLiteral("Word 3"));
    EXPECT_FALSE(grid->GetModified());
}

TEST_F(FuzzyGridTest, AnEditIsFoldedToHalfWidthAndADuplicateIsRefused)
{
    Fill("abc;xyz");
    int asked = 0;
    QString refused;
    // Receives the cell that was edited, the row that already holds the word, the refused text and
    // whether the focus was to move on. They are joined into one string so that a single
    // comparison covers them all.
    grid->OnQueryReEdit = [&](vcl::TObject*, int ACol, int ARow, int AFindRow, const QString& Text, bool MoveFocus,
                              bool&) {
        ++asked;
        refused = QStringLiteral("%1,%2 dup %3 %4 %5").arg(ACol).arg(ARow).arg(AFindRow).arg(Text).arg(MoveFocus);
    };
    // ABC collides with abc in row 1, so case does not make a word different. The cell was empty
    // before, so the "old" found in it afterwards comes from the third argument, the text to
    // restore.
    grid->CommitCellEdit(1, 2, QStringLiteral("old"), QStringLiteral("ABC"), true);
    EXPECT_EQ(grid->Cells(1, 2), QStringLiteral("old"));
    EXPECT_FALSE(grid->GetModified());
    // The query arrives through the message loop after CommitCellEdit has returned, so messages
    // have to be pumped before it can be checked.
    ASSERT_TRUE(WaitUntil([&] { return asked > 0; }, 5000, WaitPump::Messages));
    EXPECT_EQ(refused, QStringLiteral("1,2 dup 1 ABC 1"));

    // Outer blanks are trimmed as well: two in front and one behind in the second case. Its
    // expected text is split before the B because B is a hexadecimal digit and would otherwise be
    // read as part of the \x86 escape.
    const struct {
        const char* typed;
        const char* stored;
    } folds[] = {
        {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93", "123"},                // full-width digits
        {"  \xEF\xBC\xA1\xEF\xBC\x86\xEF\xBC\xA2 ", "A\xEF\xBC\x86" "B"}, // letters fold, the ampersand stays
    };
    // Rows 1 and 2 were used above, so the two cases go to rows 3 and 4.
    int row = 3;
    for (const auto& f : folds) {
        grid->CommitCellEdit(1, row, QString(), QString::fromUtf8(f.typed), false);
        EXPECT_EQ(grid->Cells(1, row), QString::fromUtf8(f.stored)) << f.stored;
        ++row;
    }
    EXPECT_TRUE(grid->GetModified());
    // Enter moves on to the next word of the row.
    grid->CommitCellEdit(2, 3, QString(), QStringLiteral("one two three"), true);
    EXPECT_EQ(grid->GetCol(), 3);
    // Still 1: none of the later edits was taken for a duplicate.
    EXPECT_EQ(asked, 1);
}

TEST_F(FuzzyGridTest, TypingIntoTheLastRowAndPastingIntoItAddRows)
{
    const int rows = grid->GetRowCount();
    // Indexes start at 0, so rows - 1 is the bottom row. The row added below it has index rows and
    // shows that same number in column 0.
    grid->CommitCellEdit(1, rows - 1, QString(), QStringLiteral("last"), false);
    EXPECT_EQ(grid->GetRowCount(), rows + 1);
    EXPECT_EQ(grid->Cells(0, rows), QString::number(rows));

    const int last = grid->GetRowCount() - 1;
    grid->SetSelection(vcl::TGridRect{2, last, 2, last});
    // Two columns by three lines, pasted from column 2 of the bottom row. The word "last" is
    // already in the grid from the edit above. The final line break must not produce a fourth row.
    vcl::Clipboard()->SetAsText(QStringLiteral("p1\tq1\r\np2\tlast\r\np3\tq3\r\n"));
    grid->PasteClipboard();
    // The pasted lines end at row last + 2, and one empty row follows at last + 3, which makes
    // last + 4 rows with the heading.
    EXPECT_EQ(grid->GetRowCount(), last + 4);
    EXPECT_EQ(grid->Cells(2, last + 2), QStringLiteral("p3"));
    EXPECT_EQ(grid->Cells(3, last + 1), QString()) << "a duplicate is pasted as nothing";
    EXPECT_EQ(grid->Cells(3, last + 2), QStringLiteral("q3"));
    // The selection grows from the single start cell to the whole pasted block, so the copy below
    // takes exactly those cells.
    EXPECT_EQ(grid->GetSelection(), (vcl::TGridRect{2, last, 3, last + 2}));
    EXPECT_TRUE(grid->GetModified());

    // Copy gives the selection back as the clipboard's lines.
    grid->CopySelection();
    // The refused duplicate comes back as an empty cell behind its tab, so the columns stay
    // aligned.
    EXPECT_EQ(vcl::Clipboard()->GetAsText(), QStringLiteral("p1\tq1\r\np2\t\r\np3\tq3\r\n"));
    grid->CutSelection();
    EXPECT_EQ(grid->Cells(2, last), QString());
}

// ---- The fuzzy-word dialog ----

class FuzzyDialogTest : public LanguageTest {
protected:
    void SetUp() override
    {
        LanguageTest::SetUp();
        // The language comes first, because the file name below is derived from its selection.
        LoadLanguage();
        io_ = KesGetIOManager();
        ASSERT_TRUE(io_->CreateLocalFolders(true, 0));
        local_ = io_->GetFuzzyFileName(language_->GetSelection(), false, 0);
    }
    std::unique_ptr<TKesLxReaderAimai> Open(int Mode)
    {
        auto dialog = std::make_unique<TKesLxReaderAimai>(nullptr);
        // Records the text and returns the current answer in place of a message box. With the
        // default No, a question left unanswered by a test keeps the dialog open.
        dialog->ShowMessage = [this](const QString& Text, win::UINT) {
            boxes << Text;
            return answer;
        };
        dialog->Setup(owner_, language_.get(), Mode);
        dialog->Show();
        return dialog;
    }
    // The words of a list file as "col,row,text".
    static QStringList Words(const QString& File)
    {
        // Reads the file into a collection of its own, so the tests see what was written and not
        // what the grid shows. File positions start at 0, so grid cell (1, 1) is "0,0".
        TLxAimaiCompletCollection words;
        words.LoadFromFile(File, false);
        QStringList list;
        for (int i = 0; i < words.GetCount(); ++i)
            list << QStringLiteral("%1,%2,%3").arg(words.GetItem(i)->Col).arg(words.GetItem(i)->Row).arg(
                        words.GetItem(i)->GetText());
        return list;
    }

    TLxFovIOManager* io_ = nullptr;
    QString local_;
    QStringList boxes;
    int answer = win::IDNO;
};

TEST_F(FuzzyDialogTest, CancelAfterAChangeAsksAndNoKeepsTheDialog)
{
    auto dialog = Open(1);
    dialog->grdAIMAI->CommitCellEdit(1, 1, QString(), QStringLiteral("colour"), false);
    answer = win::IDNO;
    // Shown without its modal loop, the dialog closes as that loop closes it after Cancel.
    dialog->Close();
    EXPECT_TRUE(dialog->GetVisible());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), language_->GetText(QStringLiteral("READDLG.AIMAI.QUERY")));
    answer = win::IDYES;
    dialog->Close();
    EXPECT_FALSE(dialog->GetVisible());
    EXPECT_EQ(boxes.size(), 2);

    // The viewer's close request asks nothing.
    boxes.clear();
    dialog = Open(1);
    dialog->grdAIMAI->CommitCellEdit(1, 1, QString(), QStringLiteral("colour"), false);
    // Sent, not posted, so the request has been handled when the call returns and the checks can
    // follow at once.
    win::SendMessage(dialog->WindowHandle(), KesMsgLxReaderShowWindow(), 100, win::LPARAM(owner_));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(dialog->GetVisible());
}

TEST_F(FuzzyDialogTest, SavedWordsReadBackAsTheGridHoldsThemAndReachTheShare)
{
    // The list of the share is taken first when fuzzy data is shared.
    const QString share = ScratchFolder() + QStringLiteral("/share/");
    ASSERT_TRUE(QDir().mkpath(share));
    TLxFolReferParam* current = io_->GetParam(0);
    current->Share = true;
    current->SetPath(share);
    // A set with one bit per kind of data, here fuzzy words alone.
    current->Database = TLxFolReferKinds(1 << frdkFUZZY);
    // Shared, the viewer's own list is the synchronised copy.
    local_ = io_->GetFuzzyFileName(language_->GetSelection(), false, 0);
    const QString shared = io_->GetFuzzyFileName(language_->GetSelection(), true, 0);
    ASSERT_NE(shared, local_);
    {
        // The words are written to the share alone. Finding gray in the grid while the dialog
        // names its local file shows that the share was read.
        TLxAimaiCompletCollection words;
        words.AddWord(0, 0, QStringLiteral("grey"), false, 0);
        words.AddWord(1, 0, QStringLiteral("gray"), false, 0);
        ASSERT_TRUE(words.SaveToFile(shared));
    }
    auto dialog = Open(2);
    EXPECT_EQ(dialog->GetFileName(), local_);
    EXPECT_EQ(dialog->grdAIMAI->Cells(2, 1), QStringLiteral("gray"));
    EXPECT_TRUE(dialog->chkDEFMODE->GetChecked());

    // Row 2 and column 2 are left out on purpose. Saving closes both gaps: grid cells (1, 3) and
    // (3, 3) become "0,1" and "1,1" in the file, and the grid then shows color at (2, 2).
    dialog->grdAIMAI->CommitCellEdit(1, 3, QString(), QStringLiteral("colour"), false);
    dialog->grdAIMAI->CommitCellEdit(3, 3, QString(), QStringLiteral("color"), false);
    ASSERT_TRUE(dialog->SaveWords());
    EXPECT_EQ(Words(local_), (QStringList{QStringLiteral("0,0,grey"), QStringLiteral("1,0,gray"),
                                          QStringLiteral("0,1,colour"), QStringLiteral("1,1,color")}));
    EXPECT_EQ(dialog->grdAIMAI->Cells(2, 2), QStringLiteral("color"));
    EXPECT_EQ(ReadFile(shared), ReadFile(local_));

    // A row of one word is not saved: the file stays and the cell is marked.
    const QByteArray before = ReadFile(local_);
    // After the save the words fill rows 1 and 2, so row 4 leaves a gap. The mark is expected at
    // row 4 because a failed check neither closes gaps nor reloads the grid.
    dialog->grdAIMAI->CommitCellEdit(1, 4, QString(), QStringLiteral("alone"), false);
    EXPECT_FALSE(dialog->SaveWords());
    EXPECT_TRUE(dialog->grdAIMAI->IsErrorCell(1, 4));
    EXPECT_EQ(boxes.last(), language_->GetText(QStringLiteral("READDLG.AIMAI.ERRCELL")));
    EXPECT_EQ(ReadFile(local_), before);
}

TEST_F(FuzzyDialogTest, TheDefaultModeChangesOnlyWhenTheBoxDiffersFromIt)
{
    // Mode 2 starts with the box ticked, modes 0 and 1 count as not ticked. The change is 0 for
    // none, 1 when the box was turned off and 2 when it was turned on, so mode 0 with a ticked box
    // gives 2.
    const struct {
        int mode;
        bool checked;
        int change;
    } cases[] = {{2, true, 0}, {2, false, 1}, {1, true, 2}, {1, false, 0}, {0, true, 2}};
    for (const auto& c : cases) {
        auto dialog = Open(c.mode);
        dialog->chkDEFMODE->SetChecked(c.checked);
        dialog->btnOKClick(dialog->btnOK);
        EXPECT_EQ(dialog->GetModalResult(), vcl::mrOk) << c.mode;
        EXPECT_EQ(dialog->GetModeChange(), c.change) << c.mode << " " << c.checked;
    }
    // Update applies the change at once: the box turned back is a change again.
    auto dialog = Open(2);
    // After the first Update the comparison starts from the unticked box. Ticking it again
    // therefore gives 2; measured against the mode at opening it would be 0. Unlike OK, Update
    // sets no modal result, so the dialog stays open.
    dialog->chkDEFMODE->SetChecked(false);
    dialog->btnUPDATEClick(dialog->btnUPDATE);
    EXPECT_EQ(dialog->GetModeChange(), 1);
    dialog->chkDEFMODE->SetChecked(true);
    dialog->btnUPDATEClick(dialog->btnUPDATE);
    EXPECT_EQ(dialog->GetModeChange(), 2);
    EXPECT_EQ(dialog->GetModalResult(), vcl::mrNone);
}

} // namespace
