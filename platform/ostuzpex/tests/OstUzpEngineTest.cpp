/*
 * Tests a ZIP library through its C entry points, loaded at run time as a shared object. Each test
 * builds files or archives in a scratch folder, fills request records whose entries form a linked
 * chain, calls the library through the pointers held by U(), and compares return codes, entry
 * statuses and the resulting folder tree. Results for single entries come back through callbacks
 * that store a status and, for memory entries, allocate the block. Archives the library would not
 * write itself come from libarchive or are assembled byte by byte.
 */
#include "FolvaneTest.h"
#include "TestProcess.h"

#include "OstUzpEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <dlfcn.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// What the binding does: the library is loaded from the program's folder and its entry
// points are looked up by their underscored names.
struct Uzp {
    // The handle stays open for the whole process, so the function pointers below remain valid
    // once Load has succeeded.
    void* library = nullptr;
    // decltype does not evaluate its operand, so the header's declaration gives the pointer type
    // without the test program having to link against the library.
    decltype(&_OstUzpIsValid) IsValid = nullptr;
    decltype(&_OstUzpExtractDir) ExtractDir = nullptr;
    decltype(&_OstUzpCompressDir) CompressDir = nullptr;
    decltype(&_OstUzpExtract) Extract = nullptr;
    decltype(&_OstUzpExtractPart) ExtractPart = nullptr;
    decltype(&_OstUzpCompress) Compress = nullptr;
    decltype(&_OstUzpExtractFiles) ExtractFiles = nullptr;
    decltype(&_OstUzpCompressFiles) CompressFiles = nullptr;

    // Needs library to be set first. F is deduced from the member passed in, so the cast matches
    // the declared signature of that entry point.
    template <typename F>
    bool Bind(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(library, name));
        return f != nullptr;
    }

    // The chain stops at the first failure: a missing library or name leaves all later pointers
    // null. IsValid is bound first, so it is null only if the load itself or that first lookup
    // failed.
    bool Load()
    {
        QByteArray path = QFile::encodeName(TestProcess::ProgramPath(QStringLiteral("ostuzpex.so")));
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's symbols out of the global scope, so the tests reach it through the
        // looked-up pointers.
        library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        return library && Bind(IsValid, "_OstUzpIsValid") && Bind(ExtractDir, "_OstUzpExtractDir") &&
               Bind(CompressDir, "_OstUzpCompressDir") && Bind(Extract, "_OstUzpExtract") &&
               Bind(ExtractPart, "_OstUzpExtractPart") && Bind(Compress, "_OstUzpCompress") &&
               Bind(ExtractFiles, "_OstUzpExtractFiles") && Bind(CompressFiles, "_OstUzpCompressFiles");
    }
};

// Gives every test the same loaded library. A failed load is reported as a test failure on each
// call, but the object is still returned, so a caller may get null pointers; SetUp checks for that
// before a test body runs.
Uzp& U()
{
    static Uzp uzp;
    // Initialised after uzp, on the first call only; a failed load is not tried again.
    static bool loaded = uzp.Load();
    EXPECT_TRUE(loaded) << dlerror();
    return uzp;
}

// The binding's callbacks.
int32_t EntryData(int32_t flag, OstUzpEntry* entry, int32_t value, OstUzpDataInfo* info)
{
    // A zero flag or a missing entry is answered with 0 and leaves everything untouched; a handled
    // call answers -1.
    if (!flag || !entry)
        return 0;
    entry->status = value;
    // A block is made just for memory entries with content. For file entries data points to the
    // target path and must stay as it is, and an empty entry keeps a null data and the plain
    // status value.
    if (value != 0 && entry->kind == kOstUzpNameAndMemory && info && info->size > 0) {
        // The four extra zero bytes terminate the content, even if it is read as wide text. For 10
        // bytes of content, 14 are allocated and bytes 10 to 13 are cleared.
        auto* block = static_cast<char*>(std::malloc(info->size + 4));
        std::memset(block + info->size, 0, 4);
        entry->data = block;
        entry->size = info->size;
        entry->status = -1;
        // The block has to be in the entry before this call, since copy is given nothing but the
        // info and the entry to find its destination.
        info->copy(info, entry);
    }
    return -1;
}

int32_t EntryStatus(int32_t flag, OstUzpEntry* entry, int32_t value)
{
    // The counterpart of EntryData for compressing: it records the status and has no data to take
    // over.
    if (!flag || !entry)
        return 0;
    entry->status = value;
    return -1;
}

const char16_t* W(const QString& s)
{
    // Borrows the string's own buffer, so the pointer holds only while that string lives
    // unchanged. A temporary passed directly in a call lasts until the call returns; whatever is
    // stored in a request needs a named string.
    return reinterpret_cast<const char16_t*>(s.utf16());
}

// A chain of entry records with the texts they point to.
class EntryList {
public:
    // Frees the blocks that the callbacks allocated with malloc or calloc. The kind decides,
    // because the data of a file entry points into texts_ and is not the list's to free. A memory
    // entry that received nothing holds null, which free accepts.
    ~EntryList()
    {
        for (auto& e : entries_)
            if (e.kind == kOstUzpNameAndMemory)
                std::free(e.data);
    }
    // Appends a zeroed record, so status, size and next start at 0, and links it behind the
    // previous one. The returned pointer stays valid while the list lives, which lets a test read
    // status and data after the call.
    OstUzpEntry* Add(const QString& name, int32_t kind, const QString& second = QString())
    {
        texts_.push_back(name);
        OstUzpEntry e{};
        e.name = const_cast<char16_t*>(W(texts_.back()));
        e.kind = kind;
        if (kind == kOstUzpNameAndFile) {
            texts_.push_back(second);
            e.data = const_cast<char16_t*>(W(texts_.back()));
        }
        entries_.push_back(e);
        // The previous record can be linked only now, when the new one has its final address.
        if (entries_.size() > 1)
            entries_[entries_.size() - 2].next = &entries_.back();
        return &entries_.back();
    }
    // Null for an empty list, which a request then carries as a chain without entries.
    OstUzpEntry* First() { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    // Deques, not vectors: push_back on a deque leaves existing elements where they are, so the
    // next links, the text pointers and the results of Add survive later additions.
    std::deque<QString> texts_;
    std::deque<OstUzpEntry> entries_;
};

// data is the content of a File, the target path of a Link, and is ignored for a Folder.
struct ZipItem {
    QByteArray name;
    QByteArray data;
    enum { File, Folder, Link } type = File;
};

// Archives made here with libarchive directly, names written as given (charset: how
// names without the UTF-8 flag are stored).
bool MakeZip(const QString& path, const std::vector<ZipItem>& items, const char* charset = "UTF-8")
{
    // libarchive converts names from the character set of the current locale. The names here are
    // UTF-8 bytes, so the calling thread is switched to a UTF-8 locale while writing and gets its
    // old one back at the end.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    locale_t old = uselocale(utf8);
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    QByteArray option = QByteArray("zip:hdrcharset=") + QByteArray(charset);
    archive_write_set_options(a, option.constData());
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const ZipItem& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.name.constData());
        // Only the permission bits are set here; the file type is added in the branches below.
        archive_entry_set_perm(e, 0644);
        if (item.type == ZipItem::Folder) {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_size(e, 0);
        } else if (item.type == ZipItem::Link) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, item.data.constData());
            archive_entry_set_size(e, 0);
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, item.data.size());
        }
        // Once ok is false no further header or data is written, yet each entry is still freed. A
        // mere warning, such as a name that does not fit the charset, also counts as failure
        // because it is not ARCHIVE_OK.
        ok = ok && archive_write_header(a, e) == ARCHIVE_OK;
        if (item.type == ZipItem::File && !item.data.isEmpty())
            ok = ok && archive_write_data(a, item.data.constData(), item.data.size()) == item.data.size();
        archive_entry_free(e);
    }
    // The close call stands before ok so that it runs after an earlier failure too; it writes the
    // central directory and can fail itself.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    // The old locale must be back in place before utf8 is freed, since a locale in use must not be
    // released.
    uselocale(old);
    freelocale(utf8);
    return ok;
}

