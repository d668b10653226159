// Bad input given to the whole engine on the factory content: damaged data packs, damaged state
// chunks, damaged or absurd presets and pack scripts that throw or never return. The engine must
// stay loaded and able to render, keep the state it had, and say what went wrong (an alert, or
// the engine's logged message where the engine only logs).
//
// Damaged packs are made from the built "data.dvkz": cut short, overwritten, or with an entry
// appended (a later entry of a name supersedes an earlier one in a packed file).
#include <gtest/gtest.h>
#include <picojson.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/PluginEvents.h"
#include "engine/model/DvkPlugin.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/project/PackedFile.h"
#include "engine/script/EngineVst.h"
#include "engine/script/ScriptHeap.h"
#include "framework/core/Alerts.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Appends an entry `name` holding `text` to the packed file at `packPath`.
void appendToPack(const std::string& packPath, const std::string& name, const std::string& text) {
    TempFolder source{"zorv-pack-entry"};
    source.write("entry", text);
    std::unique_ptr<Dvk::FileSystem> from = Dvk::FileSystem::open(source.path() + "/");
    ASSERT_NE(from, nullptr);
    Dvk::VirtualFileSystem pack(packPath);
    ASSERT_TRUE(pack.copyFile(*from, "entry", name, 0)) << name;
}

// With ZORV_FUZZ_SEED_DIR set, writes `text` to <dir>/<target>/<name>: how the hostile inputs
// of these tests become seeds of the fuzz corpus (tests/fuzz/corpus).
void writeFuzzSeed(const std::string& target, const std::string& name, const std::string& text) {
    const char* folder = std::getenv("ZORV_FUZZ_SEED_DIR");
    if (folder == nullptr || *folder == '\0')
        return;
    const std::filesystem::path directory = std::filesystem::path(folder) / target;
    std::filesystem::create_directories(directory);
    writeBytes((directory / name).string(), text);
}

std::string alertTexts(const Halvern::ScopedAlertCapture& alerts) {
    std::string text;
    for (const Halvern::AlertRequest& alert : alerts.alerts())
        text += alert.title + ": " + alert.message + "\n";
    return text;
}

// The factory rig on a copy of the built pack that `damage` may change before the engine sees it
// (bytes of the file, entries appended). The script deadline runs on a clock that moves one
// second at every reading, so a script that never returns is stopped after a few checks
// instead of after ten seconds of real time.
class BadInputRig : public FactoryRig {
public:
    using Damage = std::function<void(const std::string& packPath)>;

    explicit BadInputRig(const Damage& damage = {}) : FactoryRig(options(damage)) {}

    // Plays a chord for a quarter second; true when every sample was finite and at most the
    // ceiling (kPeakCeiling).
    bool rendersBounded() {
        sendKeys(0x90, {60, 64, 67}, 100);
        bool bounded = true;
        peak = 0.0f;
        for (int block = 0; block < 22; ++block) {
            renderBlock(512);
            for (size_t i = 0; i < left.size(); ++i) {
                for (const float sample : {left[i], right[i]}) {
                    bounded = bounded && std::isfinite(sample) && std::fabs(sample) <= kPeakCeiling;
                    if (!std::isfinite(sample))
                        peak = std::numeric_limits<float>::infinity();
                    else
                        peak = std::max(peak, std::fabs(sample));
                }
            }
        }
        return bounded;
    }

    // No sample of a three-note chord may be louder than this, whatever the preset or state
    // holds: each held note of the factory content sounds at or below unity, and every module
    // parameter is normalised where it enters (so an extreme stored value reaches at most the
    // top of its range). +12 dBFS leaves room for the chord's notes adding up in phase.
    static constexpr float kPeakCeiling = 4.0f;
    // The largest magnitude of the last rendersBounded (infinite when a sample was not finite).
    float peak = 0.0f;

private:
    static FactoryRigOptions options(const Damage& damage) {
        FactoryRigOptions o;
        o.damage = damage;
        o.keepWavetableSets = true;  // a preset loaded again does not build its tables again
        o.beforeOpen = [](FactoryPackEngine& engine) {
            engine.setScriptDeadlineClock([clockMs = int64_t{0}]() mutable { return clockMs += 1000; });
        };
        return o;
    }
};

