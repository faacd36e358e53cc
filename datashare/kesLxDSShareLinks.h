#pragma once

// Every PC of a share can write it, so a folder or file of the share may have been
// replaced by a symbolic link to anywhere on a PC that follows it. The share actions,
// the synchronisation and the replay take nothing through such a link and write nothing
// through it; what they pass over is logged.

#include <QString>

#include <functional>

class TLxDSFileCollection;
class TLxDataShareCustomCommandActionObject;

// Whether Path lies in the share of the current or the next data environment and one of
// its components below the share's folder is a symbolic link (a dangling one too).
// False for a path outside both shares.
bool KesIsLinkedSharePath(const QString& Path);

// Drops every entry of Plan that would read, write or delete through such a link, each
// with a line "Skip Link=<path>" to Log. The number dropped.
int KesDropLinkedShareEntries(TLxDSFileCollection* Plan, const std::function<void(const QString&)>& Log);

// Plan's Prepare, then the entries through links dropped into Action's log.
void KesPrepareSharePlan(TLxDSFileCollection* Plan, TLxDataShareCustomCommandActionObject* Action);
