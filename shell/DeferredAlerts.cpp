#include "shell/DeferredAlerts.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace zorv::juce_host {

namespace {

constexpr size_t kMaxKept = 64;

std::mutex keptMutex;
std::deque<Halvern::AlertRequest>& kept() {
    static std::deque<Halvern::AlertRequest> alerts;
    return alerts;
}

int32_t deferAlert(const Halvern::AlertRequest& request) {
    juce::Logger::writeToLog("Alert (shown when the editor opens): " + juce::String(request.title) + ": " +
                             juce::String(request.message));
    std::lock_guard<std::mutex> lock(keptMutex);
    kept().push_back(request);
    if (kept().size() > kMaxKept)
        kept().pop_front();
    return 0;  // the default button; never "Cancel"
}

} // namespace

ScopedDeferredAlerts::ScopedDeferredAlerts() : previous(Halvern::setAlertHook(&deferAlert)) {}

ScopedDeferredAlerts::~ScopedDeferredAlerts() {
    Halvern::setAlertHook(std::move(previous));
}

std::vector<Halvern::AlertRequest> takeDeferredAlerts() {
    std::lock_guard<std::mutex> lock(keptMutex);
    std::vector<Halvern::AlertRequest> out(kept().begin(), kept().end());
    kept().clear();
    return out;
}

void showDeferredAlerts() {
    // Each was answered with its default button when it was raised: shown now, it only tells
    // (its default button alone), so nothing waits for a choice that can no longer change anything.
    for (const auto& alert : takeDeferredAlerts()) {
        if (alert.kind == Halvern::AlertRequest::Kind::ShowAlert)
            Halvern::showAlert(alert.title, alert.message, alert.level,
                               alert.buttons.empty() ? alert.buttons
                                                     : std::vector<std::string>{alert.buttons.front()});
        else
            Halvern::messageBox(alert.title, alert.message, alert.level, false);
    }
}

} // namespace zorv::juce_host