// Every file and folder below a folder: relative path to content ("<dir>" for folders).
QMap<QString, QByteArray> Tree(const QString& root)
{
    QMap<QString, QByteArray> tree;
    // Hidden and System are needed to see dot files and broken links. Links are not followed, so
    // what lies behind a link does not appear in the map.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        QFileInfo info(path);
        QString rel = QDir(root).relativeFilePath(path);
        // Links are tested first because isDir looks through a link and would report one that
        // points to a folder as a folder.
        if (info.isSymLink())
            tree[rel] = "<link>";
        else if (info.isDir())
            tree[rel] = "<dir>";
        else {
            QFile f(path);
            tree[rel] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        }
    }
    return tree;
}

QByteArray RandomBytes(int size, quint32 seed)
{
    // A fixed seed gives the same bytes on every run, so failures can be repeated. Such data
    // hardly shrinks when deflated, which the tests use to keep archives about as large as their
    // content.
    QRandomGenerator gen(seed);
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

class OstUzpEngineTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // A failed assertion here makes GoogleTest skip the test body, so no test calls through a
        // null IsValid.
        ASSERT_NE(U().IsValid, nullptr);
        base_ = ScratchFolder();
    }

    OstUzpExtractRequest ExtractRequest(const QString& archive, OstUzpEntry* first,
                                        const QString* folder = nullptr)
    {
        // Builds both shapes of request. With a folder it suits ExtractPart and has no data
        // callback; without one it suits Extract, and EntryData receives the results. The request
        // only borrows archive, folder and the chain, so they must outlive it.
        OstUzpExtractRequest r{};
        r.recordSize = sizeof r;
        r.archive = W(archive);
        r.folder = folder ? W(*folder) : nullptr;
        r.reserved2 = -1;
        r.codePage = 437;
        r.entryData = folder ? nullptr : &EntryData;
        r.first = first;
        return r;
    }

    // A folder of the kinds a manual package or an export holds.
    QString MakeSampleTree()
    {
        // Covers nested folders, an empty file, poorly and highly compressible data, non-ASCII
        // names, blanks and folders without files. These are 7 files and 8 folders, the 15 entries
        // the round trip counts; adding one here changes that number.
        QString src = base_ + QStringLiteral("/src");
        WriteFile(src + QStringLiteral("/tarnix/tarnix.xml"), "<?xml version=\"1.0\"?><tarnix/>");
        WriteFile(src + QStringLiteral("/empty.txt"), QByteArray());
        WriteFile(src + QStringLiteral("/sub/data.bin"), RandomBytes(300000, 7));
        WriteFile(src + QStringLiteral("/sub/zeros.dat"), QByteArray(100000, '\0'));
        WriteFile(src + QStringLiteral("/a/b/c/deep.txt"), "deep");
        WriteFile(src + QStringLiteral("/日本語/取扱説明書.pdf"), RandomBytes(5000, 9));
        WriteFile(src + QStringLiteral("/Grüße mit Blanks.txt"), "ümlaut");
        // Empty folders show up after extraction only if the archive has entries for the folders
        // themselves.
        QDir().mkpath(src + QStringLiteral("/empty folder/inner"));
        return src;
    }

    QString base_;
};

} // namespace

TEST_F(OstUzpEngineTest, ExportsExactlyTheEightEntryPoints)
{
    QProcess nm;
    // Lists the symbols the library defines for dynamic linking, which are the names dlsym could
    // find.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    TestProcess::ProgramPath(QStringLiteral("ostuzpex.so"))});
    ASSERT_TRUE(nm.waitForFinished(10000));
    ASSERT_EQ(nm.exitCode(), 0);
    QSet<QString> exported;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        // A defined symbol is printed as address, type and name, so lines with three fields count
        // and the empty piece after the last newline drops out.
        QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 3)
            exported.insert(QString::fromLatin1(parts[2]));
    }
    QSet<QString> expected;
    for (const char* name : kOstUzpEntryNames)
        expected.insert(QString::fromLatin1(name));
    // Comparing sets catches both directions: an entry point that is missing and a helper that
    // became visible by accident.
    EXPECT_EQ(exported, expected);
}

