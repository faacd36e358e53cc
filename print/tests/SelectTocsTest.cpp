// Choosing chapters: the tri-state tree, and the print pages cut from a page's HTML.

#include "KesSelectTocsMaker.h"
#include "LxPrintStatus.h"
#include "LxSelectTocsTree.h"
#include "frmTOCSELECT.h"

#include "IOManagerTest.h"

#include "OstMLUtl.h"
#include "kesLxFovIOManager.h"

#include "VclForms.h"
#include "VclMessages.h"
#include "VclStdCtrls.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <memory>

namespace {

using Item = TLxSelectTocsTreeItem;

// A chapter with two sections, and a second chapter; the items as the view shows them.
struct Tree {
    TfrmTOCSELECT window{nullptr};
    TLxSelectTocsTreeCollection* items = window.vewTOCS->GetCollection();
    Item* chapter = nullptr;
    Item* first = nullptr;
    Item* second = nullptr;
    Item* other = nullptr;
    Tree()
    {
        // Shown as the user meets it: its contents (none without a job) are loaded first.
        window.SetBounds(0, 0, 640, 300);
        window.Show();
        vcl::Application->ProcessMessages();
        items->BeginUpdate(false);
        chapter = static_cast<Item*>(items->AddTopicItem(nullptr, 9, nullptr, lxtkTOP, 1, QStringLiteral("c1.html"),
                                                          QStringLiteral("C1"), QStringLiteral("Chapter"), 0));
        first = static_cast<Item*>(items->AddTopicItem(chapter, 9, nullptr, lxtkENTRY, 2, QStringLiteral("c1.html"),
                                                        QStringLiteral("S1"), QStringLiteral("First"), 0));
        second = static_cast<Item*>(items->AddTopicItem(chapter, 9, nullptr, lxtkENTRY, 3, QStringLiteral("c1.html"),
                                                         QStringLiteral("S2"), QStringLiteral("Second"), 0));
        other = static_cast<Item*>(items->AddTopicItem(nullptr, 9, nullptr, lxtkTOP, 4, QStringLiteral("c2.html"),
                                                        QStringLiteral("C2"), QStringLiteral("Other"), 0));
        items->EndUpdate();
        window.vewTOCS->FullExpand();
    }
    QList<TLxSelectTocsCheckState> States() const
    {
        return {chapter->CheckState, first->CheckState, second->CheckState, other->CheckState};
    }
    vcl::TTreeNode* NodeOf(Item* I) const { return dynamic_cast<vcl::TTreeNode*>(I->Node); }
};

} // namespace

TEST_F(FolvaneTest, CheckingAParentChecksItsEntriesAndAPartlyCheckedParentShowsSo)
{
    Tree t;
    using S = QList<TLxSelectTocsCheckState>;
    struct Step {
        const char* what;
        std::function<void(Tree&)> act;
        S states;
        bool printable;
    };
    const Step steps[] = {
        {"nothing ticked", [](Tree&) {}, S{0, 0, 0, 0}, false},
        {"the chapter", [](Tree& T) { T.window.vewTOCS->ToggleCheck(T.NodeOf(T.chapter)); }, S{2, 2, 2, 0}, true},
        {"one section off", [](Tree& T) { T.window.vewTOCS->ToggleCheck(T.NodeOf(T.second)); }, S{1, 2, 0, 0}, true},
        {"the partly ticked chapter", [](Tree& T) { T.window.vewTOCS->ToggleCheck(T.NodeOf(T.chapter)); },
         S{2, 2, 2, 0}, true},
        {"the other section off too", [](Tree& T) {
             T.window.vewTOCS->ToggleCheck(T.NodeOf(T.first));
             T.window.vewTOCS->ToggleCheck(T.NodeOf(T.second));
         }, S{0, 0, 0, 0}, false},
        {"all", [](Tree& T) { T.window.btnALLCHKClick(nullptr); }, S{2, 2, 2, 2}, true},
        {"none", [](Tree& T) { T.window.btnALLUNCHKClick(nullptr); }, S{0, 0, 0, 0}, false},
    };
    for (const Step& s : steps) {
        s.act(t);
        EXPECT_EQ(t.States(), s.states) << s.what;
        EXPECT_EQ(t.window.btnPRINT->GetEnabled(), s.printable) << s.what;
        EXPECT_EQ(t.chapter->ImageIndex, s.states[0] == 2 ? 13 : s.states[0] == 1 ? 11 : 9) << s.what;
    }
}

