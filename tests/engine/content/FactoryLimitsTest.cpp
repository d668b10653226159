// Limits of the whole engine on the factory content: however many oscillators a state holds and
// however loud a stored sample is, the host gets finite samples within +24 dBFS; a data pack cut
// short keeps every host parameter, because the pack tool writes the description and the
// parameter list first.
#include <gtest/gtest.h>
#include <picojson.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/project/FileSystem.h"
#include "engine/project/PackedFile.h"
#include "framework/core/LogLines.h"
#include "framework/core/OutputGuard.h"
#include "framework/core/ParametersDescription.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr float kCeiling = Halvern::OutputGuard::kCeiling;

// Appends entries (name, bytes) to the packed file at `packPath`.
void appendToPack(const std::string& packPath, const std::vector<std::pair<std::string, std::string>>& entries) {
    TempFolder source{"zorv-limits-entry"};
    for (const auto& [name, bytes] : entries)
        source.write(name, bytes);
    std::unique_ptr<Dvk::FileSystem> from = Dvk::FileSystem::open(source.path() + "/");
    ASSERT_NE(from, nullptr);
    Dvk::VirtualFileSystem pack(packPath);
    for (const auto& entry : entries)
        ASSERT_TRUE(pack.copyFile(*from, entry.first, entry.first, 0)) << entry.first;
}

// The Init preset's state with layer 1's oscillators replaced by `oscs`.
std::string initStateWithOscillators(FactoryRig& rig, const picojson::array& oscs) {
    rig.loadPreset("Init.dvkp");
    picojson::value state;
    EXPECT_TRUE(picojson::parse(state, rig.engine->getInstrument()->getStateText(false)).empty());
    picojson::value& layer = state.get<picojson::object>()["layers"].get<picojson::array>().at(0);
    layer.get<picojson::object>()["oscs"] = picojson::value(oscs);
    return state.serialize();
}

// Plays a chord for `blocks` blocks of 512 frames; the largest magnitude, or infinity when a
// sample was not finite.
float chordPeak(FactoryRig& rig, int blocks) {
    rig.sendKeys(0x90, {60, 64, 67}, 127);
    float peak = 0.0f;
    for (int block = 0; block < blocks; ++block) {
        rig.renderBlock(512);
        for (size_t i = 0; i < rig.left.size(); ++i)
            for (const float x : {rig.left[i], rig.right[i]})
                peak = std::isfinite(x) ? std::max(peak, std::fabs(x)) : INFINITY;
    }
    rig.sendKeys(0x80, {60, 64, 67}, 0);
    return peak;
}

// Lets the main thread report what the audio path counted.
void runMainThread(FactoryRig& rig) {
    rig.now += std::chrono::milliseconds(200);
    rig.engine->getMainTimer()->fire();
}

// Nothing bounds the number of modules a state may hold but the state's own size (256 MB), and
// a thousand oscillators are a heavy but real sound: they load, and what they add up to (about
// +50 dBFS in phase) is held at the ceiling, with one log line.
TEST(FactoryLimits, AThousandOscillatorsLoadAndStayFiniteUnderTheCeiling) {
    FactoryRig rig;
    picojson::object osc;
    osc["path"] = picojson::value("@SCycle");
    osc["levels"] = picojson::value(picojson::array{picojson::value(0.0), picojson::value(1.0)});
    picojson::array oscs;
    for (int i = 0; i < 1000; ++i) {
        osc["uid"] = picojson::value("add" + std::to_string(i));
        osc["instanceName"] = osc["uid"];
        oscs.push_back(picojson::value(osc));
    }
    rig.setChunk(initStateWithOscillators(rig, oscs));
    picojson::value loaded;
    ASSERT_TRUE(picojson::parse(loaded, rig.engine->getInstrument()->getStateText(false)).empty());
    EXPECT_EQ(loaded.get("layers").get(0).get("oscs").get<picojson::array>().size(), 1000u);

    Halvern::ScopedLogCapture log;
    const float peak = chordPeak(rig, 8);
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LE(peak, kCeiling);
    EXPECT_GE(peak, kCeiling * 0.99f) << "the sum goes past the ceiling and is held there";
    runMainThread(rig);
    EXPECT_TRUE(log.hasLineWith({"beyond +24 dBFS"})) << log.text();
}

// A stored float sample of 3e38 (which at the region's +24 dB would overflow to infinity in the
// voice) is clamped to full scale as it is read, with a log line counting the values: the host
// gets finite samples within the ceiling, and no block has to be caught by the output guard.
TEST(FactoryLimits, AStoredSampleOf3e38GivesFiniteOutput) {
    std::vector<float> values(8192);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (i / 64) % 2 == 0 ? 3e38f : -3e38f;
    std::string frames(values.size() * sizeof(float), '\0');
    std::memcpy(frames.data(), values.data(), frames.size());
    FactoryRigOptions options;
    options.damage = [&](const std::string& pack) {
        appendToPack(pack, {{"samples/loud.dvkr", frames},
                            {"samples/loud.dvks", R"({"P": "samples/loud.dvkr", "e": 8192, "c": 1, "f": 3, "d": 32,)"
                                                  R"( "D": 32, "r": 44100, "k": 60, "dB": 24})"},
                            {"multisamples/Loud.dvkm",
                             R"({"gainDB": 24.0, "r": [{"P": "samples/loud.dvks", "L": 127, "V": 127, "dB": 24}]})"}});
    };
    FactoryRig rig(options);
    picojson::object sampler;
    sampler["path"] = picojson::value("@Sampler");
    sampler["uid"] = picojson::value("smp");
    sampler["instanceName"] = picojson::value("smp");
    sampler["multisample"] = picojson::value("Loud");
    Halvern::ScopedLogCapture log;
    rig.setChunk(initStateWithOscillators(rig, picojson::array{picojson::value(sampler)}));

    for (int round = 0; round < 2; ++round) {
        const float peak = chordPeak(rig, 8);
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_LE(peak, kCeiling);
    }
    runMainThread(rig);
    EXPECT_TRUE(log.hasLineWith({"samples/loud.dvkr", "8192 value(s) beyond full scale (±1) clamped"})) << log.text();
    EXPECT_FALSE(log.hasLineWith({"that were not finite (played as 0)"})) << log.text();
}

// The built pack cut by one byte loses its last entry; the description and the parameter list
// come first, so the host still sees every parameter.
TEST(FactoryLimits, APackCutByOneByteKeepsEveryHostParameter) {
    int32_t whole = 0;
    {
        FactoryRig rig;
        whole = rig.parameters.getNumParameters();
        ASSERT_GT(whole, 1);
        ASSERT_EQ(rig.engine->getNumEngineParameters(), whole);
    }
    FactoryRigOptions options;
    options.damage = [](const std::string& pack) {
        std::filesystem::resize_file(pack, std::filesystem::file_size(pack) - 1);
    };
    FactoryRig rig(options);
    EXPECT_EQ(rig.parameters.getNumParameters(), whole);
    EXPECT_EQ(rig.engine->getNumEngineParameters(), whole);
    EXPECT_FALSE(rig.description.getName().empty());
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
