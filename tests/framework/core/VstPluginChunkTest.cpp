// State chunks of the plug-in object: the dummy chunk, plain and compressed round trips, the
// 10 ms reuse rule of the "VST2AAX" host, the pending slot for chunks set off the main thread,
// and the bounds of what setChunk reads.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "framework/core/JsonStateText.h"
#include "framework/core/LogLines.h"
#include "tests/framework/core/VstPluginTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Halvern::VstPlugin;

class VstPluginChunks : public VstPluginFixture {
protected:
    RecordingEngine engine;
    std::unique_ptr<ProbePlugin> plugin;

    void SetUp() override {
        VstPluginFixture::SetUp();
        plugin = make(&engine);
    }
    void TearDown() override { plugin.reset(); }

    std::string getChunk() {
        void* data = nullptr;
        const VstInt32 size = static_cast<VstInt32>(
            plugin->getAeffect()->dispatcher(plugin->getAeffect(), effGetChunk, 0, 0, &data, 0.0f));
        return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }
    VstIntPtr setChunk(const std::string& text) {
        return plugin->getAeffect()->dispatcher(plugin->getAeffect(), effSetChunk, 0,
                                                static_cast<VstIntPtr>(text.size()),
                                                const_cast<char*>(text.data()), 0.0f);
    }
    VstIntPtr setChunkOffMainThread(const std::string& text) {
        VstIntPtr result = -1;
        std::thread([&] { result = setChunk(text); }).join();
        return result;
    }
};

TEST_F(VstPluginChunks, DummyChunkStandsForAnEmptyState) {
    const std::string dummy = VstPlugin::dummyChunk();
    EXPECT_EQ(dummy.size(), 69u);
    EXPECT_EQ(dummy, R"({"isDummy":true, "unused":"----------------------------------------"})");

    engine.fixedStateText = "{}";
    EXPECT_EQ(getChunk(), dummy);
    EXPECT_EQ(setChunk(dummy), 0);
    EXPECT_EQ(plugin->defaultStateLoads, 1);
    EXPECT_EQ(setChunk("{}"), 0);
    EXPECT_EQ(plugin->defaultStateLoads, 2);
    EXPECT_TRUE(engine.appliedStates.empty());

    // Written with white space or compressed, the empty state is longer: the dummy goes out for
    // it too (a chunk of it would restore an object no engine reads), while a short state that
    // holds something goes out as written.
    for (const char* empty : {"{}", "{\n\n}"}) {
        std::string compressedEmpty;
        ASSERT_TRUE(Halvern::deflateStateText(empty, compressedEmpty));
        engine.fixedStateText = compressedEmpty;
        EXPECT_EQ(getChunk(), dummy);
        engine.fixedStateText = empty;
        EXPECT_EQ(getChunk(), dummy);
    }
    std::string compressedShort;
    ASSERT_TRUE(Halvern::deflateStateText(R"({"v":""})", compressedShort));
    engine.fixedStateText = compressedShort;
    EXPECT_EQ(getChunk(), compressedShort);

    // No engine: no state, the dummy goes out.
    auto bare = make();
    void* data = nullptr;
    EXPECT_EQ(bare->getChunk(&data), 69);
    EXPECT_EQ(bare->setChunk(const_cast<char*>("{\"v\":\"x\"}"), 9), 0);
}

// A state that cannot be written never gives the host an empty chunk: the chunk written before
// goes out again (the dummy when there is none), with a log line.
TEST_F(VstPluginChunks, UnwritableStateGivesTheChunkWrittenBefore) {
    engine.stateValue = "kept";
    const std::string before = getChunk();
    ASSERT_NE(before.find("kept"), std::string::npos);
    engine.stateValue = "newer";
    engine.unwritableState = true;
    Halvern::ScopedLogCapture log;
    EXPECT_EQ(getChunk(), before);
    EXPECT_TRUE(log.hasLineWith({"state chunk", "could not be written"})) << log.text();
}

TEST_F(VstPluginChunks, PlainAndCompressedRoundTrips) {
    for (bool compressed : {false, true}) {
        description.set("useCompression", picojson::value(compressed));
        engine.stateValue = compressed ? "squeezed" : "plain";
        const std::string chunk = getChunk();
        EXPECT_EQ(chunk[0] == 'x', compressed) << chunk;
        engine.stateValue = "other";
        EXPECT_EQ(setChunk(chunk), 0);
        EXPECT_EQ(engine.stateValue, compressed ? "squeezed" : "plain");
    }
}

