#pragma once

// The sample library served by a real lxserver in a bundle of its own, for the content
// view's benchmark and its look: makefol writes the sample packages, lxdbconv converts
// them (the data-share stand-in granting the job), and lxdbsrv and lxserver run from a
// program folder of the bundle. Everything runs as it does for scripts/install.sh.

#include "LxContentView.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class ServedLibrary {
public:
    ServedLibrary();
    ~ServedLibrary();
    ServedLibrary(const ServedLibrary&) = delete;
    ServedLibrary& operator=(const ServedLibrary&) = delete;

    // Sets FOLVANE_ROOT to a fresh bundle; call before anything reads the roots.
    bool MakeBundle();
    // Converts the samples and starts the servers; false with Error set when a step failed.
    bool Start();
    // The address of a page of a sample manual.
    QString PageUrl(int Manual, int Page) const;
    const QString& Root() const { return root_; }
    const QString& Error() const { return error_; }

private:
    bool Run(const QString& Program, const QStringList& Args, int TimeoutMs);
    std::unique_ptr<QTemporaryDir> dir_;
    QString root_;
    QString base_;
    QString error_;
    QProcess dbServer_;
    QProcess server_;
};

// A memo as the tab would place it on a loaded page: its anchor found again from the
// record and its frame put beside it.
struct PlacedMemo {
    QString Id;
    QString NaviId;
    QString Title;
    QString Text;
    TLxCommentElementRec Rec;
};

// Makes a memo of the words in the element with that id, as the user does: selected,
// captured, its frame placed. False when the words are not there.
bool MakeMemo(TLxContentView* View, const QString& Manual, const QString& ElementId, const QString& Words,
              const QString& Text, PlacedMemo& Memo);
// Puts made memos into a freshly loaded page, all at once as the tab shows a page's
// memos; the number of them that found their place.
int PlaceMemos(TLxContentView* View, const std::vector<PlacedMemo>& Memos);
// Waits, pumping the program's messages, until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs);