// ---- damaged data packs ---------------------------------------------------------------------

// How the engine tells of a damaged pack: an alert, or (for a description that does not parse,
// which is read as an empty description) the description's logged parse error.
enum class Report { Alert, ParseError, Nothing };

struct PackCase {
    const char* name;
    BadInputRig::Damage damage;
    Report report;
};

class FactoryDamagedPack : public ::testing::TestWithParam<PackCase> {};

// A pack without a readable description gives an inert engine: it builds nothing, renders
// silence, answers the empty state and closes.
TEST_P(FactoryDamagedPack, EngineStaysInertAndSaysWhy) {
    const PackCase& c = GetParam();
    Halvern::ScopedAlertCapture alerts;
    BadInputRig rig(c.damage);
    EXPECT_TRUE(rig.engine->isInert());
    EXPECT_EQ(rig.engine->getInstrument(), nullptr);
    EXPECT_TRUE(rig.rendersBounded());
    EXPECT_EQ(rig.chunk(), Halvern::VstPlugin::dummyChunk());
    switch (c.report) {
    case Report::Alert:
        EXPECT_EQ(alerts.count(), 1u) << alertTexts(alerts);
        break;
    case Report::ParseError:
        EXPECT_EQ(alerts.count(), 0u) << alertTexts(alerts);
        EXPECT_FALSE(rig.description.parseErrors.empty());
        break;
    case Report::Nothing:
        EXPECT_EQ(alerts.count(), 0u) << alertTexts(alerts);
        break;
    }
}

std::vector<PackCase> packCases() {
    auto cutTo = [](double fraction) {
        return [fraction](const std::string& path) {
            const std::string bytes = readBytes(path);
            writeBytes(path, bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * fraction)));
        };
    };
    auto garbage = [](const std::string& path) {
        std::mt19937 random(7);
        std::string bytes(64 * 1024, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random() & 0xFF);
        writeBytes(path, bytes);
    };
    // Random bytes over the description's record (its header and data) inside an otherwise
    // intact pack: the entries around it stay readable, the description is gone. (The record is
    // found through the directory: where it lies depends on the order the pack was written in.)
    auto garbageInside = [](const std::string& path) {
        int64_t begin = 0, end = 0;
        {
            Dvk::VirtualFileSystem pack(path);
            const Dvk::VirtualFileSystem::Entry* description = pack.find("pluginDescription.json");
            ASSERT_NE(description, nullptr);
            const int64_t header = 4 + 4 + 4 + 2 + static_cast<int64_t>(std::string("pluginDescription.json").size()) + 1 + 4;
            begin = description->offset - header;
            end = description->offset + description->size;
        }
        std::string bytes = readBytes(path);
        std::mt19937 random(11);
        for (int64_t i = begin; i < end; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>(random() & 0xFF);
        writeBytes(path, bytes);
    };
    // The pack cut in the middle of the description's data. The pack tool writes the
    // description first (then the parameter list), so a pack cut anywhere later keeps it and
    // runs (FactoryLimitsTest.cpp); cut inside it, nothing readable is left.
    auto cutInsideDescription = [](const std::string& path) {
        int64_t cut = 0;
        {
            Dvk::VirtualFileSystem pack(path);
            const Dvk::VirtualFileSystem::Entry* description = pack.find("pluginDescription.json");
            ASSERT_NE(description, nullptr);
            cut = description->offset + description->size / 2;
        }
        writeBytes(path, readBytes(path).substr(0, static_cast<size_t>(cut)));
    };
    auto describe = [](const std::string& text) {
        return [text](const std::string& path) { appendToPack(path, "pluginDescription.json", text); };
    };
    return {
        {"Empty", cutTo(0.0), Report::Alert},
        {"HeaderCutShort", [](const std::string& path) { writeBytes(path, readBytes(path).substr(0, 20)); },
         Report::Alert},
        {"CutInsideTheDescription", cutInsideDescription, Report::Alert},
        {"GarbageBytes", garbage, Report::Alert},
        {"GarbageInside", garbageInside, Report::Alert},
        {"DescriptionNotJson", describe("{\"name\": \"Zorv Synth\", \"vstid\": "), Report::ParseError},
        {"DescriptionBinary", describe(std::string("\x00\xff\x13\x37garbage", 11)), Report::ParseError},
        // Parses, but is no object: read as the empty description, as the description reader
        // specifies; nothing more is said.
        {"DescriptionNotAnObject", describe("[1, 2, 3]"), Report::Nothing},
    };
}

