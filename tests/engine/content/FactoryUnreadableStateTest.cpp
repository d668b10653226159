// Saved states the engine cannot read, or can read only in part, restored into the whole engine
// on the factory content as a host restores them: an unreadable one leaves the session exactly
// as it was (the same modules, the same sound, the same next save) and the log says so; one read
// in part says what it left out. Also the states the engine writes itself when its initial
// preset is damaged, and the description's output level scaling outside its window.
#include <gtest/gtest.h>
#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/FileSystem.h"
#include "engine/project/PackedFile.h"
#include "engine/script/EngineVst.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/LogLines.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

std::string readFromBuiltPack(const std::string& name) {
    std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(ZORV_DATA_PACK);
    return pack != nullptr ? pack->readTextFile(name, true) : std::string();
}

// Appends an entry `name` holding `text` to the packed file (a later entry supersedes).
void appendToPack(const std::string& packPath, const std::string& name, const std::string& text) {
    TempFolder source{"zorv-unreadable-entry"};
    source.write("entry", text);
    std::unique_ptr<Dvk::FileSystem> from = Dvk::FileSystem::open(source.path() + "/");
    ASSERT_NE(from, nullptr);
    Dvk::VirtualFileSystem pack(packPath);
    ASSERT_TRUE(pack.copyFile(*from, "entry", name, 0)) << name;
}

// The factory description with one key replaced by a JSON literal.
std::string descriptionWith(const std::string& key, const std::string& literal) {
    picojson::value description;
    std::string error;
    EXPECT_TRUE(Halvern::parseJson(readFromBuiltPack("pluginDescription.json"), description, error)) << error;
    if (description.is<picojson::object>())
        description.get<picojson::object>().erase(key);
    std::string text = description.serialize();
    // Put in as text: a literal beyond the float range cannot pass through a JSON value.
    text.insert(1, "\"" + key + "\": " + literal + ", ");
    return text;
}

class StateRig : public FactoryRig {
public:
    explicit StateRig(const std::function<void(const std::string&)>& damage = {}) : FactoryRig(options(damage)) {}

    // The peak of a C major chord held for a fifth of a second, then released until silent.
    float chordPeak() {
        float peak = 0.0f;
        sendKeys(0x90, {60, 64, 67}, 100);
        for (int block = 0; block < 18; ++block) {
            renderBlock(512);
            for (size_t i = 0; i < left.size(); ++i)
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        sendKeys(0x80, {60, 64, 67}, 0);
        for (int block = 0; block < 400; ++block)
            renderBlock(512);
        return peak;
    }

private:
    static FactoryRigOptions options(const std::function<void(const std::string&)>& damage) {
        FactoryRigOptions o;
        o.damage = damage;
        return o;
    }
};

std::string compressed(const std::string& plain) {
    std::string out;
    EXPECT_TRUE(Halvern::deflateStateText(plain, out));
    return out;
}

TEST(FactoryUnreadableState, LeavesTheSessionAsItWasAndTheLogSaysSo) {
    StateRig rig;
    Dvk::DvkInstrument* instrument = rig.engine->getInstrument();
    ASSERT_NE(instrument, nullptr);
    rig.loadPreset("Sub Bass.dvkp");
    const float peakBefore = rig.chordPeak();
    ASSERT_GT(peakBefore, 0.05f);
    const std::string saved = rig.chunk();
    const Dvk::DvkLayer* layer = instrument->getLayers().getChild(0);
    ASSERT_NE(layer, nullptr);

    // Refused for what it is, whatever its size (the issue's 100 MB took seconds to parse).
    const std::string large = R"({"a":")" + std::string(size_t(4) << 20, 'x') + R"("})";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"compressed empty object", compressed("{}")},
        {"plain object of nothing known", R"({"a":1})"},
        {"compressed object of nothing known", compressed(R"({"a":1})")},
        {"plain empty layer list", R"({"layers":[]})"},
        {"compressed empty layer list", compressed(R"({"layers":[]})")},
        {"compressed instrument of another uid", compressed(R"({"path":"@DvkInstrument","uid":"x","layers":[]})")},
        {"compressed 4 MB text member", compressed(large)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Halvern::ScopedLogCapture log;
        rig.setChunk(c.bytes);
        EXPECT_TRUE(log.hasLineWith({"state chunk (" + std::to_string(c.bytes.size()) + " bytes)",
                                     "not a state this engine reads", "the current state is kept"}))
            << log.text();
        EXPECT_EQ(instrument->getLayers().getChild(0), layer);
        EXPECT_EQ(instrument->getPresetName(), "Sub Bass");
        EXPECT_TRUE(rig.chunk() == saved) << "the next save changed";
    }
    EXPECT_NEAR(rig.chordPeak(), peakBefore, peakBefore * 0.1f);
}