TEST_F(OstUzpEngineTest, FolderRoundTripIsByteIdentical)
{
    QString src = MakeSampleTree();
    const QMap<QString, QByteArray> original = Tree(src);
    ASSERT_EQ(original.size(), 15);
    // Lets one loop run both call pairs. The lambdas capture nothing, so they convert to plain
    // function pointers with the same signature as the Dir calls.
    struct Pair {
        const char* name;
        int32_t (*compress)(const char16_t*, const char16_t*);
        int32_t (*extract)(const char16_t*, const char16_t*);
    };
    // The Files calls take flags but do the same.
    auto compressFiles = [](const char16_t* a, const char16_t* f) { return U().CompressFiles(a, f, 1); };
    auto extractFiles = [](const char16_t* a, const char16_t* f) { return U().ExtractFiles(a, f, 1); };
    const Pair pairs[] = {{"Dir", U().CompressDir, U().ExtractDir}, {"Files", compressFiles, extractFiles}};
    for (const Pair& p : pairs) {
        // Nothing here creates the out and dest folders, so the calls have to make them. The
        // destination ends in a slash here and has none further down; both forms must work.
        QString zip = base_ + QStringLiteral("/out/pack-%1.fol").arg(QLatin1String(p.name));
        QString dest = base_ + QStringLiteral("/dest-%1/").arg(QLatin1String(p.name));
        ASSERT_EQ(p.compress(W(zip), W(src)), kOstUzpOK) << p.name;
        EXPECT_EQ(U().IsValid(W(zip)), kOstUzpOK);
        EXPECT_EQ(p.extract(W(zip), W(dest)), kOstUzpOK) << p.name;
        EXPECT_EQ(Tree(dest), original) << p.name;
        // No temporary file is left beside the archive.
        EXPECT_EQ(QDir(base_ + QStringLiteral("/out")).entryList(QDir::Files).filter(QStringLiteral(".tmp")),
                  QStringList());
    }
    // Non-ASCII names are stored as UTF-8.
    QByteArray bytes = ReadFile(base_ + QStringLiteral("/out/pack-Dir.fol"));
    // Names are stored uncompressed in the headers, so they can be searched for in the raw bytes.
    // The search also shows that folders are separated by forward slashes.
    EXPECT_TRUE(bytes.contains(QStringLiteral("日本語/取扱説明書.pdf").toUtf8()));

    // Extracting again over the files replaces them.
    WriteFile(base_ + QStringLiteral("/dest-Dir/empty.txt"), "changed");
    // The other files are already there with the right content; comparing the whole tree shows
    // that replacing one file disturbs none of them.
    EXPECT_EQ(U().ExtractDir(W(base_ + QStringLiteral("/out/pack-Dir.fol")), W(base_ + QStringLiteral("/dest-Dir"))),
              kOstUzpOK);
    EXPECT_EQ(Tree(base_ + QStringLiteral("/dest-Dir")), original);

    // An empty folder gives an empty, valid archive.
    QString none = base_ + QStringLiteral("/none");
    QDir().mkpath(none);
    QString emptyZip = base_ + QStringLiteral("/empty.zip");
    EXPECT_EQ(U().CompressDir(W(emptyZip), W(none)), kOstUzpOK);
    EXPECT_EQ(U().IsValid(W(emptyZip)), kOstUzpOK);
    // The archive name is fine and already exists, so the missing source folder is what has to
    // make this fail.
    EXPECT_NE(U().CompressDir(W(emptyZip), W(base_ + QStringLiteral("/missing"))), kOstUzpOK);
}

TEST_F(OstUzpEngineTest, DamagedDataLeavesNoFileBehind)
{
    QString src = base_ + QStringLiteral("/src");
    // Random bytes do not shrink, so the archive is roughly 200000 bytes long and its middle, near
    // offset 100000, lies inside the entry's data and not in a header.
    const QByteArray data = RandomBytes(200000, 11);
    WriteFile(src + QStringLiteral("/big.bin"), data);
    QString zip = base_ + QStringLiteral("/pack.fol");
    ASSERT_EQ(U().CompressDir(W(zip), W(src)), kOstUzpOK);
    QByteArray bytes = ReadFile(zip);
    // XOR with a value other than 0 is certain to change the byte, whatever it was.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5A);
    WriteFile(zip, bytes);

    QString dest = base_ + QStringLiteral("/dest");
    EXPECT_EQ(U().ExtractDir(W(zip), W(dest)), kOstUzpBadArchive);
    EXPECT_FALSE(QFile::exists(dest + QStringLiteral("/big.bin")));
    EntryList list;
    OstUzpEntry* e = list.Add(QStringLiteral("big.bin"), kOstUzpNameAndMemory);
    OstUzpExtractRequest r = ExtractRequest(zip, list.First());
    EXPECT_EQ(U().Extract(&r), kOstUzpBadArchive);
    // EntryData keeps a block it has allocated, whatever copy returns. A null pointer here
    // therefore shows that the damage was found before the data was offered to the caller.
    EXPECT_EQ(e->data, nullptr);
}

TEST_F(OstUzpEngineTest, NamesAreCodePage437UnlessFlaggedUtf8)
{
    QString oem = base_ + QStringLiteral("/oem.zip");
    ASSERT_TRUE(MakeZip(oem, {{QStringLiteral("Grüße▒.txt").toUtf8(), "oem"},
                              {QStringLiteral("Ordner/Ä.txt").toUtf8(), "nested"}}, "CP437"));
    // The names really are stored in the code page, without the flag.
    QByteArray raw = ReadFile(oem);
    // In code page 437 ü is 81, ß is E1 and ▒ is B1. The literal is split after E1 because a hex
    // escape would otherwise swallow the following letter e as another digit.
    ASSERT_TRUE(raw.contains("Gr\x81\xe1" "e\xb1.txt"));
    ASSERT_FALSE(raw.contains(QStringLiteral("Grüße").toUtf8()));
    QString utf = base_ + QStringLiteral("/utf.zip");
    ASSERT_TRUE(MakeZip(utf, {{QStringLiteral("日本/説明.txt").toUtf8(), "utf"}}));

    QString dest = base_ + QStringLiteral("/dest");
    EXPECT_EQ(U().ExtractDir(W(oem), W(dest)), kOstUzpOK);
    // Both archives go into the same folder, so the tree below also shows that the second
    // extraction leaves the first one's files in place. Neither archive has folder entries; the
    // parent folders follow from the names.
    EXPECT_EQ(U().ExtractDir(W(utf), W(dest)), kOstUzpOK);
    QMap<QString, QByteArray> expected{{QStringLiteral("Grüße▒.txt"), "oem"},
                                       {QStringLiteral("Ordner"), "<dir>"},
                                       {QStringLiteral("Ordner/Ä.txt"), "nested"},
                                       {QStringLiteral("日本"), "<dir>"},
                                       {QStringLiteral("日本/説明.txt"), "utf"}};
    EXPECT_EQ(Tree(dest), expected);

    // Requests name entries in UTF-16 whichever way they were stored.
    EntryList list;
    // Differs from the stored name in case at both ends, so the match has to ignore case after the
    // stored bytes were converted.
    OstUzpEntry* e = list.Add(QStringLiteral("grüße▒.TXT"), kOstUzpNameAndMemory);
    OstUzpExtractRequest r = ExtractRequest(oem, list.First());
    EXPECT_EQ(U().Extract(&r), kOstUzpOK);
    EXPECT_EQ(QByteArray(static_cast<char*>(e->data), int(e->size)), "oem");
}

