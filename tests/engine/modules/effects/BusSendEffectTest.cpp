// The bus send: the gain it adds into the target bus, its smoothing, the resolution of the
// target from "busNumber" and "bus" (and what a damaged state holds there), renames and
// removal of the bus, sliced rendering, and a layer's send heard through a real instrument.

#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/FxBus.h"
#include "engine/modules/effects/BusSendEffect.h"
#include "engine/modules/effects/BusSendVoice.h"
#include "engine/modules/effects/GainEffect.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::BusSendEffect;
using Dvk::EffectsBus;

picojson::value json(const std::string& text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

struct SendFixture : ::testing::Test {
    EffectVoiceRig<BusSendEffect> rig{"S"};
    std::unique_ptr<EffectsBus> bus1 = std::make_unique<EffectsBus>(&rig.instrument, "Bus1");
    std::unique_ptr<EffectsBus> bus3 = std::make_unique<EffectsBus>(&rig.instrument, "Bus3");
    std::unique_ptr<Dvk::GainEffect> notABus = std::make_unique<Dvk::GainEffect>(&rig.instrument, "Bus2");
    BusSendEffect& send = *rig.module;

    void SetUp() override {
        bus1->start();
        bus3->start();
    }
    void TearDown() override {
        rig.module->stop();
        rig.module.reset();
    }
    // Reads a send state with these members besides its uid; answers the target's uid.
    std::string target(const std::string& members) {
        send.setState(json(R"({"uid":"S")" + std::string(members.empty() ? "" : ",") + members + "}"));
        return send.getTargetUid();
    }
    static std::vector<float> busLeft(EffectsBus& bus, int32_t n) {
        const float* channel = bus.getBusBuffer().getChannel(0);
        return std::vector<float>(channel, channel + n);
    }
};

TEST_F(SendFixture, TargetResolution) {
    struct Case {
        const char* members;
        const char* uid;
    };
    const Case cases[] = {
        {R"("busNumber":2)", "Bus3"},
        {R"("busNumber":0)", "Bus1"},
        {R"("busNumber":2.5,"bus":"Bus1")", "Bus1"},  // not an integer: "bus" is read
        {R"("busNumber":"2")", ""},
        {R"("bus":"Bus3")", "Bus3"},
        {R"("bus":"Bus2")", ""},   // another kind of module
        {R"("bus":"Bus9")", ""},   // nothing registered
        {R"("bus":7)", ""},        // not a string: no target
        {R"("bus":null)", ""},
        {"", ""},
        {R"("busNumber":9223372036854775807)", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(target(c.members), c.uid) << c.members;
        EXPECT_EQ(send.getTargetBus() != nullptr, *c.uid != '\0') << c.members;
        picojson::value saved{picojson::object()};
        send.getState(saved);
        EXPECT_EQ(saved.get("bus").get<std::string>(), c.uid) << c.members;
    }
}

TEST_F(SendFixture, AmountScalesWhatReachesTheBusAndTheSignalPassesUnchanged) {
    ASSERT_EQ(target(R"("bus":"Bus1")"), "Bus1");
    send.setParameter(BusSendEffect::kAmount, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    bus1->preRender(nullptr, nullptr, 0, 4);
    auto [l, r] = rig.render(*voice, {0.5f, -1.0f, 0.25f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(l, (std::vector<float>{0.5f, -1.0f, 0.25f, 0.0f}));
    EXPECT_EQ(r, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    const std::vector<float> added = busLeft(*bus1, 4);
    for (size_t i = 0; i < added.size(); ++i)
        EXPECT_FLOAT_EQ(added[i], l[i] * 1.9952623f) << i;
    EXPECT_FLOAT_EQ(bus1->getBusBuffer().getChannel(1)[0], 1.9952623f);

    voice->setParameterValue(BusSendEffect::kAmount, 0.0f);  // no smoothing: settled at 0
    bus1->preRender(nullptr, nullptr, 0, 4);
    rig.render(*voice, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_EQ(busLeft(*bus1, 4), std::vector<float>(4, 0.0f));
}

TEST_F(SendFixture, GainScaleAndSmoothingSettings) {
    ASSERT_TRUE(send.getSettings()->setState(json(R"({"gainScale":-6,"dezipper":10})")));
    EXPECT_NEAR(send.getGainScaleLinear(), 0.5011872f, 1e-6f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(send.getSampleRate(), 48000.0f);
    EXPECT_NEAR(voice->gain.coefficient, 0.9869953f, 1e-6f);
    // Damaged values: a negative time is no smoothing, a non-number keeps the default.
    ASSERT_TRUE(send.getSettings()->setState(json(R"({"gainScale":"loud","dezipper":-5})")));
    EXPECT_FLOAT_EQ(send.getGainScaleLinear(), 1.9952623f);
    EXPECT_EQ(send.getDezipperTime(), 0.0f);
}

TEST_F(SendFixture, FollowsARenameAndDropsARemovedBus) {
    ASSERT_EQ(target(R"("bus":"Bus3")"), "Bus3");
    rig.instrument.moduleEvents.moduleUidChanged.raise("Bus3", "Drums");
    EXPECT_EQ(send.getTargetUid(), "Drums");
    EXPECT_EQ(send.getTargetBus(), bus3.get());
    rig.instrument.moduleEvents.moduleRemoved.raise("Bus1");  // another bus
    EXPECT_EQ(send.getTargetBus(), bus3.get());
    rig.instrument.moduleEvents.moduleRemoved.raise("Drums");
    EXPECT_EQ(send.getTargetBus(), nullptr);
    EXPECT_EQ(send.getTargetUid(), "");

    send.setParameter(BusSendEffect::kAmount, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    bus3->preRender(nullptr, nullptr, 0, 2);
    auto [l, r] = rig.render(*voice, {0.5f, 0.25f}, {0.5f, 0.25f});
    EXPECT_EQ(l, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(busLeft(*bus3, 2), std::vector<float>(2, 0.0f));
}

// Every index shows the generic percentage text, the effect base's included.
TEST_F(SendFixture, EveryIndexShowsThePercentage) {
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    for (const Case& c : {Case{0, 1.0f, "100 %"}, Case{1, 1.0f, "100 %"}, Case{1, 0.0f, "0 %"}, Case{3, 0.5f, "50 %"},
                          Case{5, 0.256f, "25 %"}})
        EXPECT_EQ(send.getParameterDisplay(c.index, c.value), c.text) << c.index;
}

// A gliding gain moves only while it has a bus to add into; without one it holds where it is.
TEST_F(SendFixture, AGlidingGainHoldsWithoutABus) {
    ASSERT_TRUE(send.getSettings()->setState(json(R"({"dezipper":10})")));
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    voice->setParameterValue(BusSendEffect::kAmount, 1.0f);
    ASSERT_FALSE(voice->gain.settled);
    rig.render(*voice, std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f));
    EXPECT_EQ(voice->gain.current, 0.0f);
    EXPECT_FALSE(voice->gain.settled);
    send.setTargetBus(bus1.get());
    bus1->preRender(nullptr, nullptr, 0, 64);
    rig.render(*voice, std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f));
    EXPECT_GT(voice->gain.current, 0.0f);
    EXPECT_GT(busLeft(*bus1, 64)[63], 0.0f);
}

TEST_F(SendFixture, ASliceAtAnOffsetAddsFromTheStartOfTheBusBuffer) {
    ASSERT_EQ(target(R"("bus":"Bus1")"), "Bus1");
    send.setParameter(BusSendEffect::kAmount, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    const int32_t busFrames = bus1->getBusBuffer().getBlockSize();
    ASSERT_GT(busFrames, 0);
    // A slice of the whole bus length, placed far into the host block (as the instrument's
    // global effects render a slice after a MIDI event).
    const int32_t offset = 3 * busFrames;
    std::vector<float> left(static_cast<size_t>(offset + busFrames), 0.0f);
    std::vector<float> right(left.size(), 0.0f);
    for (int32_t i = 0; i < busFrames; ++i)
        left[static_cast<size_t>(offset + i)] = static_cast<float>(i + 1);
    bus1->preRender(nullptr, nullptr, offset, busFrames);
    float* io[2] = {left.data(), right.data()};
    voice->render(io, io, offset, busFrames);
    const std::vector<float> added = busLeft(*bus1, busFrames);
    for (int32_t i = 0; i < busFrames; ++i)
        EXPECT_FLOAT_EQ(added[static_cast<size_t>(i)], static_cast<float>(i + 1) * 1.9952623f) << i;
}

// ---- through a real instrument ----------------------------------------------------------------

double rms(const std::vector<float>& xs, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < xs.size(); ++i)
        sum += static_cast<double>(xs[i]) * xs[i];
    return std::sqrt(sum / static_cast<double>(xs.size() - from));
}

TEST(BusSendInInstrument, ALayersSendIsHeardThroughTheBusAtTheBusGain) {
    // The layer's output with a send of `amount` into a bus holding a gain at `busGain`.
    auto render = [](float amount, float busGain) {
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        Dvk::DvkLayer* layer = audio.addSineLayer("L");
        auto* bus = dynamic_cast<EffectsBus*>(instrument.createEffectModule("@FxBus", "Bus1"));
        EXPECT_NE(bus, nullptr);
        if (bus == nullptr)
            return std::vector<float>();
        instrument.getEffects().addPluginToFront(bus, true);
        bus->setInstrument(&instrument);
        const std::string effects =
            R"([{"path":"@Gain","uid":"BusGain","parameters":[1,0,0,1,0,)" + std::to_string(busGain) + "]}]";
        EXPECT_TRUE(bus->loadEffects(json(effects), "Bus1"));
        bus->start();
        bus->syncModulatedValues(false);
        bus->syncModulatedValues(true);
        auto* send = dynamic_cast<BusSendEffect*>(layer->addEffect("@BusSend", "Send"));
        EXPECT_NE(send, nullptr);
        if (send == nullptr)
            return std::vector<float>();
        send->setState(json(R"({"uid":"Send","bus":"Bus1"})"));
        EXPECT_EQ(send->getTargetUid(), "Bus1");
        send->setParameter(BusSendEffect::kAmount, amount);
        audio.render(4096, {LayerAudioFixture::midi(0x90, 69, 100)});
        return std::vector<float>(audio.left.begin() + 1024, audio.left.end());
    };
    // What the bus adds: the output with the send, less the output without it.
    auto added = [&](float busGain) {
        std::vector<float> sent = render(1.0f, busGain);
        const std::vector<float> dry = render(0.0f, busGain);
        EXPECT_EQ(sent.size(), dry.size());
        for (size_t i = 0; i < sent.size() && i < dry.size(); ++i)
            sent[i] -= dry[i];
        return rms(sent, 0);
    };
    const double half = added(0.25f);  // the bus's gain at 0.5
    const double unity = added(0.5f);  // at 1
    ASSERT_GT(unity, 0.1);
    EXPECT_NEAR(half / unity, 0.5, 0.001);
    EXPECT_LT(added(0.0f), 1e-6);  // a silent bus adds nothing
    // The send taps the layer's signal before the layer's pan law: +6 dB of the sine.
    EXPECT_NEAR(unity, 1.9952623 * 0.5 / std::sqrt(2.0), 0.01);
}

// A send in the global rack read in the same load as its bus: the buses go ahead of the
// global effects, so the send taps the output after its bus has rendered the slice and is
// heard one slice later, at the send's gain. Slices are control blocks of 64 frames (host
// blocks of 300 end in shorter ones), so out[n] = dry[n] + g x out[n - 64] (the bus return
// is tapped again).
TEST(BusSendInInstrument, AGlobalSendFindsItsBusAtTheLoadAndIsHeardInTheNextSlice) {
    const float amount = 0.25f;
    auto render = [](float sendAmount) {
        LayerAudioFixture audio;
        audio.setControlBlock(64);
        Dvk::DvkInstrument& instrument = audio.instrument();
        const std::string state = R"({"path": "@DvkInstrument", "uid": "Instrument", "fxBuses": [[]],
            "fxs": [{"path": "@BusSend", "uid": "Send", "bus": "Bus1", "parameters": [1, 0, 0, 1, 0, )" +
                                  std::to_string(sendAmount) + "]}]}";
        EXPECT_TRUE(instrument.setState(json(state)));
        auto* send = dynamic_cast<BusSendEffect*>(instrument.getModuleRegistry().find("Send"));
        EXPECT_NE(send, nullptr);
        if (send == nullptr)
            return std::vector<float>();
        EXPECT_EQ(send->getTargetUid(), "Bus1");
        audio.addSineLayer("L");
        audio.render(4096, {LayerAudioFixture::midi(0x90, 69, 100, 100)}, 300);
        return audio.left;
    };
    const std::vector<float> out = render(amount);
    const std::vector<float> dry = render(0.0f);
    ASSERT_EQ(out.size(), dry.size());
    ASSERT_GT(rms(dry, 1024), 0.1);
    const double g = 1.9952623 * amount;
    double worst = 0.0;
    for (size_t n = 600; n < out.size(); ++n)
        worst = std::max(worst, std::fabs(static_cast<double>(out[n]) - dry[n] - g * out[n - 64]));
    EXPECT_LT(worst, 1e-4);
}

} // namespace
} // namespace zorv::test
