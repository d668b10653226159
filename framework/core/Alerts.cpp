/*
 * Sends alerts through one replaceable hook slot in a shared registry. messageBox and showAlert
 * build a request, dispatch cuts its texts and calls the installed hook, or the default handling
 * when the slot is empty, and the two entry functions then reduce the answer to their own range.
 * The capture and witness scopes take over the slot when built and put the earlier hook back when
 * destroyed, so nested scopes must end in reverse order.
 */
#include "framework/core/Alerts.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/core/LogLines.h"

namespace Halvern {
namespace {

constexpr size_t kMaxRecorded = 256;

struct AlertRegistry {
    std::mutex mutex;
    // Empty stands for the default handling.
    AlertHook hook;
    int32_t defaultAnswer = 0;
    bool echo = true;
    std::deque<AlertRequest> recorded;
};

// Deliberately leaked: alerts may be raised from static destructors of other objects.
AlertRegistry& alertsRegistry() {
    static AlertRegistry* r = new AlertRegistry();
    return *r;
}

// The default hook: echo, record, answer. Called with the registry's mutex held.
int32_t answerByDefault(AlertRegistry& r, const AlertRequest& request) {
    if (r.echo)
        std::fprintf(stderr, "[alert] %s: %s\n", request.title.c_str(), request.message.c_str());
    r.recorded.push_back(request);
    // Each call adds one alert, so dropping one is enough: the 257th pushes out the oldest.
    if (r.recorded.size() > kMaxRecorded)
        r.recorded.pop_front();
    return r.defaultAnswer;
}

// Takes the request by value, so the cuts change a copy and not the caller's object.
int32_t dispatch(AlertRequest request) {
    // An alert that quotes its input (a file, a script, a parse error) stays readable.
    request.message = cutForDisplay(request.message, kMaxAlertMessageBytes);
    request.title = cutForDisplay(request.title, kMaxAlertTitleBytes);
    AlertRegistry& r = alertsRegistry();
    AlertHook hook;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Copied under the lock, because setAlertHook on another thread may move the stored
        // function out while this call runs.
        hook = r.hook;
        if (!hook)
            return answerByDefault(r, request);
    }
    // The hook runs outside the lock so that it may raise alerts of its own.
    return hook(request);
}

} // namespace

// Returns an empty function when the default was in force; handing that back later restores the
// default.
AlertHook setAlertHook(AlertHook hook) {
    AlertRegistry& r = alertsRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    AlertHook previous = std::move(r.hook);
    r.hook = std::move(hook);
    return previous;
}

AlertHook defaultAlertHook() {
    return [](const AlertRequest& request) {
        // The lambda locks the registry itself, so it must be called without that mutex held, as
        // dispatch does with installed hooks; std::mutex is not recursive.
        AlertRegistry& r = alertsRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        return answerByDefault(r, request);
    };
}

void setDefaultAlertAnswer(int32_t answer) {
    AlertRegistry& r = alertsRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.defaultAnswer = answer;
}

void setDefaultAlertEcho(bool echoToStderr) {
    AlertRegistry& r = alertsRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.echo = echoToStderr;
}

std::vector<AlertRequest> takeRecordedAlerts() {
    AlertRegistry& r = alertsRegistry();
    // Copying and clearing under one lock keeps an alert raised in between from being lost.
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<AlertRequest> out(r.recorded.begin(), r.recorded.end());
    r.recorded.clear();
    return out;
}

bool messageBox(const std::string& title, const std::string& message, int32_t level, bool withCancel) {
    AlertRequest request;
    request.kind = AlertRequest::Kind::MessageBox;
    request.title = title;
    request.message = message;
    request.level = level;
    request.withCancel = withCancel;
    const int32_t answer = dispatch(request);
    // Without a Cancel button an answer of 1 still gives false, for instance when
    // setDefaultAlertAnswer(1) is in force.
    return withCancel && answer == 1;
}

bool messageBox(const char* title, const char* message, int32_t level, bool withCancel) {
    // The explicit std::string objects select the other overload; passing the pointers on would
    // call this one again. Null becomes an empty text.
    return messageBox(std::string(title ? title : ""), std::string(message ? message : ""), level, withCancel);
}

int32_t showAlert(const std::string& title, const std::string& message, int32_t level,
                  const std::vector<std::string>& buttons) {
    AlertRequest request;
    request.kind = AlertRequest::Kind::ShowAlert;
    request.title = title;
    request.message = message;
    request.level = (level >= 0 && level <= 2) ? level : 0;
    // Titles beyond the third are dropped: five given, the first three kept.
    request.buttons.assign(buttons.begin(), buttons.begin() + std::min<size_t>(buttons.size(), 3));
    if (request.buttons.empty())
        request.buttons.push_back("OK");
    int32_t answer = dispatch(request);
    // An answer that names no button counts as the default one: with two buttons, 2 becomes 0.
    if (answer < 0 || answer >= static_cast<int32_t>(request.buttons.size()))
        answer = 0;
    return answer;
}

struct ScopedAlertCapture::State {
    mutable std::mutex mutex;
    std::vector<AlertRequest> alerts;
    int32_t answer = 0;
};

ScopedAlertCapture::ScopedAlertCapture(int32_t answer) : state(new State()) {
    // Set before the hook is installed, since another thread may raise an alert as soon as it is.
    state->answer = answer;
    State* s = state;
    previous = setAlertHook([s](const AlertRequest& request) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->alerts.push_back(request);
        return s->answer;
    });
}

ScopedAlertCapture::~ScopedAlertCapture() {
    setAlertHook(std::move(previous));
    delete state;
}

std::vector<AlertRequest> ScopedAlertCapture::alerts() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->alerts;
}

size_t ScopedAlertCapture::count() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->alerts.size();
}

void ScopedAlertCapture::setAnswer(int32_t answer) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->answer = answer;
}

void ScopedAlertCapture::clear() {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->alerts.clear();
}

struct ScopedAlertWitness::State {
    mutable std::mutex mutex;
    std::vector<AlertRequest> alerts;
    // Initialised while the witness is being constructed, so it names the constructing thread.
    std::thread::id thread = std::this_thread::get_id();
    AlertHook next;
};

ScopedAlertWitness::ScopedAlertWitness() : state(new State()) {
    State* s = state;
    // Held across the installation: another thread can enter the new hook before `next` is
    // assigned, and then waits here instead of finding it empty and taking the default path.
    std::lock_guard<std::mutex> lock(s->mutex);
    s->next = setAlertHook([s](const AlertRequest& request) {
        AlertHook next;
        {
            std::lock_guard<std::mutex> guard(s->mutex);
            if (std::this_thread::get_id() == s->thread)
                s->alerts.push_back(request);
            next = s->next;
        }
        // Called after the lock is released, because the next hook may raise an alert that comes
        // back through this one.
        if (next)
            return next(request);
        // No earlier hook means the default was in force. dispatch now finds this hook in the slot
        // and skips its own default branch, so the default handling has to run here.
        AlertRegistry& r = alertsRegistry();
        std::lock_guard<std::mutex> guard(r.mutex);
        return answerByDefault(r, request);
    });
}

ScopedAlertWitness::~ScopedAlertWitness() {
    AlertHook next;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        next = state->next;
    }
    setAlertHook(std::move(next));
    delete state;
}

std::vector<AlertRequest> ScopedAlertWitness::alerts() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->alerts;
}

} // namespace Halvern
