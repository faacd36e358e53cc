#pragma once

// Names from an export data file made elsewhere choose where files are written: they are
// taken only as relative paths of plain parts, and only below the folder they belong to.

#include <QString>

// Folder (ending in a delimiter) joined with Name, whose parts ("/" or "\" between them)
// must each be a safe file name: no absolute name, drive, "." or "..", empty part or
// control character. No part of the result that exists already may be a link. False,
// with Path empty, when Name is refused.
bool KesConfinedPath(const QString& Folder, const QString& Name, QString& Path);