INSTANTIATE_TEST_SUITE_P(Damage, FactoryDamagedPack, ::testing::ValuesIn(packCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- damaged state chunks -------------------------------------------------------------------

TEST(FactoryBadInput, DamagedChunksAreRefusedAndTheStateKept) {
    BadInputRig rig;
    Dvk::DvkInstrument* instrument = rig.engine->getInstrument();
    ASSERT_NE(instrument, nullptr);
    rig.loadPreset("Sub Bass.dvkp");
    rig.engine->setParameter(0, 0.25f);
    const std::string compressed = rig.chunk();
    const std::string plain = instrument->getStateText(false);
    ASSERT_GT(compressed.size(), 16u);
    ASSERT_EQ(compressed[0], 'x') << "the factory description asks for compressed chunks";
    ASSERT_EQ(plain.front(), '{');

    std::mt19937 random(3);
    std::string noise(4096, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random() & 0xFF);
    // Texts of fewer than three bytes are the empty state, which loads the initial preset as a
    // new instance does; every longer text here is damaged.
    struct ChunkCase {
        const char* name;
        std::string bytes;
    };
    const ChunkCase cases[] = {
        {"plain cut short", plain.substr(0, plain.size() / 2)},
        {"plain cut after three bytes", plain.substr(0, 3)},
        {"plain garbage", noise},
        {"plain not an instrument", R"({"path": "@DvkLayer", "uid": "layer1"})"},
        {"plain wrong types", R"({"path": "@DvkInstrument", "layers": 7, "uid": []})"},
        {"compressed cut short", compressed.substr(0, compressed.size() / 2)},
        {"compressed header and a byte", compressed.substr(0, 3)},
        {"compressed garbage", "x" + noise},
        {"compressed body overwritten", compressed.substr(0, 2) + noise.substr(0, compressed.size() - 2)},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = rig.chunk();
        rig.setChunk(c.bytes);
        EXPECT_TRUE(rig.chunk() == before) << "the state changed";
        EXPECT_EQ(rig.engine->getInstrument(), instrument);
        EXPECT_EQ(rig.engine->getInstrument()->getPresetName(), "Sub Bass");
        EXPECT_FLOAT_EQ(rig.engine->getParameter(0), 0.25f);
        if (rig.engine->getParameter(0) != 0.25f) {
            rig.setChunk(compressed);  // the next case starts from the good state again
        }
    }
    EXPECT_TRUE(rig.rendersBounded());
    // The engine still takes a good chunk after all that.
    rig.loadPreset("Init.dvkp");
    rig.setChunk(plain);
    EXPECT_EQ(rig.engine->getInstrument()->getPresetName(), "Sub Bass");
    EXPECT_FLOAT_EQ(rig.engine->getParameter(0), 0.25f);
}

// A state whose module "parameters" hold values far outside 0..1: the values are clamped where
// they enter the modules, the output stays bounded and the state saves (not as an empty chunk)
// and reads back unchanged. One test per case: each reads the state twice, and the wavetables
// it names are rebuilt at each read (slow under the sanitizers).
struct ExtremeStateCase {
    const char* name;
    const char* path;  // module kind whose "parameters" are changed
    std::vector<int> indices;
    double value;
};

class FactoryExtremeState : public ::testing::TestWithParam<ExtremeStateCase> {};

TEST_P(FactoryExtremeState, ValuesAreClampedAndTheStateRoundTrips) {
    const ExtremeStateCase& c = GetParam();
    BadInputRig rig;
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    rig.loadPreset("Init.dvkp");
    picojson::value state;
    ASSERT_TRUE(picojson::parse(state, rig.engine->getInstrument()->getStateText(false)).empty());
    int changed = 0;
    std::function<void(picojson::value&)> visit = [&](picojson::value& node) {
        if (node.is<picojson::array>()) {
            for (picojson::value& element : node.get<picojson::array>())
                visit(element);
            return;
        }
        if (!node.is<picojson::object>())
            return;
        picojson::object& object = node.get<picojson::object>();
        const auto path = object.find("path");
        const auto parameters = object.find("parameters");
        if (path != object.end() && path->second.is<std::string>() && path->second.get<std::string>() == c.path &&
            parameters != object.end() && parameters->second.is<picojson::array>()) {
            picojson::array& values = parameters->second.get<picojson::array>();
            for (int index : c.indices) {
                if (static_cast<size_t>(index) < values.size()) {
                    values[static_cast<size_t>(index)] = picojson::value(c.value);
                    ++changed;
                }
            }
        }
        for (auto& member : object)
            visit(member.second);
    };
    visit(state);
    ASSERT_EQ(changed, static_cast<int>(c.indices.size())) << "the initial preset has one " << c.path;
    const std::string text = state.serialize();
    writeFuzzSeed("state-chunk", std::string("hostile-") + c.name, text);
    rig.setChunk(text);
    EXPECT_TRUE(rig.rendersBounded()) << "peak " << rig.peak;
    const std::string saved = rig.chunk();
    EXPECT_GT(saved.size(), 16u) << "an empty state";
    rig.setChunk(saved);
    EXPECT_TRUE(rig.chunk() == saved) << "the state read back differs";
}

INSTANTIATE_TEST_SUITE_P(
    States, FactoryExtremeState,
    ::testing::Values(ExtremeStateCase{"WavetableLevelAndPan", "@WTOSC", {3, 4}, 1e308},
                      ExtremeStateCase{"WavetableDetuneAndLanePans", "@WTOSC", {12, 13, 14, 15, 16, 17, 18, 19}, 1e308},
                      ExtremeStateCase{"WavetableVolumes", "@WTOSC", {20, 21, 22, 23}, 1e308},
                      ExtremeStateCase{"WavetablePhases", "@WTOSC", {26, 27, 28, 29}, -1e308},
                      ExtremeStateCase{"LayerPan", "@DvkLayer", {4}, 1e308},
                      ExtremeStateCase{"LayerLevel", "@DvkLayer", {3}, -1e308},
                      ExtremeStateCase{"AdditiveLevelHuge", "@SCycle", {3}, 1e39},
                      ExtremeStateCase{"AdditiveLevelFive", "@SCycle", {3}, 5.0},
                      ExtremeStateCase{"InstrumentLevelAndPan", "@DvkInstrument", {0, 1}, 1e308}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- damaged and absurd presets -------------------------------------------------------------

// An instrument document of one layer with the given oscillator and layer settings.
std::string presetWith(const std::string& osc, const std::string& layerSettings = "{}",
                       const std::string& layerParameters = "[1.0, 0.0, 0.0, 0.8, 0.5]") {
    return R"({"path": "@DvkInstrument", "uid": "Instrument", "patchFormatVersion": 1, "layers": [
        {"path": "@DvkLayer", "uid": "layer1", "parameters": )" + layerParameters + R"(,
         "pluginSettings": )" +
           layerSettings + R"(, "oscs": [)" + osc + R"(], "fxs": {"a": []}, "mods": [], "midiPlayers": []}]})";
}

struct PresetCase {
    const char* name;
    std::string text;
    bool keepsState;  // the preset could not be read at all: the previous sound stays
    bool fuzzSeed = false;  // saved as a seed of the preset fuzz corpus (writeFuzzSeed)
};

std::vector<PresetCase> presetCases() {
    const std::string absurdParameters = R"({"path": "@SCycle", "uid": "add1",
        "parameters": ["NaN", "Infinity", -1e308, 1e308, "-nan", null, {}, [], true, -5, 1e39, 0.5]})";
    const std::string absurdLevels = R"({"path": "@SCycle", "uid": "add1", "levels": [1e308, -1e308, "inf", -3.0, null, 1e30]})";
    const std::string absurdSettings = R"({"path": "@SCycle", "uid": "add1",
        "pluginSettings": {"aa": "yes", "interpolationMode": -7, "tablesPerOctave": -1000000,
                           "unison": 1000000000, "gainBoost": 1e300, "maxPortaTime": -1e300}})";
    const std::string absurdWavetable = R"({"path": "@WTOSC", "uid": "osc1", "sample": "../../../../etc/passwd",
        "parameters": [1.0, 0.0, 0.0, 1e30, 0.5, 0.5, 0.5, 0.5, 0.0, 0.0, 0.0, -2.0],
        "pluginSettings": {"gainBoost": -1e30, "oversampling": -4, "numLanes": 1000000}})";
    // Every parameter of the wavetable oscillator far out of range, in turns upwards and
    // downwards; the layer's level and pan likewise.
    std::string extremeWavetable = R"({"path": "@WTOSC", "uid": "osc1", "parameters": [1.0, 0.0, 0.0)";
    for (int index = 3; index < 30; ++index)
        extremeWavetable += index % 5 == 0 ? ", -1e308" : ", 1e308";
    extremeWavetable += "]}";
    const std::string extremeLayer = "[1.0, 0.0, 0.0, 1e308, 1e308, -1e308, 1e308]";
    return {
        {"NotJson", "this is not a preset {", true},
        {"CutShort", presetWith(R"({"path": "@SCycle", "uid": "add1")").substr(0, 150), true},
        {"Empty", "", true},
        {"UnknownModule", presetWith(R"({"path": "@NoSuchModule", "uid": "add1", "parameters": [1.0]})"), false},
        {"AbsurdParameters", presetWith(absurdParameters), false},
        {"AbsurdLevels", presetWith(absurdLevels), false},
        {"AbsurdSettings", presetWith(absurdSettings, R"({"polyphony": 1000000000, "polyphonyLinux": -3,
                                                         "portamentoIsLegato": "maybe"})"),
         false},
        {"AbsurdWavetable", presetWith(absurdWavetable, R"({"polyphony": -1, "polyphonyLinux": 2147483647})"), false},
        {"ExtremeWavetableParameters", presetWith(extremeWavetable), false, true},
        {"ExtremeLayerParameters", presetWith(R"({"path": "@WTOSC", "uid": "osc1"})", "{}", extremeLayer), false, true},
        {"AdditiveLevelHuge", presetWith(R"({"path": "@SCycle", "uid": "add1", "parameters": [1.0, 0.0, 0.0, 1e39]})"),
         false, true},
        {"AdditiveLevelFive", presetWith(R"({"path": "@SCycle", "uid": "add1", "parameters": [1.0, 0.0, 0.0, 5.0]})"),
         false, true},
        {"NegativeSizes", R"({"path": "@DvkInstrument", "uid": "Instrument", "pitchBendRangeUp": -1000000,
                              "pitchBendRangeDown": 1e300, "layers": [{"path": "@DvkLayer", "uid": "layer1",
                              "parameters": [], "pluginSettings": {"polyphony": -2147483648}}]})",
         false},
    };
}

