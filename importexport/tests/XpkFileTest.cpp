// The export data file in its two forms, written and read by the routines the program
// and the dialog library use.

#include "IETestSupport.h"
#include "LxXpkFile.h"
#include "kesLxIEFileUtl.h"

#include "IOManagerTest.h"

#include "OstUzpUtl.h"
#include "kesLxFovIOManager.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace ietest;

namespace {

// An owner whose run marker stands: the work goes on.
constexpr win::HWND kOwner = 0x5A5A;

// Each test packs the tree at base_ with CompressDir, unpacks it into another folder and compares
// the two as maps of relative name to content, so a missing, extra or altered file fails alike.
// The marker written in SetUp matters to ExtractParts, which takes nothing and reports a cancel
// for an owner without one.
class XpkFileTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        ASSERT_TRUE(KesWriteIEFileMarker(kOwner, false));
        base_ = Folder(QStringLiteral("tree"));
    }

    // Creates the folder with its parents but does not empty one that exists, so files of an
    // earlier call stay. The result ends in a slash because callers append relative names
    // directly.
    QString Folder(const QString& Name) const
    {
        const QString folder = ScratchFolder() + u'/' + Name + u'/';
        QDir().mkpath(folder);
        return folder;
    }

    // An export tree: the description, every user-data kind, two packages, and files the
    // merged form leaves out.
    QMap<QString, QByteArray> MakeExportTree()
    {
        const QMap<QString, QByteArray> tree = {
            {QStringLiteral("xpkdata.xml"), "<fovdbf/>"},
            {QStringLiteral("user/fuzzy.xml"), "dictionary"},
            {QStringLiteral("user/fuzzy/0009.xml"), "english words"},
            {QStringLiteral("user/chklist/chklist.xml"), "<checklist/>"},
            {QStringLiteral("user/chklist/CLP-1.xml"), QByteArray(3000, 'c')},
            {QStringLiteral("user/bookmark/bookmark.xml"), "<bookmark/>"},
            {QStringLiteral("user/bookmark/BM-1.bmp"), "BMpicture"},
            {QStringLiteral("user/memo/memo.xml"), "<memo/>"},
            {QStringLiteral("user/memo/ME-1.memo"), "<memoelm/>"},
            {QStringLiteral("user/chklist/deeper/left.xml"), "not in a group"},
            {QStringLiteral("other/left.txt"), "not exported"},
            {QStringLiteral("manual/a.fol"), QByteArray(5000, 'a')},
            {QStringLiteral("manual/b.fol"), "package b"},
        };
        for (auto it = tree.begin(); it != tree.end(); ++it)
            Write(base_ + it.key(), it.value());
        return tree;
    }

    // The entry names of a merged file in the order they were written.
    QStringList MergedNames(const QString& File)
    {
        // Continuation records have an empty name and are skipped, so an entry split over several
        // records counts once. Archives such as C1.zip appear as entries, the files inside them do
        // not.
        QStringList names;
        for (const auto& head : RecordHeads(Read(File)))
            if (!head.first.isEmpty())
                names.append(head.first);
        return names;
    }

    QString base_;
};

TEST_F(XpkFileTest, BothFormsCarryTheTreeAndComeBackWhole)
{
    QMap<QString, QByteArray> tree = MakeExportTree();
    const QString zip = ScratchFolder() + QStringLiteral("/export-zip.xpk");
    ASSERT_TRUE(TLxXpkFile::CompressDir(zip, meftZIP, base_, true));
    int type = -1;
    ASSERT_TRUE(TLxXpkFile::GetFileType(zip, type));
    EXPECT_EQ(type, meftZIP);
    const QString fromZip = Folder(QStringLiteral("from-zip"));
    ASSERT_TRUE(TLxXpkFile::ExtractDir(zip, fromZip));
    EXPECT_EQ(Tree(fromZip), tree);

    const QString merged = ScratchFolder() + QStringLiteral("/export-merged.xpk");
    // The merged form packs each user-data group into an archive named by a letter and a running
    // number, and stores each package under its bare file name. The 13 files of the tree thus
    // become 7 entries, with a.fol and b.fol losing their manual/ folder until they are extracted.
    ASSERT_TRUE(TLxXpkFile::CompressDir(merged, 1, base_, true));
    ASSERT_TRUE(TLxXpkFile::GetFileType(merged, type));
    EXPECT_EQ(type, meftXPK2G);
    // The description first, the groups in their order, then the packages.
    QStringList names = MergedNames(merged);
    ASSERT_EQ(names.size(), 7);
    EXPECT_EQ(names.mid(0, 5), (QStringList{QStringLiteral("xpkdata.xml"), QStringLiteral("F1.zip"), QStringLiteral("C1.zip"),
                                           QStringLiteral("B1.zip"), QStringLiteral("M1.zip")}));
    // The order among the packages is left open, so they are sorted before the comparison.
    names = names.mid(5);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.fol"), QStringLiteral("b.fol")}));
    const QString fromMerged = Folder(QStringLiteral("from-merged"));
    ASSERT_TRUE(TLxXpkFile::ExtractDir(merged, fromMerged));
    for (const char* left : {"user/fuzzy.xml", "user/chklist/deeper/left.xml", "other/left.txt"})
        tree.remove(QLatin1String(left));
    EXPECT_EQ(Tree(fromMerged), tree);
}

