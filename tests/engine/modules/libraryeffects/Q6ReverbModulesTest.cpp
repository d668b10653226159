// The library's stereo reverb and its preset face as engine modules: created by id in the global
// rack and in a layer with their parameter counts, documented texts and typed entry, saved with
// the patch and read back; the preset face's first values in a new layer; and host blocks longer
// than the control block. Rows, bounds, tails and allocation: LibraryEffectsTest.cpp.
#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkEffect.h"
#include "engine/modules/libraryeffects/Q6ReverbModules.h"
#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;

// Exercises the stereo reverb and its preset face from four sides. A table-driven test saves and
// restores both inside an instrument and renders a note; a voice rig checks how row values turn
// into text and typed text into values; a new layer shows which settings the preset face hands to
// the reverb inside it. The last test runs both types through a shared template that feeds host
// blocks eight times the control block.
struct ReverbProbe {
    int32_t index;
    const char* name;
    const char* text;
};

struct ReverbCase {
    const char* id;
    int32_t parameters;
    std::vector<ReverbProbe> defaults;
};

// Indices are engine rows, five above the library's own. The two faces number their rows
// differently: "High Cut" is row 12 in the full reverb and row 7 in the preset face.
const ReverbCase kReverbCases[] = {
    {"@Q6StereoReverb",
     23,
     {{5, "Low Cut", "1 Hz"},
      {9, "Time", "1.9 s"},
      {11, "Freq High", "6.32 kHz"},
      {12, "High Cut", "9.46 kHz"},
      {15, "ER Type", "Off "},
      {21, "Freq Low", "200 Hz"}}},
    {"@Q6StereoReverbSimplified",
     11,
     {{5, "Low Cut", "1 Hz"},
      {6, "Time", "1.9 s"},
      {7, "High Cut", "9.46 kHz"},
      {8, "Mix", "50 %"},
      {9, "Mode", "Room "},
      {10, "Setup", "Synth "}}},
};

TEST(Q6ReverbModules, CreatedByIdWithTheirTextsSavedAndReadBackInTheRackAndInALayer) {
    for (const ReverbCase& c : kReverbCases) {
        SCOPED_TRACE(c.id);
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_TRUE(audio.markPatchRead());
        Dvk::DvkLayer* layer = audio.addSineLayer("L");
        ASSERT_NE(layer, nullptr);
        Dvk::DvkEffect* global = instrument.addEffect(c.id, "Global");
        Dvk::DvkEffect* local = layer->addEffect(c.id, "Local");
        ASSERT_NE(global, nullptr);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(global->getNumParameters(), c.parameters);
        EXPECT_EQ(local->getNumParameters(), c.parameters);
        // Name and text are both checked, so two rows that swapped places would fail even if their
        // default texts were alike.
        for (const ReverbProbe& p : c.defaults) {
            EXPECT_EQ(global->getParameterName(p.index), p.name);
            EXPECT_EQ(global->getParameterDisplay(p.index, global->getParameterDefault(p.index)), p.text) << p.index;
        }

        const std::string globalUid = global->getUid(), localUid = local->getUid();
        global->setParameter(6, 0.25f);
        // The last row is 22 for the full reverb and 10, "Setup", for the preset face.
        local->setParameter(c.parameters - 1, 0.75f);
        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        auto* readGlobal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(globalUid));
        auto* readLocal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(localUid));
        ASSERT_NE(readGlobal, nullptr);
        ASSERT_NE(readLocal, nullptr);
        EXPECT_EQ(readGlobal->getTypeId(), c.id);
        EXPECT_FLOAT_EQ(readGlobal->getParameter(6), 0.25f);
        EXPECT_FLOAT_EQ(readLocal->getParameter(c.parameters - 1), 0.75f);

        audio.render(8192, {LayerAudioFixture::midi(0x90, 69, 100)});
        // The peak guards against a silent render, which would pass the finite check on its own.
        float peak = 0.0f;
        for (const float x : audio.left) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_GT(peak, 0.0f);
    }
}

