// Recorded references over the built pack, so that refactoring the engine cannot change what
// the product sounds like or what its modules show without a test noticing:
// - every factory preset's render of a chord (held, then released) at 44.1 kHz in host blocks
//   of 512 frames, kept as a digest of the exact sample bits of both channels;
// - every parameter description of every module type with a real creator, the layer and the
//   instrument: count, names, defaults, types, steps, bipolarity, ranges, display texts at
//   seven values and the value each of those texts parses back to.
//
// The references live in tests/engine/content/fixtures/. When a change is meant to alter them,
// run the test with ZORV_RECORD_REFERENCES=1 (it rewrites the files and passes) and review the
// difference like any other change. ZORV_REFERENCE_PRESETS="A.dvkp,B.dvkp" renders only the
// presets named, each against its recorded line (ctest's run of the narrow kernels takes a few
// presets so; it never records).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/instrument/CreatorsTable.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkUtility.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/ExecutablePath.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr VstInt32 kBlock = 512;
constexpr int64_t kHeldFrames = 22050;
constexpr int64_t kReleaseFrames = 22050;

std::string fixturePath(const char* name) {
    return std::string(ZORV_CONTENT_SOURCE) + "/../tests/engine/content/fixtures/" + name;
}

bool recording() {
    const char* flag = std::getenv("ZORV_RECORD_REFERENCES");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

// The presets ZORV_REFERENCE_PRESETS names (comma-separated file names), empty where it is unset.
std::vector<std::string> chosenPresets() {
    std::vector<std::string> names;
    const char* setting = std::getenv("ZORV_REFERENCE_PRESETS");
    std::stringstream list(setting != nullptr ? setting : "");
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty())
            names.push_back(name);
    return names;
}

