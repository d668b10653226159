// The factory presets and host parameters, played through the engine as the product runs it:
// the built "data.dvkz" installed in a temporary data folder, a real Dvk::EngineVst opened on it
// by a fake host, notes sent as VST 2.4 MIDI events and audio pulled block by block.
//
// Every preset the pack lists loads, sounds (finite, no denormals, neither silent nor clipping)
// and is in tune; the initial preset is the one the description names; every host parameter
// reaches an existing module parameter of the initial preset (and each target the initial
// preset lacks, such as the oscillators it does not play, one of another preset), and no preset
// puts a module of another kind under a uid the host parameters drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/ParameterApplier.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/project/ParametersDefinition.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Alerts.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/engine/FactorySpread.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/ExecutablePath.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr double kRate = 44100.0;
constexpr VstInt32 kBlock = 512;

// Presets that sound away from the played key, in octaves; every other preset plays its key.
const std::map<std::string, int> kOctaveOffsets{{"Round Bass", -1}, {"Sub Bass", -1}};

std::string stem(const std::string& presetFile) {
    return std::filesystem::path(presetFile).stem().string();
}

// The factory rig with the engine's own rate and block size, holding notes of the presets.
class PresetRig : public FactoryRig {
public:
    using FactoryRig::FactoryRig;

    Dvk::ParametersDefinition& parameterList() const { return engine->getProject()->getParametersDefinition(); }

    // True when every oscillator of every layer has its voices.
    bool oscillatorsHaveVoices() const {
        bool all = true;
        forEachOscillator([&](Dvk::DvkOsc* osc) { all = all && osc->getCurrentVoiceManager() != nullptr; });
        return all;
    }

    // The layer's chorus, echoes and reverb at mix 0 (through their host parameters).
    void voicesOnly() {
        for (const char* id : {"chorusMix", "delayMix", "reverbMix"}) {
            const int32_t index = parameterList().getParameterIndex(id);
            ASSERT_GE(index, 0) << id;
            engine->setParameter(index, 0.0f);
        }
    }

    struct Take {
        std::vector<float> left, right;
        size_t notFinite = 0, denormal = 0;
        float peak = 0.0f;
    };

    // Holds `note` from the first frame for `frames` frames, rendered in host blocks, then
    // releases it.
    Take holdNote(int note, int64_t frames) {
        send(0x90, static_cast<uint8_t>(note), 100);
        Take take;
        for (int64_t done = 0; done < frames; done += kBlock) {
            renderBlock(kBlock);
            for (const std::vector<float>* channel : {&left, &right})
                for (float sample : *channel) {
                    take.notFinite += std::isfinite(sample) ? 0 : 1;
                    take.denormal += std::fpclassify(sample) == FP_SUBNORMAL ? 1 : 0;
                    if (std::isfinite(sample))
                        take.peak = std::max(take.peak, std::fabs(sample));
                }
            take.left.insert(take.left.end(), left.begin(), left.end());
            take.right.insert(take.right.end(), right.begin(), right.end());
        }
        // Released, and the release rendered, so the next take starts from silence.
        send(0x80, static_cast<uint8_t>(note), 64);
        renderBlock(kBlock);
        return take;
    }

private:
    template <typename Visit>
    void forEachOscillator(Visit visit) const {
        Dvk::DvkInstrument* instrument = engine->getInstrument();
        if (instrument == nullptr)
            return;
        instrument->getLayers().forEachChild(
            [&](Dvk::DvkLayer* layer) { layer->getOscs().forEachChild([&](Dvk::DvkOsc* osc) { visit(osc); }); });
    }
};

std::string alertTexts(const Halvern::ScopedAlertCapture& alerts) {
    std::string text;
    for (const Halvern::AlertRequest& alert : alerts.alerts())
        text += alert.title + ": " + alert.message + "\n";
    return text;
}

// The preset files of content/presets/, which the built pack must list, no more and no fewer.
std::vector<std::string> sourcePresets() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORV_CONTENT_SOURCE) + "/presets"))
        if (entry.path().extension() == ".dvkp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FactoryPresets, PackListsThePresetsAndOpensOnTheInitialOne) {
    Halvern::ScopedAlertCapture alerts;
    PresetRig rig;
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    EXPECT_EQ(rig.pack().getPresets(), sourcePresets());
    EXPECT_GE(rig.pack().getPresets().size(), 5u);

    const std::string initial = rig.description.getInitialPreset();
    EXPECT_NE(std::find(rig.pack().getPresets().begin(), rig.pack().getPresets().end(), initial),
              rig.pack().getPresets().end())
        << "\"initialPreset\" " << initial << " is not a preset of the pack";
    EXPECT_EQ(rig.engine->getInstrument()->getPresetName(), stem(initial));
    EXPECT_EQ(alerts.count(), 0u) << alertTexts(alerts);
}

