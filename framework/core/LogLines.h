#pragma once
// Short log lines for problems that have no alert of their own: which file, what was wrong.
//
// Loading goes on after most problems in content (a preset naming an unknown module, a
// wavetable whose frames are missing, a state that cannot be read): the user sees the sound
// unchanged or incomplete, so each such problem leaves one line in the log. Lines go to one
// process-wide hook: the default writes them to stderr with the prefix "[zorv] "; tests capture
// them with `ScopedLogCapture`. A line is cut to kMaxLogLineBytes bytes (whole UTF-8
// characters), so a line that quotes its input stays readable.
//
// Routine lines (what a host did with the plug-in: an instance created and initialised, an
// editor closed) go to an installed hook only: without one they are dropped, so a host's console
// carries the plug-in's problems and not a line for every instance it makes.
//
// Threading: callable from any thread except the audio thread (it allocates and locks); the
// hook is guarded by one mutex.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Halvern {

constexpr size_t kMaxLogLineBytes = 400;

// The first whole UTF-8 characters of `text` within `maxBytes` bytes, followed by "..." when
// anything was cut (the result is then at most maxBytes + 3 bytes long).
std::string cutForDisplay(const std::string& text, size_t maxBytes);

// Writes "<subject>: <problem>" as one line.
void logProblem(const std::string& subject, const std::string& problem);
// Writes one line as it is (cut to kMaxLogLineBytes).
void logLine(const std::string& line);
// Writes one routine line (cut likewise) to the installed hook; dropped without one.
void logRoutineLine(const std::string& line);

// What is being read on this thread, for problems found deep inside it (a rack meeting an
// unknown module does not know which preset or state it reads): the innermost subject set by
// a live ScopedLogSubject, or `fallback` when there is none.
std::string currentLogSubject(const std::string& fallback);

class ScopedLogSubject {
public:
    explicit ScopedLogSubject(std::string subject);
    ~ScopedLogSubject();
    ScopedLogSubject(const ScopedLogSubject&) = delete;
    ScopedLogSubject& operator=(const ScopedLogSubject&) = delete;
    const std::string& text() const noexcept { return subject; }

private:
    std::string subject;
    ScopedLogSubject* outer;
};

using LogHook = std::function<void(const std::string& line)>;
// Installs the hook (an empty function restores the default) and returns the previous one.
LogHook setLogHook(LogHook hook);

// Captures every line for its lifetime (nothing reaches stderr), then restores the previous hook.
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<std::string> lines() const;
    // All lines, each followed by a newline.
    std::string text() const;
    // True when some line contains every one of the given parts.
    bool hasLineWith(const std::vector<std::string>& parts) const;

private:
    struct State;
    State* state;
    LogHook previous;
};

} // namespace Halvern
