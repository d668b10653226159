// zorv-paramfuzz: one launch of the parameter fuzz (ParameterFuzz.h) on a VST3 bundle.
// scripts/param-fuzz.sh launches it many times and counts the launches that ended abnormally.
#include <juce_events/juce_events.h>

#include <fmt/core.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/paramfuzz/ParameterFuzz.h"
#include "tools/testhost/WindowCapture.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = zorv::paramfuzz::parseFuzzCommandLine(args);
    if (!parsed.ok) {
        fmt::print(stderr, "zorv-paramfuzz: {}\n\n{}", parsed.error, zorv::paramfuzz::fuzzUsageText());
        return 2;
    }
    if (parsed.options.help) {
        fmt::print(stdout, "{}", zorv::paramfuzz::fuzzUsageText());
        return 0;
    }
    if (parsed.options.editor)
        zorv::testhost::prepareXDisplayForWindows(); // before JUCE connects to the display
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const int status = zorv::paramfuzz::runParameterFuzz(parsed.options, stdout, stderr);
    std::fflush(stdout);
    return status;
}