TEST(FactoryUnreadableState, AStateOfANewerVersionSaysWhatItLeavesOut) {
    StateRig rig;
    Dvk::DvkInstrument* instrument = rig.engine->getInstrument();
    ASSERT_NE(instrument, nullptr);
    rig.loadPreset("Sub Bass.dvkp");
    picojson::value state;
    std::string error;
    ASSERT_TRUE(Halvern::parseJson(instrument->getStateText(false), state, error)) << error;
    picojson::object& keys = state.get<picojson::object>();
    keys["pluginVersion"] = picojson::value(int64_t(999999));
    picojson::object future;
    future["path"] = picojson::value("@FromTheFuture");
    future["uid"] = picojson::value("future1");
    ASSERT_TRUE(keys["mods"].is<picojson::array>());
    keys["mods"].get<picojson::array>().emplace_back(future);

    Halvern::ScopedLogCapture log;
    rig.setChunk(compressed(state.serialize()));
    EXPECT_EQ(instrument->getPresetName(), "Sub Bass");
    EXPECT_TRUE(log.hasLineWith({"state chunk", "newer version (version 999999", "will not be in the next save"}))
        << log.text();
    EXPECT_TRUE(log.hasLineWith({"state chunk", "unknown module \"@FromTheFuture\" (uid \"future1\") left out"}))
        << log.text();
    EXPECT_EQ(instrument->getStateText(false).find("future1"), std::string::npos);
}

// An initial preset holding a number beyond the double range cannot be read (said in the log).
// The instance then has read no state: it saves the dummy chunk, which restores the default
// state, never an empty object that it could not read back.
TEST(FactoryUnreadableState, ADamagedInitialPresetSavesAStateThatReadsBack) {
    Halvern::ScopedLogCapture log;
    StateRig rig([](const std::string& path) {
        std::string preset = readFromBuiltPack("presets/Init.dvkp");
        const size_t at = preset.find("\"parameters\": [");
        ASSERT_NE(at, std::string::npos);
        preset.insert(at + 15, "1e400, ");
        appendToPack(path, "presets/Init.dvkp", preset);
    });
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    EXPECT_TRUE(log.hasLineWith({"presets/Init.dvkp", "number out of range"})) << log.text();
    const std::string saved = rig.chunk();
    EXPECT_EQ(saved, Halvern::VstPlugin::dummyChunk());
    rig.setChunk(saved);
    EXPECT_FALSE(log.hasLineWith({"state chunk", "not a state this engine reads"})) << log.text();
    EXPECT_EQ(rig.chunk(), saved);
}

// The description's output level scaling is a factor on everything the plug-in puts out: one
// outside 0 .. +24 dB is not used (the level stays at 1) and said once.
TEST(FactoryUnreadableState, OutputLevelScalingOutsideItsWindowIsNotUsed) {
    struct Case {
        const char* literal;
        float gain;
        bool said;
    };
    const Case cases[] = {
        {"1e308", 1.0f, true}, {"1e30", 1.0f, true}, {"100", 1.0f, true},
        {"-2", 1.0f, true},    {"2", 2.0f, false},   {"15.85", 15.85f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        Halvern::ScopedLogCapture log;
        StateRig rig([&c](const std::string& path) {
            appendToPack(path, "pluginDescription.json", descriptionWith("outputLevelScaling", c.literal));
        });
        ASSERT_NE(rig.engine->getInstrument(), nullptr);
        EXPECT_FLOAT_EQ(rig.engine->getOutputGain(), c.gain);
        EXPECT_EQ(log.hasLineWith({"pluginDescription.json", "\"outputLevelScaling\"", "0 .. 15.85"}), c.said)
            << log.text();
    }
    // The largest refused factor plays at the level of none.
    StateRig plain;
    StateRig refused([](const std::string& path) {
        appendToPack(path, "pluginDescription.json", descriptionWith("outputLevelScaling", "1e308"));
    });
    const float expected = plain.chordPeak();
    ASSERT_GT(expected, 0.05f);
    EXPECT_NEAR(refused.chordPeak(), expected, expected * 0.1f);
}

} // namespace
} // namespace zorv::test
