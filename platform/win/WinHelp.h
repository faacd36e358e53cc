#pragma once

// The help system's interfaces, by which the class library's help manager and the
// program's help viewer reach each other, and the place where they meet. The class
// library sets the registrar when it starts; a viewer offers itself when its own unit
// starts. Whichever comes second makes the registration, so the order in which the two
// libraries start does not matter.

#include "WinObject.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace win {

// The class library's side, as a viewer sees it.
struct IHelpManager : public virtual IUnknown {
    virtual HWND GetHandle() = 0;
    virtual QString GetHelpFile() = 0;
    // The viewer leaves the manager.
    virtual void ReleaseViewer(int ViewerID) = 0;
};

struct ICustomHelpViewer : public virtual IUnknown {
    virtual QString GetViewerName() = 0;
    virtual int UnderstandsKeyword(const QString& HelpString) = 0;
    virtual QStringList GetHelpStrings(const QString& HelpString) = 0;
    virtual bool CanShowTableOfContents() = 0;
    virtual void ShowTableOfContents() = 0;
    virtual void ShowHelp(const QString& HelpString) = 0;
    virtual void NotifyID(int ViewerID) = 0;
    virtual void SoftShutDown() = 0;
    virtual void ShutDown() = 0;
};

// A viewer that also shows topics and context numbers.
struct IExtendedHelpViewer : public ICustomHelpViewer {
    virtual bool UnderstandsTopic(const QString& Topic) = 0;
    virtual void DisplayTopic(const QString& Topic) = 0;
    virtual bool UnderstandsContext(int ContextID, const QString& HelpFileName) = 0;
    virtual void DisplayHelpByContext(int ContextID, const QString& HelpFileName) = 0;
};

// {E2B18F4C-8D21-4E0B-9C6A-3F7D52A19C01}, {E2B18F4C-8D21-4E0B-9C6A-3F7D52A19C02}
inline const IID IID_ICustomHelpViewer{0xE2B18F4C, 0x8D21, 0x4E0B, 0x9C, 0x6A, 0x3F, 0x7D, 0x52, 0xA1, 0x9C, 0x01};
inline const IID IID_IExtendedHelpViewer{0xE2B18F4C, 0x8D21, 0x4E0B, 0x9C, 0x6A, 0x3F, 0x7D, 0x52, 0xA1, 0x9C, 0x02};

// Registers a viewer with the help manager and returns the manager's interface with a
// reference for the viewer (null when there is no help system).
using HelpViewerRegistrar = std::function<IHelpManager*(ICustomHelpViewer* Viewer)>;
// Set by the class library; the viewers offered so far are registered with it at once.
void SetHelpViewerRegistrar(HelpViewerRegistrar Registrar);

// Viewer is registered now, or once a registrar is set; Bound then receives the manager
// (with the viewer's reference).
using HelpViewerBound = std::function<void(IHelpManager* Manager)>;
void OfferHelpViewer(ICustomHelpViewer* Viewer, HelpViewerBound Bound);
// Forgets an offer that no registrar has taken yet.
void WithdrawHelpViewer(ICustomHelpViewer* Viewer);

} // namespace win
