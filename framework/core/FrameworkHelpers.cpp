#include "framework/core/FrameworkHelpers.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Halvern {

std::string withoutNegativeZero(std::string text) {
    for (size_t minus = text.find('-'); minus != std::string::npos; minus = text.find('-', minus + 1)) {
        // The number after the sign: digits and at most one point, all of them zeros.
        size_t end = minus + 1;
        bool digits = false, nonZero = false;
        while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) {
            digits = digits || text[end] != '.';
            nonZero = nonZero || (text[end] >= '1' && text[end] <= '9');
            ++end;
        }
        const bool startsNumber = minus == 0 || text[minus - 1] == ' ' || text[minus - 1] == '(';
        if (startsNumber && digits && !nonZero && (end == text.size() || text[end] != 'e')) {
            text.erase(minus, 1);
            if (minus > 0)
                --minus;
        }
    }
    return text;
}

std::string formatSteppedValue(float x, float min, float max) {
    const float steps = (max - min) * x + 0.5f;
    const float value = min + std::trunc(steps);
    return fmt::format("{}", value);
}

std::string formatOnOff(float x) {
    return x <= 0.5f ? "OFF" : "ON";
}

std::string formatBalance(float x) {
    // nearbyint rounds with the current rounding mode, which is to-nearest, ties to even.
    const float scaled = std::nearbyint(x * 100.0f);
    const int p = std::isfinite(scaled) ? static_cast<int>(std::fmax(-1000.0f, std::fmin(1000.0f, scaled))) : 50;
    if (p == 0)
        return "L";
    if (p == 100)
        return "R";
    if (p == 50)
        return "C";
    return fmt::format("{:02d}:{:02d}", 100 - p, p);
}

std::string formatTime(float seconds) {
    const float ms = seconds * 1000.0f;
    if (seconds < 0.02f)
        return fmt::format("{:.1f} ms", ms);
    if (seconds < 1.0f)
        return fmt::format("{:.0f} ms", ms);
    return fmt::format("{:.2f} s", seconds);
}

std::string formatFrequency(float hertz) {
    if (hertz >= 1000.0f)
        return fmt::format("{:.2f} kHz", hertz * 0.001f);
    const float rounded = std::trunc(hertz + 0.5f);
    // Out-of-range values (only possible for garbage input) are shown clamped, not wrapped.
    const long long whole = std::isfinite(rounded) ? static_cast<long long>(std::fmax(rounded, -1.0e15f)) : 0;
    return fmt::format("{} Hz", whole);
}

std::string formatDecibels(float db) {
    return fmt::format("{:.1f} dB", db);
}

std::string formatTwoDecimals(float x) {
    return fmt::format("{:.2f}", x);
}

std::string& joinPath(std::string& folder, const std::string& relative) {
    if (!relative.empty() && relative[0] == '/') {
        folder = relative;
        return folder;
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += relative;
    return folder;
}

namespace {

// The program as execve needs it: a name with a "/" as it is, else the first executable file of
// that name in PATH (the system's default path when PATH is unset); empty when there is none.
std::string findProgram(const std::string& name) {
    if (name.empty())
        return {};
    auto runnable = [](const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos)
        return runnable(name) ? name : std::string();
    const char* variable = std::getenv("PATH");
    const std::string path = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find(':', start), path.size());
        std::string candidate = path.substr(start, end - start);
        joinPath(candidate, name); // an empty entry is the working folder
        if (runnable(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

bool spawnDetached(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return false;
    const std::string program = findProgram(arguments[0]);
    if (program.empty())
        return false;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The program runs as a grandchild: a child forks it and ends at once, and this thread reaps
    // that child right away. The program then belongs to the system's reaper (init, or the
    // session's subreaper), which collects it when it ends, so it never stays a zombie and no
    // thread of the plug-in waits for it. (A detached reaper thread waited as long as the program
    // ran, a browser perhaps for hours, running the plug-in's code all that time: past the
    // module's unload when the host unloaded it meanwhile, which ended the host; and a thread
    // that could not be started threw out of here.) Between fork and execve the children call
    // only fork, execve and _exit, which are safe whatever locks the host's other threads held
    // at the fork.
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execve(program.c_str(), argv.data(), environ);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno == ECHILD)
            return true; // the host reaps every child itself: the fork is done either way
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::mutex& spawnerMutex() {
    static std::mutex mutex;
    return mutex;
}

SystemSpawner& currentSpawner() {
    static SystemSpawner spawner;
    return spawner;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != 0; ++i) {
        if (i >= text.size())
            return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool hasControlCharacters(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

bool openWithSystem(const std::string& path) {
    if (path.empty() || hasControlCharacters(path))
        return false;
    std::string target;
    if (startsWithNoCase(path, "http://") || startsWithNoCase(path, "https://")) {
        if (path.find(' ') != std::string::npos)
            return false;
        target = path;
    } else {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0)
            return false;
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            return false;
        // A relative path that begins with "-" would be read as an option of the opener.
        target = path[0] == '/' ? path : "./" + path;
    }
    SystemSpawner spawner;
    {
        std::lock_guard<std::mutex> lock(spawnerMutex());
        spawner = currentSpawner();
    }
    const std::vector<std::string> arguments{"xdg-open", target};
    return spawner ? spawner(arguments) : spawnDetached(arguments);
}

SystemSpawner setSystemSpawner(SystemSpawner spawner) {
    std::lock_guard<std::mutex> lock(spawnerMutex());
    SystemSpawner previous = std::move(currentSpawner());
    currentSpawner() = std::move(spawner);
    return previous;
}

int64_t nowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace Halvern
