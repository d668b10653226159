// Hostile data given to the whole engine on the factory content: documents nested deep enough
// to overflow a recursive reader, in every JSON file the engine reads and in state chunks, and
// the problems that used to leave the sound off or unchanged without a word (a wavetable
// description that is no JSON, has absurd sizes or lost its frames; a preset naming an unknown
// module or a sample outside the content; an initial preset that does not exist; a damaged
// state chunk). Each must leave the engine running with its state, and say what went wrong:
// the alert the reader names, else a log line naming the file and the problem.
#include <gtest/gtest.h>
#include <picojson.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/project/PackedFile.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Alerts.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/LogLines.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/ExecutablePath.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

std::string builtPackPath() {
    return ZORV_DATA_PACK;
}

// Appends an entry `name` holding `text` to the packed file at `packPath` (a later entry of a
// name supersedes an earlier one).
void appendToPack(const std::string& packPath, const std::string& name, const std::string& text) {
    TempFolder source{"zorv-hostile-entry"};
    source.write("entry", text);
    std::unique_ptr<Dvk::FileSystem> from = Dvk::FileSystem::open(source.path() + "/");
    ASSERT_NE(from, nullptr);
    Dvk::VirtualFileSystem pack(packPath);
    ASSERT_TRUE(pack.copyFile(*from, "entry", name, 0)) << name;
}

std::string readFromBuiltPack(const std::string& name) {
    std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(builtPackPath());
    return pack != nullptr ? pack->readTextFile(name, true) : std::string();
}

// About 600 KB of {"a":{"a":...}}: what overflowed the stack of every recursive reader.
std::string deepDocument() {
    const size_t levels = 100000;
    std::string text;
    text.reserve(levels * 6 + 2);
    for (size_t i = 0; i < levels; ++i)
        text += "{\"a\":";
    text += "1";
    text.append(levels, '}');
    return text;
}

std::string alertTexts(const Halvern::ScopedAlertCapture& alerts) {
    std::string text;
    for (const Halvern::AlertRequest& alert : alerts.alerts())
        text += alert.title + ": " + alert.message + "\n";
    return text;
}

// The factory rig on a copy of the built pack that `damage` may change first.
class HostileRig : public FactoryRig {
public:
    using Damage = std::function<void(const std::string& packPath)>;

    explicit HostileRig(const Damage& damage = {}) : FactoryRig(options(damage)) {}

    std::string presetName() {
        return engine->getInstrument() != nullptr ? engine->getInstrument()->getPresetName() : "no instrument";
    }

private:
    static FactoryRigOptions options(const Damage& damage) {
        FactoryRigOptions o;
        o.damage = damage;
        return o;
    }
};

// A factory preset with its wavetable oscillator's "sample" (the wavetable file) replaced.
std::string presetWithWavetable(const std::string& sample) {
    std::string text = readFromBuiltPack("presets/Init.dvkp");
    const std::string key = "\"sample\": \"wavetables/basic-shapes.dvks\"";
    const size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << "the Init preset names its wavetable differently";
    if (at != std::string::npos)
        text.replace(at, key.size(), "\"sample\": \"" + sample + "\"");
    return text;
}

// The factory's basic-shapes description with some members replaced.
std::string wavetableDescriptionWith(const picojson::object& changes) {
    picojson::value description;
    std::string error;
    EXPECT_TRUE(Halvern::parseJson(readFromBuiltPack("wavetables/basic-shapes.dvks"), description, error)) << error;
    if (!description.is<picojson::object>())
        return "{}";
    for (const auto& [key, value] : changes)
        description.get<picojson::object>()[key] = value;
    return description.serialize();
}

// ---- deep documents in every JSON the engine reads ------------------------------------------

struct DeepCase {
    const char* name;
    const char* file;                                  // the pack entry that gets the deep document
    const char* wavetablePreset;                       // when set: a preset naming `file` as its wavetable
    std::function<void(HostileRig&)> act;              // what makes the engine read it (after open)
    bool inert;                                        // the engine cannot run without the file
    std::vector<std::string> said;                     // parts of one log line or alert
};

class FactoryDeepJson : public ::testing::TestWithParam<DeepCase> {};

