#pragma once

// The suite's help viewer: the one viewer registered with the class library's help
// system. It shows the help file that the help manager names at a topic or a context
// number (OstShowHtmlHelpTopic, OstShowHtmlHelpContext of OstIOUtl), standing in the
// default context number for a request without one.

#include "OstListUtl.h"

#include "WinHelp.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

// The class library's help interfaces.
using win::ICustomHelpViewer;
using win::IExtendedHelpViewer;
using win::IHelpManager;
using win::IID_ICustomHelpViewer;
using win::IID_IExtendedHelpViewer;

class TOstHelpViewer : public TOstInterface, public IExtendedHelpViewer {
public:
    TOstHelpViewer() = default;

    HRESULT QueryInterface(const IID& Iid, void** Obj) override { return TOstInterface::QueryInterface(Iid, Obj); }
    int AddRef() override { return TOstInterface::AddRef(); }
    int Release() override { return TOstInterface::Release(); }

    bool UnderstandsTopic(const QString& Topic) override;
    void DisplayTopic(const QString& Topic) override;
    bool UnderstandsContext(int ContextID, const QString& HelpFileName) override;
    void DisplayHelpByContext(int ContextID, const QString& HelpFileName) override;
    QString GetViewerName() override;
    int UnderstandsKeyword(const QString& HelpString) override;
    QStringList GetHelpStrings(const QString& HelpString) override;
    bool CanShowTableOfContents() override;
    void ShowTableOfContents() override;
    void ShowHelp(const QString& HelpString) override;
    void NotifyID(int ViewerID) override;
    void SoftShutDown() override;
    void ShutDown() override;

    // The help manager that registration returned; the viewer keeps a reference.
    void SetHelpManager(IHelpManager* Manager);
    IHelpManager* GetHelpManager() const { return FHelpManager; }
    int GetViewerID() const { return FViewerID; }

    QString DefaultTopic;
    int DefaultContextID = 0;

protected:
    void* GetInterface(const IID& Iid) override;

private:
    ~TOstHelpViewer() override;

    QStringList FHelpStrings;
    int FViewerID = 0;
    IHelpManager* FHelpManager = nullptr;
};

// How the class library registers a viewer: it returns its manager interface (with a
// reference for the viewer) or null while it has no help system. The class library
// sets it when it starts; a test may set another.
using TOstHelpViewerRegistrar = win::HelpViewerRegistrar;
void OstSetHelpViewerRegistrar(TOstHelpViewerRegistrar Registrar);

// The process's viewer: made when the program starts (or on first use after a shutdown)
// and registered with the class library's help manager as soon as there is one.
TOstHelpViewer* OstGetHelpViewer();
// The end of the unit: the viewer leaves its manager (SoftShutDown, then the manager's
// release of the viewer identifier) and is freed.
void OstShutdownHelpViewer();
