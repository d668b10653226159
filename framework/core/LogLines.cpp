/*
 * Cuts each log line to a bounded length and hands it to one process-wide hook; without a hook,
 * ordinary lines go to stderr and routine ones are dropped. Subjects live apart from this, in a
 * per-thread chain that needs no lock. A capture is itself a hook that collects lines until its
 * destructor reinstalls the previous one.
 */
#include "framework/core/LogLines.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace Halvern {
namespace {

struct LogRegistry {
    std::mutex mutex;
    LogHook hook;
};

// Deliberately leaked: lines may be written from static destructors of other objects.
LogRegistry& logLinesRegistry() {
    static LogRegistry* r = new LogRegistry();
    return *r;
}

thread_local ScopedLogSubject* innermostSubject = nullptr;

// Returns a copy, so the hook runs after the registry mutex is released and may itself call
// setLogHook without deadlocking.
LogHook installedHook() {
    LogRegistry& r = logLinesRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.hook;
}

} // namespace

std::string currentLogSubject(const std::string& fallback) {
    return innermostSubject != nullptr ? innermostSubject->text() : fallback;
}

// Subjects nest through outer, so they must be destroyed in reverse order on the thread that made
// them.
ScopedLogSubject::ScopedLogSubject(std::string s) : subject(std::move(s)), outer(innermostSubject) {
    innermostSubject = this;
}

ScopedLogSubject::~ScopedLogSubject() {
    innermostSubject = outer;
}

std::string cutForDisplay(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // Bytes of the form 10xxxxxx continue a UTF-8 character: cutting "aé" (3 bytes) at 2 lands
    // inside the é, steps back to 1 and gives "a...".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
        --end;  // step back to the start of a whole character
    return text.substr(0, end) + "...";
}

void logLine(const std::string& line) {
    const std::string cut = cutForDisplay(line, kMaxLogLineBytes);
    if (const LogHook hook = installedHook())
        hook(cut);
    else
        std::fprintf(stderr, "[zorv] %s\n", cut.c_str());
}

void logRoutineLine(const std::string& line) {
    if (const LogHook hook = installedHook())
        hook(cutForDisplay(line, kMaxLogLineBytes));
}

void logProblem(const std::string& subject, const std::string& problem) {
    logLine(subject + ": " + problem);
}

LogHook setLogHook(LogHook hook) {
    LogRegistry& r = logLinesRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    LogHook previous = std::move(r.hook);
    r.hook = std::move(hook);
    return previous;
}

struct ScopedLogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

ScopedLogCapture::ScopedLogCapture() : state(new State()) {
    State* s = state;
    previous = setLogHook([s](const std::string& line) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->lines.push_back(line);
    });
}

ScopedLogCapture::~ScopedLogCapture() {
    // Comes before the delete because the installed hook writes through the raw state pointer.
    // Nested captures must end in reverse order.
    setLogHook(std::move(previous));
    delete state;
}

std::vector<std::string> ScopedLogCapture::lines() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->lines;
}

std::string ScopedLogCapture::text() const {
    std::string all;
    for (const std::string& line : lines())
        all += line + "\n";
    return all;
}

bool ScopedLogCapture::hasLineWith(const std::vector<std::string>& parts) const {
    // An empty parts list matches any line, yet the result is false when nothing was captured.
    for (const std::string& line : lines()) {
        bool all = true;
        for (const std::string& part : parts)
            all = all && line.find(part) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

} // namespace Halvern