TEST_P(FactoryDeepJson, IsRefusedWithAParseErrorAndTheEngineGoesOn) {
    const DeepCase& c = GetParam();
    Halvern::ScopedLogCapture log;
    Halvern::ScopedAlertCapture alerts;
    const std::string deep = deepDocument();
    HostileRig rig([&](const std::string& path) {
        if (c.file[0] != 0)
            appendToPack(path, c.file, deep);
        if (c.wavetablePreset[0] != 0)
            appendToPack(path, std::string("presets/") + c.wavetablePreset, presetWithWavetable(c.file));
    });
    EXPECT_EQ(rig.engine->isInert(), c.inert);
    if (!c.inert) {
        ASSERT_NE(rig.engine->getInstrument(), nullptr);
    }
    const std::string before = rig.chunk();
    if (c.act)
        c.act(rig);
    if (!c.inert) {
        EXPECT_TRUE(rig.chunk() == before) << "the state changed";
    }
    const std::string said = log.text() + alertTexts(alerts);
    bool found = log.hasLineWith(c.said);
    for (const Halvern::AlertRequest& alert : alerts.alerts()) {
        bool all = true;
        for (const std::string& part : c.said)
            all = all && (alert.title + ": " + alert.message).find(part) != std::string::npos;
        found = found || all;
    }
    EXPECT_TRUE(found) << said;
}