TEST_F(OstUzpEngineTest, SingleEntriesGoToAFileOrIntoMemory)
{
    QString src = MakeSampleTree();
    QString zip = base_ + QStringLiteral("/pack.fol");
    ASSERT_EQ(U().CompressDir(W(zip), W(src)), kOstUzpOK);

    EntryList list;
    QString target = base_ + QStringLiteral("/new/folder/data.bin");
    // Backslashes and different case still find sub/data.bin. The target's folders do not exist
    // yet and have to be created by the call.
    OstUzpEntry* toFile = list.Add(QStringLiteral("SUB\\Data.BIN"), kOstUzpNameAndFile, target);
    OstUzpEntry* toMemory = list.Add(QStringLiteral("tarnix/tarnix.xml"), kOstUzpNameAndMemory);
    OstUzpEntry* emptyToMemory = list.Add(QStringLiteral("empty.txt"), kOstUzpNameAndMemory);
    OstUzpEntry* japanese = list.Add(QStringLiteral("日本語/取扱説明書.pdf"), kOstUzpNameAndMemory);
    OstUzpExtractRequest r = ExtractRequest(zip, list.First());
    ASSERT_EQ(U().Extract(&r), kOstUzpOK);

    EXPECT_EQ(toFile->status, kOstUzpOK);
    EXPECT_EQ(ReadFile(target), ReadFile(src + QStringLiteral("/sub/data.bin")));
    // Set by EntryData after it allocated a block, whereas the file entry above keeps the value
    // the library passed in.
    EXPECT_EQ(toMemory->status, -1);
    const QByteArray xml = ReadFile(src + QStringLiteral("/tarnix/tarnix.xml"));
    ASSERT_EQ(toMemory->size, uint32_t(xml.size()));
    EXPECT_EQ(QByteArray(static_cast<char*>(toMemory->data), xml.size()), xml);
    // EntryData cleared these four bytes before the copy, so they also show that the copy did not
    // write past the entry's size.
    EXPECT_EQ(QByteArray(static_cast<char*>(toMemory->data) + xml.size(), 4), QByteArray(4, '\0'));
    EXPECT_EQ(emptyToMemory->status, kOstUzpOK);
    // With size 0 EntryData allocates nothing and leaves the reported status alone.
    EXPECT_EQ(emptyToMemory->data, nullptr);
    EXPECT_EQ(QByteArray(static_cast<char*>(japanese->data), int(japanese->size)),
              ReadFile(src + QStringLiteral("/日本語/取扱説明書.pdf")));

    // A name the archive lacks fails the call and leaves its entry unreported.
    EntryList missing;
    OstUzpEntry* found = missing.Add(QStringLiteral("empty.txt"), kOstUzpNameAndFile, base_ + QStringLiteral("/e.txt"));
    OstUzpEntry* absent = missing.Add(QStringLiteral("no/such.txt"), kOstUzpNameAndFile, base_ + QStringLiteral("/n.txt"));
    r = ExtractRequest(zip, missing.First());
    EXPECT_EQ(U().Extract(&r), kOstUzpNotFound);
    // The entry that exists is still delivered although the call as a whole fails.
    EXPECT_EQ(found->status, kOstUzpOK);
    // Still the zero from the record that Add created, which tells an entry not found from one
    // that was tried and failed.
    EXPECT_EQ(absent->status, 0);
    EXPECT_FALSE(QFile::exists(base_ + QStringLiteral("/n.txt")));

    // The same entry asked for twice is delivered twice.
    EntryList twice;
    twice.Add(QStringLiteral("a/b/c/deep.txt"), kOstUzpNameAndFile, base_ + QStringLiteral("/one.txt"));
    twice.Add(QStringLiteral("a/b/c/deep.txt"), kOstUzpNameAndFile, base_ + QStringLiteral("/two.txt"));
    r = ExtractRequest(zip, twice.First());
    EXPECT_EQ(U().Extract(&r), kOstUzpOK);
    EXPECT_EQ(ReadFile(base_ + QStringLiteral("/one.txt")), "deep");
    EXPECT_EQ(ReadFile(base_ + QStringLiteral("/two.txt")), "deep");

    // A file that is no archive.
    QString junk = base_ + QStringLiteral("/junk.fol");
    // Starts with the signature of a local header, so looking at the first four bytes is not
    // enough to reject it.
    WriteFile(junk, "PK\x03\x04 but not really a zip archive at all");
    EXPECT_NE(U().IsValid(W(junk)), kOstUzpOK);
    r = ExtractRequest(junk, list.First());
    EXPECT_EQ(U().Extract(&r), kOstUzpBadArchive);
    EXPECT_EQ(U().IsValid(W(base_ + QStringLiteral("/missing.fol"))), kOstUzpBadArchive);
}

