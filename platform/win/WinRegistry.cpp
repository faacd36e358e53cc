/*
 * Keeps a registry in text files, one per hive, and serves the Reg* calls from trees held in
 * memory. A call resolves its HKEY to a hive and a path under registryLock, and Refresh brings the
 * tree up to the file before a key is looked up in it. Changes go through Modify, which takes a
 * lock file shared with other processes, writes the whole tree to a temporary file and renames it
 * over the hive. Keys carry an id, by which a handle notices that its key was deleted and made
 * anew. Values the system provides are marked builtin and stay out of the file.
 */
#include "WinRegistry.h"

#include "WinCore.h"
#include "WinError.h"
#include "WinRoots.h"
#include "WinUniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

// data holds the raw bytes as the caller gave them: no terminator is added or checked for strings.
// builtin marks a value that came from AddSystemValues.
struct RegValue {
    QString name;
    DWORD type = REG_NONE;
    QByteArray data;
    bool builtin = false;
};

// A node of the tree, which owns its subkeys. Names are compared case-folded, but the spelling
// first stored is kept for enumeration. valueIndex must match the positions in values, so both
// change together, in SetValue and RemoveValue only.
struct RegKey {
    QString name;
    std::vector<RegValue> values;
    QHash<QString, int> valueIndex; // folded name -> position in values
    std::map<QString, std::unique_ptr<RegKey>> subKeys; // by folded name
    QString security; // text form of the access list, empty when never set
    // True while only AddSystemValues has made the key. It is cleared once a caller creates the
    // key or changes something in it; otherwise HasOwnContent would leave a key without contents
    // out of the file.
    bool builtin = false;
    // Tells this key from one made later under the same name; 0 until it is first
    // written (and for keys of hives written before keys had one).
    quint64 id = 0;

    // An empty name finds the default value. The pointer leads into the values vector, so it is
    // void after a value has been added or removed.
    RegValue* FindValue(const QString& n)
    {
        auto it = valueIndex.constFind(n.toCaseFolded());
        return it == valueIndex.constEnd() ? nullptr : &values[size_t(*it)];
    }
    // Setting "PATH" over an existing "Path" replaces type and data but keeps the position and the
    // spelling "Path". With isBuiltin left at false, a value of the system becomes one that is
    // written to the file.
    void SetValue(const QString& n, DWORD type, const QByteArray& data, bool isBuiltin = false)
    {
        if (RegValue* v = FindValue(n)) {
            v->type = type;
            v->data = data;
            v->builtin = isBuiltin;
            return;
        }
        valueIndex.insert(n.toCaseFolded(), int(values.size()));
        values.push_back(RegValue{n, type, data, isBuiltin});
    }
    bool RemoveValue(const QString& n)
    {
        auto it = valueIndex.find(n.toCaseFolded());
        if (it == valueIndex.end())
            return false;
        values.erase(values.begin() + *it);
        // Erasing moves the later values down by one, so the whole index is built again: of a, b,
        // c at 0, 1, 2, removing a leaves b at 0 and c at 1.
        valueIndex.clear();
        for (int i = 0; i < int(values.size()); ++i)
            valueIndex.insert(values[size_t(i)].name.toCaseFolded(), i);
        return true;
    }
    RegKey* Child(const QString& n)
    {
        auto it = subKeys.find(n.toCaseFolded());
        return it == subKeys.end() ? nullptr : it->second.get();
    }
    // A child that exists is returned as it is, with its spelling and its builtin mark; a caller
    // that needs the mark gone clears it itself.
    RegKey* EnsureChild(const QString& n, bool isBuiltin)
    {
        // For a new name operator[] puts a null pointer into the map. It is filled at once,
        // because the walks over subKeys dereference the children without a check.
        std::unique_ptr<RegKey>& slot = subKeys[n.toCaseFolded()];
        if (!slot) {
            slot = std::make_unique<RegKey>();
            slot->name = n;
            slot->builtin = isBuiltin;
        }
        return slot.get();
    }
};

// One cached tree and what is known of its file. The stamp is empty for a missing file and "?" for
// a file without the header; loaded set to false makes Refresh build the tree again whatever the
// stamp says.
struct Hive {
    QString path;
    bool machine = false;
    std::unique_ptr<RegKey> root;
    QByteArray stamp; // of the file the tree was read from
    bool loaded = false;
    // The file the tree was read from, held open so that no other file can take its
    // identity, and what it looked like then.
    UniqueFd file;
    struct stat fileStat = {};
};

// An open key is held as hive and path, not as a RegKey pointer, because Refresh may replace the
// whole tree between two calls.
struct KeyHandle {
    QString hivePath;
    bool machine = false;
    QStringList path;
    quint64 keyId = 0; // of the key opened; 0 accepts whatever key has the path
    REGSAM access = 0;
    // The two snapshots are copies taken when an enumeration starts, so that an index keeps naming
    // the same item while the key is changed between the calls.
    bool valueSnapshot = false;
    std::vector<RegValue> values;
    bool keySnapshot = false;
    std::vector<QString> keys;
};

// Guards the hives with their trees, the handles and nextHandle. The public functions take it and
// the helpers of this namespace rely on it being held; it is not recursive, so a public function
// that holds it must not call another one that locks.
std::mutex registryLock;
std::map<QString, std::unique_ptr<Hive>> hives;
std::map<HKEY, KeyHandle> handles;
HKEY nextHandle = 0x100;
const QByteArray Header = "FOLVANE HIVE 1";

// When one of these is asked for, Open checks at once that the hive can be written, so that the
// caller learns it there and not at the first change.
constexpr REGSAM WriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// Replaces the generic rights by the registry rights they stand for, since the later checks test
// single KEY_ bits. GENERIC_READ alone thus passes the KEY_QUERY_VALUE test of RegQueryValueEx.
REGSAM MapGeneric(REGSAM access)
{
    REGSAM a = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (access & (GENERIC_READ | GENERIC_EXECUTE))
        a |= KEY_READ;
    if (access & GENERIC_WRITE)
        a |= KEY_WRITE;
    if (access & (GENERIC_ALL | MAXIMUM_ALLOWED))
        a |= KEY_ALL_ACCESS;
    // There is one view of the registry, so the bits that choose the 32-bit or 64-bit view mean
    // nothing here and are dropped.
    return a & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
}

