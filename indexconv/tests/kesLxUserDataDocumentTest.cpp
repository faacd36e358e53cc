/*
 * Converts check list, memo and bookmark documents and merges them into existing ones, then reads
 * the XML and the data files back from disk. Conversion gives entries their ids, host and time,
 * copies their data files under new names and collects those names in a list. The merge takes such
 * a list along with the converted document, settles entries of equal name by host and time, and
 * corrects the list to the names that remain. The fixture fixes the computer name, so the host
 * written into entries is known.
 */
#include "IOManagerTest.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxUserDataDocument.h"

#include <QDir>
#include <QFile>

namespace {

QString S(const char* Text)
{
    return QString::fromUtf8(Text);
}

class UserDataDocumentTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // The computer name is set before the IO manager is reset, so that a manager made
        // afterwards works with PCHERE and not with the name of the machine running the tests.
        host_ = std::make_unique<ScopedEnv>("FOLVANE_COMPUTERNAME", QByteArray("PCHERE"));
        KesResetIOManager();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp.
        KesResetIOManager();
        host_.reset();
        FolvaneIOManagerTest::TearDown();
    }

    // The entries of a document's root element, by name, for looking at their attributes.
    struct Doc {
        // The parser owns the node tree and root points into it, so nodes obtained from a Doc may
        // be used only while that Doc lives.
        TOstMLDocumentParser parser{true};
        TOstMLNode* root = nullptr;
        TOstMLNode* Entry(const QString& name, TOstMLNode* parent = nullptr)
        {
            // Without a parent the search starts at the root element. An entry inside a folder is
            // looked up by passing the folder's node, as the merge test does for "Inner".
            return (parent ? parent : root)->FindElementByAttribute(S("item"), S("name"), name, true);
        }
        QString Attr(const QString& name, const char* attr, TOstMLNode* parent = nullptr)
        {
            TOstMLNode* e = Entry(name, parent);
            // The marker tells an entry that does not exist from one whose attribute is absent or
            // empty.
            return e ? e->GetAttributes()->GetValue(S(attr)) : S("<missing>");
        }
        QStringList Names()
        {
            QStringList names;
            // Walks the root's direct children in document order, so entries inside folders are
            // not listed. End tags are nodes of their own here and have to be passed over, as do
            // nodes that are not tags.
            for (TOstMLNode* n = root->GetFirstChild(); n; n = n->GetNextSibling())
                if (n->IsTag() && n->GetNodeType() != mlntEndTag)
                    names << n->GetAttributes()->GetValue(S("name"));
            return names;
        }
    };
    static std::unique_ptr<Doc> Load(const QString& file, const char* rootName)
    {
        // Made on the heap and handed out by pointer, so that root goes on pointing into the very
        // parser it was found with.
        auto doc = std::make_unique<Doc>();
        EXPECT_TRUE(doc->parser.LoadFromFile(file, 0)) << file.toStdString();
        doc->root = doc->parser.GetRoot()->FindElement(S(rootName));
        EXPECT_NE(doc->root, nullptr);
        return doc;
    }

    std::unique_ptr<ScopedEnv> host_;
};

