// Damaged samples and runaway gains reach the sampler through its files (a map, a ".dvks", a
// WAV file in the content): the output stays finite and within the gain window, and what was
// repaired or refused is named in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/modules/sampledata/SampleGain.h"
#include "framework/core/LogLines.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/engine/modules/sampler/SamplerTestFixture.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/WavFixtures.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

namespace wav = zorv::test::wav;

// 4096 frames of a 0.5 square wave with the given values every 512 frames.
std::vector<float> valuesWith(const std::vector<float>& damaged) {
    std::vector<float> values(4096);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (i / 32) % 2 == 0 ? 0.5f : -0.5f;
    for (size_t i = 0; i < damaged.size(); ++i)
        values[256 + 512 * i] = damaged[i];
    return values;
}

std::string floatWav(const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return wav::riff(wav::fmtChunk(3, 1, 44100, 32) + wav::dataChunk(bytes));
}

// The engine's own raw float frames with their ".dvks" (its "dB" given).
void writeRawSample(TempFolder& folder, const std::string& name, const std::vector<float>& values, const char* db) {
    folder.write("samples/" + name + ".dvkr", zorv::test::samples::floatBytes(values));
    folder.write("samples/" + name + ".dvks", "{\"P\": \"samples/" + name + ".dvkr\", \"e\": " +
                                                  std::to_string(values.size()) + ", \"c\": 1, \"f\": 3, \"d\": 32, " +
                                                  "\"D\": 32, \"dB\": " + db + "}");
}

// Peak of 8 blocks of note 60 of the map, and whether every sample was finite.
struct Played {
    float peak = 0.0f;
    bool finite = true;
};

class SamplerDamagedInput : public SamplerFixture {
protected:
    Played playMap(const std::string& map) {
        instrument.namedProject.folder.write("Keys.dvkm", map);
        EXPECT_TRUE(engine->loadMultisample(&instrument.namedProject.content, "Keys.dvkm"));
        Voice& voice = play(60);
        Played played;
        for (int block = 0; block < 8; ++block) {
            render(voice, 512);
            for (size_t i = 0; i < left.size(); ++i) {
                played.finite = played.finite && std::isfinite(left[i]) && std::isfinite(right[i]);
                played.peak = std::max({played.peak, std::fabs(left[i]), std::fabs(right[i])});
            }
        }
        voices.clear();
        return played;
    }
};

