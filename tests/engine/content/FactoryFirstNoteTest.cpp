// Every note of a key sounds the same, the first one after the engine is activated included: the
// same key struck again and again on the factory presets renders the same samples each time
// (the oscillators start each note at its own pitch and level, whatever the voice played before
// or whether it played at all). Run through the engine's VST 2.4 face on the built pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/project/ParametersDefinition.h"
#include "engine/script/EngineVst.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "framework/core/VoiceManager.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/engine/FactorySpread.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr VstInt32 kBlock = 256;
constexpr double kRate = 44100.0;

// The factory rig at 44.1 kHz in blocks of 256, opened but not yet resumed: the tests resume it.
// It switches through every preset and builds each wavetable set once (keepWavetableSets).
class NoteRig : public FactoryRig {
public:
    NoteRig() : FactoryRig(options()) {}

    void activate(bool on) { dispatch(effMainsChanged, 0, on ? 1 : 0); }
    std::vector<std::string> presets() const { return pack().getPresets(); }

    // Renders `blocks` blocks; the left channel.
    std::vector<float> render(int blocks) {
        std::vector<float> taken;
        for (int b = 0; b < blocks; ++b) {
            renderBlock(kBlock);
            taken.insert(taken.end(), left.begin(), left.end());
        }
        return taken;
    }
    // One struck and released key: the held part's samples; the release is played out.
    std::vector<float> strike(uint8_t key) {
        send(0x90, key, 100);
        std::vector<float> held = render(24);
        send(0x80, key, 0);
        // Played out until the preset's voices are freed (its release has run out), at most 5 s.
        for (int b = 0; b < 860 && activeVoices() > 0; ++b)
            render(1);
        render(4);
        return held;
    }
    // The voices alone: the layer's chorus, echoes and reverb at mix 0. They run on between notes
    // (the chorus' LFO, the echoes of the previous note), so two notes struck apart differ by
    // them; these tests compare how the voices start (FactorySoundTest hears the effects).
    void voicesOnly() {
        Dvk::ParametersDefinition& list = engine->getProject()->getParametersDefinition();
        for (const char* id : {"chorusMix", "delayMix", "reverbMix"}) {
            const int32_t index = list.getParameterIndex(id);
            ASSERT_GE(index, 0) << id;
            engine->setParameter(index, 0.0f);
        }
    }
    int32_t activeVoices() const {
        int32_t count = 0;
        engine->getInstrument()->getLayers().forEachChild([&](Dvk::DvkLayer* layer) {
            if (Halvern::IVoiceManager* manager = layer->getCurrentVoiceManager())
                count += manager->getNumActiveVoices();
        });
        return count;
    }

private:
    static FactoryRigOptions options() {
        FactoryRigOptions o = FactoryRigOptions::at(kRate, kBlock, false);
        o.keepWavetableSets = true;
        return o;
    }
};

float peakOf(const std::vector<float>& samples, size_t from, size_t to) {
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float largest = 0.0f;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

// The initial preset, as a new instance plays it: the first note after activation, the tenth,
// and the first after the host suspended and resumed the engine.
TEST(FirstNote, FirstAndTenthNoteOfAKeyRenderTheSame) {
    NoteRig rig;
    rig.activate(true);
    rig.voicesOnly();
    std::vector<std::vector<float>> notes;
    for (int n = 0; n < 10; ++n)
        notes.push_back(rig.strike(69));
    rig.activate(false);
    rig.activate(true);
    notes.push_back(rig.strike(69));

    const std::vector<float>& first = notes.front();
    const float peak = peakOf(notes[9], 0, notes[9].size());
    ASSERT_GT(peak, 0.01f);
    for (size_t n : {size_t{1}, size_t{9}, size_t{10}}) {
        SCOPED_TRACE("note " + std::to_string(n + 1));
        EXPECT_LE(largestDifference(first, notes[n]), 1e-4f * peak);
        // In level terms: the onset (first 10 ms) and the steady part.
        EXPECT_NEAR(peakOf(first, 0, 441), peakOf(notes[n], 0, 441), 1e-3f * peak);
        EXPECT_NEAR(peakOf(first, 2048, first.size()), peakOf(notes[n], 2048, first.size()), 1e-3f * peak);
    }
}

// Another key struck before: the next note starts at its own pitch, with "Glide" off, on every
// factory preset. C5 struck after C5 and C5 struck after C4 have the same pitch in their first
// 26 ms (a start at the previous note's pitch, gliding up, would lower the second). The onsets
// are compared with each other rather than with the held part: a preset's timbre may change
// over the note (a formant that dominates the onset).
TEST(FirstNote, EveryNoteStartsAtItsOwnPitch) {
    NoteRig rig;
    rig.activate(true);
    // The meter needs two of its longest periods in a window: searched down to 100 Hz (a preset
    // may sound an octave below the key).
    PitchMeter::Options options;
    options.minHz = 100.0;
    const PitchMeter meter(kRate, options);
    auto onsetOf = [&](const std::vector<float>& note) {
        return meter.measure(std::vector<float>(note.begin() + 128, note.begin() + 128 + 1024));  // 3 to 26 ms
    };
    int measured = 0;
    for (const std::string& preset : factoryPresetsToPlay(rig.presets(), 0)) {
        SCOPED_TRACE(preset);
        rig.loadPreset(preset);
        rig.voicesOnly();
        rig.strike(72);
        const PitchMeter::Result afterSameKey = onsetOf(rig.strike(72));
        rig.strike(60);
        const PitchMeter::Result afterLowerKey = onsetOf(rig.strike(72));
        if (!afterSameKey.valid)
            continue;  // not a clearly periodic onset (its pitch is not measured here)
        ++measured;
        ASSERT_TRUE(afterLowerKey.valid);
        EXPECT_NEAR(PitchMeter::cents(afterLowerKey.hz, afterSameKey.hz), 0.0, 2.0)
            << afterLowerKey.hz << " Hz after C4, " << afterSameKey.hz << " Hz after C5";
    }
    EXPECT_GE(measured, 3);
}

// The instrument's "Level" and "Pan" act from the start: its output gains follow the values a
// new instance and every loaded preset hold, not only values changed later.
TEST(FirstNote, InstrumentLevelFollowsItsParameterFromTheStart) {
    NoteRig rig;
    rig.activate(true);
    auto expectLevelApplied = [&] {
        Dvk::DvkInstrument* instrument = rig.engine->getInstrument();
        ASSERT_NE(instrument, nullptr);
        const float outputGain = rig.engine->getProject()->getSettings().instrumentOutputGain;
        EXPECT_FLOAT_EQ(instrument->getLevelGain(), instrument->getParameter(Dvk::DvkInstrument::kLevel) * outputGain);
    };
    {
        SCOPED_TRACE("new instance");
        expectLevelApplied();
    }
    for (const std::string& preset : factoryPresetsToPlay(rig.presets(), 4)) {
        SCOPED_TRACE(preset);
        rig.loadPreset(preset);
        rig.render(1);
        expectLevelApplied();
    }
}

} // namespace
} // namespace zorv::test