TEST_F(UserDataDocumentTest, ConvertsAChecklistInPlaceAndRenamesItsDataFiles)
{
    const QString folder = ScratchFolder() + S("/common/chklist/");
    const QString file = folder + S("chklist.xml");
    // Three entries for three outcomes: "One" has a data file, "Escape" names one outside the
    // folder, and the file of "Lost" does not exist. The document says one.dat while the disk
    // holds one.xml: the converter looks for the data under the .xml extension.
    WriteFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<checklist>\r\n"
                    "<item name=\"One\" file=\"one.dat\" time=\"5F5E1000\"/>\r\n"
                    "<item name=\"Escape\" file=\"../outside.dat\"/>\r\n"
                    "<item name=\"Lost\" file=\"nofile.dat\" host=\"PCOLD\" user=\"ann\"/>\r\n"
                    "</checklist>");
    WriteFile(folder + S("one.xml"), "list one");
    WriteFile(folder + S("../outside.xml"), "not ours");

    QStringList list;
    // Source and destination are the same path, which makes this an in-place conversion: the old
    // data files go away instead of staying beside their copies.
    ASSERT_TRUE(KesConvertUserDataDocument(file, file, ludkCHECKLIST, &list));

    auto doc = Load(file, "checklist");
    EXPECT_FALSE(doc->root->GetAttributes()->GetValue(S("fid")).isEmpty());
    const QString one = doc->Attr(S("One"), "file");
    EXPECT_TRUE(one.startsWith(S("CLP-")) && one.endsWith(S(".xml"))) << one.toStdString();
    EXPECT_EQ(ReadFile(folder + one), QByteArray("list one"));
    EXPECT_FALSE(OstFileExists(folder + S("one.xml")));
    // A missing host is filled in with this PC's name, while the time that was already there is
    // kept.
    EXPECT_EQ(doc->Attr(S("One"), "host"), S("PCHERE"));
    EXPECT_EQ(doc->Attr(S("One"), "time"), S("5F5E1000"));
    EXPECT_TRUE(doc->Attr(S("One"), "iid").startsWith(S("CL-")));
    // A name with a delimiter is left alone and its file is not touched.
    EXPECT_EQ(doc->Attr(S("Escape"), "file"), S("../outside.dat"));
    EXPECT_EQ(ReadFile(folder + S("../outside.xml")), QByteArray("not ours"));
    // A data file that cannot be copied keeps the entry's old name, and no list entry.
    EXPECT_EQ(doc->Attr(S("Lost"), "file"), S("nofile.dat"));
    // An existing host is not overwritten, but the missing time is still supplied even though the
    // data file could not be copied.
    EXPECT_EQ(doc->Attr(S("Lost"), "host"), S("PCOLD"));
    EXPECT_FALSE(doc->Attr(S("Lost"), "time").isEmpty());
    EXPECT_EQ(list, QStringList{one});
    // Neither the backup (.b$$) nor the work file (.w$$) may outlast a successful conversion.
    EXPECT_FALSE(OstFileExists(file + S(".b$$")));
    EXPECT_FALSE(OstFileExists(file + S(".w$$")));
}

// An in-place conversion that cannot put the converted document in place keeps the old
// one and the data files it names, and answers False.
TEST_F(UserDataDocumentTest, AnInPlaceConversionThatCannotBeWrittenKeepsTheDocumentAndItsFiles)
{
    // Blocks each of the two temporary names in turn, so the conversion fails once at the work
    // file and once at the backup.
    for (const char* blocked : {".w$$", ".b$$"}) {
        SCOPED_TRACE(blocked);
        // The middle letter of the suffix names the folder, "w" or "b", so the second round does
        // not meet files of the first.
        const QString folder = ScratchFolder() + S("/") + S(blocked).mid(1, 1) + S("/");
        const QString file = folder + S("chklist.xml");
        const QByteArray document = "<checklist><item name=\"One\" file=\"one.dat\"/></checklist>";
        WriteFile(file, document);
        WriteFile(folder + S("one.xml"), "list one");
        // A folder of that name (with something in it) takes the work or backup name.
        WriteFile(file + S(blocked) + S("/x"), "x");

        QStringList list;
        EXPECT_FALSE(KesConvertUserDataDocument(file, file, ludkCHECKLIST, &list));
        EXPECT_EQ(ReadFile(file), document);
        EXPECT_EQ(ReadFile(folder + S("one.xml")), QByteArray("list one"));
        // The listing covers files only, so the blocking folder does not appear. Exactly two names
        // means that copies of data files made before the failure were removed again.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{S("chklist.xml"), S("one.xml")}));
        EXPECT_TRUE(list.isEmpty());
    }
}

