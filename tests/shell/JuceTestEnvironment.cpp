// JUCE's message manager for the whole test program: created on the test's main thread
// before the first test and shut down after the last, so every HostSession in a test runs on
// the thread that owns it (creating plug-ins from another thread would deadlock). With a display
// (the editor-window tests under Xvfb) the display is first made ready for JUCE's windows.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <memory>

#include "tests/shell/X11TestWindow.h"

namespace {

class JuceTestEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        zorv::test::x11::prepareDisplayForJuce();
        runtime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { runtime.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> runtime;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceTestEnvironment);

} // namespace
