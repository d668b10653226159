#pragma once
// The route of the engine's alerts to the open editor. While at least one engine editor is
// open, one alert hook is installed (the one in place before is kept and every alert still goes
// to it first: the log, or a test's capture); the last editor to close puts that hook back.
//
// An alert that asks a question (a message box with Cancel, an alert of several buttons) raised
// on the thread of the editor opened last is asked on that editor's panel, which answers it;
// raised on another thread, it takes the answer of the hook before (no thread may wait for the
// editor's). Every other alert is kept (at most kMaxPending, the newest) for the editor that
// idles next, which shows it on its panel: alerts reach the editor's thread only through that
// queue.
//
// While engine editors exist but none is open (the host closed the window), the hook stays: every
// alert still goes to the hook before (the log) at once, and the newest kMaxKeptWhileClosed that
// ask nothing are kept for the editor that opens next, which shows them: a system alert would
// have shown whatever window was open, and on this platform the editor is the only place the
// user can read one (framework/core/Alerts.h). Questions get the hook before's answer then.
// Before the first editor opens, and once no engine editor exists, alerts go to the hook before
// alone. The hook before is put back only while the router is still the
// installed hook (a hook installed over it stays where it is).
//
// Threading: the hook runs on any thread but the audio thread; the list of editors and the
// queue are guarded by one mutex. `attach`, `detach` and `askOnPanel` run on the editor's thread.

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "framework/core/Alerts.h"

namespace Dvk {

class EditorAlertSink {
public:
    virtual ~EditorAlertSink() = default;
    // Asks `request` on the panel and waits for the answer: the index of the chosen button,
    // -1 when it was dismissed or could not be asked.
    virtual int32_t askOnPanel(const Halvern::AlertRequest& request) = 0;
};

namespace EditorAlerts {

constexpr size_t kMaxPending = 32;
constexpr size_t kMaxKeptWhileClosed = 8;

// Whether the alert asks the user to choose (more than one button).
bool asksQuestion(const Halvern::AlertRequest& request);
// The answer of a question dismissed without a choice: "Cancel" for a message box, else the
// last button (by custom the one that leaves things as they are).
int32_t dismissedAnswer(const Halvern::AlertRequest& request);

// An engine editor was made / is being destroyed (open or not).
void enlist();
void delist();

// An editor opened on the calling thread / closed.
void attach(EditorAlertSink* sink);
void detach(EditorAlertSink* sink);

// The alerts kept for the editors, oldest first (taken away).
std::vector<Halvern::AlertRequest> takePending();

} // namespace EditorAlerts

} // namespace Dvk