TEST_F(UserDataDocumentTest, ConvertsMemosAndBookmarksIntoAnotherFolder)
{
    const QString from = ScratchFolder() + S("/old/");
    // Neither level of this folder exists yet; the conversion has to make both.
    const QString to = ScratchFolder() + S("/new/sub/");
    WriteFile(from + S("memo.xml"), "<memo><item name=\"M\" man=\"MANUAL-KEY-THAT-IS-LONG-X\" id=\"m1\"/></memo>");
    WriteFile(from + S("m1.memo"), "note");
    WriteFile(from + S("bookmark.xml"),
              "<bookmark><item name=\"NoId\" file=\"pic.bmp\"/><item name=\"B\" id=\"PAGE1\" file=\"b.bmp\"/></bookmark>");
    WriteFile(from + S("b.bmp"), "BM");

    QStringList memos;
    ASSERT_TRUE(KesConvertUserDataDocument(from + S("memo.xml"), to + S("memo.xml"), ludkMEMO, &memos));
    auto memo = Load(to + S("memo.xml"), "memo");
    const QString id = memo->Attr(S("M"), "id");
    // The new id starts with the first 20 characters of the man attribute and a hyphen:
    // "MANUAL-KEY-THAT-IS-LONG-X" has 25, so "ONG-X" is cut off.
    EXPECT_TRUE(id.startsWith(S("MANUAL-KEY-THAT-IS-L-"))) << id.toStdString();
    EXPECT_FALSE(id.contains(u'.'));
    // The id in the document carries no extension, whereas the data file and the returned list
    // have ".memo" added.
    EXPECT_EQ(ReadFile(to + id + S(".memo")), QByteArray("note"));
    // Converting into another folder copies the data files and leaves the source as it was.
    EXPECT_TRUE(OstFileExists(from + S("m1.memo")));
    EXPECT_EQ(memos, QStringList{id + S(".memo")});

    // The list is optional, and null is accepted for it.
    ASSERT_TRUE(KesConvertUserDataDocument(from + S("bookmark.xml"), to + S("bookmark.xml"), ludkBOOKMARK, nullptr));
    auto bookmark = Load(to + S("bookmark.xml"), "bookmark");
    // Without an id, the entry keeps its old file name; "B" gets a name built from its id PAGE1.
    EXPECT_EQ(bookmark->Attr(S("NoId"), "file"), S("pic.bmp"));
    EXPECT_TRUE(bookmark->Attr(S("B"), "file").startsWith(S("PAGE1-")));

    // Nothing to convert: the destination is not written.
    WriteFile(from + S("empty.xml"), "<memo></memo>");
    EXPECT_FALSE(KesConvertUserDataDocument(from + S("empty.xml"), to + S("empty.xml"), ludkMEMO, nullptr));
    EXPECT_FALSE(OstFileExists(to + S("empty.xml")));
    // The source does hold an entry, so it is the document kind that is refused here.
    EXPECT_FALSE(KesConvertUserDataDocument(from + S("memo.xml"), to + S("x.xml"), ludkEXTENDED, nullptr));
}

TEST(UserDataHostSuffix, SplitsTheHostSuffixIgnoringCase)
{
    QString base;
    QString full;
    // Returns whether the name already ends in the host suffix. base is the name without it and
    // full the name with it; a suffix that is present keeps its own case, so "_pcx" does not
    // become "_PCX".
    EXPECT_TRUE(KesSplitHostSuffix(S("Page_pcx"), S("PCX"), base, full));
    EXPECT_EQ(base, S("Page"));
    EXPECT_EQ(full, S("Page_pcx"));
    EXPECT_FALSE(KesSplitHostSuffix(S("Page"), S("PCX"), base, full));
    EXPECT_EQ(base, S("Page"));
    EXPECT_EQ(full, S("Page_PCX"));
    // A name shorter than the suffix itself, 1 character against the 4 of "_PCX", must not be
    // mistaken for one that carries it.
    EXPECT_FALSE(KesSplitHostSuffix(S("X"), S("PCX"), base, full));
}