std::vector<DeepCase> deepCases() {
    return {
        {"PluginDescription", "pluginDescription.json", "", {}, true, {"pluginDescription.json", "nesting deeper"}},
        {"Parameters", "parameters.json", "", {}, false, {"parameters.json", "nesting deeper"}},
        {"ContentDescription", "contentDescription.json", "", {}, false, {"contentDescription.json", "nesting deeper"}},
        {"Preset", "presets/Deep.dvkp", "", [](HostileRig& rig) { rig.loadPreset("Deep.dvkp"); }, false,
         {"presets/Deep.dvkp", "nesting deeper", "kept"}},
        {"WavetableDescription", "wavetables/deep.dvks", "DeepWave.dvkp",
         [](HostileRig& rig) {
             // Read through a preset that names it; the sound that preset builds is new, so the
             // state is put back before the comparison.
             const std::string before = rig.chunk();
             rig.loadPreset("DeepWave.dvkp");
             rig.setChunk(before);
         },
         false, {"wavetables/deep.dvks", "nesting deeper"}},
        {"StateChunk", "", "", [](HostileRig& rig) { rig.setChunk(deepDocument()); }, false,
         {"state chunk", "nesting deeper", "kept"}},
        {"CompressedStateChunk", "", "",
         [](HostileRig& rig) {
             std::string compressed;
             ASSERT_TRUE(Halvern::deflateStateText(deepDocument(), compressed));
             rig.setChunk(compressed);
         },
         false, {"state chunk", "nesting deeper", "kept"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Readers, FactoryDeepJson, ::testing::ValuesIn(deepCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- problems that are told, not silent -----------------------------------------------------

struct SilentCase {
    const char* name;
    HostileRig::Damage damage;
    std::function<void(HostileRig&)> act;
    std::vector<std::string> said;  // parts of one log line
};

class FactoryToldFailure : public ::testing::TestWithParam<SilentCase> {};

TEST_P(FactoryToldFailure, LeavesALogLineNamingTheFileAndTheProblem) {
    const SilentCase& c = GetParam();
    Halvern::ScopedLogCapture log;
    Halvern::ScopedAlertCapture alerts;
    HostileRig rig(c.damage);
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    if (c.act)
        c.act(rig);
    EXPECT_TRUE(log.hasLineWith(c.said)) << log.text();
    EXPECT_EQ(alerts.count(), 0u) << alertTexts(alerts);
    EXPECT_NE(rig.engine->getInstrument(), nullptr);
}

std::vector<SilentCase> toldCases() {
    auto withPreset = [](std::string name, std::string text) {
        return [name, text](const std::string& path) { appendToPack(path, "presets/" + name, text); };
    };
    auto load = [](std::string name) { return [name](HostileRig& rig) { rig.loadPreset(name); }; };
    auto withWavetable = [](std::string file, std::string description) {
        return [file, description](const std::string& path) {
            appendToPack(path, "wavetables/" + file, description);
            appendToPack(path, "presets/Uses.dvkp", presetWithWavetable("wavetables/" + file));
        };
    };
    picojson::object absurd;
    absurd["c"] = picojson::value(int64_t(7));
    absurd["e"] = picojson::value(int64_t(2000000000));
    picojson::object noFrames;
    noFrames["P"] = picojson::value("wavetables/gone.dvkr");
    noFrames["p"] = picojson::value("wavetables/gone.dvkr");
    return {
        {"WavetableNotJson", withWavetable("broken.dvks", "this is { not json"), load("Uses.dvkp"),
         {"wavetables/broken.dvks", "not JSON"}},
        {"WavetableAbsurdSizes", withWavetable("absurd.dvks", wavetableDescriptionWith(absurd)), load("Uses.dvkp"),
         {"wavetable \"wavetables/absurd.dvks\"", "7 channel(s) of 2000000000 frames"}},
        {"WavetableFramesMissing", withWavetable("noframes.dvks", wavetableDescriptionWith(noFrames)),
         load("Uses.dvkp"), {"wavetables/gone.dvkr", "sample frames missing or unreadable"}},
        {"PresetUnknownModule",
         withPreset("Unknown.dvkp", R"({"path": "@DvkInstrument", "uid": "Instrument", "layers": [
             {"path": "@DvkLayer", "uid": "layer1", "parameters": [1.0, 0.0, 0.0, 0.8, 0.5],
              "oscs": [{"path": "@NoSuchModule", "uid": "osc9", "parameters": [1.0]}]}]})"),
         load("Unknown.dvkp"), {"presets/Unknown.dvkp", "unknown module \"@NoSuchModule\"", "osc9"}},
        {"PresetSampleOutsideTheContent",
         [](const std::string& path) {
             appendToPack(path, "presets/Outside.dvkp", presetWithWavetable("../../../../etc/passwd.wav"));
         },
         load("Outside.dvkp"), {"wavetable", "../../../../etc/passwd.wav", "outside the content"}},
        {"PresetMissing", {}, load("Nowhere.dvkp"), {"presets/Nowhere.dvkp", "missing"}},
        {"InitialPresetMissing",
         [](const std::string& path) {
             std::string text = readFromBuiltPack("pluginDescription.json");
             const std::string key = "\"initialPreset\": \"Init.dvkp\"";
             ASSERT_NE(text.find(key), std::string::npos);
             text.replace(text.find(key), key.size(), "\"initialPreset\": \"Gone.dvkp\"");
             appendToPack(path, "pluginDescription.json", text);
         },
         {}, {"pluginDescription.json", "initialPreset \"Gone.dvkp\""}},
        {"DamagedStateChunk", {}, [](HostileRig& rig) { rig.setChunk("x\x9c garbage that does not inflate"); },
         {"state chunk", "kept"}},
        {"StateChunkNotAnInstrument", {},
         [](HostileRig& rig) { rig.setChunk(R"({"path": "@DvkLayer", "uid": "layer1"})"); },
         {"state chunk", "not a state this engine reads"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, FactoryToldFailure, ::testing::ValuesIn(toldCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- sizes the description asks for ---------------------------------------------------------

TEST(FactoryDescriptionSizes, AbsurdSizesAreLimitedWithOneAlertAndTheEngineLoads) {
    Halvern::ScopedAlertCapture alerts;
    HostileRig rig([](const std::string& path) {
        picojson::value description;
        std::string error;
        ASSERT_TRUE(Halvern::parseJson(readFromBuiltPack("pluginDescription.json"), description, error)) << error;
        picojson::object& keys = description.get<picojson::object>();
        keys["numOutputs"] = picojson::value(int64_t(1000000));
        keys["numInputs"] = picojson::value(int64_t(-5));
        keys["modulatorsRate"] = picojson::value(int64_t(1000000000));
        keys["maxPolyphony"] = picojson::value(int64_t(100000000));
        keys["voiceManagerPolyphonyScaling"] = picojson::value(int64_t(-3));
        keys["numPrograms"] = picojson::value(1e9);
        keys["modulationLinksPoolSize"] = picojson::value(int64_t(9223372036854775807));
        appendToPack(path, "pluginDescription.json", description.serialize());
    });
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    AEffect* effect = rig.engine->getAeffect();
    EXPECT_EQ(effect->numOutputs, 32);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numPrograms, 128);
    EXPECT_EQ(rig.engine->getProject()->getControlBlockSize(), 4096);
    EXPECT_EQ(rig.engine->getProject()->getMaxPolyphony(), 1024);
    ASSERT_EQ(alerts.count(), 1u) << alertTexts(alerts);
    const std::string text = alertTexts(alerts);
    for (const char* part : {"Dravik Engine", "pluginDescription.json", "numOutputs 1000000 is outside 2..32; 32 is used",
                             "numInputs -5", "modulatorsRate 1000000000", "maxPolyphony", "voiceManagerPolyphonyScaling -3",
                             "numPrograms 1000000000", "modulationLinksPoolSize"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    // It plays: 32 outputs, the first two carry the instrument.
    std::vector<std::vector<float>> outputs(32, std::vector<float>(256, 0.0f));
    std::vector<float*> pointers;
    for (auto& channel : outputs)
        pointers.push_back(channel.data());
    rig.engine->processReplacing(nullptr, pointers.data(), 256);
    for (const auto& channel : outputs)
        for (float sample : channel)
            ASSERT_TRUE(std::isfinite(sample));
}

} // namespace
} // namespace zorv::test