// A digest line's preset: the file name before the tab.
std::string presetOf(const std::string& line) {
    return line.substr(0, line.find('\t'));
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Compares with the recorded file line by line (or records it), reporting the first lines that
// differ. With `only` named, only the recorded lines of those presets count (and nothing is
// recorded: a part would overwrite the whole).
void compareWithReference(const char* name, const std::vector<std::string>& lines,
                          const std::vector<std::string>& only = {}) {
    const std::string path = fixturePath(name);
    if (recording()) {
        ASSERT_TRUE(only.empty()) << "ZORV_REFERENCE_PRESETS and ZORV_RECORD_REFERENCES do not go together";
        std::ofstream out(path, std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
        ASSERT_TRUE(out.good()) << path;
        return;
    }
    std::vector<std::string> recorded = readLines(path);
    ASSERT_FALSE(recorded.empty()) << "no reference at " << path;
    if (!only.empty())
        recorded.erase(std::remove_if(recorded.begin(), recorded.end(),
                                      [&](const std::string& line) {
                                          return std::find(only.begin(), only.end(), presetOf(line)) == only.end();
                                      }),
                       recorded.end());
    int reported = 0;
    for (size_t i = 0; i < std::max(lines.size(), recorded.size()) && reported < 20; ++i) {
        const std::string now = i < lines.size() ? lines[i] : "<none>";
        const std::string then = i < recorded.size() ? recorded[i] : "<none>";
        if (now != then) {
            ADD_FAILURE() << name << " line " << i + 1 << "\n  recorded: " << then << "\n  now:      " << now;
            ++reported;
        }
    }
    EXPECT_EQ(lines.size(), recorded.size());
}

// The factory rig at 44.1 kHz in host blocks, with the digest of what it renders. It switches
// through every preset and builds each wavetable set once (keepWavetableSets).
class ReferenceRig : public FactoryRig {
public:
    ReferenceRig() : FactoryRig(options()) {}

    void send(uint8_t status, const std::vector<uint8_t>& notes, uint8_t velocity) {
        sendKeys(status, notes, velocity);
    }

    // FNV-1a over the bits of every rendered sample, left then right per block.
    uint64_t renderDigest(int64_t frames, uint64_t digest) {
        for (int64_t done = 0; done < frames; done += kBlock) {
            renderBlock(kBlock);
            for (const std::vector<float>* channel : {&left, &right})
                for (float sample : *channel) {
                    uint32_t bits = 0;
                    std::memcpy(&bits, &sample, sizeof bits);
                    for (int byte = 0; byte < 4; ++byte) {
                        digest ^= (bits >> (8 * byte)) & 0xFFu;
                        digest *= 0x100000001B3ull;
                    }
                }
        }
        return digest;
    }

private:
    static FactoryRigOptions options() {
        FactoryRigOptions o = FactoryRigOptions::at(44100.0, kBlock);
        o.keepWavetableSets = true;
        return o;
    }
};

TEST(FactoryReference, EveryPresetRendersTheRecordedSamples) {
    ReferenceRig rig;
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    std::vector<std::string> presets = rig.pack().getPresets();
    ASSERT_FALSE(presets.empty());
    const std::vector<std::string> chosen = chosenPresets();
    if (!chosen.empty()) {
        for (const std::string& name : chosen)
            ASSERT_NE(std::find(presets.begin(), presets.end(), name), presets.end()) << "no preset " << name;
        // In the pack's order, as the recorded lines stand.
        presets.erase(std::remove_if(presets.begin(), presets.end(),
                                     [&](const std::string& file) {
                                         return std::find(chosen.begin(), chosen.end(), file) == chosen.end();
                                     }),
                      presets.end());
    }
    std::vector<std::string> lines;
    for (const std::string& file : presets) {
        rig.loadPreset(file);
        // A minor chord across the keyboard's middle, held, then released with its tail.
        const std::vector<uint8_t> chord{57, 60, 64, 69};
        rig.send(0x90, chord, 100);
        uint64_t digest = rig.renderDigest(kHeldFrames, 0xCBF29CE484222325ull);
        rig.send(0x80, chord, 64);
        digest = rig.renderDigest(kReleaseFrames, digest);
        lines.push_back(fmt::format("{}\t{:016x}", file, digest));
    }
    compareWithReference("factory-renders.txt", lines, chosen);
}

std::string number(float x) {
    return fmt::format("{:.9g}", x);
}

void describe(Halvern::InternalPlugin& module, const std::string& label, std::vector<std::string>& lines) {
    lines.push_back(fmt::format("{} typeId={} name={} parameters={}", label, module.getTypeId(),
                                module.getDisplayName(), module.getNumParameters()));
    // 0.125 tells rounding to even from rounding away (12.5); -0.25 and 1.5 are outside the range.
    static constexpr float kValues[] = {-0.25f, 0.0f, 0.1f, 0.125f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f, 1.5f};
    for (int32_t i = 0; i < module.getNumParameters(); ++i) {
        const auto [low, high] = module.getParameterRange(i);
        std::string line = fmt::format("  {} \"{}\" default={} type={} steps={} bipolar={} range={}..{} |", i,
                                       module.getParameterName(i), number(module.getParameterDefault(i)),
                                       module.getParameterType(i), module.getParameterNumSteps(i),
                                       module.isParameterBipolar(i) ? 1 : 0, number(low), number(high));
        for (float v : kValues) {
            const std::string text = module.getParameterDisplay(i, v);
            line += fmt::format(" \"{}\"->{}", text, number(module.parseParameterText(i, text)));
        }
        lines.push_back(line);
    }
}

template <typename Kind>
void describeKind(Dvk::ModuleKind kind, Dvk::ModuleCreator<Kind> (*creatorOf)(std::string_view),
                  Dvk::DvkInstrument* instrument, std::vector<std::string>& lines) {
    for (std::string_view typeId : Dvk::ModuleCreators::typeIds(kind)) {
        Dvk::ModuleCreator<Kind> create = creatorOf(typeId);
        Kind* module = create != nullptr ? create(instrument, "ReferenceModule") : nullptr;
        if (module == nullptr)
            continue;
        module->start();
        describe(*module, std::string(typeId), lines);
        module->dispose();
    }
}

TEST(FactoryReference, EveryModuleDescribesItsParametersAsRecorded) {
    ReferenceRig rig;
    Dvk::DvkInstrument* instrument = rig.engine->getInstrument();
    ASSERT_NE(instrument, nullptr);
    std::vector<std::string> lines;
    describe(*instrument, "instrument", lines);
    Dvk::DvkLayer* layer = nullptr;
    instrument->getLayers().forEachChild([&](Dvk::DvkLayer* each) {
        if (layer == nullptr)
            layer = each;
    });
    ASSERT_NE(layer, nullptr);
    describe(*layer, "layer", lines);
    describeKind<Dvk::DvkOsc>(Dvk::ModuleKind::oscillator, &Dvk::ModuleCreators::oscillator, instrument, lines);
    describeKind<Dvk::DvkEffect>(Dvk::ModuleKind::effect, &Dvk::ModuleCreators::effect, instrument, lines);
    describeKind<Dvk::DvkModulator>(Dvk::ModuleKind::modulator, &Dvk::ModuleCreators::modulator, instrument, lines);
    describeKind<Dvk::DvkMidiPlayer>(Dvk::ModuleKind::midiPlayer, &Dvk::ModuleCreators::midiPlayer, instrument,
                                     lines);
    describeKind<Dvk::DvkUtility>(Dvk::ModuleKind::utility, &Dvk::ModuleCreators::utility, instrument, lines);
    compareWithReference("module-parameters.txt", lines);
}

} // namespace
} // namespace zorv::test