// A document of PC "PCX" merged into the synchronised copy that PC "PCY" and PCX wrote.
TEST_F(UserDataDocumentTest, MergesEntriesOfTwoPCsByTheHostSuffixRules)
{
    TLxFovIOManager* io = KesGetIOManager();
    const QString sync = io->GetSyncChecklistFolder(QString(), 0);
    ASSERT_TRUE(KesForceDataFolder(sync, false, 0));
    const QString dest = sync + S("chklist.xml");
    // Times are hexadecimal: 64 is 100, against which the source below brings 32 (50, older), C8
    // (200) and 12C (300, newer). As text "12C" would sort before "64", so "Same" also shows that
    // the values are compared as numbers.
    WriteFile(dest, "<checklist fid=\"F1\">"
                    "<item name=\"A\" host=\"PCY\" user=\"y\" iid=\"CL-d1\" time=\"64\" file=\"a-d.xml\"/>"
                    "<item name=\"Same\" host=\"PCX\" user=\"x\" iid=\"CL-d2\" time=\"64\" file=\"same-d.xml\"/>"
                    "<item name=\"Older\" host=\"PCX\" user=\"x\" iid=\"CL-d3\" time=\"64\" file=\"older-d.xml\"/>"
                    "<item name=\"B\" host=\"PCY\" user=\"y\" iid=\"CL-d4\" time=\"64\" file=\"\"/>"
                    "<item name=\"Odd\" host=\"PCX\" user=\"x\" iid=\"CL-d5\" time=\"64\" file=\"../up.xml\"/>"
                    "</checklist>");
    const QString work = ScratchFolder() + S("/chklist.xml.a$$");
    // Each entry stands for one rule of the merge. "Older" spells its host "pcx" and must still
    // count as the same PC as PCX. "Evil" names a data file outside the folder.
    WriteFile(work, "<checklist fid=\"F2\">"
                    "<item name=\"A\" host=\"PCX\" user=\"x\" iid=\"CL-s1\" time=\"C8\" file=\"a-s.xml\"/>"
                    "<item name=\"Same\" host=\"PCX\" user=\"x\" iid=\"CL-s2\" time=\"12C\" file=\"same-s.xml\"/>"
                    "<item name=\"Older\" host=\"pcx\" user=\"x\" iid=\"CL-s3\" time=\"32\" file=\"older-s.xml\"/>"
                    "<item name=\"B\" host=\"PCX\" user=\"x\" iid=\"CL-s4\" time=\"C8\"/>"
                    "<item name=\"B_PCX\" host=\"PCX\" user=\"x\" iid=\"CL-s5\" time=\"C8\"/>"
                    "<item name=\"Odd\" host=\"PCX\" user=\"x\" iid=\"CL-s8\" time=\"C8\" file=\"odd-s.xml\"/>"
                    "<item name=\"Evil\" host=\"PCX\" user=\"x\" time=\"C8\" file=\"../../x.xml\"/>"
                    "<item name=\"Folder\" fdr=\"1\" host=\"PCX\" user=\"x\" iid=\"CL-s6\" time=\"C8\">"
                    "<item name=\"Inner\" host=\"PCX\" user=\"x\" iid=\"CL-s7\" time=\"C8\" file=\"inner.xml\"/>"
                    "</item>"
                    "</checklist>");
    // Each file contains its own original name, so reading one later tells which file ended up
    // there.
    for (const char* name : {"a-d.xml", "same-d.xml", "older-d.xml", "a-s.xml", "same-s.xml", "older-s.xml", "inner.xml", "odd-s.xml"})
        WriteFile(sync + S(name), QByteArray(name));
    // Goes in with the names the source brought and is altered by the merge.
    QStringList list{S("a-s.xml"), S("same-s.xml"), S("older-s.xml"), S("inner.xml"), S("odd-s.xml")};

    ASSERT_TRUE(KesMergeUserDataDocument(dest, work, S("checklist"), ludkCHECKLIST, &list));
    EXPECT_FALSE(OstFileExists(dest + S(".bak")));

    auto doc = Load(dest, "checklist");
    // Destination entries keep their places, renamed or not, and new ones follow in source order.
    // "Inner" is absent because it lies inside "Folder".
    EXPECT_EQ(doc->Names(), (QStringList{S("A_PCY"), S("Same"), S("Older"), S("B"), S("Odd"), S("A_PCX"), S("B_PCX"), S("Folder")}));
    // Other hosts: both entries stay, each named with its host.
    EXPECT_EQ(doc->Attr(S("A_PCY"), "iid"), S("CL-d1"));
    EXPECT_EQ(doc->Attr(S("A_PCX"), "file"), S("a-s.xml"));
    // The same host: the newer one takes the destination's place and iid, its data file
    // the destination's name.
    EXPECT_EQ(doc->Attr(S("Same"), "iid"), S("CL-d2"));
    EXPECT_EQ(doc->Attr(S("Same"), "time"), S("12C"));
    EXPECT_EQ(doc->Attr(S("Same"), "file"), S("same-d.xml"));
    // The content proves the move: the file under the destination's name now holds what same-s.xml
    // held, and the source name is gone.
    EXPECT_EQ(ReadFile(sync + S("same-d.xml")), QByteArray("same-s.xml"));
    EXPECT_FALSE(OstFileExists(sync + S("same-s.xml")));
    // The older one is dropped with the data file it brought.
    EXPECT_EQ(doc->Attr(S("Older"), "iid"), S("CL-d3"));
    EXPECT_EQ(doc->Attr(S("Older"), "time"), S("64"));
    EXPECT_FALSE(OstFileExists(sync + S("older-s.xml")));
    EXPECT_EQ(ReadFile(sync + S("older-d.xml")), QByteArray("older-d.xml"));
    // same-s.xml has become same-d.xml, the name it now has on disk, and older-s.xml is dropped
    // along with its file; the others pass through in order.
    EXPECT_EQ(list, (QStringList{S("a-s.xml"), S("same-d.xml"), S("inner.xml"), S("odd-s.xml")}));
    // A destination data-file name that leaves the folder is not renamed to.
    EXPECT_EQ(doc->Attr(S("Odd"), "file"), S("odd-s.xml"));
    // Only the file name is treated differently: the newer entry still takes over the
    // destination's iid.
    EXPECT_EQ(doc->Attr(S("Odd"), "iid"), S("CL-d5"));
    EXPECT_EQ(ReadFile(sync + S("odd-s.xml")), QByteArray("odd-s.xml"));
    // A name with a host suffix already in the source keeps the plain one out.
    EXPECT_EQ(doc->Attr(S("B"), "iid"), S("CL-d4"));
    // An entry whose data file lies outside the folder is not merged at all.
    EXPECT_EQ(doc->Attr(S("Evil"), "iid"), S("<missing>"));
    // A new folder is made with this PC's host, a new iid, and the entries inside.
    EXPECT_EQ(doc->Attr(S("Folder"), "host"), S("PCHERE"));
    const QString folderIid = doc->Attr(S("Folder"), "iid");
    // The folder gets an iid other than the CL-s6 it came with, while the entry inside keeps its
    // own CL-s7.
    EXPECT_TRUE(folderIid.startsWith(S("CL-")) && folderIid != S("CL-s6")) << folderIid.toStdString();
    EXPECT_EQ(doc->Attr(S("Inner"), "iid", doc->Entry(S("Folder"))), S("CL-s7"));

}