// Doubled, leading and trailing backslashes vanish: "\A\\B\" gives A, B. An empty text gives an
// empty list, which means the key itself.
QStringList SplitPath(const QString& subKey)
{
    return subKey.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// ---- text form ---------------------------------------------------------------------

void AppendQuoted(QByteArray& out, const QString& s)
{
    // The result never holds a raw line break, which Parse relies on, as it reads one entry per
    // line.
    out += '"';
    for (int i = 0; i < s.size(); ++i) {
        const ushort u = s[i].unicode();
        switch (u) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                out += buf;
            } else if (u < 0x80) {
                out += char(u);
            } else if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                // The two halves of a surrogate pair are converted together, as one half alone has
                // no UTF-8 form; the second is then skipped.
                out += s.mid(i, 2).toUtf8();
                ++i;
            } else {
                out += QString(s[i]).toUtf8();
            }
        }
    }
    out += '"';
}

// Reads a quoted, escaped text at p; moves p behind the closing quote.
bool ParseQuoted(const char*& p, const char* end, QString* out)
{
    // On a false result p may have moved, but *out is unchanged, as it is set only after the
    // closing quote was found.
    if (p >= end || *p != '"')
        return false;
    ++p;
    QByteArray raw;
    while (p < end && *p != '"') {
        if (*p == '\\' && p + 1 < end) {
            ++p;
            switch (*p) {
            case 'n': raw += '\n'; break;
            case 'r': raw += '\r'; break;
            case 't': raw += '\t'; break;
            case 'u': {
                // Four digits and at least one more byte, for the closing quote, must follow the
                // u.
                if (p + 4 >= end)
                    return false;
                bool ok = false;
                const ushort u = QByteArray(p + 1, 4).toUShort(&ok, 16);
                if (!ok)
                    return false;
                raw += QString(QChar(u)).toUtf8();
                p += 4;
                break;
            }
            default: raw += *p;
            }
            ++p;
        } else {
            raw += *p++;
        }
    }
    if (p >= end)
        return false;
    ++p;
    *out = QString::fromUtf8(raw);
    return true;
}

// Keeps a key's header on one line: a tab becomes %09, and the percent sign itself %25 so that it
// can be told from an escape. A closing bracket needs none, because Parse looks for it only at the
// end of the line.
QString KeyPathText(const QString& path)
{
    QString out;
    for (QChar c : path) {
        if (c.unicode() < 0x20 || c == QLatin1Char('%'))
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString KeyPathFromText(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // A percent sign without two hex digits after it stays as text: "%25" gives "%", while
        // "100%" comes back unchanged.
        if (text[i] == QLatin1Char('%') && i + 2 < text.size()) {
            bool ok = false;
            int v = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(v);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// units counts 16-bit units, not bytes; callers halve the size of the data first.
QString Utf16Text(const QByteArray& data, int units)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), units);
}

// Whether the text survives being stored as UTF-8. A lone surrogate does not, and a zero character
// is refused because it would end or split the string.
bool RoundTrips(const QString& s)
{
    return !s.contains(QChar(0)) && QString::fromUtf8(s.toUtf8()) == s;
}

// The strings of a well-formed multi-string value.
bool MultiStrings(const QByteArray& data, QStringList* list)
{
    // The form is each string with a zero unit, then one more zero unit. "a" and "bc" take six
    // units: a, 0, b, c, 0, 0. Leaving off the last two and splitting at the zero gives the two
    // strings back.
    if (data.size() % 2 || data.size() < 2)
        return false;
    const int units = int(data.size() / 2);
    const QString all = Utf16Text(data, units);
    if (all.at(units - 1) != QChar(0))
        return false;
    list->clear();
    // A single zero unit is the empty list. Two zero units would hold an empty string, which this
    // form cannot tell from the end, so they are refused.
    if (units > 1) {
        if (all.at(units - 2) != QChar(0))
            return false;
        *list = all.left(units - 2).split(QChar(0));
        for (const QString& s : *list)
            if (s.isEmpty() || !RoundTrips(s))
                return false;
    }
    return true;
}

QByteArray MultiData(const QStringList& list)
{
    QByteArray out;
    for (const QString& s : list)
        out += RegStringData(s);
    out += QByteArray(2, '\0');
    return out;
}

bool CanonicalString(const QByteArray& data, QString* text)
{
    // The data must be whole units with a zero at the end and none before it. "ab" has six bytes,
    // so three units, of which the first two become the text.
    if (data.size() < 2 || data.size() % 2 || data.at(data.size() - 1) || data.at(data.size() - 2))
        return false;
    *text = Utf16Text(data, int(data.size() / 2) - 1);
    return RoundTrips(*text);
}

void AppendValueData(QByteArray& out, const RegValue& v)
{
    QString text;
    QStringList list;
    char buf[32];
    // A readable form is chosen only when ParseValueData gives the same bytes back from it. Data
    // that does not fit its type, such as a REG_DWORD of two bytes or a string without its
    // terminator, goes to the hex form, which keeps type and bytes as they are.
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && CanonicalString(v.data, &text)) {
        out += v.type == REG_SZ ? "sz:" : "expand:";
        AppendQuoted(out, text);
    } else if (v.type == REG_MULTI_SZ && MultiStrings(v.data, &list) && MultiData(list) == v.data) {
        out += "multi:";
        for (int i = 0; i < list.size(); ++i) {
            if (i)
                out += ',';
            AppendQuoted(out, list[i]);
        }
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        quint32 d;
        std::memcpy(&d, v.data.constData(), 4);
        // The digits are those of the number, not of the bytes in memory: 42 is written as
        // dword:0000002a.
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
        quint64 q;
        std::memcpy(&q, v.data.constData(), 8);
        std::snprintf(buf, sizeof buf, "qword:%016llx", static_cast<unsigned long long>(q));
        out += buf;
    } else {
        if (v.type == REG_BINARY) {
            out += "hex:";
        } else {
            std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
            out += buf;
        }
        out += v.data.toHex();
    }
}

