#pragma once

// The export of lxiefile: the user-data kinds and manuals the description asks for are
// gathered into "<work>foledata/" (user data whole, manuals rebuilt as packages from the
// database folder), the description is rewritten with the real counts, and the tree is
// packed into an export data file that takes the destination's place only when whole.

#include "WinTypes.h"

#include <QString>

class TLxImportExportCollection;

// True when the export data file reached its destination.
bool ExecuteExport(win::HWND OwnerWindow, TLxImportExportCollection* Job, int Kind, bool& ItemError, bool& Cancelled,
                   const QString& WorkFolder);

// A manual's description file written from the index database.
bool RebuildManual(const QString& ManualNo, const QString& IndexDBFile, const QString& TarNixXmlFile);
// The manual package PackageFile: "tarnix/tarnix.xml", the three databases under
// "tarnix/database/" and, when there is one, the PDF under "tarnix/pdf/", named
// PackageNames (model and extension) and taken from ManualFolder (the first four) and
// PdfFolder (the PDF) plus SourceSubPaths.
bool MakeFolFile(const QString& PackageFile, const QString& ManualFolder, const QString& PdfFolder,
                 const QString (&PackageNames)[5], const QString (&SourceSubPaths)[5]);
