#include "OstHelpUtl.h"

#include "OstIOUtl.h"

#include <mutex>

// {E2B18F4C-8D21-4E0B-9C6A-3F7D52A19C01}, {E2B18F4C-8D21-4E0B-9C6A-3F7D52A19C02}
const IID IID_ICustomHelpViewer(0xE2B18F4C, 0x8D21, 0x4E0B, 0x9C, 0x6A, 0x3F, 0x7D, 0x52, 0xA1, 0x9C, 0x01);
const IID IID_IExtendedHelpViewer(0xE2B18F4C, 0x8D21, 0x4E0B, 0x9C, 0x6A, 0x3F, 0x7D, 0x52, 0xA1, 0x9C, 0x02);

namespace {

TOstHelpViewerRegistrar& Registrar()
{
    static auto* registrar = new TOstHelpViewerRegistrar;
    return *registrar;
}

TOstHelpViewer* viewer = nullptr;

QString ManagerHelpFile(IHelpManager* manager)
{
    return manager ? manager->GetHelpFile() : QString();
}

} // namespace

TOstHelpViewer::~TOstHelpViewer()
{
    if (FHelpManager) {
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
    if (FHelpManager)
        FHelpManager->Release();
    FHelpManager = Manager;
}

void OstSetHelpViewerRegistrar(TOstHelpViewerRegistrar Registrar)
{
    ::Registrar() = std::move(Registrar);
}

TOstHelpViewer* OstGetHelpViewer()
{
    if (!viewer) {
        viewer = new TOstHelpViewer;
        viewer->AddRef();
        if (const TOstHelpViewerRegistrar& registrar = ::Registrar())
            viewer->SetHelpManager(registrar(viewer));
    }
    return viewer;
}

void OstShutdownHelpViewer()
{
    if (!viewer)
        return;
    TOstHelpViewer* leaving = viewer;
    viewer = nullptr;
    leaving->SoftShutDown();
    if (IHelpManager* manager = leaving->GetHelpManager())
        manager->ReleaseViewer(leaving->GetViewerID());
    leaving->Release();
}
