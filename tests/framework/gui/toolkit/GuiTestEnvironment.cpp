// JUCE for the whole GUI test program: the message manager lives on the test's main thread from
// before the first test to after the last. With a display (the window tests under Xvfb) the
// display is first made ready for JUCE's windows; without one JUCE runs headless and the window
// tests skip themselves.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <memory>

#include "framework/gui/toolkit/FontRegistry.h"
#include "tests/shell/X11TestWindow.h"

namespace {

class GuiTestEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        zorv::test::x11::prepareDisplayForJuce();
        runtime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override {
        zorv::gui::FontRegistry::instance().clear();
        runtime.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> runtime;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment);

} // namespace
