#pragma once

// Which kinds of data exist in this PC's own tree (Shared False) or in the share's tree
// (Shared True), as the service answers other programs that ask before they offer a
// copy or a merge: manuals in the index database, check lists, bookmarks, memos and
// fuzzy-word lists with at least one entry.

#include <QString>

class TLxLanguageManager;

bool HasManaulData(bool Shared);
bool HasChecklistData(bool Shared);
bool HasBookmarkData(bool Shared);
bool HasMemoData(bool Shared);
// The fuzzy-word list of any language of the manager's list; False without a manager.
bool HasFuzzyData(TLxLanguageManager* LanguageManager, bool Shared);
// The first element RootName of FileName has a direct child element.
bool HasXmlData(const QString& FileName, const QString& RootName);
