/*
 * Keeps a list of meter clients and refreshes them from one timer. Clients enter and leave the
 * list through their own constructor and destructor, while VuMetersRefresh reaches the same timer
 * through setRefreshInterval.
 */
#include "framework/gui/VuMetersUpdater.h"

#include <algorithm>

#include "framework/core/Cleanup.h"

namespace Halvern {

VuMetersUpdater::Client::Client() {
    VuMetersUpdater::instance()->addClient(this);
}

VuMetersUpdater::Client::~Client() {
    // Asks without creating, so a client that outlives the updater does not bring up a new one
    // just to leave it.
    if (VuMetersUpdater* updater = VuMetersUpdater::instance(false))
        updater->removeClient(this);
}

VuMetersUpdater::VuMetersUpdater()
    : timer(new zorv::gui::CVSTGUITimer([this](zorv::gui::CVSTGUITimer*) { refreshAll(); }, kIntervalMs, true)) {
    // Comes after the timer is made, because setRefreshInterval, the call a target receives, uses
    // it.
    VuMetersRefresh::attach(this);
}

VuMetersUpdater::~VuMetersUpdater() {
    // Detached first, so no interval change can reach a timer already released.
    VuMetersRefresh::detach(this);
    timer->stop();
    timer->forget();
}

VuMetersUpdater* VuMetersUpdater::instance(bool create) {
    if (!create)
        return existingSingleton<VuMetersUpdater>();
    return singleton<VuMetersUpdater>();
}

void VuMetersUpdater::addClient(Client* client) {
    clients.push_back(client);
}

void VuMetersUpdater::removeClient(Client* client) {
    clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
}

void VuMetersUpdater::refreshAll() {
    // A client may leave (or join) during the tick: walk a copy and skip the ones gone.
    const std::vector<Client*> current = clients;
    for (Client* client : current)
        if (std::find(clients.begin(), clients.end(), client) != clients.end())
            client->refresh();
}

void VuMetersUpdater::setRefreshInterval(int32_t milliseconds) {
    if (milliseconds >= 1)
        timer->setFireTime(static_cast<uint32_t>(milliseconds));
}

} // namespace Halvern