// Every preset in turn: its sound, its pitch and the kinds of the modules the host drives.
TEST(FactoryPresets, EveryPresetSoundsCleanAndInTune) {
    // One engine switches through the presets the pack lists, as a user does (building each
    // wavetable set once). The module kind behind each uid the host parameters drive comes from
    // the initial preset.
    FactoryRigOptions options;
    options.keepWavetableSets = true;
    PresetRig rig(options);
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    const std::vector<std::string> presets = rig.pack().getPresets();
    ASSERT_FALSE(presets.empty());
    std::map<std::string, std::string> driven;
    const Dvk::ParametersDefinition& list = rig.parameterList();
    const auto drivenUids = [&list] {
        std::vector<std::string> uids;
        for (int32_t i = 0; i < list.getNumParameters(); ++i)
            for (const Dvk::ParametersDefinition::Target& target : list.getParameter(i)->targets)
                uids.push_back(target.uid);
        return uids;
    }();
    for (const std::string& uid : drivenUids)
        if (Dvk::DvkPlugin* module = rig.engine->findPluginByName(uid))
            driven[uid] = module->getTypeId();
    ASSERT_FALSE(driven.empty());

    for (const std::string& file : factoryPresetsToPlay(presets, 5)) {
        SCOPED_TRACE(file);
        Halvern::ScopedAlertCapture alerts;
        rig.loadPreset(file);
        ASSERT_EQ(rig.engine->getInstrument()->getPresetName(), stem(file));
        EXPECT_EQ(alerts.count(), 0u) << alertTexts(alerts);

        // A uid the initial preset lacks takes its kind from the first preset that has it.
        for (const std::string& uid : drivenUids) {
            if (Dvk::DvkPlugin* module = rig.engine->findPluginByName(uid)) {
                const std::string& typeId = driven.emplace(uid, module->getTypeId()).first->second;
                EXPECT_EQ(module->getTypeId(), typeId) << "host parameters would drive " << uid;
            }
        }

        // A4 held for one second; the steady part starts after 200 ms.
        const PresetRig::Take take = rig.holdNote(69, static_cast<int64_t>(kRate));
        EXPECT_EQ(take.notFinite, 0u);
        EXPECT_EQ(take.denormal, 0u);
        EXPECT_LE(take.peak, 1.0f);
        const size_t from = static_cast<size_t>(0.2 * kRate);
        const auto steadyMid = [&](const PresetRig::Take& held) {
            std::vector<double> mid;
            for (size_t i = from; i < held.left.size(); ++i)
                mid.push_back(0.5 * (static_cast<double>(held.left[i]) + static_cast<double>(held.right[i])));
            return mid;
        };
        double energy = 0.0;
        for (double sample : steadyMid(take))
            energy += sample * sample;
        const double rms = std::sqrt(energy / static_cast<double>(take.left.size() - from));
        EXPECT_GT(rms, 0.01) << "silent";

        // The pitch is the voices': the chorus sways it on purpose and the echoes and the reverb
        // hold earlier periods, so it is measured on a second take with their mixes at 0.
        rig.voicesOnly();
        const std::vector<double> mid = steadyMid(rig.holdNote(69, static_cast<int64_t>(kRate)));

        const auto octave = kOctaveOffsets.find(stem(file));
        const double expectedHz = 440.0 * std::pow(2.0, octave != kOctaveOffsets.end() ? octave->second : 0);
        const PitchMeter::Result pitch = PitchMeter(kRate).measure(mid);
        ASSERT_TRUE(pitch.valid) << "no steady pitch";
        EXPECT_NEAR(PitchMeter::cents(pitch.hz, expectedHz), 0.0, 1.0) << pitch.hz << " Hz";
    }
}

