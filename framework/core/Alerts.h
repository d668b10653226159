#pragma once
// Modal alerts of the framework, routed through one process-wide hook.
//
// The engine tells the user about load and save failures and lets scripts show messages
// through `messageBox` and `showAlert`. On Linux there is no system alert the engine could
// block on inside a host, so every alert goes to one hook: the default hook records the alert
// (title, text, level, buttons), writes it to stderr and answers at once with a configurable
// answer; an editor may install a hook that shows alerts on screen; tests capture them with
// `ScopedAlertCapture`. The hook never blocks the calling thread.
//
// Texts are cut to kMaxAlertMessageBytes (titles to kMaxAlertTitleBytes), whole UTF-8
// characters followed by "...", before any hook sees them: an alert that quotes its input
// must stay readable whatever the input was.
//
// Threading: callable from any thread; the hook and the record are guarded by one mutex.
// Never call from the audio thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Halvern {

constexpr size_t kMaxAlertMessageBytes = 1000;
constexpr size_t kMaxAlertTitleBytes = 100;

struct AlertRequest {
    enum class Kind { MessageBox, ShowAlert };
    Kind kind = Kind::MessageBox;
    std::string title;
    std::string message;
    int32_t level = 0;
    bool withCancel = false;             // messageBox only
    std::vector<std::string> buttons;    // showAlert only
};

// A hook answers an alert: for messageBox, 1 means "Cancel" was chosen and anything else the
// default button; for showAlert, the index of the chosen button (0 default, 1 alternate, 2 other).
using AlertHook = std::function<int32_t(const AlertRequest&)>;

// Installs the hook (an empty function restores the default) and returns the previous one.
AlertHook setAlertHook(AlertHook hook);

// The default handling as a hook (echo, record, answer), for hooks that hand an alert on to
// what was installed before them and find the default there (an empty previous hook).
AlertHook defaultAlertHook();

// The default hook's answer (0 unless changed) and whether it prints to stderr.
void setDefaultAlertAnswer(int32_t answer);
void setDefaultAlertEcho(bool echoToStderr);

// Alerts recorded by the default hook since the last call (at most the newest 256).
std::vector<AlertRequest> takeRecordedAlerts();

// Shows an alert with the title as header and the message as text; with `withCancel` a second
// button "Cancel". Level 0 note, 1 caution, 2 plain. Returns true when "Cancel" was chosen.
bool messageBox(const std::string& title, const std::string& message, int32_t level = 0,
                bool withCancel = false);
bool messageBox(const char* title, const char* message, int32_t level = 0, bool withCancel = false);

// An alert with up to three buttons titled from `buttons` (at least one is required; with none,
// "OK" is used). Level 0 note, 1 caution, 2 stop, anything else note.
// Returns 0 for the default button, 1 for the alternate, 2 for the other.
int32_t showAlert(const std::string& title, const std::string& message, int32_t level,
                  const std::vector<std::string>& buttons);

// Installs a capturing hook for its lifetime and restores the previous hook afterwards.
class ScopedAlertCapture {
public:
    explicit ScopedAlertCapture(int32_t answer = 0);
    ~ScopedAlertCapture();
    ScopedAlertCapture(const ScopedAlertCapture&) = delete;
    ScopedAlertCapture& operator=(const ScopedAlertCapture&) = delete;

    std::vector<AlertRequest> alerts() const;
    size_t count() const;
    void setAnswer(int32_t answer);
    void clear();

private:
    struct State;
    State* state;
    AlertHook previous;
};

// Notes the alerts that the constructing thread raises during its lifetime, while every alert
// still goes where it would have gone without it (the hook installed before, or the default
// handling): a caller learns what was told without changing how it is told. Alerts of other
// threads pass through unnoted. Scopes nest (each hands on to the one installed before it).
class ScopedAlertWitness {
public:
    ScopedAlertWitness();
    ~ScopedAlertWitness();
    ScopedAlertWitness(const ScopedAlertWitness&) = delete;
    ScopedAlertWitness& operator=(const ScopedAlertWitness&) = delete;

    std::vector<AlertRequest> alerts() const;

private:
    struct State;
    State* state;
};

} // namespace Halvern
