// The VST 2.4 effect wrapper: parameter forwarding (and the 128-parameter cap), MIDI hand-over,
// the three dry/wet modes, the hosted effect's description and chunk inside the module state,
// damaged states, the hosted effect's lifecycle, and the adapter over an effect record.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "DvkVstToEffectWrapperTestEffect.h"
#include "framework/core/Base64.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::DvkVstToEffectWrapper;

using zorv::test::json::parse;

// The module's full state as it travels: written, turned into text and read back.
picojson::value savedState(TestWrapper& fx) {
    picojson::value state;
    fx.getState(state);
    return parse(state.serialize());
}

struct WrapperFixture : ::testing::Test {
    ScratchInstrument instrument{16};
    int aliveBefore = TestVstEffect::alive();

    void TearDown() override { EXPECT_EQ(TestVstEffect::alive(), aliveBefore) << "hosted effects leaked"; }

    // Renders `count` frames from frame 3 of a buffer whose frames are all `left` / `right`.
    static std::vector<std::vector<float>> render(TestWrapper& fx, int32_t count, float left = 1.0f,
                                                  float right = -0.5f) {
        std::vector<std::vector<float>> io{std::vector<float>(static_cast<size_t>(count) + 6, left),
                                           std::vector<float>(static_cast<size_t>(count) + 6, right)};
        float* channels[2] = {io[0].data(), io[1].data()};
        fx.processVoices(channels, channels, 3, count);
        return io;
    }
};

// ---- parameters -----------------------------------------------------------------------------

TEST_F(WrapperFixture, WithoutHostedEffectEveryForwardAnswersItsFallback) {
    TestWrapper fx(&instrument, "Fx");
    EXPECT_EQ(fx.getNumParameters(), 5);
    EXPECT_EQ(fx.getParameterName(3), "Dry/Wet");
    EXPECT_EQ(fx.getParameterName(5), "?");
    EXPECT_EQ(fx.getParameterDefault(5), 0.0f);
    EXPECT_EQ(fx.getParameterDisplay(5, 0.5f), "?");

    // Started for the first time: defaults, so the module runs (Bypass 1) fully wet.
    fx.startWithVoice();
    EXPECT_EQ(fx.getParameter(0), 1.0f);
    EXPECT_EQ(fx.getParameter(3), 1.0f);
    ASSERT_EQ(fx.activeVoices(), 1);
    EXPECT_EQ(fx.getCurrentVoiceManager()->getActiveVoice(0)->getNumChannels(), 2);
    const auto io = render(fx, 8, 0.75f, 0.25f);
    EXPECT_EQ(io[0], std::vector<float>(14, 0.75f));
    EXPECT_EQ(io[1], std::vector<float>(14, 0.25f));

    // Nothing is saved for a missing hosted effect.
    const picojson::value state = savedState(fx);
    EXPECT_EQ(Halvern::jsonMember(state, "chunk"), nullptr);
    EXPECT_EQ(Halvern::jsonMember(state, "wrappedPlugin"), nullptr);
}