TEST_F(UserDataDocumentTest, AFailedSaveOfTheMergeIsReportedAndTheDocumentKept)
{
    const QString folder = ScratchFolder() + S("/");
    const QString dest = folder + S("memo.xml");
    const QByteArray before = "<memo><item name=\"A\" host=\"PCY\" user=\"y\" iid=\"ME-1\" time=\"64\" id=\"m\"/></memo>";
    WriteFile(dest, before);
    WriteFile(folder + S("src.xml"), "<memo><item name=\"B\" host=\"PCX\" user=\"x\" iid=\"ME-2\" time=\"64\" id=\"n\"/></memo>");

    // A reader that holds the file without sharing keeps the save out.
    win::HFILE handle = win::INVALID_HFILE;
    win::DWORD error = 0;
    ASSERT_TRUE(OstOpenFileRead(dest, handle, error, false, win::OPEN_EXISTING, 0, 1, 0));
    // The result is stored and checked only after the handle is closed, because reading the
    // document back would meet the same exclusive hold.
    const bool merged = KesMergeUserDataDocument(dest, folder + S("src.xml"), S("memo"), ludkMEMO, nullptr);
    OstCloseFileHandle(handle);
    EXPECT_FALSE(merged);
    EXPECT_EQ(ReadFile(dest), before);
    EXPECT_FALSE(OstFileExists(dest + S(".bak")));

    // The same call succeeds once the handle is closed, so the held file was the only obstacle.
    // The names differ, so neither entry gets a host suffix although the hosts do.
    EXPECT_TRUE(KesMergeUserDataDocument(dest, folder + S("src.xml"), S("memo"), ludkMEMO, nullptr));
    EXPECT_EQ(Load(dest, "memo")->Names(), (QStringList{S("A"), S("B")}));
}

// A check list of folders nested Depth deep with one entry and its data file at the bottom.
QByteArray DeepChecklist(int Depth)
{
    QByteArray text = "<checklist>";
    // A depth of 2 gives f0 containing f1 containing leaf, followed by two end tags. The entries
    // have no iid, which leaves that to the conversion.
    for (int i = 0; i < Depth; ++i)
        text += "<item name=\"f" + QByteArray::number(i) + "\" host=\"PCX\" user=\"x\" time=\"64\" fdr=\"1\">";
    text += "<item name=\"leaf\" host=\"PCX\" user=\"x\" time=\"64\" file=\"leaf.dat\"/>";
    for (int i = 0; i < Depth; ++i)
        text += "</item>";
    return text + "</checklist>";
}

