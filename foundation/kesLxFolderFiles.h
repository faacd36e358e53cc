#pragma once

// Listing and clearing a work folder: the files of a folder and, when asked, of its
// sub-folders, and deleting those of chosen extensions with the folders they leave empty.

#include <QList>
#include <QString>

struct TKesFolderEntry {
    QString Path;        // full path; a folder's ends in a delimiter
    bool Folder = false;
};

// The files of Folder (ending in a delimiter) as full paths; with Recursive then each
// sub-folder followed by its own entries. ".", "..", system entries (devices, pipes) and
// volume labels are left out; a link to a folder is listed as a folder without its
// entries, so that nothing it points to is ever touched.
void KesListFolderEntries(const QString& Folder, bool Recursive, QList<TKesFolderEntry>& List);

// Deletes the files of Folder whose lower-case extension is one of ExtList (";"-separated,
// each with its dot; every file when empty), with Recursive also those of the sub-folders
// and the sub-folders that become empty, and with RemoveFolder finally Folder itself when
// empty. False for an empty Folder; True when Folder no longer exists.
bool KesDeleteFolderFiles(const QString& Folder, const QString& ExtList, bool RemoveFolder, bool Recursive);
