// No display connection for what shows no window. The test host renders, lists and keeps
// state with DISPLAY unset and with DISPLAY naming a server that goes away (it closes every
// connection at once), and connects to neither; only --screenshot needs a display, and without
// one it says why. The plug-in itself, in a host that leaves it the display, connects only when
// its editor opens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/EmbeddedEditorView.h"
#include "shell/product/ProcessorFactory.h"
#include "shell/product/ProductAnalytics.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/RefusingXServer.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/shell/TestHostProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/net/LoopbackHttpServer.h"
#include "tools/testhost/HostSession.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// DISPLAY set to a value (or unset) for its lifetime, then as it was.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("DISPLAY"))
            previous = old;
        if (value)
            setenv("DISPLAY", value->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    ~ScopedDisplay() {
        if (previous)
            setenv("DISPLAY", previous->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    std::optional<std::string> previous;
};

TEST(TestHostDisplay, RendersListsAndKeepsStateWithoutConnecting) {
    RefusingXServer server;
    ASSERT_TRUE(server.isListening());
    // Where Xlib looks when DISPLAY is unset and JUCE falls back to ":0" (checked only while no
    // real server holds it; only the test host's own connections count there).
    RefusingXServer displayZero(0);
    FactoryPackHome pack;
    TempFolder folder;
    const std::string wav = folder.file("a.wav");
    const std::string state = folder.file("state.bin");
    const std::vector<std::vector<std::string>> commands{
        {synthBundle, "--note", "69:100:0:0.5", "--out", wav, "--save-state", state},
        {synthBundle, "--all-params", "--restore-state", state, "--save-state", folder.file("again.bin")},
    };
    for (const std::optional<std::string>& display : {std::optional<std::string>(server.displayName()),
                                                      std::optional<std::string>()}) {
        SCOPED_TRACE(display.value_or("DISPLAY unset"));
        const ScopedDisplay scope(display);
        for (const auto& command : commands) {
            const ProcessRun run = runTestHostProcess(folder, command);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(server.connections().size(), 0u);
            if (displayZero.isListening()) {
                EXPECT_EQ(displayZero.connectionsFrom(run.pid), 0);
            }
        }
        EXPECT_NE(TempFolder::read(wav), "");
    }
}

TEST(TestHostDisplay, OnlyTheScreenshotNeedsADisplayAndSaysWhy) {
    RefusingXServer server;
    ASSERT_TRUE(server.isListening());
    FactoryPackHome pack;
    TempFolder folder;
    const std::string png = folder.file("editor.png");
    struct Case {
        std::optional<std::string> display;
        std::string why;
    };
    const Case cases[] = {
        {std::nullopt, "DISPLAY is not set"},
        {server.displayName(), "the display \"" + server.displayName() + "\" named by DISPLAY cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ScopedDisplay scope(c.display);
        const ProcessRun run = runTestHostProcess(folder, {synthBundle, "--screenshot", png});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zorv-testhost: the editor needs an X display (" + c.why +
                               "; where there is none, run under xvfb-run -a -s \"-screen 0 1280x1024x24\")\n");
        EXPECT_EQ(run.out, "") << "said before the plug-in loads";
        EXPECT_EQ(TempFolder::read(png), "");
    }
    EXPECT_GT(server.connections().size(), 0u) << "the screenshot tried the display: the server sees connections";
}

// The product's own code, in process (the shell's in-process host, without the VST3 wrapper):
// an instance of the factory pack with its usage reports on is made, plays, saves its state and
// goes without a display connection, and its reports then describe no display. (Asking the
// screen for the editor's scale when the engine was made, and the reports' display list, each
// opened one.)
TEST(ProductDisplay, AnInstanceOpensNoDisplayUntilItsEditorOpens) {
    if (juce_host::EmbeddedEditorView::hasOpenNativeDisplay())
        GTEST_SKIP() << "an earlier test in this process opened JUCE's display connection";
    RefusingXServer server;
    ASSERT_TRUE(server.isListening());
    FactoryPackHome pack;
    LoopbackHttpServer reports([](const std::string&, const std::string&) { return HttpReply::with(204); });
    std::ofstream(pack.dataFolder() + "/analytics.json")
        << R"({"enabled": true, "endpoint": ")" << reports.url("/capture") << R"(", "apiKey": "test-key"})";
    Analytics::CurlHttpOptions transport;
    transport.allowLoopbackHttp = true;
    transport.loopbackSocketsOnly = true;
    juce_host::setProductAnalyticsTransportForTests(transport);
    {
        const ScopedDisplay scope(server.displayName());
        auto adapter = juce_host::createEngineProcessor(juce_host::kFactoryBlockSize, juce_host::kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        adapter->prepareToPlay(44100.0, 512);
        const auto audio = renderNote<float>(*adapter, 69, 44100.0, 512, 0.3);
        adapter->releaseResources();
        EXPECT_GT(audio.getMagnitude(0, 0, audio.getNumSamples()), 0.01f);
        juce::MemoryBlock state;
        adapter->getStateInformation(state);
        adapter->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }
    juce_host::setProductAnalyticsTransportForTests(std::nullopt);
    EXPECT_EQ(server.connectionsFrom(::getpid()), 0);
    bool platformSent = false;
    for (const auto& request : reports.requests()) {
        const nlohmann::json body = nlohmann::json::parse(request.body);
        if (body["event"] == "session.platform_info") {
            platformSent = true;
            const nlohmann::json& count = body["properties"]["num_displays"];
            EXPECT_TRUE(count == 0 || count == "0") << count;
        }
    }
    EXPECT_TRUE(platformSent);
}

// The plug-in in a host that leaves it the display (here in process, DISPLAY naming the server
// that goes away): loading, listing, rendering, saving and restoring its state open no display
// connection; only its editor may (cmake/ZorvJuceVst3Wrapper.cmake, change 6, for the wrapper's
// message thread).
TEST(ProductDisplay, TheBundleConnectsOnlyForItsEditor) {
    RefusingXServer server;
    ASSERT_TRUE(server.isListening());
    FactoryPackHome pack;
    const ScopedDisplay scope(server.displayName());
    {
        testhost::HostSession session;
        session.load(synthBundle);
        EXPECT_FALSE(session.parameters(true).empty());
        testhost::RenderScore score;
        score.addNote({69, 100, 0.0, 0.2, 1});
        testhost::RenderSettings settings;
        settings.lengthSeconds = 0.5;
        EXPECT_GT(session.render(score, settings).peak(), 0.01);
        const juce::MemoryBlock state = session.saveState();
        session.restoreState(state);
        EXPECT_EQ(server.connectionsFrom(::getpid()), 0);
    }
    EXPECT_EQ(server.connectionsFrom(::getpid()), 0);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