TEST_F(XpkFileTest, AGroupPastItsLimitGoesOnInFurtherArchivesThatAreAllReadBack)
{
    // With a limit of 1000 bytes, files of 600 go one to an archive, as two would make 1200. The
    // file of 2500 exceeds the limit alone and still gets its archive. That makes 21 archives for
    // user/chklist/, one for user/bookmark/ and the description: 23 entries.
    ScopedEnv limit("FOLVANE_LXIEFILE_GROUP_LIMIT", "1000");
    QMap<QString, QByteArray> files;
    // 20 archives of one file each, and one file larger than the limit.
    for (int i = 0; i < 20; ++i)
        files.insert(QStringLiteral("user/chklist/CLP-%1.xml").arg(i), QByteArray(600, char('a' + i)));
    files.insert(QStringLiteral("user/chklist/big.xml"), QByteArray(2500, 'B'));
    // Alone in its group, so that it is the first file its group takes.
    files.insert(QStringLiteral("user/bookmark/big.bmp"), QByteArray(1500, 'b'));
    Write(base_ + QStringLiteral("xpkdata.xml"), "<fovdbf/>");
    for (auto it = files.begin(); it != files.end(); ++it)
        Write(base_ + it.key(), it.value());
    const QString merged = ScratchFolder() + QStringLiteral("/groups.xpk");
    ASSERT_TRUE(TLxXpkFile::CompressDir(merged, 0, base_, true));
    const QStringList names = MergedNames(merged);
    EXPECT_EQ(names.size(), 23);
    EXPECT_TRUE(names.contains(QStringLiteral("C15.zip")));
    EXPECT_TRUE(names.contains(QStringLiteral("B1.zip")));

    // Each group on its own: every archive of it.
    for (const QString& group : {QStringLiteral("user/chklist/"), QStringLiteral("user/bookmark/")}) {
        SCOPED_TRACE(qPrintable(group));
        const QString into = Folder(QStringLiteral("into-") + group.section(u'/', 1, 1));
        bool cancelled = true;
        // The result counts the requests that were met, not files or archives: user/chklist/ gives
        // 1 although its 21 files come from 21 archives.
        EXPECT_EQ(TLxXpkFile::ExtractParts(kOwner, merged, into, cancelled, {group}), 1);
        EXPECT_FALSE(cancelled);
        QMap<QString, QByteArray> expected;
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it.key().startsWith(group))
                expected.insert(it.key(), it.value());
        EXPECT_EQ(Tree(into), expected);
    }
}

TEST_F(XpkFileTest, AnEntryLongerThanOneRecordContinuesInFurtherRecords)
{
    // With 100 bytes to a record, the package of 350 takes 100, 100, 100 and 50, and the
    // description of 240 takes 100, 100 and 40. Only the first record of an entry has the name; an
    // empty name continues the entry before it.
    ScopedEnv split("FOLVANE_LXIEFILE_SPLIT_SIZE", "100");
    QByteArray package;
    // The values repeat after 251 bytes and not after 100, so the four records differ from each
    // other and a swapped or repeated one fails the comparison.
    for (int i = 0; i < 350; ++i)
        package.append(char(i % 251));
    QByteArray description = "<?xml version=\"1.0\"?>\r\n<fovdbf>" + QByteArray(200, ' ') + "</fovdbf>";
    Write(base_ + QStringLiteral("xpkdata.xml"), description);
    Write(base_ + QStringLiteral("manual/a.fol"), package);
    const QString merged = ScratchFolder() + QStringLiteral("/split.xpk");
    ASSERT_TRUE(TLxXpkFile::CompressDir(merged, 1, base_, true));
    const auto heads = RecordHeads(Read(merged));
    const QList<QPair<QString, std::uint32_t>> expected = {
        {QStringLiteral("xpkdata.xml"), 100}, {QString(), 100}, {QString(), std::uint32_t(description.size() - 200)},
        {QStringLiteral("a.fol"), 100},       {QString(), 100}, {QString(), 100},
        {QString(), 50}};
    EXPECT_EQ(heads, expected);

    const QString into = Folder(QStringLiteral("into"));
    bool cancelled = false;
    EXPECT_EQ(TLxXpkFile::ExtractParts(kOwner, merged, into, cancelled, {QStringLiteral("manual/a.fol")}), 1);
    EXPECT_EQ(Read(into + QStringLiteral("manual/a.fol")), package);
    QByteArray read;
    win::DWORD error = 0;
    ASSERT_TRUE(TLxXpkFile::ExtractMem(merged, meftXPK2G, QStringLiteral("XPKDATA.XML"), error, read));
    EXPECT_EQ(read, description);
}

