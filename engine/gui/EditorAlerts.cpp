#include "engine/gui/EditorAlerts.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace Dvk {
namespace EditorAlerts {

namespace {

struct Attached {
    EditorAlertSink* sink;
    std::thread::id thread;
};

struct Router {
    std::mutex mutex;
    std::vector<Attached> editors; // the editor opened last at the back
    std::deque<Halvern::AlertRequest> pending;
    std::deque<Halvern::AlertRequest> whileClosed; // raised while no editor was open
    size_t existing = 0; // engine editors that exist, open or not
    bool installed = false;
    Halvern::AlertHook before; // the hook installed before the first editor opened
};

// Deliberately leaked: alerts may be raised while static objects are destroyed.
Router& router() {
    static Router* instance = new Router();
    return *instance;
}

void keepLocked(std::deque<Halvern::AlertRequest>& queue, const Halvern::AlertRequest& request, size_t limit) {
    queue.push_back(request);
    while (queue.size() > limit)
        queue.pop_front();
}

int32_t routeAlert(const Halvern::AlertRequest& request);

// Puts back the hook that was installed before the router, unless another hook has taken the
// router's place since (a scope that installed its own after the router restores what it found).
void uninstallLocked(Router& r) {
    if (!r.installed)
        return;
    r.installed = false;
    r.whileClosed.clear();
    Halvern::AlertHook current = Halvern::setAlertHook(std::exchange(r.before, Halvern::AlertHook()));
    using Plain = int32_t (*)(const Halvern::AlertRequest&);
    const Plain* target = current.target<Plain>();
    if (target == nullptr || *target != &routeAlert)
        Halvern::setAlertHook(std::move(current));
}

int32_t routeAlert(const Halvern::AlertRequest& request) {
    Router& r = router();
    Halvern::AlertHook before;
    EditorAlertSink* asker = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        before = r.before;
        // Only the editor's own thread may wait for the panel's answer; that thread cannot
        // close the editor meanwhile, so the sink stays valid for the call.
        if (!r.editors.empty() && r.editors.back().thread == std::this_thread::get_id())
            asker = r.editors.back().sink;
    }
    // The log (or a test's capture) hears of every alert, shown or not.
    const int32_t logged = before ? before(request) : Halvern::defaultAlertHook()(request);
    if (asksQuestion(request)) {
        if (asker == nullptr)
            return logged;
        const int32_t answer = asker->askOnPanel(request);
        return answer >= 0 ? answer : dismissedAnswer(request);
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.editors.empty())
        keepLocked(r.pending, request, kMaxPending);
    else
        keepLocked(r.whileClosed, request, kMaxKeptWhileClosed);
    return logged;
}

} // namespace

bool asksQuestion(const Halvern::AlertRequest& request) {
    if (request.kind == Halvern::AlertRequest::Kind::MessageBox)
        return request.withCancel;
    return request.buttons.size() > 1;
}

int32_t dismissedAnswer(const Halvern::AlertRequest& request) {
    if (request.kind == Halvern::AlertRequest::Kind::MessageBox)
        return 1;
    return request.buttons.empty() ? 0 : static_cast<int32_t>(request.buttons.size()) - 1;
}

void enlist() {
    Router& r = router();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.existing;
}

void delist() {
    Router& r = router();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.existing > 0)
        --r.existing;
    if (r.existing == 0 && r.editors.empty())
        uninstallLocked(r);
}

void attach(EditorAlertSink* sink) {
    Router& r = router();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.installed) {
        r.before = Halvern::setAlertHook(&routeAlert);
        r.installed = true;
    }
    if (r.editors.empty()) {
        // What was raised while every editor was closed is shown by the editor opening now.
        for (Halvern::AlertRequest& request : r.whileClosed)
            keepLocked(r.pending, request, kMaxPending);
        r.whileClosed.clear();
    }
    r.editors.push_back({sink, std::this_thread::get_id()});
}

void detach(EditorAlertSink* sink) {
    Router& r = router();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = std::find_if(r.editors.begin(), r.editors.end(),
                                    [sink](const Attached& attached) { return attached.sink == sink; });
    if (found == r.editors.end())
        return;
    r.editors.erase(found);
    if (r.editors.empty()) {
        r.pending.clear(); // the closing editor took what was there; the log has every one
        // Alerts go on being kept for the next open while an editor exists to open.
        if (r.existing == 0)
            uninstallLocked(r);
    }
}

std::vector<Halvern::AlertRequest> takePending() {
    Router& r = router();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<Halvern::AlertRequest> out(r.pending.begin(), r.pending.end());
    r.pending.clear();
    return out;
}

} // namespace EditorAlerts
} // namespace Dvk
