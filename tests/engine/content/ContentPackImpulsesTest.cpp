// The convolver's factory impulses: what zorv-fxgen computes (lengths, channels, peak, the same
// frames on every run, the spaces passing nothing below 20 Hz), that the built pack holds them
// where the convolver's library finds them and that each loads and sounds, and that two factory
// presets play them.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/effects/convolution/ConvolverEffect.h"
#include "engine/project/FileSystem.h"
#include "engine/project/SampleFileContent.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tools/fxgen/ImpulseFormulas.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::FxGen::ImpulseFormula;

class BuiltPackContent : public Dvk::SampleFileContent {
public:
    BuiltPackContent() : fs(Dvk::FileSystem::open(ZORV_DATA_PACK)) {}
    std::string getContentName() const override { return "Data"; }
    Dvk::FileSystem* getContentFileSystem() const override { return fs.get(); }
    uint32_t getMasterKey() const override { return 0; }
    bool getAddPathToDvkr() const override { return false; }
    void rescanContent() override {}

private:
    std::unique_ptr<Dvk::FileSystem> fs;
};

TEST(ImpulseGenerator, LengthsChannelsPeakAndRepeatableFrames) {
    struct Expected { const char* name; size_t frames; uint32_t channels; };
    const Expected expected[] = {{"room", 17640, 2}, {"hall", 110250, 2}, {"plate", 52920, 2}, {"cabinet", 1323, 1}};
    ASSERT_EQ(Dvk::FxGen::impulseFormulas().size(), 4u);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const ImpulseFormula* formula = Dvk::FxGen::findImpulse(e.name);
        ASSERT_NE(formula, nullptr);
        EXPECT_EQ(formula->channels, e.channels);
        const std::vector<float> frames = Dvk::FxGen::renderImpulse(*formula);
        ASSERT_EQ(frames.size(), e.frames * e.channels);
        float peak = 0.0f;
        for (float v : frames)
            peak = std::fmax(peak, std::fabs(v));
        EXPECT_NEAR(peak, Dvk::FxGen::kImpulsePeak, 1e-6f);
        EXPECT_LT(std::fabs(frames.back()), 0.01f); // faded out
        EXPECT_EQ(Dvk::FxGen::renderImpulse(*formula), frames);
    }
    EXPECT_EQ(Dvk::FxGen::findImpulse("nothing"), nullptr);
}

// A space's impulse passes nothing below 20 Hz: against its mean gain over 100 Hz to 1 kHz (every
// 50 Hz), channel by channel, its gain at 0 Hz (the sum of its frames) is under -60 dB and at
// 5 Hz under -15 dB. The room and the hall used to pass 0 Hz at up to +2 dB, which smeared a
// note's onset into an offset as long as the impulse. The 30 ms cabinet keeps its low end.
TEST(ImpulseGenerator, SpacesPassNothingBelowTwentyHertz) {
    for (const ImpulseFormula& formula : Dvk::FxGen::impulseFormulas()) {
        if (std::string(formula.name) == "cabinet")
            continue;
        const std::vector<float> frames = Dvk::FxGen::renderImpulse(formula);
        for (uint32_t c = 0; c < formula.channels; ++c) {
            SCOPED_TRACE(std::string(formula.name) + " channel " + std::to_string(c));
            const auto gainAt = [&](double hz) {
                std::complex<double> sum = 0.0;
                const double w = 2.0 * M_PI * hz / Dvk::FxGen::kImpulseSampleRate;
                for (size_t i = c, n = 0; i < frames.size(); i += formula.channels, ++n)
                    sum += double(frames[i]) * std::polar(1.0, -w * double(n));
                return std::abs(sum);
            };
            double band = 0.0;
            int count = 0;
            for (double hz = 100.0; hz <= 1000.0; hz += 50.0, ++count)
                band += gainAt(hz) * gainAt(hz);
            const double reference = std::sqrt(band / count);
            EXPECT_LE(gainAt(0.0), 0.001 * reference);
            EXPECT_LE(gainAt(5.0), 0.18 * reference);
        }
    }
}

TEST(ImpulseGenerator, TheBuiltPackHoldsTheImpulsesAndTheConvolverLoadsThem) {
    ScopedMainThread mainThread;
    BuiltPackContent content;
    ASSERT_NE(content.getContentFileSystem(), nullptr);
    FakeInstrument instrument;
    instrument.project.contents = {&content};
    instrument.instance->sampleRate = 48000.0f;
    Dvk::Conv::ConvolverEffect effect(&instrument, "Conv");
    EXPECT_EQ(effect.getImpulseNames(),
              (std::vector<std::string>{"cabinet.dvks", "hall.dvks", "plate.dvks", "room.dvks"}));
    struct Loaded { const char* name; size_t length; bool stereo; };
    for (const Loaded& l : {Loaded{"room", 19200, true}, Loaded{"hall", 120000, true}, Loaded{"plate", 57600, true},
                            Loaded{"cabinet", 1440, false}}) {
        SCOPED_TRACE(l.name);
        effect.setImpulse(1, std::string("impulses/") + l.name + ".dvks");
        const Dvk::Conv::ImpulseSettings* impulse = effect.getImpulse(1);
        ASSERT_NE(impulse, nullptr);
        EXPECT_NEAR(static_cast<double>(impulse->getLength()), static_cast<double>(l.length), 1.0);
        EXPECT_EQ(impulse->isStereo(), l.stereo);
        EXPECT_GT(impulse->getLeftGain(), 0.0f);
        EXPECT_GT(impulse->getRightGain(), 0.0f);
    }
}

