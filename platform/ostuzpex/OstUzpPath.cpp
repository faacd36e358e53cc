/*
 * Converts entry names between UTF-16 and UTF-8, cuts them into checked path parts, compares them,
 * and writes folders and files below one root folder. SplitEntryName yields the parts that
 * MakeFolder and CreateFile take; both go through OpenParent, which walks down from the descriptor
 * held in root_, one part at a time. Open must therefore succeed first. Confinement rests on both
 * halves: the parts must hold no separator or "..", and no step may follow a link. Failures come
 * back as the kOstUzp result codes, or as nullopt from the text functions.
 */
#include "OstUzpPath.h"

#include "OstUzpEngine.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostuzp {

std::optional<std::string> ToUtf8(const char16_t* text)
{
    if (!text)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // The first pass only measures, so a buffer overflow status is the expected outcome for
    // non-empty text; other failures, such as an unpaired surrogate, end the conversion.
    u_strToUTF8(nullptr, 0, &length, text, -1, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::string out(size_t(length), '\0');
    status = U_ZERO_ERROR;
    // The buffer has no room for ICU's terminator. That gives a warning, which U_FAILURE does not
    // count as an error.
    u_strToUTF8(out.data(), length, nullptr, text, -1, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return out;
}

std::optional<std::u16string> ToUtf16(const std::string& utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, utf8.data(), int32_t(utf8.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::u16string out(size_t(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), length, nullptr, utf8.data(), int32_t(utf8.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::string>> SplitEntryName(const std::string& name)
{
    std::vector<std::string> parts;
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return std::nullopt;
    // "C:x" has no leading slash, so the drive prefix needs its own test.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return std::nullopt;
    std::string part;
    auto flush = [&]() -> bool {
        // The test is on a whole part, so "a/../b" is refused while "a..b" passes. Empty and "."
        // parts are dropped: "a\.\b//c" becomes a, b, c.
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
        return true;
    };
    for (char ch : name) {
        // Bytes of multi-byte UTF-8 characters are 0x80 and up; where char is signed they would be
        // negative and fail the control character test without this cast.
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return std::nullopt;
        if (ch == '/' || ch == '\\') {
            if (!flush())
                return std::nullopt;
        } else {
            part += ch;
        }
    }
    // The last part has no separator after it, so it is checked and added here; without this
    // "a/.." would pass.
    if (!flush())
        return std::nullopt;
    return parts;
}

std::string JoinParts(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty())
            out += '/';
        out += p;
    }
    return out;
}

// Folding can change the length, hence the measuring pass: "Straße" (6 units) becomes "strasse"
// (7). If folding fails, the name with slashes only is returned, and its comparison is then
// case-sensitive.
std::u16string MatchKey(const std::u16string& name)
{
    std::u16string slashed = name;
    for (char16_t& c : slashed)
        if (c == u'\\')
            c = u'/';
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(nullptr, 0, slashed.data(), int32_t(slashed.size()),
                                   U_FOLD_CASE_DEFAULT, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return slashed;
    std::u16string folded(size_t(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFoldCase(folded.data(), length, slashed.data(), int32_t(slashed.size()),
                  U_FOLD_CASE_DEFAULT, &status);
    return U_FAILURE(status) ? slashed : folded;
}

// Greedy matching that remembers only the latest star. For "a*bc" against "abbc" the star first
// takes nothing, "c" fails against the second "b", so the star takes one more character and "bc"
// then matches the rest.
bool WildcardMatch(const std::u16string& pattern, const std::u16string& text)
{
    size_t p = 0, t = 0;
    size_t star = std::u16string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = t;
        } else if (star != std::u16string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the text match an empty run.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

ConfinedFolder::~ConfinedFolder()
{
    if (root_ >= 0)
        ::close(root_);
}

int32_t ConfinedFolder::Open(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(path), ec);
    // The error of create_directories is ignored because this open decides the result. Links in
    // the root path itself are followed; the confinement starts below it.
    root_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return root_ >= 0 ? kOstUzpOK : kOstUzpWriteFailed;
}

namespace {

// A link where a folder or file of the entry should be is a way out of the folder.
int32_t ErrorCode(int error)
{
    return error == ELOOP ? kOstUzpUnsafeName : kOstUzpWriteFailed;
}

// The same for a failure on Name below Parent: opening a link as a folder without
// following it fails with ENOTDIR, not ELOOP, so the entry in the way is looked at.
int32_t ErrorCodeAt(int parent, const std::string& name, int error)
{
    struct stat st;
    // The error arrives as a value because fstatat may overwrite errno.
    if (error != ELOOP && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return kOstUzpUnsafeName;
    return ErrorCode(error);
}

int OpenFolderBelow(int parent, const std::string& name)
{
    // O_NOFOLLOW guards only the last component of a path, so the name must be a single part.
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

// Opens the folder that holds the last part, creating missing ones on the way: for a, b, c it
// returns b, for a single part a duplicate of the root. On success the caller must close parentFd;
// on failure it is -1.
int32_t ConfinedFolder::OpenParent(const std::vector<std::string>& parts, int& parentFd)
{
    parentFd = -1;
    if (root_ < 0 || parts.empty())
        return kOstUzpBadRequest;
    // The loop closes each folder it leaves, so it starts from a duplicate and root_ stays open
    // for later entries.
    int current = ::dup(root_);
    if (current < 0)
        return kOstUzpWriteFailed;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = OpenFolderBelow(current, parts[i]);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means something appeared since the failed open; the second open decides
            // whether it is a real folder.
            if (::mkdirat(current, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
                const int32_t code = ErrorCodeAt(current, parts[i], errno);
                ::close(current);
                return code;
            }
            next = OpenFolderBelow(current, parts[i]);
        }
        // The code is worked out before the close, which needs current still open and could change
        // errno.
        const int32_t code = next < 0 ? ErrorCodeAt(current, parts[i], errno) : kOstUzpOK;
        ::close(current);
        if (next < 0)
            return code;
        current = next;
    }
    parentFd = current;
    return kOstUzpOK;
}

int32_t ConfinedFolder::MakeFolder(const std::vector<std::string>& parts)
{
    // No parts means the root itself, which Open has already made.
    if (parts.empty())
        return kOstUzpOK;
    int parent;
    int32_t code = OpenParent(parts, parent);
    if (code != kOstUzpOK)
        return code;
    const std::string& last = parts.back();
    if (::mkdirat(parent, last.c_str(), 0777) != 0 && errno != EEXIST) {
        int error = errno;
        ::close(parent);
        return ErrorCode(error);
    }
    // EEXIST does not tell what is there, so the entry is looked at without following it: a folder
    // is fine, a link is unsafe, anything else is a write failure.
    struct stat st;
    const bool found = ::fstatat(parent, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool isFolder = found && S_ISDIR(st.st_mode);
    const bool isLink = found && S_ISLNK(st.st_mode);
    ::close(parent);
    if (isFolder)
        return kOstUzpOK;
    return isLink ? kOstUzpUnsafeName : kOstUzpWriteFailed;
}

int32_t ConfinedFolder::CreateFile(const std::vector<std::string>& parts, int& fd, int& parentFd)
{
    fd = -1;
    int32_t code = OpenParent(parts, parentFd);
    if (code != kOstUzpOK)
        return code;
    // A file in the way is replaced, not written through: it may be a link to elsewhere.
    const char* name = parts.back().c_str();
    // Without AT_REMOVEDIR a folder in the way is not removed, and the call ends in a write
    // failure.
    if (::unlinkat(parentFd, name, 0) != 0 && errno != ENOENT) {
        int error = errno;
        ::close(parentFd);
        parentFd = -1;
        return ErrorCode(error);
    }
    // O_EXCL makes the open fail if anything, even a link, has taken the name since the unlink.
    fd = ::openat(parentFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        int error = errno;
        ::close(parentFd);
        parentFd = -1;
        return ErrorCode(error);
    }
    return kOstUzpOK;
}

// Works from the descriptor CreateFile handed out, so the path is not resolved again. It leaves
// parentFd open, and a failed removal is not reported.
void ConfinedFolder::RemoveFile(int parentFd, const std::string& name)
{
    ::unlinkat(parentFd, name.c_str(), 0);
}

} // namespace ostuzp