// Each host parameter reaches an existing parameter of a module of the initial preset, moves
// it through the engine's parameter setter, and reads the preset's value back after a load.
// A target the initial preset lacks (an oscillator kind it does not play) is checked the same
// way on the first factory preset that has it; every target exists in some preset.
TEST(FactoryPresets, EveryHostParameterDrivesAModuleOfTheInitialPreset) {
    Halvern::ScopedAlertCapture alerts;
    PresetRig rig;
    ASSERT_NE(rig.engine->getProject(), nullptr);
    const Dvk::ParametersDefinition& list = rig.parameterList();
    ASSERT_GT(list.getNumParameters(), 0);
    ASSERT_EQ(rig.engine->getNumEngineParameters(), list.getNumParameters());

    // Checks the targets of parameter `i` that the loaded preset holds; answers how many.
    std::map<std::string, bool> found;
    const auto checkHeldTargets = [&](int32_t i) {
        const Dvk::ParametersDefinition::Parameter* parameter = list.getParameter(i);
        int held = 0;
        std::vector<const Dvk::ParametersDefinition::Target*> targets;
        for (const Dvk::ParametersDefinition::Target& target : parameter->targets) {
            SCOPED_TRACE(target.uid);
            Dvk::DvkPlugin* module = rig.engine->findPluginByName(target.uid);
            if (module == nullptr)
                continue;
            ++held;
            found[target.uid] = true;
            EXPECT_EQ(target.link, -1);
            if (target.parameter < 0 || target.parameter >= module->getNumParameters()) {
                ADD_FAILURE() << "no parameter " << target.parameter;
                continue;
            }
            targets.push_back(&target);
            // The engine's value was read back from the preset's module when it loaded.
            const float preset = module->getParameter(target.parameter);
            EXPECT_NEAR(target.outLow + (target.outHigh - target.outLow) * rig.engine->getParameter(i), preset, 1e-4f);
        }
        const float previous = rig.engine->getParameter(i);
        const float moved = previous < 0.5f ? 0.75f : 0.25f;
        rig.engine->setParameter(i, moved);
        // Every value drives its modules as given, through each target's range.
        const float applied = moved;
        for (const Dvk::ParametersDefinition::Target* target : targets)
            EXPECT_NEAR(rig.engine->findPluginByName(target->uid)->getParameter(target->parameter),
                        target->outLow + (target->outHigh - target->outLow) * applied, 1e-4f)
                << target->uid;
        rig.engine->setParameter(i, previous);
        return held;
    };

    for (int32_t i = 0; i < list.getNumParameters(); ++i) {
        SCOPED_TRACE(list.getParameterId(i));
        const Dvk::ParametersDefinition::Parameter* parameter = list.getParameter(i);
        ASSERT_NE(parameter, nullptr);
        ASSERT_FALSE(parameter->targets.empty());
        for (const Dvk::ParametersDefinition::Target& target : parameter->targets)
            found.emplace(target.uid, false);
        EXPECT_GT(checkHeldTargets(i), 0) << "no target in the initial preset";
    }

    // The targets the initial preset lacks, on the first preset that holds each.
    for (const std::string& file : rig.pack().getPresets()) {
        rig.loadPreset(file);
        for (int32_t i = 0; i < list.getNumParameters(); ++i) {
            bool wanted = false;
            for (const Dvk::ParametersDefinition::Target& target : list.getParameter(i)->targets)
                wanted = wanted || (!found[target.uid] && rig.engine->findPluginByName(target.uid) != nullptr);
            if (wanted) {
                SCOPED_TRACE(file + ": " + list.getParameterId(i));
                checkHeldTargets(i);
            }
        }
    }
    for (const auto& [uid, seen] : found) {
        EXPECT_TRUE(seen) << "no factory preset holds " << uid;
    }
    EXPECT_EQ(alerts.count(), 0u) << alertTexts(alerts);
}

// In every preset, the modules a host parameter drives hold the values of one setting of it: a
// preset whose resonance trim or second oscillator disagreed with the first target would change
// its sound as soon as the host touched the control.
TEST(FactoryPresets, EveryPresetsDrivenModulesAgreeWithTheirHostParameter) {
    FactoryRigOptions options;
    options.keepWavetableSets = true;
    PresetRig rig(options);
    const Dvk::ParametersDefinition& list = rig.parameterList();
    for (const std::string& file : rig.pack().getPresets()) {
        rig.loadPreset(file);
        for (int32_t i = 0; i < list.getNumParameters(); ++i) {
            const float host = rig.engine->getParameter(i);
            for (const Dvk::ParametersDefinition::Target& target : list.getParameter(i)->targets) {
                if (Dvk::DvkPlugin* module = rig.engine->findPluginByName(target.uid)) {
                    EXPECT_NEAR(module->getParameter(target.parameter),
                                target.outLow + (target.outHigh - target.outLow) * host, 1e-4f)
                        << file << ": " << list.getParameterId(i) << " on " << target.uid;
                }
            }
        }
    }
}

// The engine's own preset read leaves every oscillator of the layers with its voices, as
// adding an oscillator to a layer does.
TEST(FactoryPresets, PresetReadGivesTheOscillatorsTheirVoices) {
    PresetRig rig;
    EXPECT_TRUE(rig.oscillatorsHaveVoices());
}

} // namespace
} // namespace zorv::test
