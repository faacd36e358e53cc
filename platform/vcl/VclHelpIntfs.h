#pragma once

// The class library's help system: the help manager keeps the registered help viewers
// and hands the help requests of the application and its forms to the first viewer that
// understands them. The program's viewer registers itself through the window layer's
// meeting point (WinHelp.h) when it starts.

#include "WinHelp.h"

#include <QList>
#include <QString>

#include <atomic>

namespace vcl {

using win::ICustomHelpViewer;
using win::IExtendedHelpViewer;
using win::IHelpManager;

class THelpManager : public IHelpManager {
public:
    THelpManager() = default;
    THelpManager(const THelpManager&) = delete;
    THelpManager& operator=(const THelpManager&) = delete;

    // The manager lives as long as the process: references are counted, never freed.
    win::HRESULT QueryInterface(const win::IID& Iid, void** Obj) override;
    int AddRef() override { return ++refs_; }
    int Release() override { return --refs_; }

    // The application window, and the help file of the request being handed on (the
    // application's when none is running).
    win::HWND GetHandle() override;
    QString GetHelpFile() override;
    void ReleaseViewer(int ViewerID) override;

    // Keeps Viewer (with a reference), tells it its identifier and returns this manager
    // with a reference for the viewer.
    IHelpManager* RegisterViewer(ICustomHelpViewer* Viewer);
    int ViewerCount() const { return int(viewers_.size()); }

    // False when no viewer takes the request.
    bool HelpContext(int ContextID, const QString& HelpFile);
    bool HelpTopic(const QString& Topic, const QString& HelpFile);
    bool ShowTableOfContents(const QString& HelpFile);

private:
    struct Entry {
        int id;
        ICustomHelpViewer* viewer;
    };
    IExtendedHelpViewer* Extended(ICustomHelpViewer* Viewer) const;

    std::atomic<int> refs_{0};
    QList<Entry> viewers_;
    int nextId_ = 0;
    QString requestFile_;
    bool inRequest_ = false;
};

// The process's help manager.
THelpManager* HelpManager();

} // namespace vcl