TEST_F(XpkFileTest, APartialExtractionTakesWhatTheRequestsNameAndStopsOnCancel)
{
    MakeExportTree();
    for (const int kind : {meftZIP, meftXPK2G}) {
        SCOPED_TRACE(kind);
        const QString file = ScratchFolder() + QStringLiteral("/parts%1.xpk").arg(kind);
        ASSERT_TRUE(TLxXpkFile::CompressDir(file, kind, base_, true));
        const QString into = Folder(QStringLiteral("parts%1").arg(kind));
        bool cancelled = true;
        // A request that ends in a slash takes a whole group, the other a single package. Both
        // must give the same files from the zip, which keeps the full paths, and from the merged
        // form, where they lead to B1.zip and to the entry b.fol.
        const QStringList requests = {QStringLiteral("user/bookmark/"), QStringLiteral("manual/b.fol")};
        EXPECT_EQ(TLxXpkFile::ExtractParts(kOwner, file, into, cancelled, requests), 2);
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(Tree(into).keys(), (QStringList{QStringLiteral("manual/b.fol"), QStringLiteral("user/bookmark/BM-1.bmp"),
                                                  QStringLiteral("user/bookmark/bookmark.xml")}));

        // The owner took its run marker away.
        const win::HWND gone = 0x7777;
        const QString later = Folder(QStringLiteral("later%1").arg(kind));
        EXPECT_EQ(TLxXpkFile::ExtractParts(gone, file, later, cancelled, requests), 0);
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(Tree(later).isEmpty());
    }
}

TEST_F(XpkFileTest, NamesFromAFileMadeElsewhereNeverWriteOutsideTheirFolder)
{
    // The second folder lies inside the first, so a name that climbs one level above dest still
    // lands where Tree(outside) sees it.
    const QString outside = Folder(QStringLiteral("outside"));
    const QString dest = Folder(QStringLiteral("outside/dest"));
    // The mode 0120777 makes the first entry a symbolic link. Seen from dest/user/memo, its target
    // three levels up would be outside/planted. The second entry is an ordinary file in the same
    // archive.
    const QByteArray linkZip = Zip({{"user/memo/evil.memo", "../../../planted", 0120777}, {"user/memo/ok.memo", "fine"}});
    struct Case {
        const char* what;
        QByteArray file;
    };
    const Case cases[] = {
        {"absolute name", Merged({{QFile::encodeName(outside) + "abs.txt", "x"}})},
        {"parent folder", Merged({{"../up.txt", "x"}})},
        {"parent inside", Merged({{"sub/../../up.txt", "x"}})},
        {"drive letter", Merged({{"C:drive.txt", "x"}})},
        {"empty part", Merged({{"a//b.txt", "x"}})},
        {"control character", Merged({{"ctl\x01.txt", "x"}})},
        {"link entry", Merged({{"F1.zip", linkZip}})},
    };
    // What was written anywhere but as the sound entry of the link case.
    const auto written = [&] {
        QMap<QString, QByteArray> tree = Tree(outside);
        // The ordinary entry may or may not be extracted before the link makes the call fail; both
        // are accepted, so it is left out.
        tree.remove(QStringLiteral("dest/user/memo/ok.memo"));
        return tree.keys();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = ScratchFolder() + QStringLiteral("/slip.xpk");
        Write(file, c.file);
        EXPECT_FALSE(TLxXpkFile::ExtractDir(file, dest));
        EXPECT_TRUE(written().isEmpty()) << qPrintable(written().join(u' '));
        EXPECT_FALSE(QFileInfo(dest + QStringLiteral("user/memo/evil.memo")).exists());
    }
    // A package name from a description someone else made.
    Write(base_ + QStringLiteral("xpkdata.xml"), "<fovdbf/>");
    Write(base_ + QStringLiteral("manual/evil.fol"), "package");
    const QString merged = ScratchFolder() + QStringLiteral("/named.xpk");
    ASSERT_TRUE(TLxXpkFile::CompressDir(merged, 1, base_, true));
    bool cancelled = false;
    // The entry evil.fol exists, so the path in the request is what could lead out:
    // dest/manual/../../evil.fol is outside/evil.fol. The return value is left open; nothing may
    // be written.
    TLxXpkFile::ExtractParts(kOwner, merged, dest, cancelled, {QStringLiteral("manual/../../evil.fol")});
    EXPECT_TRUE(written().isEmpty()) << qPrintable(written().join(u' '));
}