TEST_F(VstPluginChunks, Vst2AaxHostReusesTheChunkWithinTenMilliseconds) {
    host.vendorString = "VST2AAX";
    auto aax = make(&engine);
    void* data = nullptr;
    aax->getChunk(&data);
    const int captures = engine.getStates;
    engine.stateValue = "changed";

    clock.advance(std::chrono::milliseconds(5));
    aax->getChunk(&data);
    EXPECT_EQ(engine.getStates, captures);
    clock.advance(std::chrono::milliseconds(9));  // 9 ms after the previous call: still reused
    const VstInt32 size = aax->getChunk(&data);
    EXPECT_EQ(engine.getStates, captures);
    EXPECT_EQ(std::string(static_cast<char*>(data), size).find("changed"), std::string::npos);
    clock.advance(std::chrono::milliseconds(15));
    aax->getChunk(&data);
    EXPECT_EQ(engine.getStates, captures + 1);

    // A state set in between is never hidden by the reuse.
    EXPECT_EQ(aax->setChunk(const_cast<char*>(R"({"v":"restored"})"), 16), 0);
    clock.advance(std::chrono::milliseconds(2));
    const VstInt32 restoredSize = aax->getChunk(&data);
    EXPECT_NE(std::string(static_cast<char*>(data), restoredSize).find("restored"), std::string::npos);

    // Any other host captures on every call.
    const int before = engine.getStates;
    getChunk();
    getChunk();
    EXPECT_EQ(engine.getStates, before + 2);
}

TEST_F(VstPluginChunks, ChunksSetOffTheMainThreadWaitForTheMainThread) {
    EXPECT_EQ(setChunkOffMainThread(R"({"v":"first"})"), 1);
    EXPECT_EQ(setChunkOffMainThread(R"({"v":"second"})"), 1);
    EXPECT_TRUE(engine.appliedStates.empty());
    EXPECT_TRUE(plugin->hasPendingChunk());

    void* userData = nullptr;
    plugin->onUiIdle(userData);
    EXPECT_EQ(engine.appliedStates, std::vector<std::string>{"second"});
    EXPECT_FALSE(plugin->hasPendingChunk());

    // A main-thread setChunk applies the parked chunk first, then its own.
    setChunkOffMainThread(R"({"v":"parked"})");
    EXPECT_EQ(setChunk(R"({"v":"given"})"), 0);
    EXPECT_EQ(engine.appliedStates, (std::vector<std::string>{"second", "parked", "given"}));

    // An empty chunk off the main thread is applied at once as the default state.
    std::thread([&] { EXPECT_EQ(plugin->setChunk(nullptr, 0), 0); }).join();
    EXPECT_EQ(plugin->defaultStateLoads, 1);
}

TEST_F(VstPluginChunks, GetChunkWhileAChunkIsPendingReturnsThePendingText) {
    engine.stateValue = "old";
    const std::string restored = R"({"v":"restored"})";
    setChunkOffMainThread(restored);
    EXPECT_EQ(getChunk(), restored);
    std::string fromAnotherThread;
    std::thread([&] {
        void* data = nullptr;
        const VstInt32 size = plugin->getChunk(&data);
        fromAnotherThread.assign(static_cast<const char*>(data), static_cast<size_t>(size));
    }).join();
    EXPECT_EQ(fromAnotherThread, restored);
    // After it is applied the engine's own state is handed out again.
    plugin->applyPendingChunk();
    EXPECT_NE(getChunk().find("restored"), std::string::npos);
    engine.stateValue = "later";
    EXPECT_NE(getChunk().find("later"), std::string::npos);
}