TEST_F(FolvaneTest, AClickLeftOfTheTextAndSpaceTickAndSAndRDoNothing)
{
    Tree t;
    TLxSelectTocsTreeView* view = t.window.vewTOCS;
    const vcl::TRect text = t.NodeOf(t.first)->DisplayRect(true);
    // Just left of the text: the check box.
    view->Perform(vcl::WM_LBUTTONDOWN, vcl::MK_LBUTTON, vcl::PointToLParam(text.Left - 4, text.Top + 3));
    view->Perform(vcl::WM_LBUTTONUP, 0, vcl::PointToLParam(text.Left - 4, text.Top + 3));
    EXPECT_EQ(t.first->CheckState, lxscCHECKED);
    EXPECT_EQ(t.chapter->CheckState, lxscPARTLY);
    // On the text: selects, does not tick.
    view->Perform(vcl::WM_LBUTTONDOWN, vcl::MK_LBUTTON, vcl::PointToLParam(text.Left + 4, text.Top + 3));
    view->Perform(vcl::WM_LBUTTONUP, 0, vcl::PointToLParam(text.Left + 4, text.Top + 3));
    EXPECT_EQ(t.first->CheckState, lxscCHECKED);
    view->SetSelected(t.NodeOf(t.second));
    for (const vcl::WORD key : {vcl::WORD('S'), vcl::WORD('R')}) {
        vcl::WORD k = key;
        view->Perform(vcl::WM_KEYDOWN, k, 0);
        EXPECT_EQ(view->GetSelected(), t.NodeOf(t.second)) << char(key);
        EXPECT_EQ(t.second->CheckState, lxscUNCHECKED) << char(key);
    }
    view->Perform(vcl::WM_KEYDOWN, vcl::VK_SPACE, 0);
    EXPECT_EQ(t.second->CheckState, lxscCHECKED);
    EXPECT_EQ(t.chapter->CheckState, lxscCHECKED);
    EXPECT_TRUE(t.window.btnPRINT->GetEnabled());
}

namespace {

// Pages of three sections cut by the maker as the run over the tree would.
class CutTest : public FolvaneIOManagerTest {
protected:
    static QString Page(const QString& Body)
    {
        return QStringLiteral("<html><head><title>T</title></head><body><div class=\"title\">Title block</div>") + Body
               + QStringLiteral("<a id=\"foleop\" /><p>after the end</p></body></html>");
    }
    static QString Sections()
    {
        return QStringLiteral("<h2 id=\"S1\">One</h2><p>one text</p><div><h2 id=\"S2\">Two</h2><p>two text</p></div>"
                              "<h2 id=\"S3\">Three</h2><p>three text</p>");
    }
    // The texts between the tags of the body, in order.
    static QString Words(const QString& Html)
    {
        QString text = Html.mid(Html.indexOf(QStringLiteral("<body")));
        text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
        return text.simplified();
    }
};

} // namespace

TEST_F(CutTest, TheCutsTakeTheUncheckedSectionsAndLeaveTheChecked)
{
    TLxPrintStatus status(QStringLiteral("M_A"), QString(), QString(), QString(), QString(), QString(), QString(), 0);
    struct Case {
        const char* what;
        QString body;
        std::function<bool(TKesSelectTocsMaker&)> cut;
        const char* words;
    };
    const Case cases[] = {
        {"the middle one unchecked", Sections(), [](TKesSelectTocsMaker& M) { return M.CutBetween(QStringLiteral("S2"), QStringLiteral("S3")); },
         "Title block One one text Three three text after the end"},
        {"the first one unchecked: the title block goes too", Sections(),
         [](TKesSelectTocsMaker& M) { return M.CutBefore(QStringLiteral("S2")); }, "Two two text Three three text after the end"},
        {"the last one unchecked", Sections(), [](TKesSelectTocsMaker& M) { return M.CutFrom(QStringLiteral("S3")); },
         "Title block One one text Two two text after the end"},
        {"a heading that matches nothing: the section stays", Sections(),
         [](TKesSelectTocsMaker& M) { return M.CutBetween(QStringLiteral("S2"), QStringLiteral("S9")) && M.CutBefore(QStringLiteral("S9")); },
         "Title block One one text Two two text Three three text after the end"},
        {"ids in any letter case", Sections(), [](TKesSelectTocsMaker& M) { return M.CutBetween(QStringLiteral("s1"), QStringLiteral("s2")); },
         "Title block Two two text Three three text after the end"},
    };
    for (const Case& c : cases) {
        TKesSelectTocsMaker maker(nullptr, &status);
        ASSERT_TRUE(maker.LoadPageText(Page(c.body))) << c.what;
        EXPECT_TRUE(c.cut(maker)) << c.what;
        EXPECT_EQ(Words(maker.GetPageText()), QLatin1String(c.words)) << c.what;
    }
    TKesSelectTocsMaker maker(nullptr, &status);
    ASSERT_TRUE(maker.LoadPageText(Page(Sections())));
    EXPECT_FALSE(maker.CutBefore(QString()));
    EXPECT_FALSE(maker.CutBetween(QStringLiteral("S1"), QString()));
    EXPECT_FALSE(maker.LoadPageText(QStringLiteral("<html><p>no body</p></html>")));
}