TEST_F(WrapperFixture, ModuleParameterFivePlusIIsHostedParameterI) {
    TestWrapper fx(&instrument, "Fx");
    TestVstEffect& hosted = fx.host(3);
    EXPECT_EQ(fx.getNumParameters(), 8);
    EXPECT_EQ(fx.getParameterName(5), "Gain");
    EXPECT_EQ(fx.getParameterName(6), "Offset");
    EXPECT_EQ(fx.getParameterName(7), "P2");
    EXPECT_EQ(fx.getParameterName(8), "?");
    EXPECT_EQ(fx.getParameterDefault(5), 0.5f);
    EXPECT_EQ(fx.getParameterDefault(7), 0.25f);
    EXPECT_EQ(fx.getParameterDefault(3), 1.0f);
    // The hosted effect shows its current value with its label; another value gets the
    // generic form.
    EXPECT_EQ(fx.getParameterDisplay(5, 0.5f), "2.00 x");
    EXPECT_EQ(fx.getParameterDisplay(5, 0.3f), "30 %");
    EXPECT_EQ(fx.getParameterDisplay(3, 0.5f), fx.Halvern::InternalPlugin::getParameterDisplay(3, 0.5f));

    // Hosting copied the hosted values into the module.
    EXPECT_EQ(fx.getNumStoredValues(), 8);
    EXPECT_EQ(fx.getParameter(5), 0.5f);
    EXPECT_EQ(fx.getParameter(7), 0.25f);

    // A module parameter change reaches the hosted effect through the active voice.
    fx.startWithVoice();
    fx.setParameter(7, 0.8f);
    fx.dispatchParameterChanges();
    EXPECT_EQ(hosted.lastSetIndex, 2);
    EXPECT_EQ(hosted.lastSetValue, 0.8f);
    // Dry/Wet is the wrapper's own: it never reaches the hosted effect.
    fx.setParameter(3, 0.4f);
    fx.dispatchParameterChanges();
    EXPECT_EQ(hosted.lastSetIndex, 2);
}

TEST_F(WrapperFixture, HostedEffectWithMoreParametersThanTrackedIsCappedAt128) {
    TestWrapper fx(&instrument, "Fx");
    TestVstEffect& hosted = fx.host(130);
    EXPECT_EQ(fx.getNumParameters(), 128);
    EXPECT_EQ(fx.getNumStoredValues(), 128);
    EXPECT_EQ(fx.getParameterName(127), "P122");
    EXPECT_EQ(fx.getParameterName(128), "?");

    fx.startWithVoice();
    ASSERT_EQ(fx.activeVoices(), 1);
    fx.setParameter(127, 0.9f);
    fx.dispatchParameterChanges();
    EXPECT_EQ(hosted.lastSetIndex, 122);
    EXPECT_EQ(hosted.lastSetValue, 0.9f);
    // Hosted parameters past the cap keep their own values.
    EXPECT_EQ(hosted.values[129], 0.25f);
}

// ---- MIDI -----------------------------------------------------------------------------------

TEST_F(WrapperFixture, QueuedMessagesReachTheHostedEffectAtFrameZeroAndThe257thIsDropped) {
    TestWrapper fx(&instrument, "Fx");
    TestVstEffect& hosted = fx.host(2);
    fx.startWithVoice();

    for (int32_t i = 0; i < 257; ++i)
        fx.addMidiEvent(0x90, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(i >> 7), 0);
    render(fx, 4);
    ASSERT_EQ(hosted.eventLists.size(), 1u);
    const auto& list = hosted.eventLists.back();
    ASSERT_EQ(list.size(), 256u);
    for (int32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(list[static_cast<size_t>(i)].bytes[1], i & 0x7F);
        EXPECT_EQ(list[static_cast<size_t>(i)].bytes[2], i >> 7);
        EXPECT_EQ(list[static_cast<size_t>(i)].deltaFrames, 0);
    }

    // The next render hands over an empty list; messages from block processing go the same way.
    render(fx, 4);
    EXPECT_TRUE(hosted.eventLists.back().empty());
    const uint8_t controller[3] = {0xB1, 7, 100};
    fx.processMidiEvent(controller);
    render(fx, 4);
    ASSERT_EQ(hosted.eventLists.back().size(), 1u);
    EXPECT_EQ(hosted.eventLists.back()[0].bytes, (std::array<uint8_t, 4>{0xB1, 7, 100, 0}));
}

TEST_F(WrapperFixture, WithoutHostedEffectMessagesWaitAndTheQueueFillsUp) {
    TestWrapper fx(&instrument, "Fx");
    fx.startWithVoice();
    for (int32_t i = 0; i < 300; ++i)
        fx.addMidiEvent(0x80, static_cast<uint8_t>(i & 0x7F), 0, 0);
    render(fx, 4);
    EXPECT_EQ(fx.getMidiQueue().getNumWaiting(), 256);

    // A hosted effect arriving later gets the first 256 at its first render.
    TestVstEffect& hosted = fx.host(1);
    fx.rebuildVoices(false, false);
    fx.noteOn(0, 60, 100);
    render(fx, 4);
    ASSERT_EQ(hosted.eventLists.size(), 1u);
    EXPECT_EQ(hosted.eventLists[0].size(), 256u);
    EXPECT_EQ(hosted.eventLists[0][255].bytes[1], 255 & 0x7F);
}

