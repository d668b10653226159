// The library's equalisers and stereo tools as engine modules: each created by its id in the
// global rack and in a layer, with its parameter count and documented default texts, saved with
// the patch and read back; and the ones that are neutral at their defaults pass the input.

#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkEffect.h"
#include "engine/modules/libraryeffects/Q6EqToneModules.h"
#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;

// A module parameter index, counted with the engine's five in front, and the text its default
// value must show.
struct Probe {
    int32_t index;
    const char* text;
};

// The parameter count includes the engine's five, so the 7 of "@Q6Vimo" stand for two library
// values at indices 5 and 6.
struct EqToneCase {
    const char* id;
    int32_t parameters;
    std::vector<Probe> defaults;
};

const EqToneCase kEqToneCases[] = {
    {"@Q6ParametricEQ", 30, {{8, "100 Hz"}, {17, "2.00 kHz"}, {9, "0.0 dB"}, {6, "12 dB "}, {11, "Shelf "}}},
    {"@Q6Vimo", 7, {{5, "0 %"}, {6, "0 %"}}},
    {"@Q6GraphicEQ", 16, {{10, "0.0 dB"}, {15, "0.0 dB"}}},
    {"@Q6HarmonicEQ", 9, {{5, "EQ "}, {6, "50 %"}}},
    {"@Q6KillEQ", 15, {{9, "200 Hz"}, {11, "2.00 kHz"}, {5, "Thru "}}},
    {"@Q6ThreeBandEQ", 14, {{8, "800 Hz"}, {9, "0.95 "}, {13, "Off "}}},
    {"@Q6StereoWidth", 12, {{5, "100 %"}, {9, "0.0 ms"}}},
    {"@Q6StereoPanTrim", 13, {{6, "0 %"}, {10, "100 %"}}},
};

// Each case gets a fresh fixture, so modules and uids of one effect cannot affect the next. A
// failed ASSERT ends the whole test, leaving later ids unchecked.
TEST(Q6EqToneModules, CreatedByIdWithTheirTextsSavedAndReadBackInTheRackAndInALayer) {
    for (const EqToneCase& c : kEqToneCases) {
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_TRUE(audio.markPatchRead());
        Dvk::DvkLayer* layer = audio.addSineLayer("L");
        ASSERT_NE(layer, nullptr);
        Dvk::DvkEffect* global = instrument.addEffect(c.id, "Global");
        Dvk::DvkEffect* local = layer->addEffect(c.id, "Local");
        ASSERT_NE(global, nullptr) << c.id;
        ASSERT_NE(local, nullptr) << c.id;
        EXPECT_EQ(global->getNumParameters(), c.parameters) << c.id;
        EXPECT_EQ(local->getNumParameters(), c.parameters) << c.id;
        for (const Probe& p : c.defaults)
            EXPECT_EQ(global->getParameterDisplay(p.index, global->getParameterDefault(p.index)), p.text)
                << c.id << " " << p.index;

        // The uids are copied before the state is read back, because setState rebuilds the patch
        // and the modules must then be looked up again instead of being reached through the old
        // pointers.
        const std::string globalUid = global->getUid(), localUid = local->getUid();
        // Changes the first library parameter in the rack and the last one in the layer, covering
        // both ends of the range. For "@Q6ThreeBandEQ" these are 5 and 13.
        global->setParameter(5, 0.25f);
        local->setParameter(c.parameters - 1, 0.75f);
        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        auto* readGlobal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(globalUid));
        auto* readLocal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(localUid));
        ASSERT_NE(readGlobal, nullptr) << c.id;
        ASSERT_NE(readLocal, nullptr) << c.id;
        EXPECT_EQ(readGlobal->getTypeId(), c.id);
        EXPECT_FLOAT_EQ(readGlobal->getParameter(5), 0.25f) << c.id;
        EXPECT_FLOAT_EQ(readLocal->getParameter(c.parameters - 1), 0.75f) << c.id;

        // Plays a note through the restored patch, so the modules that were read back have to
        // process sound as well as hold values.
        audio.render(4096, {LayerAudioFixture::midi(0x90, 69, 100)});
        // Gathers the result over the whole buffer, so a bad render is reported once per effect
        // and not once per frame.
        bool finite = true;
        for (float x : audio.left)
            finite = finite && std::isfinite(x);
        EXPECT_TRUE(finite) << c.id;
    }
}

// Index 13 is library value 8, the last of the 14 parameters.
TEST(Q6EqToneModules, MonoModeIsEngineParameterThirteenOfTheThreeBandEQ) {
    EffectVoiceRig<Dvk::DvkQ6Effect<ThreeBandEQ>> rig;
    EXPECT_EQ(rig.module->getParameterName(13), "MonoMode");
}

// Renders noise through a fresh module with nothing changed and compares input and output frame by
// frame. An ASSERT in this helper returns from the helper alone, so the effects after a failing
// one are still tested.
template <class T>
void expectPassesAtDefaults(const char* id) {
    EffectVoiceRig<Dvk::DvkQ6Effect<T>> rig;
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr) << id;
    std::vector<float> left = whiteNoise(3000), right = whiteNoise(3100);
    // The loop below indexes both channels by the length of left, so right is brought to the same
    // length.
    right.resize(left.size());
    const auto [outL, outR] = EffectVoiceRig<Dvk::DvkQ6Effect<T>>::render(*voice, left, right);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(outL[i], left[i], 1e-6f) << id << " frame " << i;
        ASSERT_NEAR(outR[i], right[i], 1e-6f) << id << " frame " << i;
    }
}

// "@Q6GraphicEQ" and "@Q6KillEQ" from the table above are not held to this exact pass-through
// here.
TEST(Q6EqToneModules, NeutralAtTheirDefaults) {
    expectPassesAtDefaults<ParametricEQ>("@Q6ParametricEQ");
    expectPassesAtDefaults<Vimo>("@Q6Vimo");
    expectPassesAtDefaults<HarmonicEQ>("@Q6HarmonicEQ");
    expectPassesAtDefaults<ThreeBandEQ>("@Q6ThreeBandEQ");
    expectPassesAtDefaults<StereoWidth>("@Q6StereoWidth");
    expectPassesAtDefaults<StereoPanTrim>("@Q6StereoPanTrim");
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
