/*
 * Brings help viewers and the registrar together in either order: offers wait in one process-wide
 * list until a registrar is set, and later ones go straight to it, with a mutex over both.
 */
#include "WinHelp.h"

#include <mutex>
#include <utility>
#include <vector>

namespace win {

namespace {

struct Offer {
    ICustomHelpViewer* viewer;
    HelpViewerBound bound;
};

struct Meeting {
    std::mutex lock;
    HelpViewerRegistrar registrar;
    std::vector<Offer> offers;
};

Meeting& TheMeeting()
{
    // Never destroyed: viewers leave while the program's statics go.
    static auto* meeting = new Meeting;
    return *meeting;
}

} // namespace

void SetHelpViewerRegistrar(HelpViewerRegistrar Registrar)
{
    Meeting& m = TheMeeting();
    std::vector<Offer> taken;
    // A copy for the calls after the lock is released, as the parameter itself is moved into the
    // shared state.
    HelpViewerRegistrar registrar = Registrar;
    {
        std::lock_guard<std::mutex> guard(m.lock);
        m.registrar = std::move(Registrar);
        // An empty registrar takes no offers: they stay in the list for the next one.
        if (registrar)
            taken.swap(m.offers);
    }
    // Registration calls back into the viewer: outside the lock.
    for (Offer& offer : taken) {
        IHelpManager* manager = registrar(offer.viewer);
        if (offer.bound)
            offer.bound(manager);
    }
}

void OfferHelpViewer(ICustomHelpViewer* Viewer, HelpViewerBound Bound)
{
    if (!Viewer)
        return;
    Meeting& m = TheMeeting();
    HelpViewerRegistrar registrar;
    {
        std::lock_guard<std::mutex> guard(m.lock);
        if (!m.registrar) {
            m.offers.push_back(Offer{Viewer, std::move(Bound)});
            return;
        }
        // Copied under the lock and called outside it, since a call back into OfferHelpViewer
        // would lock the same mutex twice.
        registrar = m.registrar;
    }
    IHelpManager* manager = registrar(Viewer);
    if (Bound)
        Bound(manager);
}

void WithdrawHelpViewer(ICustomHelpViewer* Viewer)
{
    Meeting& m = TheMeeting();
    std::lock_guard<std::mutex> guard(m.lock);
    std::erase_if(m.offers, [Viewer](const Offer& offer) { return offer.viewer == Viewer; });
}

} // namespace win