TEST_F(XpkFileTest, ARecordThatRunsPastTheEndOfTheFileWritesNothing)
{
    // After a head of 6 bytes, a record is a name length of 2 bytes, the name with one byte more
    // than its letters, a data length of 4 bytes and the data. So 6 + 2 + 4 ends inside the name
    // xpkdata.xml, and 6 + 2 + 12 + 2 ends halfway through its data length.
    const QByteArray whole = Merged({{"xpkdata.xml", "<fovdbf/>"}, {"a.fol", QByteArray(300, 'p')}});
    QByteArray overlong = Merged({{"a.fol", "pp"}});
    // The data length of a.fol starts at 6 + 2 + 6 = 14 with its low byte first, so offset 17 is
    // the top byte. The length 2 becomes 0x10000002, over 268 million bytes.
    overlong[6 + 2 + 6 + 3] = char(0x10); // a data length far beyond the end
    QByteArray longName = QByteArray("XPK2G\0", 6);
    PutLE(longName, 0x4000, 2);
    longName += "a.fol";
    struct Case {
        const char* what;
        QByteArray file;
    };
    const Case cases[] = {
        {"cut in a name", whole.left(6 + 2 + 4)},
        {"cut in a length", whole.left(6 + 2 + 12 + 2)},
        {"cut in the data", whole.left(whole.size() - 100)},
        {"length beyond the end", overlong},
        {"name beyond the end", longName},
        {"continuation first", Merged({{QByteArray(), "x"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = ScratchFolder() + QStringLiteral("/cut.xpk");
        Write(file, c.file);
        // The package of an earlier import stands where this one would go.
        const QString dest = Folder(QStringLiteral("cut-dest"));
        // A package already in place must survive a failed extraction. In the case cut in the
        // data, xpkdata.xml is a whole record ahead of the broken one, yet it must not appear
        // either: the tree stays exactly as it was.
        Write(dest + QStringLiteral("manual/a.fol"), "earlier package");
        const QMap<QString, QByteArray> before = Tree(dest);
        EXPECT_FALSE(TLxXpkFile::ExtractDir(file, dest));
        EXPECT_EQ(Tree(dest), before);
        bool cancelled = false;
        EXPECT_EQ(TLxXpkFile::ExtractParts(kOwner, file, dest, cancelled, {QStringLiteral("manual/a.fol")}), 0);
        EXPECT_EQ(Tree(dest), before);
        QByteArray read;
        win::DWORD error = 0;
        EXPECT_FALSE(TLxXpkFile::ExtractMem(file, meftXPK2G, QStringLiteral("a.fol"), error, read));
        EXPECT_TRUE(read.isEmpty());
    }
}

TEST_F(XpkFileTest, TheKindComesFromTheHeadAndTheArchiveLibrary)
{
    Write(base_ + QStringLiteral("xpkdata.xml"), "<fovdbf/>");
    const QString zip = ScratchFolder() + QStringLiteral("/real.zip");
    ASSERT_TRUE(TLxXpkFile::CompressDir(zip, meftZIP, base_, true));
    QByteArray version10 = Read(zip);
    // Byte 4 of the first zip header is the low byte of the version needed to extract. Nothing
    // else differs from the recognised zip, so this value alone makes the kind unknown.
    version10[4] = char(0x0A);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool read;
        int type;
    };
    // The field read is the expected return value. The merged form is known by its 6-byte head, so
    // damaged entries after it do not matter, while a zip must also open as an archive. An unknown
    // kind still returns true; a file too short for a head returns false.
    const Case cases[] = {
        {"merged, damaged entries", QByteArray("XPK2G\0\xFF\xFF\xFF", 9), true, meftXPK2G},
        {"zip of the library", Read(zip), true, meftZIP},
        {"zip of version 10", version10, true, meftUNKNOWN},
        {"zip head, no archive", QByteArray("PK\x03\x04\x14\x00garbage", 13), true, meftUNKNOWN},
        {"too short", QByteArray("XPK"), false, meftUNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = ScratchFolder() + QStringLiteral("/kind.xpk");
        Write(file, c.bytes);
        int type = -1;
        EXPECT_EQ(TLxXpkFile::GetFileType(file, type), c.read);
        EXPECT_EQ(type, c.type);
    }
    int type = -1;
    EXPECT_FALSE(TLxXpkFile::GetFileType(ScratchFolder() + QStringLiteral("/missing.xpk"), type));

    // The description, found without regard to case, and refused above the cap.
    QByteArray read;
    win::DWORD error = 0;
    EXPECT_TRUE(TLxXpkFile::ExtractMem(zip, meftZIP, QStringLiteral("XPKDATA.XML"), error, read));
    EXPECT_EQ(read, QByteArray("<fovdbf/>"));
    // The description has 9 bytes, so a cap of 5 refuses it in both forms. The buffer still holds
    // the text of the successful call and must be empty after the refusals.
    EXPECT_FALSE(TLxXpkFile::ExtractMem(zip, meftZIP, QStringLiteral("xpkdata.xml"), error, read, 5));
    const QString merged = ScratchFolder() + QStringLiteral("/cap.xpk");
    Write(merged, Merged({{"xpkdata.xml", "<fovdbf/>"}}));
    EXPECT_FALSE(TLxXpkFile::ExtractMem(merged, meftXPK2G, QStringLiteral("xpkdata.xml"), error, read, 5));
    EXPECT_TRUE(read.isEmpty());
    const QString damaged = ScratchFolder() + QStringLiteral("/damaged.xpk");
    Write(damaged, QByteArray("XPK2G\0\xFF\xFF\xFF", 9));
    EXPECT_FALSE(TLxXpkFile::ExtractMem(damaged, meftXPK2G, QStringLiteral("xpkdata.xml"), error, read));
}

TEST_F(XpkFileTest, ByteTagsHoldTwoTo255Bytes)
{
    // A tag is one length byte and then the data, so 255 bytes, the most that byte can state, give
    // a tag of 256. Data outside the range gives an empty tag, and two empty tags do not count as
    // the same, so failed tags cannot match each other.
    EXPECT_TRUE(OstNewByteTag(QByteArray("X")).isEmpty());
    EXPECT_TRUE(OstNewByteTag(QByteArray(256, 'x')).isEmpty());
    EXPECT_EQ(OstNewByteTag(QByteArray(255, 'x')).size(), 256);
    EXPECT_EQ(KesXpkFileMagic(), QByteArray("\x06XPK2G\0", 7));
    EXPECT_TRUE(OstSameByteTag(KesXpkFileMagic(), OstNewByteTag(QByteArray("XPK2G\0", 6))));
    EXPECT_FALSE(OstSameByteTag(QByteArray(), QByteArray()));
}

TEST_F(XpkFileTest, ABackupOfAFolderWithoutDescriptionIsOneGroupOfEverything)
{
    Write(base_ + QStringLiteral("fuzzy.xml"), "kept too");
    Write(base_ + QStringLiteral("sub/0009.xml"), "words");
    const QString backup = ScratchFolder() + QStringLiteral("/backup.zip");
    // The last argument is false here, for a folder without xpkdata.xml. Every file then goes into
    // F1.zip with its path kept. In spite of its .zip name the backup is in the merged form, which
    // is why MergedNames can read it.
    ASSERT_TRUE(TLxXpkFile::CompressDir(backup, 1, base_, false));
    EXPECT_EQ(MergedNames(backup), QStringList{QStringLiteral("F1.zip")});
    const QString back = Folder(QStringLiteral("back"));
    ASSERT_TRUE(TLxXpkFile::ExtractDir(backup, back));
    EXPECT_EQ(Tree(back), Tree(base_));
    const QString empty = Folder(QStringLiteral("empty"));
    // With nothing to pack the call fails, and it must not leave a file behind that could pass for
    // a backup.
    EXPECT_FALSE(TLxXpkFile::CompressDir(ScratchFolder() + QStringLiteral("/none.zip"), 1, empty, false));
    EXPECT_FALSE(QFileInfo::exists(ScratchFolder() + QStringLiteral("/none.zip")));
}

} // namespace