bool ParseValueData(const char* p, const char* end, RegValue* v)
{
    // On a false result v may be half filled, so the caller must drop it. The kind is what stands
    // before the first colon; later colons belong to the data.
    const char* colon = static_cast<const char*>(std::memchr(p, ':', size_t(end - p)));
    if (!colon)
        return false;
    const QByteArray kind(p, int(colon - p));
    p = colon + 1;
    QString text;
    if (kind == "sz" || kind == "expand") {
        if (!ParseQuoted(p, end, &text))
            return false;
        v->type = kind == "sz" ? REG_SZ : REG_EXPAND_SZ;
        v->data = RegStringData(text);
    } else if (kind == "multi") {
        QStringList list;
        // An empty rest gives an empty list, which is how AppendValueData writes one.
        while (p < end) {
            if (!ParseQuoted(p, end, &text))
                return false;
            list << text;
            if (p < end && *p == ',')
                ++p;
        }
        v->type = REG_MULTI_SZ;
        v->data = MultiData(list);
    } else if (kind == "dword" || kind == "qword") {
        bool ok = false;
        const quint64 n = QByteArray(p, int(end - p)).toULongLong(&ok, 16);
        if (!ok)
            return false;
        v->type = kind == "dword" ? REG_DWORD : REG_QWORD;
        // Takes the first bytes of the 8-byte number, which are its low half on a little-endian
        // machine: 2a gives the four bytes 2a 00 00 00.
        v->data = QByteArray(reinterpret_cast<const char*>(&n), kind == "dword" ? 4 : 8);
    } else if (kind == "hex" || kind.startsWith("hex(")) {
        bool ok = true;
        // The type is the hex number between the brackets: "hex(7)" has six characters, so mid(4,
        // 2) stops at the bracket of a one-digit type only if the count is size - 5, here 1, which
        // gives "7".
        v->type = kind == "hex" ? REG_BINARY : kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
        if (!ok)
            return false;
        v->data = QByteArray::fromHex(QByteArray(p, int(end - p)));
    } else {
        return false;
    }
    return true;
}

// A key the system provides is written only once something of ours is in it.
bool HasOwnContent(const RegKey& k)
{
    // Decides by the whole subtree: a builtin key counts as soon as one value, access list or key
    // at any depth below it is not the system's.
    if (!k.builtin || !k.security.isEmpty())
        return true;
    for (const RegValue& v : k.values)
        if (!v.builtin)
            return true;
    for (const auto& [folded, child] : k.subKeys)
        if (HasOwnContent(*child))
            return true;
    return false;
}

// Writes a key as a header line with its full path, its id, its access list and its own values,
// then its subkeys. Subkeys come in the order of their folded names, values in the order in which
// they were added.
void SerializeKey(QByteArray& out, const RegKey& key, const QString& path, bool isRoot)
{
    bool content = !key.security.isEmpty();
    for (const RegValue& v : key.values)
        content = content || !v.builtin;
    // The root has no name, so its header would be "[]"; it is written only when something has to
    // stand under it. Any other key gets its header even when empty, as the header alone makes the
    // key exist.
    if (!isRoot || content) {
        out += "\n[";
        out += KeyPathText(path).toUtf8();
        out += "]\n";
    }
    if (!isRoot && key.id) {
        out += "@id=";
        out += QByteArray::number(key.id, 16);
        out += '\n';
    }
    if (!key.security.isEmpty()) {
        out += "@security=";
        AppendQuoted(out, key.security);
        out += '\n';
    }
    for (const RegValue& v : key.values) {
        if (v.builtin)
            continue;
        // The default value has no name and is written as a bare @. A value really named "@" is
        // quoted, so the two stay apart.
        if (v.name.isEmpty())
            out += '@';
        else
            AppendQuoted(out, v.name);
        out += '=';
        AppendValueData(out, v);
        out += '\n';
    }
    for (const auto& [folded, child] : key.subKeys)
        if (HasOwnContent(*child))
            SerializeKey(out, *child, path.isEmpty() ? child->name : path + QLatin1Char('\\') + child->name, false);
}

// Builds the tree line by line and passes over lines it cannot read, so that one bad entry does
// not cost the rest of the hive. Keys and values made here are not builtin.
void Parse(const QByteArray& text, RegKey* root)
{
    RegKey* current = nullptr;
    const char* p = text.constData();
    const char* end = p + text.size();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = nl ? nl : end;
        const char* e = lineEnd;
        // Accepts files with Windows line ends as well.
        if (e > p && e[-1] == '\r')
            --e;
        const char* line = p;
        p = nl ? nl + 1 : end;
        if (e == line || *line == ';')
            continue;
        if (*line == '[' && e[-1] == ']') {
            // "[A\B]" gives the parts A and B, and the keys missing on the way are made too, so a
            // parent needs no header of its own. "[]" gives no parts and leaves current at the
            // root.
            const QStringList parts = SplitPath(KeyPathFromText(QString::fromUtf8(line + 1, int(e - line - 2))));
            current = root;
            for (const QString& part : parts)
                current = current->EnsureChild(part, false);
            continue;
        }
        if (!current)
            continue; // the header line, or lines before the first key
        QString name;
        const char* q = line;
        // The id and the access list are tested before the values, because they begin with the
        // same @ as the default value, whose line starts with "@=".
        if (e - q > 4 && std::memcmp(q, "@id=", 4) == 0) {
            current->id = QByteArray(q + 4, int(e - q - 4)).toULongLong(nullptr, 16);
            continue;
        }
        if (e - q > 10 && std::memcmp(q, "@security=", 10) == 0) {
            q += 10;
            ParseQuoted(q, e, &current->security);
            continue;
        }
        if (*q == '@') {
            ++q;
        } else if (!ParseQuoted(q, e, &name)) {
            continue;
        }
        if (q >= e || *q != '=')
            continue;
        RegValue v;
        if (ParseValueData(q + 1, e, &v))
            current->SetValue(name, v.type, v.data);
    }
}

