/*
 * Checks the parser for content addresses and the records, id lists, class maps and category nodes
 * used with it. Where a function has to reset its output, the test puts stray values in first, so
 * a field left alone shows up. The address table runs two functions over one address, and they
 * must agree on the anchor. Adds answer with an index, a node or an item, which tells a new entry
 * from one already held.
 */
#include "LxCategoryTypeInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

namespace {

struct UrlCase {
    const char16_t* Url;
    int Kind;
    const char16_t* Manual;
    const char16_t* Folder;
    const char16_t* File;
    const char16_t* Anchor;
    const char16_t* Query;
    const char16_t* MemoId;
};

TEST(LxCategoryTypeInfoTest, ContentAddressesOfEveryKind)
{
    const UrlCase cases[] = {
        {u"", 0, u"", u"", u"", u"", u"", u""},
        // Memo commands.
        {u"mm.edt:ME12", 4, u"", u"", u"", u"", u"", u"ME12"},
        {u"mm.del:12", 5, u"", u"", u"", u"", u"", u"12"},
        {u"MM.EDT:12", 4, u"", u"", u"", u"", u"", u"12"},
        {u"Mm.Del:x", 5, u"", u"", u"", u"", u"", u"x"},
        {u"mm.edt:", 0, u"", u"", u"", u"", u"", u""},
        {u"mm.run:1", 0, u"", u"", u"", u"", u"", u""},
        {u"ftp://h/M/text/p.htm", 0, u"", u"", u"", u"", u"", u""},
        // Pages by folder, and ".html" files wherever they are.
        {u"http://127.0.0.1:8080/SH-1/text/p0001.htm", 1, u"SH-1", u"text", u"p0001.htm", u"", u"", u""},
        {u"HTTP://h/M/LDR/l1", 2, u"M", u"LDR", u"l1", u"", u"", u""},
        {u"http://h/M/lbl/x", 3, u"M", u"lbl", u"x", u"", u"", u""},
        {u"http://h/M/other/Page.HTML", 6, u"M", u"other", u"Page.HTML", u"", u"", u""},
        {u"http://h/M/img/a.png", 7, u"M", u"img", u"a.png", u"", u"", u""},
        // Anchor and query in either order; only the anchor is decoded.
        {u"http://h/M/text/p.htm#a%20b?q=%201", 1, u"M", u"text", u"p.htm", u"a b", u"q=%201", u""},
        {u"http://h/M/text/p.htm?q=1#x%41", 1, u"M", u"text", u"p.htm", u"xA", u"q=1", u""},
        {u"http://h/M/text/p.htm#a#b", 1, u"M", u"text", u"p.htm", u"a#b", u"", u""},
        {u"http://h/M%20X/text/p%201.htm", 1, u"M X", u"text", u"p 1.htm", u"", u"", u""},
        // A lone "#" and missing parts give nothing.
        {u"http://h/M/text/p.htm#", 0, u"", u"", u"", u"", u"", u""},
        {u"http://h//text/p.htm", 0, u"", u"text", u"p.htm", u"", u"", u""},
        {u"http://h/M/text/", 0, u"M", u"text", u"", u"", u"", u""},
    };
    for (const UrlCase& c : cases) {
        // The record starts with a kind that no row expects and an old manual name, so the rows
        // that want 0 and empty text pass only if the parser resets them.
        TLxURLParamRec param;
        param.Kind = 9;
        param.Manual = QStringLiteral("old");
        const QString url = QString::fromUtf16(c.Url);
        KesParseContentURL(url, param);
        const std::string what = url.toStdString();
        EXPECT_EQ(param.Kind, c.Kind) << what;
        EXPECT_EQ(param.Manual, QString::fromUtf16(c.Manual)) << what;
        EXPECT_EQ(param.Folder, QString::fromUtf16(c.Folder)) << what;
        EXPECT_EQ(param.File, QString::fromUtf16(c.File)) << what;
        EXPECT_EQ(param.Anchor, QString::fromUtf16(c.Anchor)) << what;
        EXPECT_EQ(param.Query, QString::fromUtf16(c.Query)) << what;
        EXPECT_EQ(param.MemoId, QString::fromUtf16(c.MemoId)) << what;
        // This helper must overwrite its output too: without an anchor in the address, "old" has
        // to become empty.
        QString anchor = QStringLiteral("old");
        KesGetContentURLAnchor(url, anchor);
        EXPECT_EQ(anchor, param.Anchor) << what;
    }

    QString text;
    // The compare form is lower case and ends before whichever of "?" and "#" comes first, the "?"
    // here and the "#" in the next address.
    KesNormalizeUrlForCompare(QStringLiteral("HTTP://H/A/B.htm?x#y"), text);
    EXPECT_EQ(text, QStringLiteral("http://h/a/b.htm"));
    KesNormalizeUrlForCompare(QStringLiteral("http://h/a#Y?x"), text);
    EXPECT_EQ(text, QStringLiteral("http://h/a"));
}

TEST(LxCategoryTypeInfoTest, CommentRecordsStartUnset)
{
    TLxCommentManualParam param;
    param.Manual = QStringLiteral("SH");
    param.Offset = 7;
    KesInitCommentManualParam(param);
    EXPECT_TRUE(param.Manual.isEmpty());
    EXPECT_EQ(param.Offset, -1);

    TLxCommentElementRec rec;
    rec.MarkText = QStringLiteral("x");
    rec.RangeOffset = 3;
    KesMakeMemoPlacement(LxDefaultMemoPlacement.Width, LxDefaultMemoPlacement.CenterX, LxDefaultMemoPlacement.TopY,
                         rec.Placement);
    EXPECT_EQ(rec.Placement.Width, 240);
    EXPECT_EQ(rec.Placement.TopY, 24);
    // The placement goes back to zero but the offsets and EnumType to -1, so filling the record
    // with zeros would not give the unset state.
    KesInitCommentElementRec(rec);
    EXPECT_EQ(rec.Placement.Width, 0);
    EXPECT_TRUE(rec.MarkText.isEmpty());
    EXPECT_EQ(rec.MarkupOffset, -1);
    EXPECT_EQ(rec.RangeOffset, -1);
    EXPECT_EQ(rec.EnumType, -1);

    TLxMemoPlacement placement{1, 2, 3};
    KesClearMemoPlacement(placement);
    EXPECT_EQ(placement.CenterX, 0);
}

TEST(LxCategoryTypeInfoTest, RecordIdListsGrowByThirtyAndAnswerOutOfRange)
{
    TLxDBRecordIDList ids;
    EXPECT_EQ(ids.GetCount(), 0);
    EXPECT_THROW(ids.GetItem(0), std::out_of_range);
    // The ids 100 to 129 fill the first block of 30 exactly. Adding 105 again only answers with
    // its index 5; 7 is new, lands at index 30 and takes the capacity to 60.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(ids.Add(100 + i), i);
    EXPECT_EQ(ids.GetCapacity(), 30);
    EXPECT_EQ(ids.Add(105), 5);
    EXPECT_EQ(ids.GetCount(), 30);
    EXPECT_EQ(ids.GetCapacity(), 30);
    EXPECT_EQ(ids.Add(7), 30);
    EXPECT_EQ(ids.GetCapacity(), 60);
    EXPECT_EQ(ids.GetItem(30), 7);
    EXPECT_EQ(ids.IndexOf(7), 30);
    EXPECT_EQ(ids.IndexOf(8), -1);
    EXPECT_THROW(ids.GetItem(31), std::out_of_range);
    EXPECT_THROW(ids.GetItem(-1), std::out_of_range);

    // Asking for 10 while 31 ids are held changes nothing. A request for 100 is taken as it is,
    // not rounded to a multiple of 30.
    ids.SetCapacity(10);
    EXPECT_EQ(ids.GetCapacity(), 60);
    ids.SetCapacity(100);
    EXPECT_EQ(ids.GetCapacity(), 100);
    EXPECT_EQ(ids.GetCount(), 31);

    TLxDBRecordIDList copy;
    // The copy is sized to the 31 ids in use, not to the capacity of 100. Null is accepted and
    // empties the list.
    copy.Assign(&ids);
    EXPECT_EQ(copy.GetCapacity(), 31);
    EXPECT_EQ(copy.GetItem(30), 7);
    copy.Assign(nullptr);
    EXPECT_EQ(copy.GetCount(), 0);
    EXPECT_EQ(copy.GetBuffer(), nullptr);

    // A borrowed buffer is read, never written.
    const std::int32_t buffer[] = {2, 11, 12};
    TLxDBRecordIDList borrowed;
    borrowed.Borrow(buffer);
    EXPECT_TRUE(borrowed.GetBorrowed());
    EXPECT_EQ(borrowed.GetItem(1), 12);
    // While borrowing, an add is refused with -1 and a capacity request is ignored. Clear ends the
    // borrowing, and the list then takes ids of its own from index 0.
    EXPECT_EQ(borrowed.Add(13), -1);
    borrowed.SetCapacity(50);
    EXPECT_EQ(borrowed.GetCapacity(), 2);
    EXPECT_THROW(borrowed.GetItem(2), std::out_of_range);
    borrowed.Clear();
    EXPECT_FALSE(borrowed.GetBorrowed());
    EXPECT_EQ(borrowed.Add(13), 0);
    EXPECT_EQ(buffer[0], 2);
}

TEST(LxCategoryTypeInfoTest, DocumentClassesPerLanguage)
{
    TLxDLLangIDDocClassesMgr classes;
    TLxDLLangIDDocClassesNode* ja = classes.AddDocClass(0x0411, 1);
    // DocClasses has one bit per class, but adding 4 takes out bit 1, which leaves 16; adding 2
    // then gives 16 + 4 = 20. A new language gets a node behind the existing one, and ja stays
    // valid.
    EXPECT_EQ(classes.AddDocClass(0x0411, 4), ja);
    EXPECT_EQ(ja->DocClasses, 1u << 4);
    classes.AddDocClass(0x0411, 2);
    EXPECT_EQ(ja->DocClasses, (1u << 4) | (1u << 2));
    TLxDLLangIDDocClassesNode* en = classes.AddDocClass(0x0409, 0);
    EXPECT_EQ(classes.GetFirst(), ja);
    EXPECT_EQ(ja->Next, en);
    EXPECT_EQ(en->DocClasses, 1u);

    // A manager built over an existing node does not change it: the add answers null and the mask
    // stays 8, which is bit 3, so class 3.
    TLxDLLangIDDocClassesNode fixed{0x0409, 8, nullptr};
    TLxDLLangIDDocClassesMgr given(&fixed);
    EXPECT_EQ(given.AddDocClass(0x0409, 1), nullptr);
    EXPECT_EQ(given.GetFirst(), &fixed);
    EXPECT_EQ(fixed.DocClasses, 8u);

    // Held: the first node of the language tells; class 1 is held as its pair 4 was added.
    const struct {
        std::int32_t lang;
        int docClass;
        bool held;
    } asked[] = {{0x0411, 1, true}, {0x0411, 4, true}, {0x0411, 2, true}, {0x0411, 0, false},
                 {0x0409, 0, true}, {0x0409, 2, false}, {0x0407, 0, false}, {0x0411, 8, false}};
    for (const auto& a : asked)
        EXPECT_EQ(classes.HasDocClass(a.lang, a.docClass), a.held) << a.lang << " " << a.docClass;
    EXPECT_TRUE(given.HasDocClass(0x0409, 3));
}

TEST(LxCategoryTypeInfoTest, ModelTypesAndTheirChangeEvents)
{
    // Kind 1 splits the text at the hyphen and the underscore, kind 0 keeps it whole. With the
    // hyphen in first place there is no prefix, and the text stays whole under kind 2 as well.
    const TLxModelTypeItem dated(1, QStringLiteral("AB-CD_Display name"));
    EXPECT_EQ(dated.Prefix, QStringLiteral("AB"));
    EXPECT_EQ(dated.Suffix, QStringLiteral("CD"));
    EXPECT_EQ(dated.Display, QStringLiteral("Display name"));
    const TLxModelTypeItem plain(0, QStringLiteral("AB-CD_x"));
    EXPECT_EQ(plain.Display, QStringLiteral("AB-CD_x"));
    EXPECT_TRUE(plain.Prefix.isEmpty());
    const TLxModelTypeItem edge(2, QStringLiteral("-AB_x"));
    EXPECT_EQ(edge.Display, QStringLiteral("-AB_x"));

    TLxCheckedModelTypes checked;
    int changes = 0;
    TLxModelTypeCollection* list = checked.GetList(0);
    ASSERT_NE(list, nullptr);
    checked.Valid = 1;
    TLxModelTypeItem* a = list->AddType(1, QStringLiteral("Q-1_Series"));
    EXPECT_EQ(checked.Valid, 0);
    list->OnChange = [&](TObject* Sender) {
        EXPECT_EQ(Sender, list);
        ++changes;
    };
    EXPECT_EQ(list->AddType(1, QStringLiteral("q-1_series")), a);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(list->AddType(1, QString()), nullptr);
    // An update block does not hold the event back: the count is 1 before EndUpdate, which adds
    // one of its own. The kind is part of the identity, so the same text under kind 2 is a second
    // item.
    list->BeginUpdate();
    list->AddType(2, QStringLiteral("Q-1_Series"));
    EXPECT_EQ(changes, 1);
    list->EndUpdate();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(list->IndexOfType(2, QStringLiteral("Q-1_SERIES")), 1);
    EXPECT_EQ(list->IndexOfType(3, QStringLiteral("Q-1_Series")), -1);
    EXPECT_EQ(list->IndexOfType(1, QString()), -1);

    checked.GetList(1)->AddType(0, QStringLiteral("b"));
    checked.GetList(2)->AddType(0, QStringLiteral("c"));
    checked.GetList(3)->AddType(0, QStringLiteral("d"));
    // The lists now hold 2, 1, 1 and 1 items. Mode 1 counts all 5, modes 2 and 3 a part of them,
    // and modes 0 and 4 nothing.
    const std::pair<int, int> modes[] = {{0, 0}, {1, 5}, {2, 3}, {3, 2}, {4, 0}};
    for (const auto& [mode, count] : modes) {
        checked.Mode = win::BYTE(mode);
        EXPECT_EQ(checked.GetCheckedCount(), count) << mode;
    }
    EXPECT_EQ(checked.GetList(0x81), checked.GetList(1));
    EXPECT_EQ(checked.GetList(4), nullptr);

    checked.Clear();
    EXPECT_EQ(changes, 4); // the clear, then the end of the update
    // Mode 1 is set again because the loop ended on mode 4, which gives 0 even for filled lists.
    checked.Mode = 1;
    EXPECT_EQ(checked.GetCheckedCount(), 0);
}

TEST(LxCategoryTypeInfoTest, CategoryNodesAndTheirManualLists)
{
    TLxCategoryTypeInfo info;
    EXPECT_FALSE(info.HasManualIDs());
    EXPECT_FALSE(info.HasJoinManualIDs());
    info.Level = 4;
    info.LangID = 0x0411;
    info.DocClass = 2;
    info.Count = 9;
    info.TypeText = QStringLiteral("AB-CD_Units");
    info.PathText = QStringLiteral("Class > Product");
    info.GetManualIDs()->Add(5);
    info.GetJoinManualIDs()->Add(6);

    TLxCategoryTypeInfo copy;
    // Assign copies the manual ids but not the joined ids. The copy still counts as the same type,
    // so the joined list plays no part in that comparison, nor does letter case in PathText.
    copy.Assign(&info);
    EXPECT_EQ(copy.Level, 4);
    EXPECT_EQ(copy.Count, 9);
    EXPECT_EQ(copy.PathText, info.PathText);
    ASSERT_TRUE(copy.HasManualIDs());
    EXPECT_EQ(copy.GetManualIDs()->GetItem(0), 5);
    EXPECT_FALSE(copy.HasJoinManualIDs());
    EXPECT_TRUE(copy.IsSameType(&info));
    copy.PathText = QStringLiteral("class > PRODUCT");
    EXPECT_TRUE(copy.IsSameType(&info));
    copy.TypeText = QStringLiteral("other");
    EXPECT_FALSE(copy.IsSameType(&info));
    EXPECT_FALSE(copy.IsSameType(nullptr));

    QString name;
    info.GetTypeName(name);
    EXPECT_EQ(name, QStringLiteral("Units"));
    info.DocClass = 0;
    info.GetTypeName(name);
    EXPECT_EQ(name, QStringLiteral("AB-CD_Units"));

    TLxManualLangIDCollection manuals;
    EXPECT_EQ(manuals.Add(11), 0);
    EXPECT_EQ(manuals.Add(12), 1);
    EXPECT_EQ(manuals.Add(11), 0);
    EXPECT_THROW(manuals.GetItem(2), std::out_of_range);
    TLxManualLangIDCollection other;
    other.Assign(&manuals);
    EXPECT_EQ(other.GetCount(), 2);
    // The call resets the node, Level going from 4 to 0, and puts 11 and 12 into both lists. Index
    // 1 of the joined list being 12 shows that the earlier 6 is gone.
    info.AssignManualLangIDs(&other);
    EXPECT_EQ(info.Level, 0);
    EXPECT_EQ(info.GetManualIDs()->GetCount(), 2);
    EXPECT_EQ(info.GetJoinManualIDs()->GetItem(1), 12);
    info.Clear();
    EXPECT_FALSE(info.HasManualIDs());
    EXPECT_TRUE(info.TypeText.isEmpty());
}

TEST(LxCategoryTypeInfoTest, NavigationEntriesAndViewerHelpers)
{
    TLxIndicesNaviCollection links;
    TLxIndicesNaviItem* item = links.AddItem(3, 0x0411, QStringLiteral("Title"), QStringLiteral("w1 w2"),
                                             QStringLiteral("N1"), QStringLiteral("1"), QStringLiteral("Text"));
    ASSERT_EQ(links.GetCount(), 1);
    EXPECT_EQ(links.GetItem(0), item);
    EXPECT_EQ(item->Kind, 3);
    EXPECT_EQ(item->Value, 0x0411);
    EXPECT_EQ(item->NaviId, QStringLiteral("N1"));

    // A step goes to the next multiple of ten in its direction, so 104 rises to 110 and 59 drops
    // to 50. At 200, zooming in has no effect.
    const std::tuple<int, bool, int> zooms[] = {{195, true, 200}, {55, false, 50}, {104, true, 110},
                                                {200, true, 200}, {100, false, 90}, {59, false, 50}};
    for (const auto& [percent, in, expected] : zooms)
        EXPECT_EQ(KesStepZoomPercent(percent, in), expected) << percent;

    QString prefix;
    KesGetPrefixBeforeHyphen(QStringLiteral("sh-080001eng"), prefix);
    EXPECT_EQ(prefix, QStringLiteral("SH"));
    KesGetPrefixBeforeHyphen(QStringLiteral("abc"), prefix);
    EXPECT_EQ(prefix, QStringLiteral("ABC"));

    KesSetFocusEnabled(true);
    EXPECT_TRUE(KesIsFocusEnabled());
    // The flag belongs to no object and outlives the test, so it is left switched off.
    KesSetFocusEnabled(false);
    EXPECT_FALSE(KesIsFocusEnabled());
}

} // namespace