// ---- dry/wet modes --------------------------------------------------------------------------

struct ModeCase {
    int64_t mode;
    float dryWet;
    float factor;  // output = factor x dry; the hosted effect's wet signal is 2 x dry
};

class DryWetModes : public WrapperFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DryWetModes, MixTheHostedOutputWithTheDrySignal) {
    const ModeCase c = GetParam();
    TestWrapper fx(&instrument, "Fx");
    fx.host(2);
    fx.getWrapperSettings().dryWetMode = c.mode;
    fx.setParameter(3, c.dryWet);
    fx.startWithVoice();
    // 40 frames from frame 3: more than the 16-frame scratch buffers hold at once.
    const auto io = render(fx, 40);
    for (size_t k = 0; k < io[0].size(); ++k) {
        const bool inside = k >= 3 && k < 43;
        EXPECT_FLOAT_EQ(io[0][k], inside ? c.factor : 1.0f) << "frame " << k;
        EXPECT_FLOAT_EQ(io[1][k], inside ? -0.5f * c.factor : -0.5f) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Wrapper, DryWetModes,
                         ::testing::Values(ModeCase{0, 0.25f, 2.0f},             // hosted output; Dry/Wet unused
                                           ModeCase{int64_t{1} << 32, 0.25f, 2.0f},  // low 32 bits: 0
                                           ModeCase{1, 0.5f, 2.0f},              // dry + 0.5 x wet
                                           ModeCase{1, 0.25f, 1.5f},             // dry + 0.25 x wet
                                           ModeCase{2, 0.25f, 1.25f},            // 0.75 dry + 0.25 wet
                                           ModeCase{7, 0.75f, 1.75f},            // any other mode crossfades
                                           ModeCase{2, 0.0f, 1.0f}));

TEST_F(WrapperFixture, MixingModesWithoutScratchBuffersPassTheDrySignal) {
    FakeInstrument plain;
    TestWrapper fx(&plain, "Fx");
    fx.host(2);
    fx.getWrapperSettings().dryWetMode = 2;
    fx.startWithVoice();
    std::vector<float> left(8, 1.0f), right(8, 0.5f), outLeft(8, 9.0f), outRight(8, 9.0f);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    fx.processVoices(in, out, 0, 8);
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
}

// ---- settings and state ---------------------------------------------------------------------

TEST(WrapperSettings, DryWetModeAndExtraSettingsShareOneObject) {
    DvkVstToEffectWrapper::EffectWrapperSettings settings;
    TestSettings extra;
    settings.extraSettings = &extra;
    settings.dryWetMode = 2;
    extra.mode = 5;
    picojson::value state;
    settings.getState(state);
    EXPECT_EQ(state.serialize(), R"({"dryWetMode":2,"mode":5,"name":""})");

    struct Case {
        const char* text;
        int64_t mode;
    };
    for (const Case& c : {Case{R"({"dryWetMode":7,"mode":3})", 7}, Case{R"({"mode":3})", 0},
                          Case{R"({"dryWetMode":"2"})", 0}, Case{R"({"dryWetMode":1.5})", 0}, Case{"[1]", 0}}) {
        settings.dryWetMode = 9;
        EXPECT_TRUE(settings.setState(parse(c.text)));
        EXPECT_EQ(settings.dryWetMode, c.mode) << c.text;
    }
    settings.setState(parse(R"({"mode":3})"));
    EXPECT_EQ(extra.mode, 3);
    settings.dryWetMode = 2;
    settings.reset();
    EXPECT_EQ(settings.dryWetMode, 0);
    EXPECT_EQ(extra.mode, 0);
}

TEST_F(WrapperFixture, DescriptionChunkAndModeRoundTripInsideTheModuleState) {
    TestWrapper a(&instrument, "A");
    TestVstEffect& original = a.host(3);
    original.memo = "hello";
    a.setParameter(6, 0.125f);
    a.startWithVoice();
    a.dispatchParameterChanges();
    a.getWrapperSettings().dryWetMode = 2;
    const picojson::value state = savedState(a);
    EXPECT_TRUE(Halvern::jsonMember(state, "chunk")->is<std::string>());
    EXPECT_EQ(Halvern::jsonMember(state, "wrappedPlugin")->serialize(), testerDescription(3).serialize());
    EXPECT_EQ(Halvern::jsonMember(state, "pluginSettings")->serialize(), R"({"dryWetMode":2})");

    TestWrapper b(&instrument, "B");
    ASSERT_TRUE(b.setState(state));
    EXPECT_EQ(b.creations, 1);
    ASSERT_NE(b.getWrappedPlugin(), nullptr);
    EXPECT_EQ(b.hosted().memo, "hello");
    EXPECT_EQ(b.hosted().values, (std::vector<float>{0.5f, 0.125f, 0.25f}));
    EXPECT_EQ(b.getParameter(6), 0.125f);
    EXPECT_EQ(b.getDryWetMode(), 2);
    EXPECT_EQ(b.getNumParameters(), 8);

    // Loading an equal description (it holds an integer) keeps the hosted effect in place and
    // still applies the chunk.
    TestVstEffect* kept = &b.hosted();
    kept->memo = "changed";
    ASSERT_TRUE(b.setState(state));
    EXPECT_EQ(b.creations, 1);
    EXPECT_EQ(&b.hosted(), kept);
    EXPECT_EQ(kept->memo, "hello");

    // A state without "wrappedPlugin" also keeps it and applies "chunk".
    kept->memo = "changed";
    picojson::value chunkOnly = state;
    chunkOnly.get<picojson::object>().erase("wrappedPlugin");
    ASSERT_TRUE(b.setState(chunkOnly));
    EXPECT_EQ(&b.hosted(), kept);
    EXPECT_EQ(kept->memo, "hello");

    // A different description makes a new effect (the old one is deleted) before the chunk,
    // which the new effect refuses (other parameter count) and survives.
    picojson::value other = state;
    other.get<picojson::object>()["wrappedPlugin"] = testerDescription(4);
    const int alive = TestVstEffect::alive();
    ASSERT_TRUE(b.setState(other));
    EXPECT_EQ(b.creations, 2);
    EXPECT_EQ(TestVstEffect::alive(), alive);
    EXPECT_EQ(b.hosted().rejectedChunks, 1);
    EXPECT_EQ(b.getNumParameters(), 9);
}

TEST_F(WrapperFixture, TheHostedEffectIsReplacedWhileTheModuleCountsAsLoading) {
    TestWrapper source(&instrument, "A");
    source.host(2);
    const picojson::value state = savedState(source);
    EXPECT_EQ(source.loadingAtCreation, std::vector<bool>{false});

    TestWrapper loaded(&instrument, "B");
    ASSERT_TRUE(loaded.setProgramState(state, false));
    EXPECT_EQ(loaded.loadingAtCreation, std::vector<bool>{true});
    EXPECT_FALSE(loaded.isLoadingState());
}

TEST_F(WrapperFixture, EffectWithNullDescriptionSavesItsChunkOnly) {
    TestWrapper fx(&instrument, "Fx");
    picojson::value description = testerDescription(2);
    description.get<picojson::object>()["nullDescription"] = picojson::value(true);
    fx.setWrappedPlugin(fx.createWrappedPlugin(description), true);
    fx.hosted().memo = "m";
    const picojson::value state = savedState(fx);
    EXPECT_EQ(Halvern::jsonMember(state, "wrappedPlugin"), nullptr);
    const picojson::value* chunk = Halvern::jsonMember(state, "chunk");
    ASSERT_NE(chunk, nullptr);
    const std::string bytes = Halvern::decodeBase64(chunk->get<std::string>());
    EXPECT_EQ(bytes.substr(0, 4), "TFX1");
    EXPECT_EQ(bytes.substr(bytes.size() - 1), "m");
}

// Each damaged state is applied to a module hosting a 3-parameter effect whose memo is "keep".
struct DamagedCase {
    const char* name;
    std::function<std::string()> text;
    bool stillHosted;  // the same hosted effect, its memo unchanged
    int64_t mode;
};

class DamagedStates : public WrapperFixture, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedStates, LeaveTheModuleUsable) {
    const DamagedCase& c = GetParam();
    TestWrapper fx(&instrument, "Fx");
    TestVstEffect* hosted = &fx.host(3);
    hosted->memo = "keep";
    fx.getWrapperSettings().dryWetMode = 1;

