#pragma once

// The in-page find of a manual frame: the word of the find bar and its fuzzy variants
// are looked for in the shown page, hit after hit; when the page holds no further hit
// the search goes on to the next (or previous) page that the manual's search data names,
// then into the other manuals of its category, wrapping round the table of contents,
// until it comes back to the page where the pass began.

#include "WinTypes.h"

#include <QString>
#include <QStringList>

class TLxReadManager;
class TLxReadManual;
class TLxReadPageFindFrame;
class TLxTopicsTreeCollection;

// What the find asks of its manual frame.
class TLxReadPageFindHost {
public:
    virtual ~TLxReadPageFindHost() = default;
    virtual TLxReadManual* GetReadManual() = 0;
    virtual TLxTopicsTreeCollection* GetTopics() = 0;
    // The address of the page last loaded.
    virtual QString GetLoadedUrl() = 0;
    // The page id the tree synchronisation last saw; setting it forgets the synchronised
    // node and contents id.
    virtual QString GetSyncNaviId() = 0;
    virtual void SetSyncNaviId(const QString& NaviId) = 0;
    // The next hit of Word in the page from the previous one (Index of Count hits).
    virtual bool FindInPage(const QString& Word, bool Forward, int& Index, int& Count) = 0;
    virtual void ClearPageFinder() = 0;
    virtual void RemoveHighlight() = 0;
    virtual void ClearSelection() = 0;
    // The next page opens at its end.
    virtual void SetShowEnd(bool ShowEnd) = 0;
    virtual void SetExpectedNaviId(const QString& NaviId) = 0;
    virtual bool ShowPage(win::BYTE Media, const QString& PageId, const QString& Url, bool TakeAnchor,
                          win::BYTE NoPush) = 0;
    virtual void SetStatusText(const QString& Text) = 0;
    // "WM_LXREADER_NAVIGATE" with wParam to the frame.
    virtual void PostNavigate(win::WPARAM Kind) = 0;
    virtual win::HWND GetOwnerWindow() = 0;
};

class TLxReadPageFind {
public:
    TLxReadPageFind(TLxReadPageFindHost* Host, TLxReadPageFindFrame* Bar);

    void SetManager(TLxReadManager* Manager) { FManager = Manager; }
    // One step of the search (NewPage: continuing on a page the search opened).
    void FindKeyword(bool Forward, bool NewPage);

    const QStringList& GetFindWords() const { return FFindWords; }
    const QString& GetLastFoundWord() const { return FLastFoundWord; }

private:
    QString Status(const char* Key);
    void EndSearch();
    void Inform(const QString& Text);

    TLxReadPageFindHost* FHost;
    TLxReadPageFindFrame* FBar;
    TLxReadManager* FManager = nullptr;
    QStringList FFindWords;
    QString FLastFoundWord;
};