// The depth of the entry named Name below the root element, -1 when it is missing.
int DepthOf(TOstMLNode* Root, const QString& Name)
{
    // With false as the last argument the search also reaches entries inside folders, however
    // deep.
    TOstMLNode* entry = Root->FindElementByAttribute(S("item"), S("name"), Name, false);
    if (!entry)
        return -1;
    int depth = 0;
    // Counts the folders between the entry and the root element: 0 for a direct child, 2 for a
    // leaf inside f0 and f1.
    for (TOstMLNode* n = entry->GetParent(); n && n != Root; n = n->GetParent())
        ++depth;
    return depth;
}

TEST_F(UserDataDocumentTest, DocumentsNestedFarDeeperThanTheCallStackAreConvertedAndMerged)
{
    // Code that called itself once per level would risk exhausting the stack at this depth, so
    // parsing, converting, merging and saving have to walk the tree in loops.
    constexpr int depth = 100000;
    const QString from = ScratchFolder() + S("/old/");
    const QString to = ScratchFolder() + S("/sync/");
    WriteFile(from + S("chklist.xml"), DeepChecklist(depth));
    WriteFile(from + S("leaf.xml"), "leaf");
    QStringList files;
    ASSERT_TRUE(KesConvertUserDataDocument(from + S("chklist.xml"), to + S("work.xml"), ludkCHECKLIST, &files));
    auto converted = Load(to + S("work.xml"), "checklist");
    EXPECT_EQ(DepthOf(converted->root, S("leaf")), depth);
    TOstMLNode* leaf = converted->root->FindElementByAttribute(S("item"), S("name"), S("leaf"), false);
    ASSERT_NE(leaf, nullptr);
    EXPECT_TRUE(leaf->GetAttributes()->GetValue(S("iid")).startsWith(S("CL-")));
    ASSERT_EQ(files.size(), 1);
    // The copy lands in the folder of the converted document, under the name the list reports,
    // where the merge expects it.
    EXPECT_EQ(ReadFile(to + files.first()), QByteArray("leaf"));

    // An empty root element is enough for a merge destination, although a document without entries
    // is not converted.
    WriteFile(to + S("chklist.xml"), "<checklist></checklist>");
    ASSERT_TRUE(KesMergeUserDataDocument(to + S("chklist.xml"), to + S("work.xml"), S("checklist"), ludkCHECKLIST, &files));
    // The temporary Doc lives until the end of the full expression, so its nodes are still valid
    // inside DepthOf.
    EXPECT_EQ(DepthOf(Load(to + S("chklist.xml"), "checklist")->root, S("leaf")), depth);
}

TEST_F(UserDataDocumentTest, ADataFileThatIsALinkIsNotCopied)
{
    const QString from = ScratchFolder() + S("/old/");
    const QString to = ScratchFolder() + S("/new/");
    const QString outside = ScratchFolder() + S("/private.txt");
    WriteFile(outside, "the converting user's file");
    WriteFile(from + S("chklist.xml"), "<checklist><item name=\"L\" file=\"lnk.xml\"/>"
                                       "<item name=\"Plain\" file=\"plain.xml\"/></checklist>");
    WriteFile(from + S("plain.xml"), "plain");
    // Apart from the link, lnk.xml would be an ordinary data file: it has a plain name, lies in
    // the right folder and can be read.
    ASSERT_TRUE(QFile::link(outside, from + S("lnk.xml")));

    QStringList files;
    ASSERT_TRUE(KesConvertUserDataDocument(from + S("chklist.xml"), to + S("chklist.xml"), ludkCHECKLIST, &files));
    auto doc = Load(to + S("chklist.xml"), "checklist");
    // The link is handled like a data file that cannot be copied: the entry keeps its old name, no
    // list entry is made, and the conversion as a whole still succeeds.
    EXPECT_EQ(doc->Attr(S("L"), "file"), S("lnk.xml"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first(), doc->Attr(S("Plain"), "file"));
    // The whole folder is compared, so a copy of the link's target would show up under any name.
    // Both lists are sorted because the position of the generated name is not known beforehand.
    QStringList written = QDir(to).entryList(QDir::Files);
    written.sort();
    QStringList expected{S("chklist.xml"), files.first()};
    expected.sort();
    EXPECT_EQ(written, expected);
    EXPECT_EQ(ReadFile(outside), QByteArray("the converting user's file"));
}

} // namespace
