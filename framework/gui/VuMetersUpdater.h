#pragma once
// The one process-wide refresher of the editor's level meters: a toolkit timer of 33 ms that
// asks every registered client to `refresh`, in registration order, at each tick.
//
// `instance`(create) answers the updater, made on first use (its timer starts at once) and
// freed by the cleanup list (Cleanup.h); with create false it answers the existing one or none.
// A client registers itself at construction and leaves at destruction (every occurrence). A
// client may leave during a tick; it is not called afterwards. The updater is the refresher of
// VuMetersRefresh: an interval the product asks for ("vuMetersFps") replaces the 33 ms, whether
// it was asked before the updater was made or while it exists (an interval below 1 ms is not
// taken, see VuMetersRefresh).
//
// Threading: main (editor) thread only; the client list is not locked.

#include <cstdint>
#include <vector>

#include "framework/core/VuMetersRefresh.h"
#include "framework/gui/toolkit/CVSTGUITimer.h"

namespace Halvern {

class VuMetersUpdater : public VuMetersRefresh::Target {
public:
    static constexpr uint32_t kIntervalMs = 33;

    class Client {
    public:
        Client();
        virtual ~Client();
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;
        virtual void refresh() = 0;
    };

    VuMetersUpdater();
    ~VuMetersUpdater() override;
    VuMetersUpdater(const VuMetersUpdater&) = delete;
    VuMetersUpdater& operator=(const VuMetersUpdater&) = delete;

    static VuMetersUpdater* instance(bool create = true);

    void addClient(Client* client);
    void removeClient(Client* client);
    size_t getNumClients() const { return clients.size(); }
    zorv::gui::CVSTGUITimer* getTimer() const { return timer; }

    // One tick: every client's `refresh`.
    void refreshAll();
    // The timer's interval (see the file comment).
    void setRefreshInterval(int32_t milliseconds) override;

private:
    std::vector<Client*> clients;
    zorv::gui::CVSTGUITimer* timer;
};

} // namespace Halvern