// The run over the tree: which pages are written and what of them is cut. Page p holds a
// chapter with three sections, page r three top entries, page q a chapter of its own.
TEST_F(CutTest, TheRunOverTheTreeWritesEachPageWithATickedEntryOnceWithoutTheUntickedSections)
{
    ASSERT_TRUE(QDir().mkpath(KesGetIOManager()->GetPrintTempFolder()));
    const QHash<QString, QString> pages{
        {QStringLiteral("p.html"),
         Page(QStringLiteral("<h1 id=\"C1\">Chapter</h1><p>chapter text</p><h2 id=\"S1\">One</h2><p>one text</p>"
                             "<h2 id=\"S2\">Two</h2><p>two text</p><h2 id=\"S3\">Three</h2><p>three text</p>"))},
        {QStringLiteral("r.html"),
         Page(QStringLiteral("<h1 id=\"E1\">Ea</h1><p>ea text</p><h1 id=\"E2\">Eb</h1><p>eb text</p>"
                             "<h1 id=\"E3\">Ec</h1><p>ec text</p>"))},
        {QStringLiteral("q.html"), Page(QStringLiteral("<h1 id=\"C2\">Other</h1><p>other text</p>"))},
    };
    struct Made {
        const char* url;
        const char* breadcrumb;
        const char* words;
    };
    struct Case {
        const char* what;
        QStringList ticked;
        bool result;
        QList<Made> made;
    };
    const Case cases[] = {
        {"all", {QStringLiteral("Chapter"), QStringLiteral("Ea"), QStringLiteral("Eb"), QStringLiteral("Ec"),
                 QStringLiteral("Other")}, true,
         {{"p.html", "Chapter", "Title block Chapter chapter text One one text Two two text Three three text after the end"},
          {"r.html", "Ea", "Title block Ea ea text Eb eb text Ec ec text after the end"},
          {"q.html", "Other", "Title block Other other text after the end"}}},
        {"the middle of three entries unticked: the first keeps the title block",
         {QStringLiteral("Ea"), QStringLiteral("Ec")}, true,
         {{"r.html", "Ea", "Title block Ea ea text Ec ec text after the end"}}},
        {"the first entry unticked: what stands before the second goes, the title block too",
         {QStringLiteral("Eb"), QStringLiteral("Ec")}, true, {{"r.html", "Eb", "Eb eb text Ec ec text after the end"}}},
        {"a partly ticked chapter counts as unticked, its heading goes",
         {QStringLiteral("One"), QStringLiteral("Three")}, true,
         {{"p.html", "One", "One one text Three three text after the end"}}},
        {"a section unticked at the end of its page: cut to the page's end", {QStringLiteral("One")}, true,
         {{"p.html", "One", "One one text after the end"}}},
        {"nothing ticked", {}, false, {}},
        {"a ticked page the manual has not", {QStringLiteral("Missing")}, false, {}},
    };
    for (const Case& c : cases) {
        TLxSelectTocsTreeCollection items;
        auto add = [&items](Item* Parent, const char* Url, const char* Id, const char* Caption) {
            return static_cast<Item*>(items.AddTopicItem(Parent, 9, nullptr, Parent ? lxtkENTRY : lxtkTOP, 0,
                                                         QLatin1String(Url), QLatin1String(Id), QLatin1String(Caption), 0));
        };
        Item* chapter = add(nullptr, "p.html", "C1", "Chapter");
        add(chapter, "p.html", "S1", "One");
        add(chapter, "p.html", "S2", "Two");
        add(chapter, "p.html", "S3", "Three");
        add(nullptr, "r.html", "E1", "Ea");
        add(nullptr, "r.html", "E2", "Eb");
        add(nullptr, "r.html", "E3", "Ec");
        add(nullptr, "q.html", "C2", "Other");
        add(nullptr, "none.html", "X1", "Missing");
        for (TOstCustomTreeItem* i = items.GetFirstItem(); i; i = i->GetNext()) {
            auto* item = static_cast<Item*>(i);
            if (c.ticked.contains(item->Text)) {
                item->CheckState = lxscCHECKED;
                items.PropagateCheck(item);
            }
        }
        TLxPrintStatus status(QStringLiteral("M_A"), QString(), QString(), QString(), QString(), QString(), QString(), 0);
        TKesSelectTocsMaker maker(nullptr, &status);
        EXPECT_EQ(maker.MakePages(&items, [&pages](const QString& Url) { return pages.value(Url); }), c.result)
            << c.what;
        ASSERT_EQ(status.MadePages.size(), c.made.size()) << c.what << ": " << status.MadePages.join(u'|').toStdString();
        for (int k = 0; k < c.made.size(); ++k) {
            const QStringList fields = status.MadePages[k].split(u'\t');
            ASSERT_EQ(fields.size(), 3) << c.what;
            EXPECT_EQ(fields[1], QStringLiteral("M_A/") + QLatin1String(c.made[k].url) + QStringLiteral("?prthtml=")
                                     + fields[0])
                << c.what;
            EXPECT_EQ(fields[2], QLatin1String(c.made[k].breadcrumb)) << c.what;
            const QString file = KesGetIOManager()->GetPrintTempFolder() + fields[0] + QStringLiteral(".html");
            EXPECT_EQ(Words(QString::fromUtf8(ReadFile(file))), QLatin1String(c.made[k].words)) << c.what;
        }
    }
}

