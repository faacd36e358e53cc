/*
 * Keeps one reference-counted help viewer for the process and turns help requests into calls that
 * show a help file. A static object makes the viewer during start-up, and OstGetHelpViewer offers
 * it for registration with a callback that hands it the manager. OstShutdownHelpViewer first
 * clears the shared pointer and then takes the viewer back from the system, its manager and this
 * unit, so a later OstGetHelpViewer makes and offers a new one.
 */
#include "OstHelpUtl.h"

#include "OstIOUtl.h"

#include <mutex>

namespace {

TOstHelpViewer* viewer = nullptr;

QString ManagerHelpFile(IHelpManager* manager)
{
    return manager ? manager->GetHelpFile() : QString();
}

// The unit's start: the viewer is there before the program's first form.
const struct Startup {
    // The pointer above is a constant null before any constructor runs, so the value stored here
    // is not overwritten by a later initialisation.
    Startup() { OstGetHelpViewer(); }
} startup;

} // namespace

TOstHelpViewer::~TOstHelpViewer()
{
    if (FHelpManager) {
        // The field is cleared before the release, so a call back into the viewer meanwhile finds
        // no manager.
        IHelpManager* manager = FHelpManager;
        FHelpManager = nullptr;
        manager->Release();
    }
}

void* TOstHelpViewer::GetInterface(const IID& Iid)
{
    if (Iid == IID_ICustomHelpViewer)
        return static_cast<ICustomHelpViewer*>(this);
    if (Iid == IID_IExtendedHelpViewer)
        return static_cast<IExtendedHelpViewer*>(this);
    return TOstInterface::GetInterface(Iid);
}

bool TOstHelpViewer::UnderstandsTopic(const QString& Topic)
{
    return true;
}

void TOstHelpViewer::DisplayTopic(const QString& Topic)
{
    OstShowHtmlHelpTopic(0, ManagerHelpFile(FHelpManager), Topic.isEmpty() ? DefaultTopic : Topic, 0);
}

bool TOstHelpViewer::UnderstandsContext(int ContextID, const QString& HelpFileName)
{
    return true;
}

void TOstHelpViewer::DisplayHelpByContext(int ContextID, const QString& HelpFileName)
{
    // Zero or less counts as no context: -1 becomes DefaultContextID, 5 is passed on.
    const int context = ContextID <= 0 ? DefaultContextID : ContextID;
    OstShowHtmlHelpContext(0, HelpFileName, win::DWORD(context), 0);
}

QString TOstHelpViewer::GetViewerName()
{
    return QStringLiteral("TOstHelpViewer");
}

int TOstHelpViewer::UnderstandsKeyword(const QString& HelpString)
{
    return 1;
}

QStringList TOstHelpViewer::GetHelpStrings(const QString& HelpString)
{
    return FHelpStrings;
}

bool TOstHelpViewer::CanShowTableOfContents()
{
    // The help file stands for its book's folder.
    const QString book = OstGetHelpBookFolder(ManagerHelpFile(FHelpManager));
    return !book.isEmpty() && OstDirectoryExists(book, 1);
}

void TOstHelpViewer::ShowTableOfContents() {}

void TOstHelpViewer::ShowHelp(const QString& HelpString) {}

void TOstHelpViewer::NotifyID(int ViewerID)
{
    FViewerID = ViewerID;
}

void TOstHelpViewer::SoftShutDown() {}

void TOstHelpViewer::ShutDown()
{
    SoftShutDown();
}

void TOstHelpViewer::SetHelpManager(IHelpManager* Manager)
{
    // The reference that comes with Manager is taken over without an AddRef; the one held before
    // is given up.
    if (FHelpManager)
        FHelpManager->Release();
    FHelpManager = Manager;
}

void OstSetHelpViewerRegistrar(TOstHelpViewerRegistrar Registrar)
{
    win::SetHelpViewerRegistrar(std::move(Registrar));
}

TOstHelpViewer* OstGetHelpViewer()
{
    if (!viewer) {
        TOstHelpViewer* made = new TOstHelpViewer;
        made->AddRef();
        // Set before the offer, so that a nested OstGetHelpViewer returns this viewer and makes no
        // second one.
        viewer = made;
        win::OfferHelpViewer(made, [made](IHelpManager* Manager) { made->SetHelpManager(Manager); });
    }
    return viewer;
}

void OstShutdownHelpViewer()
{
    if (!viewer)
        return;
    TOstHelpViewer* leaving = viewer;
    viewer = nullptr;
    win::WithdrawHelpViewer(leaving);
    leaving->SoftShutDown();
    if (IHelpManager* manager = leaving->GetHelpManager())
        manager->ReleaseViewer(leaving->GetViewerID());
    leaving->Release();
}
