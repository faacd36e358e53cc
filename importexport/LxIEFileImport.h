#pragma once

// The import of lxiefile: the export data file named by the description is unpacked
// into "<work>foledata/", and its fuzzy-word lists, check lists, bookmarks, comments and
// manual packages are brought into this PC's data, each user-data kind backed up into
// "<work>backup/<kind>.zip" first and restored from there when it fails or is cancelled.
// In append mode check lists, bookmarks and comments go into one new folder per kind
// beside the existing ones, and comments that exist already are left out.

#include "WinTypes.h"

#include <QString>

class TLxImportExportCollection;

// True once the file was unpacked and the kinds were worked through; item failures are
// reported in ItemError.
bool ExecuteImport(win::HWND OwnerWindow, TLxImportExportCollection* Job, bool Append, bool& ItemError,
                   bool& Cancelled, const QString& WorkFolder);
bool ExtractArciveFiles(win::HWND OwnerWindow, TLxImportExportCollection* Job, const QString& XpkFile,
                        bool& Cancelled, const QString& BaseFolder);

// Every file of SourceFolder into BackupFile (a merged file of F-group archives). True
// also when there is nothing to back up (the folder is missing or holds no file); then
// no backup file is left.
bool BackupDir(const QString& SourceFolder, const QString& BackupFile);
// When BackupFile exists: the files of DestFolder with one of RemoveExtensions go and the
// backup is unpacked there.
bool RestoreDir(const QString& BackupFile, const QString& DestFolder, const QString& RemoveExtensions);

// Drops from ImportXml the comments that BaseXml has already (same manual and an equal
// memo, CompareMemoFileData) and folders left empty by that; saves ImportXml again.
bool OverlapMemoDeleteXmlData(const QString& BaseXml, const QString& ImportXml, const QString& RootName, bool& Error,
                              bool& AllDeleted);
// Whether two memo element files mark the same place: the same navigation element and,
// where both have them, the same numbering, marked element and overlapping marked text.
bool CompareMemoFileData(const QString& MemoFile1, const QString& MemoFile2, const QString& RootName);
// BaseXml's document with one new folder at the end of its root that holds every item of
// AppendXml's root, saved as AppendXml.
bool AppendImportIndexXmlFile(const QString& BaseXml, const QString& AppendXml, const QString& RootName, int Kind);
