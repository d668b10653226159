// The sidechain pair: the compressor side passes its audio unchanged and fills its gain buffer
// from the start of the buffer; the gain side applies those gains at its own offset with
// "Dry/Wet" as depth, links by uid after a state was read (in a real instrument whatever the
// creation order), and unlinks when the source goes or is not a sidechain compressor.

#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/modules/effects/CompressorEffect.h"
#include "engine/modules/effects/SidechainCompressorEffect.h"
#include "engine/modules/effects/SidechainGainEffect.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::CompressorBase;
using Dvk::SidechainCompressorEffect;
using Dvk::SidechainGainEffect;

// Drives the compressor and gain modules through their voices and compares samples, gain buffers
// and link state with expected values. A source render writes gains, which gainsOf copies out; a
// linked gain module multiplies its own audio by them, so the source has to render first.
// SidechainPair holds a gain module, a sidechain compressor and a plain compressor on one
// instrument, and its read() loads a state and runs the sync passes that turn a uid into a link.
// The block size is set before start(), which sizes the gain buffer. The last test repeats the
// linking through an instrument's saved state.
picojson::value json(const std::string& text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

// Copies the gains inside the callback, so a snapshot keeps its values when a later render
// rewrites the buffer; the before-and-after comparison below depends on that.
std::vector<float> gainsOf(const SidechainCompressorEffect& source) {
    std::vector<float> out;
    source.readGains([&](const float* gains, int32_t size) { out.assign(gains, gains + size); });
    return out;
}

TEST(SidechainCompressor, PassesAudioUnchangedAndFillsTheBufferFromItsStart) {
    EffectVoiceRig<SidechainCompressorEffect> rig{"SC"};
    rig.instrument.project.controlBlockSize = 64;
    // The new block size of 64 has no effect yet: the buffer keeps 32 entries until start()
    // resizes it.
    EXPECT_TRUE(gainsOf(*rig.module).size() == 32u);
    rig.module->start();
    EXPECT_EQ(gainsOf(*rig.module), std::vector<float>(64, 1.0f)) << "unity right after start";
    EXPECT_EQ(rig.module->getParameterDisplay(CompressorBase::kKneeWidth, 0.5f), "15.0 dB");
    EXPECT_EQ(rig.module->getWaveformName(0), "Sidechain Compressor");

    // The fixed seed repeats the same settings and noise on every run. The audio has to pass
    // unchanged whatever the parameters are, so they are drawn at random.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int32_t i = 0; i < rig.module->getNumParameters(); ++i)
        rig.module->setParameter(i, std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
    // Set after the loop, so that a random value cannot replace these two.
    rig.module->setParameter(0, 1.0f);  // running
    rig.module->setParameter(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    std::vector<float> left(64), right(64);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = sample(random);
        right[i] = sample(random);
    }
    const auto [l, r] = EffectVoiceRig<SidechainCompressorEffect>::render(*voice, left, right);
    EXPECT_EQ(l, left) << "bit-identical audio";
    EXPECT_EQ(r, right);
    // 64 quiet frames (unity gains), then 16 loud ones at offset 8: entries 0 .. 15 change,
    // 16 .. 63 keep the earlier render's values.
    rig.module->setParameter(CompressorBase::kThreshold, 1.0f);
    rig.module->setParameter(CompressorBase::kRatio, 1.0f);
    // No makeup gain: quiet input then gives a gain of 1, which the check of entry 63 relies on.
    rig.module->setParameter(CompressorBase::kAutogain, 0.0f);
    rig.module->setParameter(CompressorBase::kAttack, 0.0f);
    rig.module->setParameter(CompressorBase::kWindow, 0.0f);
    rig.module->setParameter(CompressorBase::kRange, 0.0f);
    rig.module->setParameter(CompressorBase::kUpwards, 0.0f);
    rig.module->setParameter(CompressorBase::kKneeWidth, 0.0f);
    voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    // 200 renders of 64 frames are 12,800 quiet frames, enough for the gain to settle at 1 after
    // the louder noise; each render rewrites all 64 entries.
    for (int i = 0; i < 200; ++i)
        EffectVoiceRig<SidechainCompressorEffect>::render(*voice, std::vector<float>(64, 0.001f), std::vector<float>(64, 0.0f));
    const std::vector<float> after64 = gainsOf(*rig.module);
    EXPECT_NEAR(after64[63], 1.0f, 1e-6f);
    // 24 samples are the offset of 8 plus 16 frames, so the last frame touched is index 23. Both
    // channels share the one buffer, and input and output are the same.
    std::vector<float> io(24, 1.0f);
    float* channels[2] = {io.data(), io.data()};
    voice->render(channels, channels, 8, 16);
    const std::vector<float> after16 = gainsOf(*rig.module);
    ASSERT_EQ(after16.size(), 64u);
    // Gains written at the audio offset would land in entries 8 .. 23, and the comparison would
    // fail from entry 16 on.
    EXPECT_EQ(std::vector<float>(after16.begin() + 16, after16.end()), std::vector<float>(after64.begin() + 16, after64.end()));
    // Entry 15 is the last one the loud render wrote, so it shows that all 16 frames arrived and
    // were compressed.
    EXPECT_LT(after16[15], 0.5f);
    // A render longer than the buffer writes what fits.
    std::vector<float> longBlock(100, 0.25f);
    float* longChannels[2] = {longBlock.data(), longBlock.data()};
    // 100 frames against 64 entries: the 36 frames beyond the end must neither be stored nor
    // enlarge the buffer.
    voice->render(longChannels, longChannels, 0, 100);
    EXPECT_EQ(gainsOf(*rig.module).size(), 64u);
}

TEST(SidechainCompressor, BufferHoldsTheMakeupGainBelowTheThreshold) {
    // "Autogain" 1, -18 dB, 4:1, downward: below the threshold the gain is the 9 dB makeup.
    EffectVoiceRig<SidechainCompressorEffect> rig{"SC"};
    rig.module->setParameter(CompressorBase::kRatio, 1.0f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    // 400 renders of 32 frames, again 12,800 in all, let the gain settle; 32 is also the default
    // buffer size, so each render fills every entry.
    for (int i = 0; i < 400; ++i)
        EffectVoiceRig<SidechainCompressorEffect>::render(*voice, std::vector<float>(32, 0.001f), std::vector<float>(32, 0.0f));
    // 9 dB as a factor is 10^(9/20) = 2.81838.
    for (float gain : gainsOf(*rig.module))
        EXPECT_NEAR(gain, 2.8183829f, 1e-5f);
}

// Fixture with one gain module and two candidate sources, where just "SC" is of the type that can
// be linked. The sources are driven directly rather than through a rig of their own.
struct SidechainPair : ::testing::Test {
    // Declared first because the sources take the address of its instrument, and members are
    // destroyed in reverse order, so the instrument outlives them.
    EffectVoiceRig<SidechainGainEffect> rig{"G"};
    std::unique_ptr<SidechainCompressorEffect> source = std::make_unique<SidechainCompressorEffect>(&rig.instrument, "SC");
    std::unique_ptr<Dvk::CompressorEffect> plain = std::make_unique<Dvk::CompressorEffect>(&rig.instrument, "C");
    // Refers to the module the rig owns, so it must not be used once TearDown has reset that
    // module.
    SidechainGainEffect& gain = *rig.module;

    void SetUp() override {
        // Has to precede the start() calls, which size the buffers. 128 covers the longest render
        // in these tests.
        rig.instrument.project.controlBlockSize = 128;
        source->start();
        plain->start();
    }
    void TearDown() override {
        // The gain module goes first, while the source it may point to still exists; the sources
        // are destroyed later, with the fixture.
        rig.module->stop();
        rig.module.reset();
    }
    void read(const std::string& uidMember) {
        // uidMember is raw JSON text with its leading comma, or empty: ,"sidechainUid":"SC" gives
        // {"uid":"G","sidechainUid":"SC"}.
        gain.setState(json(R"({"uid":"G")" + uidMember + "}"));
        gain.syncModulatedValues(false);
        // The pass with true resolves the uid to a module; LinkRules shows that setState alone
        // leaves no link to save.
        gain.syncModulatedValues(true);
    }
    std::string savedUid() {
        picojson::value state;
        gain.getState(state);
        // picojson turns a missing member into the text "null", so a result of "" means the member
        // was written, and written empty.
        return state.get("sidechainUid").to_str();
    }
    // Source gains 1, 0.9, 0.8, ... from a loud ramp into an instant attack (test-made values).
    void fillSourceGains(int32_t frames) {
        source->setParameter(CompressorBase::kAutogain, 0.0f);
        source->setParameter(CompressorBase::kThreshold, 1.0f);
        source->setParameter(CompressorBase::kRatio, 1.0f);
        source->setParameter(CompressorBase::kWindow, 0.0f);
        // The source has no rig, so its voice is made by hand: level, voices, then a note, after
        // which voice 0 is active.
        source->setProcessingLevelRaw(1);
        source->rebuildVoices(false, false);
        source->noteOn(0, 60, 100);
        auto* voice = static_cast<SidechainCompressorEffect::Voice*>(source->getCurrentVoiceManager()->getActiveVoice(0));
        // A failure here leaves just this helper, not the calling test. The gains then stay at the
        // unity set by start(), which the caller's check of entry 40 catches.
        ASSERT_NE(voice, nullptr);
        // The ramp climbs by 0.01 a frame, from 0.01 to 0.64 for 64 frames, so neighbouring gains
        // differ once compression begins and a shifted index shows up.
        std::vector<float> ramp(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i)
            ramp[static_cast<size_t>(i)] = 0.01f * static_cast<float>(i + 1);
        EffectVoiceRig<SidechainCompressorEffect>::render(*voice, ramp, ramp);
    }
};

TEST_F(SidechainPair, AppliesTheSourceGainsFromTheBufferStartAtItsOwnOffset) {
    read(R"(,"sidechainUid":"SC")");
    ASSERT_EQ(gain.getSource(), source.get());
    EXPECT_EQ(savedUid(), "SC");
    fillSourceGains(64);
    const std::vector<float> gains = gainsOf(*source);
    // Proves that the source did compress; with gains of 1 throughout, any wet value would give
    // the same output.
    ASSERT_LT(gains[40], 0.9f);
    for (float wet : {0.0f, 0.5f, 1.0f}) {
        gain.setParameter(Dvk::DvkEffect::kDryWetParameter, wet);
        auto* voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
        std::vector<float> left(200, 0.5f), right(200, -0.25f);
        float* io[2] = {left.data(), right.data()};
        voice->render(io, io, 100, 32);  // frames 100 .. 131 use entries 0 .. 31
        for (int32_t k = 0; k < 32; ++k) {
            // Depth blends between unity and the gain: 0.8 at wet 0.5 gives (0.8 - 1) * 0.5 + 1 =
            // 0.9, so 0.5 becomes 0.45. Wet 0 gives 1 whatever the gain.
            const float factor = (gains[static_cast<size_t>(k)] - 1.0f) * wet + 1.0f;
            EXPECT_FLOAT_EQ(left[static_cast<size_t>(100 + k)], 0.5f * factor) << wet << " " << k;
            EXPECT_FLOAT_EQ(right[static_cast<size_t>(100 + k)], -0.25f * factor);
        }
        // The frames on either side of 100 .. 131 must stay untouched.
        EXPECT_EQ(left[99], 0.5f);
        EXPECT_EQ(left[132], 0.5f);
    }
}

TEST_F(SidechainPair, HalfDepthOfAHalfGainIsThreeQuarters) {
    // The value is in dB: 10^(-6.0206/20) = 0.5.
    source->getCompressorSettings().gainScale = -6.0205999f;  // a makeup of 0.5 below the threshold
    source->setParameter(CompressorBase::kThreshold, 0.0f);
    source->setProcessingLevelRaw(1);
    source->rebuildVoices(false, false);
    source->noteOn(0, 60, 100);
    auto* sourceVoice = static_cast<SidechainCompressorEffect::Voice*>(source->getCurrentVoiceManager()->getActiveVoice(0));
    ASSERT_NE(sourceVoice, nullptr);
    // Silence stays below the threshold, so the 16 entries written hold the bare makeup of 0.5.
    EffectVoiceRig<SidechainCompressorEffect>::render(*sourceVoice, std::vector<float>(16, 0.0f), std::vector<float>(16, 0.0f));
    read(R"(,"sidechainUid":"SC")");
    gain.setParameter(Dvk::DvkEffect::kDryWetParameter, 0.5f);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    const auto [l, r] = EffectVoiceRig<SidechainGainEffect>::render(*voice, std::vector<float>(16, 1.0f), std::vector<float>(16, 1.0f));
    // (0.5 - 1) * 0.5 + 1 = 0.75, checked at the first and last frame.
    EXPECT_NEAR(l[0], 0.75f, 1e-6f);
    EXPECT_NEAR(r[15], 0.75f, 1e-6f);
}

TEST_F(SidechainPair, LinkRules) {
    struct Case {
        const char* name;
        std::string member;
        bool linked;
    };
    // The cases share one gain module and the linking one comes first, so the next also shows that
    // reading a state drops an earlier link.
    for (const Case& c : {Case{"a sidechain compressor", R"(,"sidechainUid":"SC")", true},
                          Case{"a plain compressor", R"(,"sidechainUid":"C")", false},
                          Case{"not a string", R"(,"sidechainUid":5)", false},
                          Case{"absent", "", false}}) {
        read(c.member);
        EXPECT_EQ(gain.getSource() != nullptr, c.linked) << c.name;
        EXPECT_EQ(savedUid(), c.linked ? "SC" : "") << c.name;
    }
    // An unknown uid leaves the current link.
    read(R"(,"sidechainUid":"SC")");
    // Unlike a state read, a direct setSource that finds no module changes nothing.
    gain.setSource("nobody");
    EXPECT_EQ(gain.getSource(), source.get());
    // Saving before the resolution pass saves "".
    gain.setState(json(R"({"uid":"G","sidechainUid":"SC"})"));
    EXPECT_EQ(savedUid(), "");
    // Removal of another module leaves the link; the source's own removal clears it and the uid.
    gain.syncModulatedValues(true);
    // The events are raised by hand and both modules stay alive, so the cleared link below comes
    // from the event alone.
    rig.instrument.moduleEvents.moduleRemoved.raise("C");
    EXPECT_EQ(gain.getSource(), source.get());
    rig.instrument.moduleEvents.moduleRemoved.raise("SC");
    EXPECT_EQ(gain.getSource(), nullptr);
    EXPECT_EQ(gain.getSourceUid(), "");
    EXPECT_EQ(savedUid(), "");
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    // Full depth, so that the pass-through below cannot be the work of a dry setting.
    gain.setParameter(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    const auto [l, r] = EffectVoiceRig<SidechainGainEffect>::render(*voice, std::vector<float>(8, 0.3f), std::vector<float>(8, 0.2f));
    EXPECT_EQ(l, std::vector<float>(8, 0.3f)) << "unlinked: pass-through";
    EXPECT_EQ(r, std::vector<float>(8, 0.2f));
}

TEST_F(SidechainPair, RenderingAllocatesNothing) {
    read(R"(,"sidechainUid":"SC")");
    for (Dvk::DvkPlugin* module : {static_cast<Dvk::DvkPlugin*>(source.get()), static_cast<Dvk::DvkPlugin*>(plain.get()),
                                   static_cast<Dvk::DvkPlugin*>(&gain)}) {
        // Voices are built and notes started before the counter exists, so that just the render
        // calls are counted.
        module->setProcessingLevelRaw(1);
        module->rebuildVoices(false, false);
        module->noteOn(0, 60, 100);
    }
    std::vector<float> left(128, 0.5f), right(128, -0.5f);
    float* io[2] = {left.data(), right.data()};
    ScopedAllocationCounter counter;
    // The source renders before the gain module, which therefore reads fresh gains; all three work
    // in place on the same two buffers.
    for (Dvk::DvkPlugin* module : {static_cast<Dvk::DvkPlugin*>(source.get()), static_cast<Dvk::DvkPlugin*>(plain.get()),
                                   static_cast<Dvk::DvkPlugin*>(&gain)})
        module->getCurrentVoiceManager()->getActiveVoice(0)->render(io, io, 0, 128);
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(SidechainPair, AStoppedGainModuleStillForgetsARemovedSource) {
    read(R"(,"sidechainUid":"SC")");
    gain.stop();
    // The module has to hear of removals even while stopped, or it would keep a pointer to a
    // module that is gone.
    rig.instrument.moduleEvents.moduleRemoved.raise("SC");
    EXPECT_EQ(gain.getSource(), nullptr);
    // Running again, so that the stop() in TearDown has its counterpart.
    gain.start();
}

// In an instrument: the gain module links to a sidechain compressor of another layer, whichever
// the state creates first, and the pair renders.
TEST(SidechainInInstrument, LinksWhateverTheCreationOrder) {
    // Swapping the layers swaps which module the saved state lists first, and so which is created
    // first when it is read.
    for (bool gainFirst : {true, false}) {
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        instrument.setState(json(R"({"uid":")" + instrument.getUid() + R"("})"));  // a loaded patch saves
        Dvk::DvkLayer* first = audio.addSineLayer("L1");
        Dvk::DvkLayer* second = audio.addSineLayer("L2");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        Dvk::DvkLayer* gainLayer = gainFirst ? first : second;
        Dvk::DvkLayer* keyLayer = gainFirst ? second : first;
        auto* g = dynamic_cast<SidechainGainEffect*>(gainLayer->addEffect("@SidechainGain", "G"));
        auto* sc = dynamic_cast<SidechainCompressorEffect*>(keyLayer->addEffect("@SidechainCompressor", "SC"));
        ASSERT_NE(g, nullptr);
        ASSERT_NE(sc, nullptr);
        g->setState(json(R"({"uid":"G","sidechainUid":"SC"})"));
        // Both modules exist by now, so this pass can find "SC". The link must be in place before
        // writeDocument, or an empty uid would be saved.
        g->syncModulatedValues(true);
        ASSERT_EQ(g->getSource(), sc);
        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        // Looked up again by uid, because reading the state creates modules; g and sc are not used
        // after it.
        Halvern::InternalPlugin* found = instrument.getRegistry()->find("G");
        auto* linked = dynamic_cast<SidechainGainEffect*>(found);
        ASSERT_NE(linked, nullptr) << gainFirst;
        ASSERT_NE(linked->getSource(), nullptr) << gainFirst;
        EXPECT_EQ(linked->getSource()->getUid(), "SC");
        // 0x90 is a note-on on the first MIDI channel, here note 69 at velocity 100.
        audio.render(2048, {LayerAudioFixture::midi(0x90, 69, 100)});
        ASSERT_FALSE(audio.left.empty());
        EXPECT_TRUE(std::isfinite(audio.left.back()));
    }
}

} // namespace
} // namespace zorv::test