TEST_F(OstUzpEngineTest, PartialExtractionTakesTheRequestedNames)
{
    QString zip = base_ + QStringLiteral("/export.xpk");
    // The names are chosen as near misses: user/fuzzy.xml beside the folder user/fuzzy/, and
    // F10.zip and C1.zip beside F1.zip and F2.zip.
    ASSERT_TRUE(MakeZip(zip, {{"user/", "", ZipItem::Folder},
                              {"user/fuzzy/", "", ZipItem::Folder},
                              {"user/fuzzy/a.xml", "a"},
                              {"user/fuzzy/b.xml", "b"},
                              {"user/fuzzy.xml", "fx"},
                              {"user/memo/m.xml", "m"},
                              {"manual/X.fol", "package"},
                              {"F1.zip", "f1"},
                              {"F2.zip", "f2"},
                              {"F10.zip", "f10"},
                              {"C1.zip", "c1"}}));
    QString dest = base_ + QStringLiteral("/import");
    EntryList list;
    // The trailing slash asks for the folder and what lies below it. The next request ignores
    // case, and the question mark in the last one stands for exactly one character.
    OstUzpEntry* fuzzy = list.Add(QStringLiteral("user/fuzzy/"), kOstUzpNameOnly);
    OstUzpEntry* manual = list.Add(QStringLiteral("manual/x.fol"), kOstUzpNameOnly);
    OstUzpEntry* groups = list.Add(QStringLiteral("F?.zip"), kOstUzpNameOnly);
    OstUzpExtractRequest r = ExtractRequest(zip, list.First(), &dest);
    // Static because the progress callback is a plain function pointer and its lambda cannot
    // capture a local. It is cleared because it would keep old values if the test ran again in the
    // same process.
    static std::vector<std::pair<int32_t, int32_t>> calls;
    calls.clear();
    r.progress = [](OstUzpExtractRequest*, int32_t position, int32_t count) -> int32_t {
        calls.emplace_back(position, count);
        return -1;
    };
    ASSERT_EQ(U().ExtractPart(&r), kOstUzpOK);
    QMap<QString, QByteArray> expected{{QStringLiteral("user"), "<dir>"},           {QStringLiteral("user/fuzzy"), "<dir>"},
                                       {QStringLiteral("user/fuzzy/a.xml"), "a"},   {QStringLiteral("user/fuzzy/b.xml"), "b"},
                                       {QStringLiteral("manual"), "<dir>"},         {QStringLiteral("manual/X.fol"), "package"},
                                       {QStringLiteral("F1.zip"), "f1"},            {QStringLiteral("F2.zip"), "f2"}};
    // F10.zip, C1.zip, user/fuzzy.xml and user/memo are absent. manual/X.fol keeps the spelling of
    // the archive, not that of the request.
    EXPECT_EQ(Tree(dest), expected);
    EXPECT_EQ(fuzzy->status, kOstUzpOK);
    EXPECT_EQ(manual->status, kOstUzpOK);
    EXPECT_EQ(groups->status, kOstUzpOK);
    ASSERT_EQ(calls.size(), 11u);
    // Progress counts the entries of the archive, not the matches: 11 calls from (1, 11) to (11,
    // 11), although 7 entries are extracted.
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], std::make_pair(int32_t(i + 1), 11));

    // A request that finds nothing fails the call and keeps its status 0.
    EntryList some;
    OstUzpEntry* memo = some.Add(QStringLiteral("user/memo/"), kOstUzpNameOnly);
    OstUzpEntry* bookmark = some.Add(QStringLiteral("user/bookmark/"), kOstUzpNameOnly);
    QString dest2 = base_ + QStringLiteral("/import2");
    r = ExtractRequest(zip, some.First(), &dest2);
    EXPECT_EQ(U().ExtractPart(&r), kOstUzpNotFound);
    EXPECT_EQ(memo->status, kOstUzpOK);
    EXPECT_EQ(bookmark->status, 0);
    EXPECT_EQ(ReadFile(dest2 + QStringLiteral("/user/memo/m.xml")), "m");

    // A progress callback that says stop ends the extraction.
    EntryList all;
    all.Add(QStringLiteral("*"), kOstUzpNameOnly);
    QString dest3 = base_ + QStringLiteral("/import3");
    r = ExtractRequest(zip, all.First(), &dest3);
    // Returning 0 stops and -1 continues. Position 3 is user/fuzzy/a.xml and is still written; at
    // position 4, user/fuzzy/b.xml, the callback stops before that file exists.
    r.progress = [](OstUzpExtractRequest*, int32_t position, int32_t) -> int32_t { return position < 4 ? -1 : 0; };
    EXPECT_EQ(U().ExtractPart(&r), kOstUzpCancelled);
    EXPECT_FALSE(QFile::exists(dest3 + QStringLiteral("/user/fuzzy/b.xml")));
    EXPECT_EQ(ReadFile(dest3 + QStringLiteral("/user/fuzzy/a.xml")), "a");
}

TEST_F(OstUzpEngineTest, ListedFilesAreCompressedUnderTheirNames)
{
    QString a = base_ + QStringLiteral("/in/a.txt");
    QString b = base_ + QStringLiteral("/in/b.bin");
    QString zeros = base_ + QStringLiteral("/in/zeros");
    WriteFile(a, "alpha");
    WriteFile(b, RandomBytes(70000, 3));
    WriteFile(zeros, QByteArray(200000, '\0'));
    QString zip = base_ + QStringLiteral("/F1.zip");
    EntryList list;
    // The backslash must become a folder separator in the archive; the tree below therefore has a
    // folder chklist with ä.txt inside.
    OstUzpEntry* ea = list.Add(QStringLiteral("chklist\\ä.txt"), kOstUzpNameAndFile, a);
    OstUzpEntry* eb = list.Add(QStringLiteral("bookmark/b.bin"), kOstUzpNameAndFile, b);
    OstUzpCompressRequest c{};
    c.recordSize = sizeof c;
    c.archive = W(zip);
    c.entryStatus = &EntryStatus;
    c.first = list.First();
    ASSERT_EQ(U().Compress(&c), kOstUzpOK);
    EXPECT_EQ(ea->status, kOstUzpOK);
    EXPECT_EQ(eb->status, kOstUzpOK);
    QString dest = base_ + QStringLiteral("/out");
    ASSERT_EQ(U().ExtractDir(W(zip), W(dest)), kOstUzpOK);
    QMap<QString, QByteArray> expected{{QStringLiteral("chklist"), "<dir>"},
                                       {QStringLiteral("chklist/ä.txt"), "alpha"},
                                       {QStringLiteral("bookmark"), "<dir>"},
                                       {QStringLiteral("bookmark/b.bin"), ReadFile(b)}};
    EXPECT_EQ(Tree(dest), expected);

    // One entry that cannot be stored fails the call and leaves the old archive alone.
    const QByteArray before = ReadFile(zip);
    EntryList bad;
    OstUzpEntry* good = bad.Add(QStringLiteral("a.txt"), kOstUzpNameAndFile, a);
    OstUzpEntry* gone = bad.Add(QStringLiteral("gone.txt"), kOstUzpNameAndFile, base_ + QStringLiteral("/in/gone"));
    OstUzpEntry* evil = bad.Add(QStringLiteral("../evil.txt"), kOstUzpNameAndFile, a);
    c.first = bad.First();
    // All three entries are reported, so a failure does not end the pass over the chain. The call
    // returns the code of gone, the first of the two that fail, not that of the unsafe name after
    // it.
    EXPECT_EQ(U().Compress(&c), kOstUzpReadFailed);
    EXPECT_EQ(good->status, kOstUzpOK);
    EXPECT_EQ(gone->status, kOstUzpReadFailed);
    EXPECT_EQ(evil->status, kOstUzpUnsafeName);
    EXPECT_EQ(ReadFile(zip), before);
    // The exact list shows that the failed call left no partial or temporary file beside the
    // archive.
    EXPECT_EQ(QDir(base_).entryList(QDir::Files), QStringList{QStringLiteral("F1.zip")});

    // The request's option stores without compression.
    for (int32_t store : {0, -1}) {
        EntryList one;
        one.Add(QStringLiteral("zeros"), kOstUzpNameAndFile, zeros);
        QString z = base_ + QStringLiteral("/z%1.zip").arg(store);
        // z lives for one pass of the loop, so the pointer in the request is set anew each time
        // before it is used.
        c.archive = W(z);
        c.first = one.First();
        c.store = store;
        ASSERT_EQ(U().Compress(&c), kOstUzpOK);
        qint64 size = QFileInfo(z).size();
        if (store)
            EXPECT_GT(size, 200000);
        else
            EXPECT_LT(size, 10000);
    }
}

