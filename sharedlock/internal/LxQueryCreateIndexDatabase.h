#pragma once

// The least of the opening of an index for conversion that the old-data converter needs:
// an index last stamped by another version of the suite gets the current version row.

#include <QString>

bool QueryCreateIndexDatabase(bool ResetLog, const QString& FileName, const QString& EngineFolder, bool Option);