// The state of the instrument's modules (its layers and what they hold), without the preset's
// name and file.
std::string soundState(Dvk::EngineVst& engine) {
    Dvk::DvkPlugin* layer = engine.findPluginByName("layer1");
    if (layer == nullptr)
        return "no layer";
    picojson::value state;
    layer->getState(state);
    return state.serialize();
}

class FactoryBadPreset : public ::testing::TestWithParam<PresetCase> {};

TEST_P(FactoryBadPreset, EngineGoesOnAndAnUnreadablePresetKeepsTheSound) {
    const PresetCase& c = GetParam();
    if (c.fuzzSeed)
        writeFuzzSeed("preset", std::string("hostile-") + c.name, c.text);
    BadInputRig rig([&](const std::string& path) { appendToPack(path, "presets/Broken.dvkp", c.text); });
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    rig.loadPreset("PWM Pad.dvkp");
    const std::string before = soundState(*rig.engine);

    rig.loadPreset("Broken.dvkp");
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    if (c.keepsState) {
        EXPECT_EQ(soundState(*rig.engine), before);
    }
    EXPECT_TRUE(rig.rendersBounded()) << "peak " << rig.peak;
    // Saved and read back as a host does, whatever the preset left.
    const std::string after = rig.chunk();
    EXPECT_GT(after.size(), 16u) << "an empty state";
    rig.setChunk(after);
    EXPECT_TRUE(rig.chunk() == after) << "the state read back differs";
    EXPECT_TRUE(rig.rendersBounded()) << "peak " << rig.peak;
}