TEST_F(OstUzpEngineTest, HostileNamesNeverWriteOutsideTheFolder)
{
    // A fresh identifier keeps the checks in /etc and /tmp from mistaking an existing file for one
    // written by the extraction.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray t = tag.toUtf8();
    QString outer = base_ + QStringLiteral("/outer");
    QString dest = outer + QStringLiteral("/dest");
    QString outside = base_ + QStringLiteral("/outside");
    QDir().mkpath(dest);
    QDir().mkpath(outside);
    // A link that somebody left in the destination.
    ASSERT_TRUE(QFile::link(outside, dest + QStringLiteral("/planted")));

    QString zip = outer + QStringLiteral("/hostile.zip");
    // The last item is harmless and must still arrive. The item below lnk is also delivered: with
    // the link entry refused, lnk is simply a new folder inside the destination.
    const std::vector<ZipItem> items = {
        {"../x-" + t, "up"},
        {"/etc/" + t, "absolute"},
        {"/tmp/" + t, "absolute"},
        {"..\\x-" + t, "backslash up"},
        {"C:\\" + t, "drive"},
        {"C:x-" + t, "drive relative"},
        {"sub/../../x-" + t, "inner up"},
        {"a\\.\\..\\..\\x-" + t, "mixed"},
        {"ctl\x01name", "control"},
        {"lnk", "/tmp", ZipItem::Link},
        {"lnk/" + t, "through link"},
        {"planted/" + t, "through planted link"},
        {"ok.txt", "fine"},
    };
    ASSERT_TRUE(MakeZip(zip, items));
    // The archive holds the names as written (libarchive reads backslashes as slashes).
    {
        archive* a = archive_read_new();
        archive_read_support_format_zip(a);
        ASSERT_EQ(archive_read_open_filename(a, QFile::encodeName(zip).constData(), 10240), ARCHIVE_OK);
        archive_entry* e;
        QSet<QByteArray> names;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK)
            names.insert(archive_entry_pathname(e));
        archive_read_free(a);
        for (const ZipItem& item : items)
            EXPECT_TRUE(names.contains(QByteArray(item.name).replace('\\', '/'))) << item.name.constData();
    }

    // One step up from dest lands in outer and two steps up in base_, so the listings of both
    // folders are compared in full, along with outside and the two absolute paths.
    auto nothingOutside = [&](const char* how) {
        EXPECT_EQ(QDir(outer).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("dest"), QStringLiteral("hostile.zip")})) << how;
        EXPECT_EQ(QDir(base_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("outer"), QStringLiteral("outside")})) << how;
        EXPECT_TRUE(QDir(outside).isEmpty()) << how;
        EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/") + tag)) << how;
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/") + tag)) << how;
        // Cleans up what a failing run might have written, so nothing stays on the machine and the
        // second check does not inherit it.
        QFile::remove(QStringLiteral("/etc/") + tag);
        QFile::remove(QStringLiteral("/tmp/") + tag);
        // The entry below the refused link is an ordinary folder and file of its own.
        QMap<QString, QByteArray> expected{{QStringLiteral("ok.txt"), "fine"},
                                           {QStringLiteral("lnk"), "<dir>"},
                                           {QString(QStringLiteral("lnk/") + tag), "through link"},
                                           {QStringLiteral("planted"), "<link>"}};
        EXPECT_EQ(Tree(dest), expected) << how;
    };

    // The call reports the refused names, yet the acceptable entries of the same archive are
    // extracted.
    EXPECT_EQ(U().ExtractDir(W(zip), W(dest)), kOstUzpUnsafeName);
    nothingOutside("whole archive");

    // Without this the file from the first extraction would satisfy the second check even if
    // ExtractPart wrote nothing.
    QFile::remove(dest + QStringLiteral("/ok.txt"));
    EntryList list;
    OstUzpEntry* all = list.Add(QStringLiteral("*"), kOstUzpNameOnly);
    OstUzpExtractRequest r = ExtractRequest(zip, list.First(), &dest);
    EXPECT_EQ(U().ExtractPart(&r), kOstUzpUnsafeName);
    // One pattern covers acceptable and refused entries; its status has to show the refusal.
    EXPECT_EQ(all->status, kOstUzpUnsafeName);
    nothingOutside("every entry by pattern");

    // A link entry is no file to hand over either.
    EntryList link;
    OstUzpEntry* l = link.Add(QStringLiteral("lnk"), kOstUzpNameAndMemory);
    r = ExtractRequest(zip, link.First());
    EXPECT_EQ(U().Extract(&r), kOstUzpUnsafeName);
    EXPECT_EQ(l->status, kOstUzpUnsafeName);
    EXPECT_EQ(l->data, nullptr);
}

TEST_F(OstUzpEngineTest, MalformedRequestsAreRefused)
{
    QString zip = base_ + QStringLiteral("/a.zip");
    ASSERT_TRUE(MakeZip(zip, {{"a.txt", "a"}}));
    QString dest = base_ + QStringLiteral("/d");
    // Two chains that are each valid for one call only: names belong to ExtractPart, name and file
    // pairs to Extract. Below, each request breaks a single rule, so the code returned can be tied
    // to it.
    EntryList names;
    names.Add(QStringLiteral("a.txt"), kOstUzpNameOnly);
    EntryList files;
    files.Add(QStringLiteral("a.txt"), kOstUzpNameAndFile, base_ + QStringLiteral("/t.txt"));

    OstUzpExtractRequest r = ExtractRequest(zip, files.First());
    r.recordSize = 36; // a record laid out for 32-bit pointers
    EXPECT_EQ(U().Extract(&r), kOstUzpBadRequest);
    EXPECT_EQ(U().Extract(nullptr), kOstUzpBadRequest);
    EXPECT_EQ(U().ExtractPart(nullptr), kOstUzpBadRequest);
    EXPECT_EQ(U().Compress(nullptr), kOstUzpBadRequest);
    r = ExtractRequest(zip, names.First());
    EXPECT_EQ(U().Extract(&r), kOstUzpBadRequest); // names only belong to a partial extraction
    r = ExtractRequest(zip, files.First(), &dest);
    EXPECT_EQ(U().ExtractPart(&r), kOstUzpBadRequest);
    r = ExtractRequest(zip, names.First());
    EXPECT_EQ(U().ExtractPart(&r), kOstUzpBadRequest); // no folder
    // A folder but no chain: a partial extraction that names nothing is refused and not taken as a
    // wish for everything.
    r = ExtractRequest(zip, nullptr, &dest);
    EXPECT_EQ(U().ExtractPart(&r), kOstUzpBadRequest);
    EXPECT_EQ(U().ExtractDir(nullptr, W(dest)), kOstUzpBadRequest);
    // W gives a pointer to an empty text here, not a null pointer, so this differs from the null
    // archive above.
    EXPECT_EQ(U().ExtractDir(W(zip), W(QString())), kOstUzpBadRequest);
    // The request is well formed but the archive does not exist, which has a code of its own.
    EXPECT_EQ(U().ExtractDir(W(base_ + QStringLiteral("/none.zip")), W(dest)), kOstUzpBadArchive);
    EXPECT_EQ(U().IsValid(nullptr), kOstUzpBadRequest);
    // A refused call must not even create its destination folder.
    EXPECT_FALSE(QFile::exists(dest));
    EXPECT_FALSE(QFile::exists(base_ + QStringLiteral("/t.txt")));
}