TEST_F(CutTest, AnElementThatEnclosesTheCutKeepsItsTagsAndDivisionsOfDivisionsAreUnwrapped)
{
    TLxPrintStatus status(QStringLiteral("M_A"), QString(), QString(), QString(), QString(), QString(), QString(), 0);
    TKesSelectTocsMaker maker(nullptr, &status);
    // The second section sits in a division that the cut starts inside of.
    ASSERT_TRUE(maker.LoadPageText(Page(Sections())));
    ASSERT_TRUE(maker.CutBetween(QStringLiteral("S2"), QStringLiteral("S3")));
    EXPECT_TRUE(maker.GetPageText().contains(QStringLiteral("<div></div>"))) << maker.GetPageText().toStdString();

    ASSERT_TRUE(maker.LoadPageText(Page(QStringLiteral("<div id=\"outer\"><div id=\"inner\"><p>x</p></div></div>"))));
    ASSERT_TRUE(maker.UnwrapDivs());
    const QString text = maker.GetPageText();
    EXPECT_FALSE(text.contains(QStringLiteral("outer"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("inner"))) << text.toStdString();
}

TEST_F(CutTest, PageNamesAreUniqueAcrossProcessesAndTheFilesGoWithTheJob)
{
    const QString folder = KesGetIOManager()->GetPrintTempFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString prefix = TKesSelectTocsMaker::NamePrefix(QStringLiteral("M_A"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^M_A_[0-9A-F]+_[0-9]{8}_$")).match(prefix).hasMatch())
        << prefix.toStdString();
    EXPECT_TRUE(prefix.contains(u'_' + QString::number(QCoreApplication::applicationPid(), 16).toUpper() + u'_'));
    QStringList names;
    {
        TLxPrintStatus status(QStringLiteral("M_A"), QString(), QString(), QString(), QString(), QString(), QString(), 0);
        TKesSelectTocsMaker maker(nullptr, &status);
        // A name taken already (by another run of this process) is skipped.
        WriteFile(folder + prefix + QStringLiteral("1.html"), "taken");
        int n = 0;
        for (const char* url : {"text/c1.html", "text/c2.html"}) {
            ASSERT_TRUE(maker.LoadPageText(Page(Sections())));
            ASSERT_TRUE(maker.SavePage(prefix, QStringLiteral("M_A"), n, QStringLiteral("Top > One"), QLatin1String(url)));
        }
        ASSERT_EQ(status.MadePages.size(), 2);
        EXPECT_EQ(status.MadePages[0], prefix + QStringLiteral("2\tM_A/text/c1.html?prthtml=") + prefix
                                           + QStringLiteral("2\tTop > One"));
        for (const QString& entry : status.MadePages) {
            names << entry.section(u'\t', 0, 0);
            EXPECT_TRUE(QFile::exists(folder + names.last() + QStringLiteral(".html")));
        }
    }
    for (const QString& name : names)
        EXPECT_FALSE(QFile::exists(folder + name + QStringLiteral(".html"))) << "gone with the job";
    EXPECT_TRUE(QFile::exists(folder + prefix + QStringLiteral("1.html"))) << "not the job's";
}
