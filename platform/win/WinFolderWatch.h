#pragma once

// Watching folders for changes of their entries, for a reader that keeps what it read of
// files between uses: one look tells which watched folders had an entry created, deleted,
// renamed, written or changed since the look before, however many folders are watched
// (one system call when nothing changed). A folder is watched only on a local drive and
// by a path without symbolic links, as a change made through another machine or another
// path may not be told; renaming or deleting the folder or one above it counts as a
// change of it. A folder that cannot be watched is refused: the caller then looks at the
// files themselves.

#include <QString>

#include <memory>
#include <vector>

namespace win {

class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // The folder's number, the same while it stays watched; -1 when it cannot be watched.
    int Watch(const QString& Folder);
    // Adds the folders changed since the last call to Changed. A folder renamed or deleted
    // (or one above it) is watched no longer and needs Watch again, which gives it a new
    // number. All: changes may have been lost; every folder counts as changed and none is
    // watched any more.
    void TakeChanges(std::vector<int>& Changed, bool& All);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace win