namespace {

quint32 Crc32(const QByteArray& data)
{
    // The reflected CRC-32 that ZIP headers carry, computed bit by bit without a table. It starts
    // with all bits set and is inverted at the end; both are part of the definition.
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be
        // sign-extended and disturb the upper 24 bits.
        crc ^= quint8(byte);
        // 0 minus the lowest bit is a mask, all ones if that bit is set and 0 if not, so the
        // polynomial is applied exactly when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put(QByteArray& out, quint64 value, int bytes)
{
    // Appends the lowest byte first, as ZIP stores its numbers: the value 20 in 2 bytes becomes 14
    // 00 in hex.
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A ZIP archive of one deflated entry whose headers declare DeclaredSize bytes, whatever
// the data expands to.
QByteArray LyingZip(const QByteArray& name, const QByteArray& data, quint32 declaredSize, quint32 centralSize = 0)
{
    // 0 stands for the same size in both headers, so a central size of 0 beside another local one
    // cannot be asked for.
    if (centralSize == 0)
        centralSize = declaredSize;
    const QByteArray zlib = qCompress(data, 9);                 // 4 bytes of length, then zlib
    // Drops 6 bytes in front, Qt's 4 and the 2 of the zlib header, and the 4 checksum bytes at the
    // end, 10 in all. ZIP wants the bare deflate stream.
    const QByteArray deflated = zlib.mid(6, zlib.size() - 10); // without zlib header and checksum
    // Taken from the real data, so the checksum and the compressed size are right and the declared
    // size is the one thing that can be false.
    const quint32 crc = Crc32(data);
    QByteArray zip;
    // From "version needed" to the extra field's length, as local and central headers
    // have them.
    auto common = [&](quint32 size) {
        Put(zip, 20, 2); // version needed
        Put(zip, 0, 2);  // flags
        Put(zip, 8, 2);  // deflated
        Put(zip, 0, 4);  // time and date
        Put(zip, crc, 4);
        Put(zip, quint32(deflated.size()), 4);
        Put(zip, size, 4);
        Put(zip, quint32(name.size()), 2);
        Put(zip, 0, 2);
    };
    // Written lowest byte first this gives the letters PK and then 03 04, the same start as the
    // junk file in an earlier test.
    Put(zip, 0x04034b50, 4);
    common(declaredSize);
    zip += name + deflated;
    // The end record has to point to where the central directory begins, so the position is taken
    // after the name and data and before the next header.
    const quint32 central = quint32(zip.size());
    Put(zip, 0x02014b50, 4);
    Put(zip, 20, 2); // version made by
    common(centralSize);
    Put(zip, 0, 2); // comment
    Put(zip, 0, 2); // disk
    Put(zip, 0, 2); // internal attributes
    Put(zip, 0, 4); // external attributes
    // Zero because the single local header is at the very start of the archive.
    Put(zip, 0, 4); // offset of the local header
    zip += name;
    const quint32 directorySize = quint32(zip.size()) - central;
    // The end record: disk numbers 0, one entry on this disk and one in total, then size and
    // position of the central directory and no comment.
    Put(zip, 0x06054b50, 4);
    Put(zip, 0, 4);
    Put(zip, 1, 2);
    Put(zip, 1, 2);
    Put(zip, directorySize, 4);
    Put(zip, central, 4);
    Put(zip, 0, 2);
    return zip;
}

// A binding that hands over a block (of at least its four zero bytes) for every entry.
int32_t EntryDataAlways(int32_t flag, OstUzpEntry* entry, int32_t value, OstUzpDataInfo* info)
{
    // Unlike EntryData this does not look at the entry's kind and overwrites data, so it suits
    // chains made of memory entries. EntryList frees the blocks, which calloc allows.
    if (!flag || !entry)
        return 0;
    entry->status = value;
    if (value != 0 && info) {
        auto* block = static_cast<char*>(std::calloc(info->size + 4, 1));
        entry->data = block;
        entry->size = info->size;
        // The status is what copy returns, so a test can see whether the copy itself reported
        // success.
        entry->status = info->copy(info, entry);
    }
    return -1;
}

} // namespace

TEST_F(OstUzpEngineTest, AnEmptyEntryGoesIntoMemoryWithoutCopyingFromNowhere)
{
    QString zip = base_ + QStringLiteral("/e.zip");
    ASSERT_TRUE(MakeZip(zip, {{"empty.txt", ""}, {"one.txt", "1"}}));
    EntryList list;
    OstUzpEntry* empty = list.Add(QStringLiteral("empty.txt"), kOstUzpNameAndMemory);
    OstUzpEntry* one = list.Add(QStringLiteral("one.txt"), kOstUzpNameAndMemory);
    OstUzpExtractRequest r = ExtractRequest(zip, list.First());
    // EntryData would skip the empty entry; this callback makes the library run its copy for 0
    // bytes.
    r.entryData = &EntryDataAlways;
    EXPECT_EQ(U().Extract(&r), kOstUzpOK);
    // The copy of nothing has to report the same -1 as the copy of one byte below.
    EXPECT_EQ(empty->status, -1);
    EXPECT_EQ(empty->size, 0u);
    ASSERT_NE(empty->data, nullptr);
    // The block has 0 + 4 bytes, so reading the first one is valid and finds the terminator.
    EXPECT_EQ(static_cast<char*>(empty->data)[0], '\0');
    EXPECT_EQ(one->status, -1);
    EXPECT_EQ(QByteArray(static_cast<char*>(one->data), int(one->size)), "1");
}

TEST_F(OstUzpEngineTest, ALinkPlantedInTheDestinationIsAnUnsafeName)
{
    QString dest = base_ + QStringLiteral("/dest");
    QString outside = base_ + QStringLiteral("/outside");
    QDir().mkpath(dest);
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, dest + QStringLiteral("/planted")));
    // The target does not exist, so a check that only asks whether the path exists would miss this
    // link. A careless extraction could create the target through it, which the last check of the
    // loop looks for.
    ASSERT_TRUE(QFile::link(base_ + QStringLiteral("/nowhere"), dest + QStringLiteral("/dangling")));
    // A file directly behind the link, one in a folder that would have to be made there, one
    // behind the dangling link, and a folder entry with the link's own name.
    for (const QByteArray& name : {QByteArray("planted/x.txt"), QByteArray("planted/deeper/x.txt"),
                                   QByteArray("dangling/x.txt"), QByteArray("planted/")}) {
        SCOPED_TRACE(name.constData());
        QString zip = base_ + QStringLiteral("/planted.zip");
        ASSERT_TRUE(MakeZip(zip, {{name, "x", name.endsWith('/') ? ZipItem::Folder : ZipItem::File}}));
        EXPECT_EQ(U().ExtractDir(W(zip), W(dest)), kOstUzpUnsafeName);
        EntryList list;
        OstUzpEntry* all = list.Add(QStringLiteral("*"), kOstUzpNameOnly);
        OstUzpExtractRequest r = ExtractRequest(zip, list.First(), &dest);
        EXPECT_EQ(U().ExtractPart(&r), kOstUzpUnsafeName);
        EXPECT_EQ(all->status, kOstUzpUnsafeName);
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_FALSE(QFile::exists(base_ + QStringLiteral("/nowhere")));
    }
}

