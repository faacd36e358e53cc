/*
 * Passes requests for a help context, a topic or a table of contents to the registered viewers in
 * the order they registered, and stops at the first one that accepts. While a request runs, the
 * file it names sits in members of the manager, where GetHelpFile finds it when a viewer asks
 * back. Registration trades references: the manager takes one on the viewer and gives the viewer
 * one on itself, and ReleaseViewer gives up the manager's. A static object installs the registrar
 * before main, and the first use of HelpManager creates the manager.
 */
#include "VclHelpIntfs.h"

#include "VclForms.h"

#include <utility>

namespace vcl {

namespace {

// Restores the help file of an outer request when a viewer asks for help itself.
class RequestScope {
public:
    // The old file and flag are swapped out as the new ones go in, so nested requests unwind in
    // order: after an inner request for b.hlp ends, the outer one reads a.hlp again.
    RequestScope(QString& file, bool& running, const QString& value)
        : file_(file), running_(running), savedFile_(std::exchange(file, value)), savedRunning_(std::exchange(running, true))
    {
    }
    ~RequestScope()
    {
        file_ = savedFile_;
        running_ = savedRunning_;
    }
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

private:
    QString& file_;
    bool& running_;
    QString savedFile_;
    bool savedRunning_;
};

} // namespace

win::HRESULT THelpManager::QueryInterface(const win::IID& Iid, void** Obj)
{
    if (!Obj)
        return win::E_NOINTERFACE;
    if (Iid == win::IID_IUnknown) {
        *Obj = static_cast<win::IUnknown*>(this);
        AddRef();
        return win::S_OK;
    }
    *Obj = nullptr;
    return win::E_NOINTERFACE;
}

win::HWND THelpManager::GetHandle()
{
    return Application->Handle();
}

QString THelpManager::GetHelpFile()
{
    return inRequest_ ? requestFile_ : Application->HelpFile;
}

void THelpManager::ReleaseViewer(int ViewerID)
{
    for (int i = 0; i < viewers_.size(); ++i) {
        if (viewers_[i].id == ViewerID) {
            // The entry leaves the list before Release, because Release may end the viewer or call
            // back into the manager.
            ICustomHelpViewer* leaving = viewers_[i].viewer;
            viewers_.removeAt(i);
            leaving->Release();
            return;
        }
    }
}

IHelpManager* THelpManager::RegisterViewer(ICustomHelpViewer* Viewer)
{
    if (!Viewer)
        return nullptr;
    Viewer->AddRef();
    // Identifiers count up from 1 and a freed one is not given out again, so a late release cannot
    // hit another viewer.
    const int id = ++nextId_;
    viewers_.append(Entry{id, Viewer});
    // The entry is already in the list, so a viewer that calls ReleaseViewer from here is found.
    Viewer->NotifyID(id);
    AddRef();
    return this;
}

IExtendedHelpViewer* THelpManager::Extended(ICustomHelpViewer* Viewer) const
{
    IExtendedHelpViewer* extended = nullptr;
    if (Viewer->QueryInterface(win::IID_IExtendedHelpViewer, reinterpret_cast<void**>(&extended)) != win::S_OK)
        return nullptr;
    // The manager holds the viewer already.
    extended->Release();
    return extended;
}

bool THelpManager::HelpContext(int ContextID, const QString& HelpFile)
{
    RequestScope scope(requestFile_, inRequest_, HelpFile);
    // A viewer may leave while it shows: walk a copy.
    const QList<Entry> viewers = viewers_;
    for (const Entry& v : viewers) {
        IExtendedHelpViewer* extended = Extended(v.viewer);
        if (extended && extended->UnderstandsContext(ContextID, HelpFile)) {
            extended->DisplayHelpByContext(ContextID, HelpFile);
            return true;
        }
    }
    return false;
}

bool THelpManager::HelpTopic(const QString& Topic, const QString& HelpFile)
{
    // The topic calls do not carry the file, so this scope is what lets a viewer get it through
    // GetHelpFile.
    RequestScope scope(requestFile_, inRequest_, HelpFile);
    const QList<Entry> viewers = viewers_;
    for (const Entry& v : viewers) {
        IExtendedHelpViewer* extended = Extended(v.viewer);
        if (extended && extended->UnderstandsTopic(Topic)) {
            extended->DisplayTopic(Topic);
            return true;
        }
    }
    return false;
}

bool THelpManager::ShowTableOfContents(const QString& HelpFile)
{
    RequestScope scope(requestFile_, inRequest_, HelpFile);
    const QList<Entry> viewers = viewers_;
    for (const Entry& v : viewers) {
        // Asked through the basic interface, so viewers without the extended one can answer too.
        if (v.viewer->CanShowTableOfContents()) {
            v.viewer->ShowTableOfContents();
            return true;
        }
    }
    return false;
}

THelpManager* HelpManager()
{
    // Never destroyed: viewers leave it while the program's statics go.
    static auto* manager = new THelpManager;
    return manager;
}

namespace {

// The class library's start: viewers offered before or after it register here.
const struct Startup {
    Startup()
    {
        win::SetHelpViewerRegistrar([](ICustomHelpViewer* Viewer) { return HelpManager()->RegisterViewer(Viewer); });
    }
} startup;

} // namespace

} // namespace vcl