// The 2.5 s hall on the default engine (its far tail on the workers): 3 s of blocks through the
// module's real-time entry point (checked by the RealtimeSanitizer build, where only the
// marked hand-over points may wait) allocate nothing, stay finite and carry the far tail (lags
// beyond two tail blocks); a voice start allocates nothing either.
TEST(ImpulseGenerator, TheFactoryHallRendersInRealTimeOnTheDefaultEngine) {
    ScopedMainThread mainThread;
    BuiltPackContent content;
    FakeInstrument instrument;
    instrument.project.contents = {&content};
    instrument.instance->sampleRate = 44100.0f;
    Dvk::Conv::ConvolverEffect effect(&instrument, "Conv");
    effect.start();
    effect.setProcessingLevelRaw(1);
    effect.rebuildVoices(false, false);
    effect.setImpulse(1, "impulses/hall.dvks");
    ASSERT_EQ(effect.getImpulse(1)->getLength(), 110250u);
    {
        ScopedAllocationCounter allocations;
        effect.noteOn(0, 60, 100);
        EXPECT_EQ(allocations.count(), 0u);
    }
    std::vector<float> left(512), right(512);
    float* io[2] = {left.data(), right.data()};
    double lateEnergy = 0.0;
    size_t rendered = 0;
    ScopedAllocationCounter allocations;
    for (int block = 0; block < 260; ++block) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        if (block == 0)
            left[0] = right[0] = 1.0f;
        effect.process(nullptr, io, io, 512);
        for (size_t i = 0; i < 512; ++i) {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
            if (rendered + i > 128 + 2 * 8192)
                lateEnergy += double(left[i]) * left[i] + double(right[i]) * right[i];
        }
        rendered += 512;
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_GT(lateEnergy, 1e-4);
    effect.stop();
}

TEST(ImpulseGenerator, TwoFactoryPresetsPlayTheFactoryImpulses) {
    struct Uses { const char* preset; const char* impulse; };
    for (const Uses& u : {Uses{"Glass Keys", "impulses/room.dvks"}, Uses{"Sweep Lead", "impulses/cabinet.dvks"}}) {
        SCOPED_TRACE(u.preset);
        picojson::value preset;
        ASSERT_TRUE(picojson::parse(preset, TempFolder::read(std::string(ZORV_CONTENT_SOURCE) + "/presets/" +
                                                             u.preset + ".dvkp"))
                        .empty());
        const picojson::array& effects =
            preset.get("layers").get<picojson::array>().at(0).get("fxs").get("a").get<picojson::array>();
        bool found = false;
        for (const picojson::value& effect : effects)
            if (effect.get("path").to_str() == "@Convolver")
                found = effect.get("impulse1").to_str() == u.impulse;
        EXPECT_TRUE(found);
    }
}

// A room, hall or plate is one space the voices share: every factory preset convolves it after
// the voices (processing level 1 or above), once per layer, not once per voice (two presets
// with a room per voice built one room engine for each of their 16 voices). No factory preset
// needs a convolver per voice either: the cabinets also play after the voices, so no preset
// holds an impulse's spectra once for each voice.
TEST(ImpulseGenerator, FactoryConvolversPlayAfterTheVoices) {
    int rooms = 0, convolvers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORV_CONTENT_SOURCE) + "/presets")) {
        if (entry.path().extension() != ".dvkp")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        picojson::value preset;
        ASSERT_TRUE(picojson::parse(preset, TempFolder::read(entry.path().string())).empty());
        for (const picojson::value& layer : preset.get("layers").get<picojson::array>()) {
            if (!layer.get("fxs").get("a").is<picojson::array>())
                continue;
            for (const picojson::value& effect : layer.get("fxs").get("a").get<picojson::array>()) {
                if (effect.get("path").to_str() != "@Convolver")
                    continue;
                ++convolvers;
                EXPECT_GE(effect.get("processingLevel").get<double>(), 1.0) << "a convolver per voice";
                for (const char* slot : {"impulse1", "impulse2"}) {
                    const std::string impulse = effect.get(slot).is<std::string>() ? effect.get(slot).to_str() : "";
                    if (impulse == "impulses/room.dvks" || impulse == "impulses/hall.dvks" ||
                        impulse == "impulses/plate.dvks")
                        ++rooms;
                }
            }
        }
    }
    EXPECT_GE(rooms, 2);      // Glass Keys and Bell Keys
    EXPECT_GE(convolvers, 5); // and the cabinets of Sweep Lead, Echo Lead and Rising Sweep
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
