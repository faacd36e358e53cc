#pragma once

// The database-update requests of the database server, beside what the conversion takes
// of the index conversion library: opening the index, the host log, the result message to
// the caller and publishing a staged manual.

#include "LxQueryCreateIndexDatabase.h"

#include <QString>

// "<data root>temp/requpddb/<NAME>.txt" with two lines, for the database server.
QString KesRequestUpdateDBFileName(const QString& Name);
bool KesWriteRequestUpdateDBFile(const QString& Name, const QString& Line1, const QString& Line2);
// Deletes the request of Key and the "<KEY>-T.osql" and "<KEY>-F.osql" beside it;
// whether the request is gone.
bool KesDeleteRequestUpdateDBFile(const QString& Key);