    picojson::value value;
    std::string error;
    ASSERT_TRUE(Halvern::parseJson(c.text(), value, error)) << error;
    fx.setProgramState(value, false);

    if (c.stillHosted) {
        ASSERT_NE(fx.getWrappedPlugin(), nullptr);
        EXPECT_EQ(&fx.hosted(), hosted);
        EXPECT_EQ(hosted->memo, "keep");
        EXPECT_EQ(hosted->values, (std::vector<float>{0.5f, 0.0f, 0.25f}));
    } else {
        EXPECT_EQ(fx.getWrappedPlugin(), nullptr);
        EXPECT_EQ(fx.getNumParameters(), 5);
    }
    EXPECT_EQ(fx.getDryWetMode(), c.mode);

    // The module still starts, renders and saves.
    fx.startWithVoice();
    render(fx, 8);
    EXPECT_NO_THROW(savedState(fx));
}

std::string truncatedChunk() {
    // The right magic and count, but the values cut short.
    const std::string bytes = std::string("TFX1") + std::string("\x03\x00\x00\x00", 4) + "ab";
    return R"({"chunk":")" + Halvern::encodeBase64(bytes.data(), bytes.size()) + R"(","pluginSettings":{"dryWetMode":1}})";
}

INSTANTIATE_TEST_SUITE_P(
    Wrapper, DamagedStates,
    ::testing::Values(
        DamagedCase{"ChunkNotText", [] { return std::string(R"({"chunk":5,"pluginSettings":{"dryWetMode":1}})"); }, true, 1},
        DamagedCase{"ChunkNotBase64", [] { return std::string(R"({"chunk":"!!!","pluginSettings":{"dryWetMode":2}})"); }, true, 2},
        DamagedCase{"ChunkTruncated", truncatedChunk, true, 1},
        DamagedCase{"ModeNotInteger", [] { return std::string(R"({"pluginSettings":{"dryWetMode":"2"}})"); }, true, 0},
        DamagedCase{"NoSettings", [] { return std::string(R"({})"); }, true, 0},
        DamagedCase{"StateNotObject", [] { return std::string(R"([1,2])"); }, true, 1},
        DamagedCase{"DescriptionNotObject", [] { return std::string(R"({"wrappedPlugin":"x","chunk":"AAAA"})"); }, false, 0},
        DamagedCase{"DescriptionUnknown", [] { return std::string(R"({"wrappedPlugin":{"effect":"other"}})"); }, false, 0},
        DamagedCase{"DescriptionBadCount",
                    [] { return std::string(R"({"wrappedPlugin":{"effect":"tester","params":-3}})"); }, false, 0},
        DamagedCase{"CreatorThrows", [] { return std::string(R"({"wrappedPlugin":{"effect":"throw"}})"); }, false, 0}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// ---- lifecycle ------------------------------------------------------------------------------

TEST_F(WrapperFixture, HostedEffectFollowsTheModulesStartAndStop) {
    auto fx = std::make_unique<TestWrapper>(&instrument, "Fx");
    TestVstEffect* first = &fx->host(2);
    EXPECT_TRUE(first->opened);
    EXPECT_FALSE(first->resumed);
    fx->startWithVoice();
    EXPECT_TRUE(first->resumed);

    // Replacing while started: the old one goes, the new one is resumed, the module stays
    // started with its value array grown to the new count.
    const int alive = TestVstEffect::alive();
    TestVstEffect* second = &fx->host(4);
    EXPECT_EQ(TestVstEffect::alive(), alive);
    EXPECT_TRUE(fx->isStarted());
    EXPECT_TRUE(second->resumed);
    EXPECT_EQ(fx->getNumStoredValues(), 9);
    EXPECT_EQ(fx->getCurrentVoiceManager(), nullptr);  // voices come back with rebuildVoices

    fx->stop();
    EXPECT_FALSE(second->resumed);
    fx->start();
    EXPECT_TRUE(second->resumed);
    fx.reset();  // deletes the hosted effect (checked by the fixture)
}

// ---- the adapter over an effect record ------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::function<void(AEffect&)> damage;
    bool closed;  // the adapter closed (deleted) the refused effect
};

TEST(WrappedAEffect, RefusesEffectsItCannotHost) {
    const int before = TestVstEffect::alive();
    std::string error;
    EXPECT_EQ(Dvk::WrappedAEffect::create(nullptr, {}, 48000.0f, 64, error), nullptr);
    EXPECT_FALSE(error.empty());

    const RefusedCase cases[] = {
        {"magic", [](AEffect& e) { e.magic = 0; }, false},
        {"no processReplacing", [](AEffect& e) { e.processReplacing = nullptr; }, true},
        {"no getParameter", [](AEffect& e) { e.getParameter = nullptr; }, true},
        {"three inputs", [](AEffect& e) { e.numInputs = 3; }, true},
        {"no outputs", [](AEffect& e) { e.numOutputs = 0; }, true},
        {"eight outputs", [](AEffect& e) { e.numOutputs = 8; }, true},
    };
    for (const RefusedCase& c : cases) {
        auto* effect = new TestVstEffect(2);
        c.damage(effect->effect);
        error.clear();
        EXPECT_EQ(Dvk::WrappedAEffect::create(&effect->effect, {}, 48000.0f, 64, error), nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(TestVstEffect::alive(), c.closed ? before : before + 1) << c.name;
        if (!c.closed)
            delete effect;
    }
}

TEST(WrappedAEffect, RangeChecksIndicesAndKeepsDefaultsFromOpening) {
    const int before = TestVstEffect::alive();
    {
        auto* effect = new TestVstEffect(2, 1, 1);
        std::string error;
        auto wrapped = Dvk::WrappedAEffect::create(&effect->effect, testerDescription(2), 48000.0f, 64, error);
        ASSERT_NE(wrapped, nullptr) << error;
        EXPECT_EQ(wrapped->getNumOutputs(), 1);
        wrapped->setParameter(0, 0.75f);
        EXPECT_EQ(wrapped->getParameterDefault(0), 0.5f);  // as opened, not as now
        EXPECT_EQ(wrapped->getParameter(0), 0.75f);
        for (int32_t index : {-1, 2, 1000}) {
            wrapped->setParameter(index, 1.0f);
            EXPECT_EQ(wrapped->getParameter(index), 0.0f);
            EXPECT_EQ(wrapped->getParameterName(index), "");
            EXPECT_EQ(wrapped->getParameterDefault(index), 0.0f);
            EXPECT_EQ(wrapped->getParameterDisplay(index, 0.0f), "");
        }
        // Effects without chunks answer "" and ignore chunk text.
        effect->effect.flags &= ~effFlagsProgramChunks;
        EXPECT_EQ(wrapped->getChunk(), "");
        wrapped->setChunk("AAAA");
        EXPECT_EQ(effect->rejectedChunks, 0);
    }
    EXPECT_EQ(TestVstEffect::alive(), before);
}

} // namespace
} // namespace zorv::test