TEST_F(OstUzpEngineTest, AnEntryThatExpandsBeyondItsDeclaredSizeIsADamagedArchive)
{
    // Repeated bytes deflate to a small fraction of their 2 MiB, so little input expands to far
    // more than the 1000 bytes declared below.
    const QByteArray data(2 * 1024 * 1024, 'a');
    QString honest = base_ + QStringLiteral("/honest.zip");
    WriteFile(honest, LyingZip("big.txt", data, quint32(data.size())));
    QString dest = base_ + QStringLiteral("/dest");
    // With a true size the handmade archive must extract; the failures that follow can then be put
    // down to the declared sizes and not to a mistake in LyingZip.
    ASSERT_EQ(U().ExtractDir(W(honest), W(dest)), kOstUzpOK);
    ASSERT_EQ(ReadFile(dest + QStringLiteral("/big.txt")), data);
    // Otherwise big.txt would still be there and the checks for its absence would fail.
    ASSERT_TRUE(QDir(dest).removeRecursively());

    // The local header, the central directory or both admit less than the data holds.
    QString bomb = base_ + QStringLiteral("/bomb.zip");
    const quint32 real = quint32(data.size());
    // The first pair spells out its type because the element type of the list is deduced from it;
    // the other braces are converted to that type.
    for (auto [local, central] : {std::pair<quint32, quint32>{1000, 1000}, {1000, real}, {real, 1000}}) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(local).arg(central).toStdString());
        WriteFile(bomb, LyingZip("big.txt", data, local, central));
        EXPECT_EQ(U().ExtractDir(W(bomb), W(dest)), kOstUzpBadArchive);
        EXPECT_FALSE(QFile::exists(dest + QStringLiteral("/big.txt")));

        EntryList list;
        // Asks for the same entry in memory and as a file, so one call checks both ways of
        // delivery; neither may keep any of the data.
        OstUzpEntry* memory = list.Add(QStringLiteral("big.txt"), kOstUzpNameAndMemory);
        list.Add(QStringLiteral("big.txt"), kOstUzpNameAndFile, base_ + QStringLiteral("/one.txt"));
        OstUzpExtractRequest r = ExtractRequest(bomb, list.First());
        EXPECT_EQ(U().Extract(&r), kOstUzpBadArchive);
        EXPECT_EQ(memory->data, nullptr);
        EXPECT_EQ(memory->status, kOstUzpBadArchive);
        EXPECT_FALSE(QFile::exists(base_ + QStringLiteral("/one.txt")));

        EntryList names;
        names.Add(QStringLiteral("big.txt"), kOstUzpNameOnly);
        r = ExtractRequest(bomb, names.First(), &dest);
        EXPECT_EQ(U().ExtractPart(&r), kOstUzpBadArchive);
        EXPECT_FALSE(QFile::exists(dest + QStringLiteral("/big.txt")));
    }
}

TEST_F(OstUzpEngineTest, AnEntryLargerThanTheCallerTakesInMemoryIsRefusedBeforeItIsRead)
{
    const QByteArray data(4096, 'a');
    const QString zip = base_ + QStringLiteral("/sized.zip");
    struct Case {
        quint32 declared; // as both headers state it
        uint32_t limit;   // the caller's bound, 0 for none
        int32_t code;
    };
    // The last case declares far more than it holds: only the declared size can refuse it.
    for (const Case& c : {Case{4096, 0, kOstUzpOK}, Case{4096, 4096, kOstUzpOK}, Case{4096, 4095, kOstUzpNoMemory},
                          Case{0x7FFFFFF0, 1024 * 1024, kOstUzpNoMemory}}) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.declared).arg(c.limit).toStdString());
        WriteFile(zip, LyingZip("tarnix.xml", data, c.declared));
        EntryList list;
        OstUzpEntry* entry = list.Add(QStringLiteral("tarnix.xml"), kOstUzpNameAndMemory);
        // Here size is an input, the most the caller accepts; the callback later overwrites it
        // with the real size, which the comparison below relies on.
        entry->size = c.limit;
        OstUzpExtractRequest r = ExtractRequest(zip, list.First());
        r.entryData = &EntryDataAlways;
        EXPECT_EQ(U().Extract(&r), c.code);
        if (c.code == kOstUzpOK) {
            ASSERT_NE(entry->data, nullptr);
            EXPECT_EQ(QByteArray(static_cast<char*>(entry->data), int(entry->size)), data);
        } else {
            // EntryDataAlways sets data whenever it is offered an entry's content, so null shows
            // that the refusal came before that.
            EXPECT_EQ(entry->data, nullptr);
            EXPECT_EQ(entry->status, kOstUzpNoMemory);
        }
    }
}