TEST(Q6ReverbModules, TimeTextsTypedSecondsAndTheRoomTypes) {
    EffectVoiceRig<Dvk::DvkQ6Effect<StereoReverb>> rig;
    auto& module = *rig.module;
    struct Text {
        int32_t index;
        float value;
        const char* text;
    };
    // The time grows faster towards the top: from 0.5 to 0.75 it gains 2.9 s, from 0.75 to 0.9
    // another 8.7 s. The type row spaces its entries 1/15 apart, so 1/15 is entry 1 and 1.0 is
    // entry 15.
    for (const Text& t : {Text{9, 0.5f, "1.9 s"}, Text{9, 0.75f, "4.8 s"}, Text{9, 0.9f, "13.5 s"},
                          Text{15, 0.0f, "Off "}, Text{15, 1.0f / 15.0f, "Booth "}, Text{15, 1.0f, "Vintage 2 "}}) {
        EXPECT_EQ(t.text, module.getParameterDisplay(t.index, t.value)) << t.index << " " << t.value;
    }
    // Past 0.99 the time reads as endless.
    EXPECT_EQ("+inf s", module.getParameterDisplay(9, 0.995f));
    EXPECT_EQ("+inf s", module.getParameterDisplay(9, 1.0f));
    // Typed seconds need no unit. "200" lands exactly on 1, the value that displays as endless,
    // and "0.3" lands on the bottom end, 0.
    EXPECT_EQ(1.0f, module.parseParameterText(9, "200"));
    EXPECT_EQ(0.0f, module.parseParameterText(9, "0.3"));
    // Steps are the gaps between entries, so 15 steps mean 16 types, "Off" included.
    EXPECT_EQ(15, module.getParameterNumSteps(15));
}

TEST(Q6ReverbModules, PresetFaceInANewLayerRunsTheSynthRoomPreset) {
    LayerAudioFixture audio;
    ASSERT_TRUE(audio.markPatchRead());
    Dvk::DvkLayer* layer = audio.addSineLayer("L");
    ASSERT_NE(layer, nullptr);
    // The cast to the concrete wrapper gives access to the library effect; it yields null if the
    // id created another type.
    auto* module =
        dynamic_cast<Dvk::DvkQ6Effect<StereoReverbSimplified>*>(layer->addEffect("@Q6StereoReverbSimplified", "Room"));
    ASSERT_NE(module, nullptr);
    audio.render(2048, {LayerAudioFixture::midi(0x90, 60, 100)});
    const StereoReverbSimplified& effect = module->getLibraryEffect();
    // The test sets no row itself, so these indices come from the defaults: "Room" is preset 2 and
    // "Synth" is setup 0.
    EXPECT_EQ(2, effect.getPresetIndex());
    EXPECT_EQ(0, effect.getSetupIndex());
    // Read from the inner reverb, not from the face's own rows, so this shows that the preset's
    // values were passed on.
    EXPECT_FLOAT_EQ(0.42f, effect.getReverb().getParameter(StereoReverb::kRoomSize));
    EXPECT_FLOAT_EQ(0.87f, effect.getReverb().getParameter(StereoReverb::kAmbience));
    EXPECT_FLOAT_EQ(0.79f, effect.getReverb().getParameter(StereoReverb::kERSpread));
}

// Runs T through 40 host blocks of white noise and checks that the output is finite and audible. A
// failed ASSERT returns from this function alone, so the calling test still goes on to its next
// type.
template <class T>
void rendersLongHostBlocks() {
    // 512-frame host blocks on a 64-frame control block: the wrapper's calls run at offsets up to
    // 448 over scratch buffers sized for one 64-frame block (AddressSanitizer guards them).
    FakeInstrument instrument;
    // Set before the module is constructed and started, so it prepares for 64 frames. Each
    // 512-frame render then takes 8 slices, at offsets 0, 64 and so on up to 448.
    instrument.project.controlBlockSize = 64;
    Dvk::DvkQ6Effect<T> module(&instrument, "Fx");
    module.start();
    module.setProcessingLevelRaw(1);
    module.rebuildVoices(false, false);
    // The note must come before the lookup below, which asks for the first active voice.
    module.noteOn(0, 60, 100);
    auto* voice = static_cast<Dvk::DvkPlugin::DvkVoice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    ASSERT_NE(nullptr, voice);
    std::vector<float> noise = whiteNoise(512 * 40);
    std::vector<float> left(512), right(512);
    float* io[2] = {left.data(), right.data()};
    float peak = 0.0f;
    for (size_t block = 0; block < 40; ++block) {
        // Block 39 copies samples 19968 to 20479, which uses up the noise exactly.
        std::copy(noise.begin() + static_cast<std::ptrdiff_t>(block * 512),
                  noise.begin() + static_cast<std::ptrdiff_t>(block * 512 + 512), left.begin());
        // Both vectors hold 512 samples, so the assignment reuses the storage and the pointer in
        // io stays valid.
        right = left;
        // Renders in place, which is why the left buffer is refilled with fresh noise for every
        // block.
        voice->render(io, io, 0, 512);
        for (const float v : left) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
    }
    // Finite samples alone would also fit silence; this bound requires real signal at the output.
    EXPECT_GT(peak, 0.1f);
    module.stop();
}

// Both types run, since the preset face wraps a stereo reverb and has to handle the same slices.
TEST(Q6ReverbModules, HostBlocksLongerThanTheControlBlock) {
    rendersLongHostBlocks<StereoReverb>();
    rendersLongHostBlocks<StereoReverbSimplified>();
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
