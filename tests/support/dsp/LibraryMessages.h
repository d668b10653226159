#pragma once
// The DSP library's printed messages (level 0, and any level the mask enables) while a
// ScopedLibraryMessages lives, instead of standard output; the previous print hook comes back
// when it goes.
//
// Threading: the test's thread (the library prints from the thread that loads).

#include "dsp/core/base/DebugPrint.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace zorv::test {

class ScopedLibraryMessages {
public:
    ScopedLibraryMessages() : previous(Vantor::Q6Z::setDebugPrintHook(&capture)) { captured().clear(); }
    ~ScopedLibraryMessages() { Vantor::Q6Z::setDebugPrintHook(previous); }
    ScopedLibraryMessages(const ScopedLibraryMessages&) = delete;
    ScopedLibraryMessages& operator=(const ScopedLibraryMessages&) = delete;

    const std::vector<std::string>& lines() const { return captured(); }
    void clear() { captured().clear(); }
    // True when some line holds every part.
    bool has(std::initializer_list<std::string> parts) const {
        return std::any_of(captured().begin(), captured().end(), [&parts](const std::string& line) {
            return std::all_of(parts.begin(), parts.end(),
                               [&line](const std::string& part) { return line.find(part) != std::string::npos; });
        });
    }
    std::string text() const {
        std::string all;
        for (const std::string& line : captured())
            all += line + "\n";
        return all;
    }

private:
    static std::vector<std::string>& captured() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void capture(const char* text) { captured().emplace_back(text); }

    Vantor::Q6Z::DebugPrintHook previous;
};

} // namespace zorv::test
