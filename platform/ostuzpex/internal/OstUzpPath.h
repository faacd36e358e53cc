#pragma once

// Names of archive entries and the folder they are written into, inside the archive
// library only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostuzp {

std::optional<std::string> ToUtf8(const char16_t* text);
std::optional<std::u16string> ToUtf16(const std::string& utf8);

// An entry name as the parts of a relative path. Backslashes separate folders as slashes
// do; "." parts fall away. Refused (nullopt): absolute names, drive prefixes, ".." parts
// and control characters. Empty for a name of no part at all.
std::optional<std::vector<std::string>> SplitEntryName(const std::string& name);
std::string JoinParts(const std::vector<std::string>& parts);

// The form in which names are compared: slashes only, case folded.
std::u16string MatchKey(const std::u16string& name);
// "*" any run, "?" any one character, over the whole text.
bool WildcardMatch(const std::u16string& pattern, const std::u16string& text);

// A destination folder that no entry can leave: every part of a path is opened below the
// folder without following links.
class ConfinedFolder {
public:
    ConfinedFolder() = default;
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    // Creates the folder when it is missing. Result code.
    int32_t Open(const std::string& path);
    int32_t MakeFolder(const std::vector<std::string>& parts);
    // A new or emptied file; its descriptor in fd and the folder holding it in parentFd
    // (for RemoveFile), both owned by the caller.
    int32_t CreateFile(const std::vector<std::string>& parts, int& fd, int& parentFd);
    static void RemoveFile(int parentFd, const std::string& name);

private:
    int32_t OpenParent(const std::vector<std::string>& parts, int& parentFd);
    int root_ = -1;
};

} // namespace ostuzp