// Values that Windows itself keeps for every machine and user.
void AddSystemValues(Hive& h)
{
    // Runs on each newly built tree, after Parse where a file was read. A value stored in the file
    // thus wins over the system's, and one that is absent there is supplied again.
    const QStringList path = h.machine ? SplitPath(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"))
                                       : SplitPath(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"));
    RegKey* k = h.root.get();
    // EnsureChild sets the mark only on keys it makes, so keys read from the file keep theirs at
    // false.
    for (const QString& part : path)
        k = k->EnsureChild(part, true);
    const QString name = h.machine ? QStringLiteral("Common AppData") : QStringLiteral("Personal");
    if (!k->FindValue(name))
        k->SetValue(name, REG_SZ, RegStringData(h.machine ? CommonAppDataFolder() : UserDocumentsFolder()), true);
}

// ---- hive files --------------------------------------------------------------------

QByteArray StampOf(const QByteArray& firstLine)
{
    // The stamp is what follows the header text on the first line. The "?" for other files is
    // never taken as a match in Refresh, so such a file is parsed anew each time.
    if (!firstLine.startsWith(Header))
        return "?";
    return firstLine.mid(Header.size()).trimmed();
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    // Size and both times are compared besides device and inode, so that a file changed in place
    // is noticed too. The change time also moves when only the mode or the owner is altered.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Opens a hive to read it without waiting: a pipe put in place of the file would keep
// every program in the open, a device would be read without end. What is not a regular
// file fails with EACCES.
int OpenHive(const QByteArray& native)
{
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // The descriptor is closed before errno is set, as closing may change errno, which the
        // callers read.
        fd.reset();
        errno = EACCES;
        return -1;
    }
    ::fcntl(fd.get(), F_SETFL, 0);
    return fd.release();
}

// Remembers the file just read (or written) as the one the tree matches.
void HoldFile(Hive& h, UniqueFd fd)
{
    // Without a descriptor, or when fstat fails, nothing is held; Refresh then finds no file to
    // compare with and opens the hive again.
    struct stat st;
    if (fd && ::fstat(fd.get(), &st) == 0) {
        h.file = std::move(fd);
        h.fileStat = st;
    } else {
        h.file.reset();
    }
}

// Brings the tree up to the file; a missing file is an empty hive.
LONG Refresh(Hive& h)
{
    const QByteArray native = QFile::encodeName(h.path);
    // Writers replace the file as a whole, and the file held open keeps its identity to
    // itself: the same file under the name, unchanged, is the tree's.
    if (h.loaded && h.file) {
        struct stat st;
        if (::stat(native.constData(), &st) == 0 && SameFile(st, h.fileStat))
            return ERROR_SUCCESS;
    }
    UniqueFd fd(OpenHive(native));
    if (!fd) {
        h.file.reset();
        // A missing file or folder goes on as an empty hive. Other failures go to the caller, and
        // the tree stays as it was.
        if (errno != ENOENT && errno != ENOTDIR)
            return LONG(ErrorFromErrno(errno, h.path));
        // An empty stamp on a loaded hive says that the tree already stands for a missing file, so
        // it is kept. A new one is built on first use, or when the file that was read has gone.
        if (!h.loaded || !h.stamp.isEmpty()) {
            h.root = std::make_unique<RegKey>();
            h.stamp.clear();
            AddSystemValues(h);
            h.loaded = true;
        }
        return ERROR_SUCCESS;
    }
    QByteArray data;
    char buf[65536];
    bool first = true;
    for (;;) {
        // The first read is short: the header line that Modify writes fits well within 128 bytes,
        // and its stamp may show that nothing else needs reading.
        ssize_t n = ::read(fd.get(), buf, first ? 128 : sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buf, int(n));
        if (first) {
            first = false;
            const int nl = int(data.indexOf('\n'));
            // The file is another one or was touched, but it carries the stamp of the tree, so the
            // contents are those already parsed. Only the held file is exchanged.
            if (h.loaded && nl >= 0 && StampOf(data.left(nl)) == h.stamp && h.stamp != "?") {
                HoldFile(h, std::move(fd));
                return ERROR_SUCCESS;
            }
        }
    }
    const int nl = int(data.indexOf('\n'));
    // From here on RegKey pointers into the former tree are void; callers look their keys up again
    // after a Refresh.
    h.root = std::make_unique<RegKey>();
    Parse(data, h.root.get());
    AddSystemValues(h);
    h.stamp = StampOf(nl >= 0 ? data.left(nl) : data);
    h.loaded = true;
    // A file without a write stamp is read again every time, as before.
    if (h.stamp != "?")
        HoldFile(h, std::move(fd));
    else
        h.file.reset();
    return ERROR_SUCCESS;
}

// AT_EACCESS makes the check use the effective user id, the one that opening and renaming files
// goes by, not the real one.
bool CanWrite(const QString& path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

// The hive and its folder (or the nearest folder that exists) must be writable.
bool Writable(const Hive& h)
{
    // The folder matters as much as the file, since Modify creates a temporary file there and
    // renames it over the hive.
    QFileInfo file(h.path);
    if (file.exists())
        return CanWrite(h.path) && CanWrite(file.absolutePath());
    QString folder = file.absolutePath();
    while (!QFileInfo::exists(folder) && folder != QLatin1String("/"))
        folder = QFileInfo(folder).absolutePath();
    return CanWrite(folder);
}

// Holds the lock between processes for as long as the object lives; closing the descriptor
// releases it. The lock is on a file of its own because the hive is replaced on each write: a lock
// on the old file would not stop a process that opens the new one.
class HiveLock {
public:
    explicit HiveLock(const Hive& h)
    {
        fd_.reset(::open(QFile::encodeName(h.path + QStringLiteral(".lck")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                         h.machine ? 0644 : 0600));
        if (!fd_) {
            error_ = LONG(ErrorFromErrno(errno, h.path));
            return;
        }
        // Waits without a limit for the other holder; a signal during the wait only starts it
        // again.
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = LONG(ErrorFromErrno(errno));
                return;
            }
        }
    }
    LONG Error() const { return error_; }

private:
    UniqueFd fd_;
    LONG error_ = ERROR_SUCCESS;
};

// A write may take only part of the data, so it goes on from where the last one stopped. On false
// errno tells why.
bool WriteAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Keys get their identity when they are first written.
void AssignIds(RegKey& key, bool isRoot)
{
    // The inner loop draws again if the random number is 0, because 0 means that a key has no id.
    // The root and builtin keys stay without one, yet the keys below them are still visited.
    if (!isRoot && !key.builtin && key.id == 0)
        while (key.id == 0)
            key.id = QRandomGenerator::global()->generate64();
    for (auto& [folded, child] : key.subKeys)
        AssignIds(*child, false);
}

// Temporary hives are written only under the hive lock: one found by the holder of the
// lock was left by a writer that died before its rename.
void RemoveDeadTemporaries(const QString& hivePath)
{
    const QFileInfo hive(hivePath);
    QDir folder = hive.absoluteDir();
    const QStringList left =
        folder.entryList({hive.fileName() + QStringLiteral(".tmp.*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : left)
        folder.remove(name);
}

// Runs change on the current tree under the hive lock and writes the result in place.
template <typename Change>
LONG Modify(Hive& h, Change change)
{
    // The order matters from here to the end: the folder must exist before the lock file can be
    // made in it, and the lock must be held before the tree is read again.
    if (!Writable(h))
        return ERROR_ACCESS_DENIED;
    const QString folder = QFileInfo(h.path).absolutePath();
    if (!QDir().mkpath(folder))
        return ERROR_ACCESS_DENIED;
    HiveLock lock(h);
    if (lock.Error())
        return lock.Error();
    // Another process may have written between the caller's own look and the lock. The change must
    // therefore work on the tree passed to it and find its key there, not use pointers from
    // before.
    if (LONG r = Refresh(h))
        return r;
    bool write = true;
    // A change has to return its errors before it alters anything: on this path nothing is written
    // and the cached tree is kept as the match of the file. Setting write to false ends the call
    // without a write.
    if (LONG r = change(*h.root, write))
        return r;
    if (!write)
        return ERROR_SUCCESS;
    // Ids are given before the tree is written, so that the file and the handles opened afterwards
    // agree on them.
    AssignIds(*h.root, true);
    RemoveDeadTemporaries(h.path);

    // As Modify is a template, each kind of change counts for itself; it is the random number that
    // keeps the stamps apart. An equal temporary name does no harm, since the lock is held and the
    // file is truncated.
    static unsigned counter = 0;
    const QByteArray stamp = QByteArray::number(QRandomGenerator::global()->generate64(), 16) + '-' +
                             QByteArray::number(core::SelfPid(), 16) + '-' + QByteArray::number(++counter, 16);
    QByteArray text = Header + ' ' + stamp + '\n';
    SerializeKey(text, *h.root, QString(), true);

    const QByteArray native = QFile::encodeName(h.path);
    const QByteArray temp = native + ".tmp." + QByteArray::number(core::SelfPid(), 16) + '.' + QByteArray::number(counter, 16);
    mode_t mode = h.machine ? 0644 : 0600;
    struct stat st;
    // Refresh has just looked at the file in place.
    if (h.file)
        mode = h.fileStat.st_mode & 0777;
    else if (::stat(native.constData(), &st) == 0)
        mode = st.st_mode & 0777;
    UniqueFd fd(::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd) {
        // The change is in the tree but not in the file, so the tree must be read again at the
        // next use.
        h.loaded = false;
        return LONG(ErrorFromErrno(errno, h.path));
    }
    // fchmod sets the mode exactly, as the umask may have taken bits from it in open. A hive that
    // exists thus keeps its permissions when it is replaced.
    bool ok = WriteAll(fd.get(), text) && ::fchmod(fd.get(), mode) == 0;
    int err = errno;
    // The file written is the one the tree matches once it is in place.
    UniqueFd written(ok ? ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3) : -1);
    // close may report a write error that came late, so it is checked before the rename. The
    // duplicate made above stays open to be held afterwards.
    if (!fd.close() && ok) {
        ok = false;
        err = errno;
    }
    // The rename puts the complete file in place in one step, so a reader sees either the old hive
    // or the new one.
    if (ok && ::rename(temp.constData(), native.constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        h.loaded = false; // the tree no longer matches the file
        h.file.reset();
        return LONG(err == ENOSPC ? ERROR_DISK_FULL : ERROR_CANTWRITE);
    }
    h.stamp = stamp;
    // Comes after the rename because renaming may change the change time; the values remembered
    // must be those a later stat reports.
    HoldFile(h, std::move(written));
    return ERROR_SUCCESS;
}

// There is one Hive for each path. The map holds pointers to them, so a reference stays valid
// while further hives are added. machine counts only when the entry is made.
Hive& HiveAt(const QString& path, bool machine)
{
    // Hives of earlier roots let their files go.
    static unsigned rootsSeen = RootsVersion();
    // Only the descriptors of the other hives are dropped. Their trees and stamps stay, so a
    // return to them needs just a look at the stamp if the file is the same.
    if (const unsigned version = RootsVersion(); version != rootsSeen) {
        rootsSeen = version;
        for (auto& [other, hive] : hives)
            if (other != path)
                hive->file.reset();
    }
    std::unique_ptr<Hive>& slot = hives[path];
    if (!slot) {
        slot = std::make_unique<Hive>();
        slot->path = path;
        slot->machine = machine;
    }
    return *slot;
}

// ---- handles -----------------------------------------------------------------------

bool IsPredefined(HKEY key)
{
    return key >= HKEY_CLASSES_ROOT && key <= 0x80000006;
}

// Where an open key or a predefined root lives. Predefined roots have every right. The
// enumeration snapshots stay with the handle: they are not copied on every call.
LONG Resolve(HKEY key, KeyHandle* out)
{
    // The hive path is asked for on each call, so a predefined root follows a change of the roots,
    // while an opened key stays with the hive it was opened in. Of the predefined roots only these
    // two lead to a hive.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        const bool machine = key == HKEY_LOCAL_MACHINE;
        out->hivePath = machine ? MachineHivePath() : UserHivePath();
        out->machine = machine;
        out->path.clear();
        out->keyId = 0;
        out->access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    auto it = handles.find(key);
    if (it == handles.end())
        return ERROR_INVALID_HANDLE;
    out->hivePath = it->second.hivePath;
    out->machine = it->second.machine;
    out->path = it->second.path;
    out->keyId = it->second.keyId;
    out->access = it->second.access;
    return ERROR_SUCCESS;
}

RegKey* FindKey(RegKey* root, const QStringList& path)
{
    RegKey* k = root;
    for (const QString& part : path) {
        k = k->Child(part);
        if (!k)
            return nullptr;
    }
    return k;
}

// The key that a handle opened, in root's tree; null when it was deleted, even when
// another key has been made under its name since.
RegKey* LiveKey(RegKey* root, const KeyHandle& kh)
{
    // Had the handle opened a key with the id 5 and the path now leads to one with the id 9, the
    // opened key is gone and the result is null. A handle whose id is 0 can be checked by path
    // alone.
    RegKey* k = FindKey(root, kh.path);
    return k && (kh.keyId == 0 || k->id == kh.keyId) ? k : nullptr;
}

// The live key of an open handle; 1018 when it was deleted meanwhile.
LONG Current(const KeyHandle& kh, Hive** hive, RegKey** key)
{
    // The key returned belongs to the tree as it is now and must not be kept beyond the next
    // Refresh or Modify.
    Hive& h = HiveAt(kh.hivePath, kh.machine);
    if (LONG r = Refresh(h))
        return r;
    *hive = &h;
    *key = LiveKey(h.root.get(), kh);
    return *key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Clears the mark on each key along the path, not only the last, and stops quietly where the path
// ends early.
void Materialize(RegKey* root, const QStringList& path)
{
    RegKey* k = root;
    for (const QString& part : path) {
        k = k->Child(part);
        if (!k)
            return;
        k->builtin = false;
    }
}

// Numbers run from 0x100 and start over before HKEY_CLASSES_ROOT, so an opened key is never taken
// for a predefined root.
HKEY NewHandle(const KeyHandle& kh)
{
    HKEY h = nextHandle++;
    if (nextHandle >= HKEY_CLASSES_ROOT)
        nextHandle = 0x100;
    handles[h] = kh;
    return h;
}

// Serves both opening and creating. *result is set to 0 first and gets a handle only on success.
// An empty subKey opens the same key once more, under a handle with its own rights.
LONG Open(HKEY root, const QString& subKey, REGSAM access, bool create, HKEY* result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = 0;
    KeyHandle kh;
    if (LONG r = Resolve(root, &kh))
        return r;
    // The base keeps the path and id of the key the caller passed, since a subkey must not be
    // opened or made through a handle whose own key was deleted.
    const KeyHandle base = kh;
    kh.path += SplitPath(subKey);
    kh.access = MapGeneric(access);
    Hive& h = HiveAt(kh.hivePath, kh.machine);
    if (LONG r = Refresh(h))
        return r;
    if (!LiveKey(h.root.get(), base))
        return ERROR_KEY_DELETED;
    RegKey* k = FindKey(h.root.get(), kh.path);
    if (!k && !create)
        return ERROR_FILE_NOT_FOUND;
    if ((kh.access & WriteRights) && !Writable(h))
        return ERROR_ACCESS_DENIED;
    if (disposition)
        *disposition = k ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    if (!k) {
        // The check of the base is repeated on the tree read under the lock. Missing keys along
        // the path are made in the same write, so for "A\B" under an empty key both appear
        // together.
        LONG r = Modify(h, [&](RegKey& tree, bool&) {
            if (!LiveKey(&tree, base))
                return LONG(ERROR_KEY_DELETED);
            RegKey* c = &tree;
            for (const QString& part : kh.path) {
                c = c->EnsureChild(part, false);
                c->builtin = false;
            }
            return LONG(ERROR_SUCCESS);
        });
        if (r)
            return r;
    } else if (create) {
        // Nothing is written for a key that exists. The path only loses its builtin mark in the
        // cached tree, so that a later write from this tree includes it.
        Materialize(h.root.get(), kh.path);
    }
    // Looked up once more because Modify may have replaced the tree that k came from, and because
    // a new key gets its id only there.
    if (RegKey* opened = FindKey(h.root.get(), kh.path))
        kh.keyId = opened->id;
    *result = NewHandle(kh);
    return ERROR_SUCCESS;
}

} // namespace

// Returns the UTF-16 units with a zero unit at the end: "ab" gives 4 + 2 = 6 bytes.
QByteArray RegStringData(const QString& text)
{
    QByteArray out(reinterpret_cast<const char*>(text.utf16()), int(text.size() * 2));
    out.append(2, '\0');
    return out;
}

// Reads up to the first zero unit, or to the end if there is none. An odd last byte is dropped:
// five bytes count as two units.
QString RegDataString(const QByteArray& data)
{
    const int units = int(data.size() / 2);
    QString s = Utf16Text(data, units);
    const int zero = int(s.indexOf(QChar(0)));
    return zero >= 0 ? s.left(zero) : s;
}

LONG RegOpenKeyEx(HKEY root, const QString& subKey, DWORD, REGSAM access, HKEY* result)
{
    std::lock_guard<std::mutex> guard(registryLock);
    return Open(root, subKey, access, false, result, nullptr);
}

LONG RegCreateKeyEx(HKEY root, const QString& subKey, DWORD, REGSAM access, HKEY* result, DWORD* disposition)
{
    std::lock_guard<std::mutex> guard(registryLock);
    return Open(root, subKey, access, true, result, disposition);
}

LONG RegCloseKey(HKEY key)
{
    std::lock_guard<std::mutex> guard(registryLock);
    // Closing a predefined root does nothing and succeeds, as there is no entry for it in handles.
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    return handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// With data null only type and size are reported, and with size null as well only the type, or
// whether the value exists at all.
LONG RegQueryValueEx(HKEY key, const QString& name, DWORD* type, BYTE* data, DWORD* size)
{
    std::lock_guard<std::mutex> guard(registryLock);
    KeyHandle kh;
    if (LONG r = Resolve(key, &kh))
        return r;
    if (!(kh.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    Hive* h;
    RegKey* k;
    if (LONG r = Current(kh, &h, &k))
        return r;
    const RegValue* v = k->FindValue(name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    const DWORD needed = DWORD(v->data.size());
    if (!size)
        return ERROR_SUCCESS;
    // A buffer that is too small gets no part of the data. For a string of 6 bytes and a buffer of
    // 4, *size becomes 6 and the type has already been filled in.
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::memcpy(data, v->data.constData(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const QString& name, DWORD type, const BYTE* data, DWORD size)
{
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    // The lock is left to RegSetValues, as taking it here as well would block this thread on
    // itself.
    return RegSetValues(key, {RegValueData{name, type, QByteArray(reinterpret_cast<const char*>(data), data ? int(size) : 0)}});
}

LONG RegSetValues(HKEY key, const QList<RegValueData>& values)
{
    std::lock_guard<std::mutex> guard(registryLock);
    KeyHandle kh;
    if (LONG r = Resolve(key, &kh))
        return r;
    if (!(kh.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    Hive& h = HiveAt(kh.hivePath, kh.machine);
    // The whole list goes into one write, so other processes see all of the values or none. If a
    // name comes twice, the later entry wins.
    return Modify(h, [&](RegKey& tree, bool&) {
        RegKey* k = LiveKey(&tree, kh);
        if (!k)
            return LONG(ERROR_KEY_DELETED);
        Materialize(&tree, kh.path);
        for (const RegValueData& value : values)
            k->SetValue(value.name, value.type, value.data);
        return LONG(ERROR_SUCCESS);
    });
}

LONG RegDeleteValue(HKEY key, const QString& name)
{
    std::lock_guard<std::mutex> guard(registryLock);
    KeyHandle kh;
    if (LONG r = Resolve(key, &kh))
        return r;
    if (!(kh.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    Hive& h = HiveAt(kh.hivePath, kh.machine);
    if (LONG r = Refresh(h))
        return r;
    RegKey* k = LiveKey(h.root.get(), kh);
    if (!k)
        return ERROR_KEY_DELETED;
    // Asked before Modify, so that a value that does not exist costs no lock and no write, and
    // needs no write access to the hive.
    if (!k->FindValue(name))
        return ERROR_FILE_NOT_FOUND;
    return Modify(h, [&](RegKey& tree, bool& write) {
        // Looked up again because another process may have deleted the key or the value before the
        // lock was taken.
        RegKey* live = LiveKey(&tree, kh);
        if (!live)
            return LONG(ERROR_KEY_DELETED);
        write = live->RemoveValue(name);
        return LONG(write ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    });
}

LONG RegDeleteKey(HKEY key, const QString& subKey)
{
    std::lock_guard<std::mutex> guard(registryLock);
    KeyHandle kh;
    if (LONG r = Resolve(key, &kh))
        return r;
    const QStringList path = kh.path + SplitPath(subKey);
    // Only a predefined root with an empty subKey gets here with no path, and a root cannot be
    // deleted. With an opened key, an empty subKey means that key itself.
    if (path.isEmpty())
        return ERROR_ACCESS_DENIED;
    Hive& h = HiveAt(kh.hivePath, kh.machine);
    if (LONG r = Refresh(h))
        return r;
    if (!LiveKey(h.root.get(), kh))
        return ERROR_KEY_DELETED;
    if (!FindKey(h.root.get(), path))
        return ERROR_FILE_NOT_FOUND;
    return Modify(h, [&](RegKey& tree, bool&) {
        if (!LiveKey(&tree, kh))
            return LONG(ERROR_KEY_DELETED);
        // The entry is erased from the parent's map, so the parent is found first: for the path A,
        // B it is A. For a path of one part it is the root.
        RegKey* parent = FindKey(&tree, path.mid(0, path.size() - 1));
        RegKey* target = parent ? parent->Child(path.last()) : nullptr;
        if (!target)
            return LONG(ERROR_FILE_NOT_FOUND);
        // Keys are not deleted with their subkeys; the caller has to remove those first, from the
        // bottom up.
        if (!target->subKeys.empty())
            return LONG(ERROR_ACCESS_DENIED);
        parent->subKeys.erase(path.last().toCaseFolded());
        return LONG(ERROR_SUCCESS);
    });
}

LONG RegEnumValue(HKEY key, DWORD index, QString* name, DWORD* type, QByteArray* data)
{
    std::lock_guard<std::mutex> guard(registryLock);
    KeyHandle kh;
    if (LONG r = Resolve(key, &kh))
        return r;
    if (!(kh.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    auto it = handles.find(key);
    // A predefined root has no entry to keep a snapshot in, so the local kh takes it and is gone
    // after the call: there each index refers to the key as it is at that moment.
    KeyHandle& state = it != handles.end() ? it->second : kh;
    // Index 0 starts over with a fresh copy. Later calls use the copy without looking at the hive,
    // so a caller may delete values as it goes without skipping any.
    if (index == 0 || !state.valueSnapshot) {
        Hive* h;
        RegKey* k;
        if (LONG r = Current(kh, &h, &k))
            return r;
        state.values = k->values;
        state.valueSnapshot = true;
    }
    if (index >= state.values.size())
        return ERROR_NO_MORE_ITEMS;
    const RegValue& v = state.values[index];
    if (name)
        *name = v.name;
    if (type)
        *type = v.type;
    if (data)
        *data = v.data;
    return ERROR_SUCCESS;
}

LONG RegEnumKeyEx(HKEY key, DWORD index, QString* name)
{
    std::lock_guard<std::mutex> guard(registryLock);
    KeyHandle kh;
    if (LONG r = Resolve(key, &kh))
        return r;
    if (!(kh.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    auto it = handles.find(key);
    KeyHandle& state = it != handles.end() ? it->second : kh;
    if (index == 0 || !state.keySnapshot) {
        Hive* h;
        RegKey* k;
        if (LONG r = Current(kh, &h, &k))
            return r;
        state.keys.clear();
        // The names come in the order of their folded form, with the spelling under which the keys
        // were made.
        for (const auto& [folded, child] : k->subKeys)
            state.keys.push_back(child->name);
        state.keySnapshot = true;
    }
    if (index >= state.keys.size())
        return ERROR_NO_MORE_ITEMS;
    if (name)
        *name = state.keys[index];
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* values, DWORD* maxValueNameLength,
                     DWORD* maxValueLength)
{
    std::lock_guard<std::mutex> guard(registryLock);
    KeyHandle kh;
    if (LONG r = Resolve(key, &kh))
        return r;
    if (!(kh.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    Hive* h;
    RegKey* k;
    if (LONG r = Current(kh, &h, &k))
        return r;
    // The name lengths are in UTF-16 units without a terminator, so a caller adds one for its
    // buffer; the longest value is in bytes. All three stay 0 for a key with nothing in it.
    DWORD maxKey = 0, maxName = 0, maxData = 0;
    for (const auto& [folded, child] : k->subKeys)
        maxKey = qMax(maxKey, DWORD(child->name.size()));
    for (const RegValue& v : k->values) {
        maxName = qMax(maxName, DWORD(v.name.size()));
        maxData = qMax(maxData, DWORD(v.data.size()));
    }
    if (subKeys)
        *subKeys = DWORD(k->subKeys.size());
    if (maxSubKeyLength)
        *maxSubKeyLength = maxKey;
    if (values)
        *values = DWORD(k->values.size());
    if (maxValueNameLength)
        *maxValueNameLength = maxName;
    if (maxValueLength)
        *maxValueLength = maxData;
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key)
{
    std::lock_guard<std::mutex> guard(registryLock);
    KeyHandle kh;
    if (LONG r = Resolve(key, &kh))
        return r;
    // Modify writes and renames without waiting for the disk; that is done here, on the file now
    // in place. A hive that was never written has nothing to flush and counts as success.
    const UniqueFd fd(OpenHive(QFile::encodeName(kh.hivePath)));
    if (!fd)
        return errno == ENOENT ? ERROR_SUCCESS : LONG(ErrorFromErrno(errno, kh.hivePath));
    const bool ok = ::fsync(fd.get()) == 0;
    // The folder is synced too, because the rename is recorded there and not in the file.
    const UniqueFd dir(::open(QFile::encodeName(QFileInfo(kh.hivePath).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
    return ok ? ERROR_SUCCESS : LONG(ERROR_CANTWRITE);
}

LONG RegGetKeySecurity(HKEY key, DWORD information, SECURITY_DESCRIPTOR* sd)
{
    std::lock_guard<std::mutex> guard(registryLock);
    KeyHandle kh;
    if (LONG r = Resolve(key, &kh))
        return r;
    if (!(kh.access & READ_CONTROL) || !sd)
        return sd ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
    Hive* h;
    RegKey* k;
    if (LONG r = Current(kh, &h, &k))
        return r;
    SECURITY_DESCRIPTOR out;
    // When no access list was stored, or the stored text cannot be converted, the key shows a
    // default that depends on its hive. For a user's hive the user's own SID is put in place of
    // %1.
    if (k->security.isEmpty() || !ConvertStringSecurityDescriptorToSecurityDescriptor(k->security, &out)) {
        const QString text = kh.machine
            ? QStringLiteral("D:AI(A;CI;0xf003f;;;BA)(A;CI;0xf003f;;;SY)(A;CI;0x20019;;;BU)(A;CIIO;0x10000000;;;CO)")
            : QStringLiteral("D:AI(A;CI;0xf003f;;;%1)(A;CI;0xf003f;;;SY)(A;CI;0xf003f;;;BA)");
        QString user;
        ConvertSidToStringSid(CurrentUserSid(), &user);
        ConvertStringSecurityDescriptorToSecurityDescriptor(kh.machine ? text : text.arg(user), &out);
    }
    // Owner and group are never stored: they are worked out from the kind of hive on each call and
    // filled in only when asked for.
    if (information & OWNER_SECURITY_INFORMATION)
        out.Owner = kh.machine ? CreateWellKnownSid(WinBuiltinAdministratorsSid) : CurrentUserSid();
    if (information & GROUP_SECURITY_INFORMATION)
        out.Group = kh.machine ? CreateWellKnownSid(WinLocalSystemSid) : UnixGroupSid(::getegid());
    // Without the request for it the list is removed together with its control bits, so the
    // descriptor does not claim a list that it lacks.
    if (!(information & DACL_SECURITY_INFORMATION)) {
        out.Control &= WORD(~(SE_DACL_PRESENT | SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERIT_REQ));
        out.Dacl.clear();
    }
    *sd = out;
    return ERROR_SUCCESS;
}

LONG RegSetKeySecurity(HKEY key, DWORD information, const SECURITY_DESCRIPTOR& sd)
{
    std::lock_guard<std::mutex> guard(registryLock);
    KeyHandle kh;
    if (LONG r = Resolve(key, &kh))
        return r;
    if (!(kh.access & WRITE_DAC))
        return ERROR_ACCESS_DENIED;
    if (sd.Revision != SECURITY_DESCRIPTOR_REVISION)
        return ERROR_INVALID_PARAMETER;
    // Only the access list can be stored. A request for other parts alone succeeds without
    // changing anything.
    if (!(information & DACL_SECURITY_INFORMATION))
        return ERROR_SUCCESS;
    QString text;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptor(sd, DACL_SECURITY_INFORMATION, &text))
        return ERROR_INVALID_PARAMETER;
    // A descriptor without a list is stored as this text, because an empty text would mean that
    // security was never set and would bring back the default.
    if (!(sd.Control & SE_DACL_PRESENT))
        text = QStringLiteral("D:NO_ACCESS_CONTROL");
    Hive& h = HiveAt(kh.hivePath, kh.machine);
    return Modify(h, [&](RegKey& tree, bool&) {
        RegKey* k = LiveKey(&tree, kh);
        if (!k)
            return LONG(ERROR_KEY_DELETED);
        // A key that carries an access list of its own has to be written, together with the path
        // that leads to it.
        Materialize(&tree, kh.path);
        k->security = text;
        return LONG(ERROR_SUCCESS);
    });
}

} // namespace win