// Gains of the region, the sample (".dvks") and the map are taken as written, and their sum is
// kept to -96 .. +24 dB when a region plays: the output's peak against the same sample at 0 dB.
TEST_F(SamplerDamagedInput, GainsOfRegionSampleAndMapStayWithinTheirWindow) {
    TempFolder& folder = instrument.namedProject.folder;
    writeRawSample(folder, "plain", valuesWith({}), "0");
    writeRawSample(folder, "loud", valuesWith({}), "300");
    writeRawSample(folder, "quiet", valuesWith({}), "-40");
    const std::string key = R"("L": 127, "V": 127)";
    const Played reference = playMap(R"({"r": [{"P": "samples/plain.dvks", )" + key + "}]}");
    ASSERT_GT(reference.peak, 0.01f);

    const float top = Dvk::sampleGainOfDecibels(24.0f);
    struct Case {
        const char* name;
        std::string map;
        float ratio;  // to the reference peak
    };
    const Case cases[] = {
        {"region dB 60", R"({"r": [{"P": "samples/plain.dvks", "dB": 60, )" + key + "}]}", top},
        {"region dB 700", R"({"r": [{"P": "samples/plain.dvks", "dB": 700, )" + key + "}]}", top},
        {"sample dB 300", R"({"r": [{"P": "samples/loud.dvks", )" + key + "}]}", top},
        {"map gainDB 300", R"({"gainDB": 300.0, "r": [{"P": "samples/plain.dvks", )" + key + "}]}", top},
        {"region 700, sample 300 and map 300 dB: the sum",
         R"({"gainDB": 300.0, "r": [{"P": "samples/loud.dvks", "dB": 700, )" + key + "}]}", top},
        {"region 12 and map 18 dB: the sum", R"({"gainDB": 18.0, "r": [{"P": "samples/plain.dvks", "dB": 12, )" + key + "}]}",
         top},
        {"region 60 and sample -40 dB: the sum, +20 dB",
         R"({"r": [{"P": "samples/quiet.dvks", "dB": 60, )" + key + "}]}", Dvk::sampleGainOfDecibels(20.0f)},
        {"region -700 dB", R"({"r": [{"P": "samples/plain.dvks", "dB": -700, )" + key + "}]}",
         Dvk::sampleGainOfDecibels(-96.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played played = playMap(c.map);
        EXPECT_TRUE(played.finite);
        EXPECT_NEAR(played.peak / reference.peak, c.ratio, c.ratio * 0.01f);
    }
}

// The engine's raw float frames: values that are not finite read as 0, counted in the log;
// louder values are kept (their peak may normalise them), so 3e38 is not counted.
TEST_F(SamplerDamagedInput, NonFiniteRawFramesPlayAsSilenceWithALogLine) {
    TempFolder& folder = instrument.namedProject.folder;
    writeRawSample(folder, "plain", valuesWith({}), "0");
    writeRawSample(folder, "damaged", valuesWith({NAN, INFINITY, -INFINITY, 3e38f}), "0");
    const Played reference = playMap(R"({"r": [{"P": "samples/plain.dvks", "L": 127, "V": 127}]})");
    Halvern::ScopedLogCapture log;
    const Played played = playMap(R"({"r": [{"P": "samples/damaged.dvks", "L": 127, "V": 127}]})");
    EXPECT_TRUE(played.finite);
    EXPECT_TRUE(log.hasLineWith({"samples/damaged.dvkr", "3 non-finite sample value(s) read as 0"})) << log.text();
    EXPECT_GE(played.peak, reference.peak * 0.99f);
}

// WAV files (the memory sample player's and the wavetable oscillator's path): NaN, Inf and
// 3e38 float samples read as 0 or full scale with a log line; a file tagged as float with 16
// bits per sample is refused with its reason, not read as raw bytes (NaN and 1e37).
TEST_F(SamplerDamagedInput, WavSamplesAreRepairedOrRefusedWithTheirReason) {
    TempFolder& folder = instrument.namedProject.folder;
    folder.write("samples/damaged.wav", floatWav(valuesWith({NAN, INFINITY, -INFINITY, 3e38f, -3e38f})));
    std::string bytes;
    for (int i = 0; i < 2048; ++i)
        bytes += std::string("\xFF\x7F\x80\x7F", 4);  // NaN and 3.4e38 when read as floats
    folder.write("samples/tagged.wav", wav::riff(wav::fmtChunk(3, 1, 44100, 16) + wav::dataChunk(bytes)));

    Halvern::ScopedLogCapture log;
    const Dvk::InMemorySampleData::Ptr data =
        Dvk::InMemorySampleDataRegistry::getSampleDataForFile(&instrument.namedProject.content, "samples/damaged.wav");
    ASSERT_TRUE(data);
    for (float x : data->getSamples())
        ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1.0f) << x;
    EXPECT_TRUE(log.hasLineWith({"samples/damaged.wav", "3 non-finite sample value(s) read as 0",
                                 "2 value(s) beyond full scale (±1) clamped"}))
        << log.text();

    EXPECT_FALSE(Dvk::InMemorySampleDataRegistry::getSampleDataForFile(&instrument.namedProject.content,
                                                                        "samples/tagged.wav"));
    EXPECT_TRUE(log.hasLineWith({"samples/tagged.wav", "float samples of 16 bits (32 or 64 are read)"})) << log.text();
}

} // namespace
} // namespace zorv::test::sampler::ZORV_TEST_FILE
