// zorv-testhost: a headless console VST3 host for tests and quick listening checks.
// Everything runs on the main thread, which owns JUCE's message manager. No window and no X
// display are needed, except for --screenshot, which opens the plug-in's editor on the display.
#include <juce_events/juce_events.h>

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/testhost/CommandLine.h"
#include "tools/testhost/TestHostRunner.h"
#include "tools/testhost/WindowCapture.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = zorv::testhost::parseCommandLine(args);
    if (!parsed.ok) {
        fmt::print(stderr, "zorv-testhost: {}\n\n{}", parsed.error, zorv::testhost::usageText());
        return 2;
    }
    if (parsed.options.help) {
        fmt::print(stdout, "{}", zorv::testhost::usageText());
        return 0;
    }
    if (!parsed.options.screenshotPath.empty()) {
        zorv::testhost::prepareXDisplayForWindows(); // before JUCE connects to the display
    } else {
        // Every other command opens no window, and the display is hidden from the plug-in as
        // well: a plug-in that connects when it loads (JUCE's plug-ins connect to DISPLAY, or to
        // ":0" where it is unset) would otherwise tie the render to a server that may go away,
        // and Xlib ends the process when its connection breaks. "none" names no display: Xlib
        // refuses it without trying to connect.
        setenv("DISPLAY", "none", 1);
    }
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const int status = zorv::testhost::runTestHost(parsed.options, stdout, stderr);
    std::fflush(stdout);
    return status;
}