// A preset that cannot be read at all changes nothing, its name included: a later save must
// not store the previous sound under the unreadable preset's name.
TEST(FactoryBadInput, UnreadablePresetKeepsTheName) {
    BadInputRig rig([](const std::string& path) { appendToPack(path, "presets/Broken.dvkp", "not a preset {"); });
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    rig.loadPreset("PWM Pad.dvkp");
    const std::string before = rig.chunk();
    rig.loadPreset("Broken.dvkp");
    EXPECT_EQ(rig.engine->getInstrument()->getPresetName(), "PWM Pad");
    EXPECT_TRUE(rig.chunk() == before) << "the state changed";
}

INSTANTIATE_TEST_SUITE_P(Presets, FactoryBadPreset, ::testing::ValuesIn(presetCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- pack scripts that fail -----------------------------------------------------------------

struct ScriptCase {
    const char* name;
    const char* text;
    const char* message;  // a part of the alert's text
};

class FactoryBadScript : public ::testing::TestWithParam<ScriptCase> {};

// `sleep` in the scripts below returns at once: the deadline's clock moves on by itself.
class NoSleeping {
public:
    NoSleeping() { Dvk::DukglueContextOwner::setSleepFunction([](int32_t) {}); }
    ~NoSleeping() { Dvk::DukglueContextOwner::setSleepFunction({}); }
    NoSleeping(const NoSleeping&) = delete;
    NoSleeping& operator=(const NoSleeping&) = delete;
};

TEST_P(FactoryBadScript, IsReportedAndTheEngineBuildsOn) {
    const ScriptCase& c = GetParam();
    NoSleeping noSleeping;
    Halvern::ScopedAlertCapture alerts;
    BadInputRig rig([&](const std::string& path) { appendToPack(path, "scripts/zz-broken.js", c.text); });
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    EXPECT_EQ(rig.engine->getInstrument()->getPresetName(), "Init");
    ASSERT_EQ(alerts.count(), 1u) << alertTexts(alerts);
    EXPECT_NE(alertTexts(alerts).find(c.message), std::string::npos) << alertTexts(alerts);
    // The factory script before it ran, and the context still answers.
    EXPECT_EQ(rig.engine->evaluate("typeof Zorv.parameterIndex"), "function");
    EXPECT_EQ(rig.engine->evaluate("6 * 7"), "42");
    EXPECT_TRUE(rig.rendersBounded());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, FactoryBadScript,
    ::testing::Values(ScriptCase{"Throws", "var before = 1; throw new Error('factory script failed');",
                                 "factory script failed"},
                      ScriptCase{"SyntaxError", "function (", "SyntaxError"},
                      ScriptCase{"NeverReturns", "while (true) {}", "execution timeout"},
                      ScriptCase{"NeverReturnsCatching", "for (;;) { try { while (true) {} } catch (e) {} }",
                                 "execution timeout"},
                      ScriptCase{"SleepsForever", "while (true) { sleep(1000); }", "execution timeout"},
                      ScriptCase{"SleepsForeverCatching", "for (;;) { try { sleep(1000); } catch (e) {} }",
                                 "execution timeout"},
                      ScriptCase{"SlowNativeCallsForever", "while (true) { plugin.findModules('*'); }",
                                 "execution timeout"},
                      ScriptCase{"GrowsWithoutBound",
                                 "var keep = []; while (true) keep.push(new ArrayBuffer(16 * 1024 * 1024));",
                                 "alloc failed"},
                      ScriptCase{"OneHugeBuffer", "var big = new ArrayBuffer(1024 * 1024 * 1024);", "alloc failed"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zorv::test

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// Timers a pack script leaves running: one that never returns, one that sleeps in a loop and one
// that grows until the heap's limit (16 MB here). The two that run out of
// their time are stopped with one alert each; the greedy one fails at the limit and is tried
// again at every period, the heap staying within its bytes; the others go on, and closing the
// engine does not wait on any of them.
TEST(FactoryBadInput, RunawayTimersAreStoppedAndNeverHoldUpTheUnload) {
    NoSleeping noSleeping;
    Halvern::ScopedAlertCapture alerts;
    BadInputRig rig([](const std::string& path) {
        appendToPack(path, "scripts/zz-timers.js",
                     "var n = 0, keep = [];"
                     "plugin.createTimer('while (true) {}', 100);"
                     "var sleepy = plugin.createTimer('', 100); sleepy.tick = function () { while (true) sleep(500); };"
                     "var greedy = plugin.createTimer('', 100);"
                     "var failed = '';"
                     "greedy.tick = function () { try { keep.push(new ArrayBuffer(4 * 1024 * 1024)); }"
                     " catch (e) { failed = String(e); throw e; } return 'go'; };"
                     "plugin.createTimer('n++; \"go\"', 100);");
    });
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    rig.engine->setScriptHeapLimit(size_t{16} << 20);
    // From here the deadline clock moves 100 ms at every look: every few MiB a script allocates
    // make the executor look at it (ScriptHeap.h), and the greedy tick's 4 MiB must not use up
    // a tick's time before the heap's limit is reached.
    rig.engine->setScriptDeadlineClock([clockMs = int64_t{0}]() mutable { return clockMs += 100; });
    EXPECT_EQ(rig.engine->getScriptHeapLimit(), size_t{16} << 20);
    EXPECT_EQ(rig.engine->getNumTimers(), 4u);
    EXPECT_EQ(alerts.count(), 0u) << alertTexts(alerts);
    for (int period = 0; period < 10; ++period) {
        rig.now += std::chrono::milliseconds(100);
        rig.engine->getScriptClock().fire();
    }
    EXPECT_EQ(rig.engine->getNumTimers(), 2u);
    EXPECT_EQ(rig.engine->evaluate("n"), "10");
    ASSERT_EQ(alerts.count(), 2u) << alertTexts(alerts);
    EXPECT_LE(Dvk::getScriptHeapUsage(rig.engine->getContext()), size_t{16} << 20);
    for (const Halvern::AlertRequest& alert : alerts.alerts())
        EXPECT_NE(alert.message.find("execution timeout"), std::string::npos) << alert.message;
    EXPECT_EQ(rig.engine->evaluate("failed").rfind("Error: alloc failed", 0), 0u) << rig.engine->evaluate("failed");
    EXPECT_TRUE(rig.rendersBounded());
    // A busy timer is left scheduled for the unload (the rig's destructor closes the engine).
    rig.engine->evaluate("plugin.createTimer('for (;;) { try { while (true) {} } catch (e) {} }', 0);"
                         "var o = {}; Duktape.fin(o, function () { while (true) sleep(1000); }); o = null;");
}

} // namespace
} // namespace zorv::test