TEST_F(VstPluginChunks, ANewerChunkParkedWhileTheMainThreadAppliesIsKept) {
    std::thread writer;
    engine.onSetState = [&](const std::string& value) {
        if (value != "first")
            return;
        // While "first" is being applied another thread parks "second"; wait until the slot
        // shows it (getChunk hands out the pending text).
        writer = std::thread([&] { EXPECT_EQ(setChunk(R"({"v":"second"})"), 1); });
        while (getChunk() != R"({"v":"second"})")
            std::this_thread::yield();
    };
    setChunkOffMainThread(R"({"v":"first"})");
    plugin->applyPendingChunk();
    writer.join();  // the writer frees "first" once the main thread has let go of it

    EXPECT_EQ(engine.appliedStates, std::vector<std::string>{"first"});
    ASSERT_TRUE(plugin->hasPendingChunk());
    plugin->applyPendingChunk();
    EXPECT_EQ(engine.appliedStates, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(plugin->hasPendingChunk());
}

TEST_F(VstPluginChunks, NullDataOrANegativeSizeIsTheEmptyTextAndNothingIsRead) {
    struct Case {
        void* data;
        VstInt32 size;
    };
    char byte = '{';
    const Case cases[] = {{nullptr, 100}, {nullptr, 0}, {&byte, -1}, {&byte, -100000}};
    int expectedLoads = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(plugin->setChunk(c.data, c.size), 0);
        EXPECT_EQ(plugin->defaultStateLoads, ++expectedLoads);
        std::thread([&] { EXPECT_EQ(plugin->setChunk(c.data, c.size), 0); }).join();
        EXPECT_EQ(plugin->defaultStateLoads, ++expectedLoads);
    }
    EXPECT_FALSE(plugin->hasPendingChunk());
    EXPECT_TRUE(engine.appliedStates.empty());
}

TEST_F(VstPluginChunks, ClosingRefusesChunksAndTheDestructorFreesAParkedOne) {
    setChunkOffMainThread(R"({"v":"never applied"})");
    plugin->shutdown();
    EXPECT_EQ(setChunk(R"({"v":"late"})"), 0);
    EXPECT_EQ(setChunkOffMainThread(R"({"v":"late"})"), 0);
    plugin.reset();  // frees the parked chunk (the sanitizer build reports a leak otherwise)
    EXPECT_TRUE(engine.appliedStates.empty());
}

TEST_F(VstPluginChunks, BadTextIsRefusedWithoutChangingTheStateAndLogged) {
    Halvern::ScopedLogCapture log;
    engine.stateValue = "kept";
    EXPECT_EQ(setChunk("not json at all"), 0);
    EXPECT_EQ(setChunk("x\x01\x02garbage"), 0);  // looks compressed, is not
    EXPECT_EQ(setChunk(std::string(100000, '[')), 0);
    EXPECT_EQ(engine.stateValue, "kept");
    EXPECT_FALSE(plugin->setStateFromText(R"({"v":1})"));
    EXPECT_TRUE(log.hasLineWith({"state chunk (15 bytes)", "not JSON", "kept"})) << log.text();
    EXPECT_TRUE(log.hasLineWith({"state chunk (10 bytes)", "kept"})) << log.text();
    EXPECT_TRUE(log.hasLineWith({"state chunk (100000 bytes)", "nesting deeper"})) << log.text();
}

// A plug-in that cannot run (its description is only the product's face) shows the face and
// keeps whatever state the host sets, byte for byte, to hand it back when the host saves.
TEST_F(VstPluginChunks, FaceOnlyObjectShowsTheFaceAndKeepsTheStateVerbatim) {
    plugin.reset();
    description.faceOnly = true;
    description.set("numInputs", picojson::value(int64_t(0)));
    description.set("vendorVersion", picojson::value(int64_t(1205)));
    plugin = make(&engine);
    EXPECT_TRUE(plugin->isInert());
    AEffect* effect = plugin->getAeffect();
    EXPECT_EQ(effect->uniqueID, VST_FOURCC('A', 'b', 'c', 'd'));
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, parameters->getNumParameters());
    EXPECT_NE(effect->flags & effFlagsProgramChunks, 0);
    EXPECT_NE(effect->flags & effFlagsIsSynth, 0);
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.0f), 1205);

    EXPECT_EQ(getChunk(), VstPlugin::dummyChunk());  // nothing set yet
    std::string compressed;
    ASSERT_TRUE(Halvern::deflateStateText(R"({"sound":"kept"})", compressed));
    const std::string states[] = {compressed, "not even json", std::string("\x00\x01\xff", 3),
                                  VstPlugin::dummyChunk()};
    for (const std::string& state : states) {
        setChunk(state);
        EXPECT_TRUE(getChunk() == state);
        EXPECT_TRUE(getChunk() == state) << "asked twice";
    }
    setChunkOffMainThread(compressed);
    EXPECT_TRUE(getChunk() == compressed) << "a parked state is handed back too";
    EXPECT_TRUE(engine.appliedStates.empty());
    EXPECT_EQ(plugin->defaultStateLoads, 0);
    plugin.reset();
}

} // namespace
} // namespace zorv::test
