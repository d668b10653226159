// Maps, regions and samples that cannot play as written used to leave a sampler silent (or
// stuck on one frame) without a word. Each case gives exactly one log line that names the file
// and the reason; a map with more regions than the budget keeps the first ones and says so; a
// streamed sample that is cut short or deleted while notes use it is named once.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/modules/sampler/MultiSample.h"
#include "framework/core/LogLines.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/engine/modules/sampler/SamplerTestFixture.h"
#include "tests/engine/modules/sampler/StreamingTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

// Lines of the log that contain every part.
size_t linesWith(const Halvern::ScopedLogCapture& log, const std::vector<std::string>& parts) {
    size_t count = 0;
    for (const std::string& line : log.lines()) {
        bool all = true;
        for (const std::string& part : parts)
            all = all && line.find(part) != std::string::npos;
        count += all ? 1 : 0;
    }
    return count;
}

// {"a":{"a":...1...}} nested `levels` deep.
std::string nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "{\"a\":";
    text += "1";
    text.append(static_cast<size_t>(levels), '}');
    return text;
}

class SamplerUnplayableInput : public SamplerFixture {
protected:
    // "samples/<name>.dvkr" with 4096 frames of a quiet sine and its ".dvks" with `fields`
    // (channels, frames, rate and encoding, as the case needs them).
    void writeSample(const std::string& name, const std::string& fields) {
        std::vector<float> values(4096);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = 0.25f * std::sin(0.05f * static_cast<float>(i));
        instrument.namedProject.folder.write("samples/" + name + ".dvkr", samples::floatBytes(values));
        instrument.namedProject.folder.write("samples/" + name + ".dvks",
                                             "{\"P\": \"samples/" + name + ".dvkr\", \"f\": 3, \"d\": 32, " + fields + "}");
    }
    // A map of one region playing the sample of `name` on every key.
    static std::string mapOf(const std::string& name) {
        return R"({"r": [{"P": "samples/)" + name + R"(.dvks", "L": 127, "V": 127}]})";
    }
};

TEST_F(SamplerUnplayableInput, EachCaseIsNamedOnceWithItsFileAndReason) {
    writeSample("plain", R"("c": 1, "e": 4096, "r": 44100)");
    writeSample("silent0", R"("c": 0, "e": 4096, "r": 44100)");
    writeSample("wide", R"("c": 1000000, "e": 4096, "r": 44100)");
    writeSample("long", R"("c": 1, "e": 2147483647, "r": 44100)");
    writeSample("norate", R"("c": 1, "e": 4096, "r": 0)");
    struct Case {
        const char* name;
        std::string map;
        std::vector<std::string> line;  // parts of the one line
    };
    const Case cases[] = {
        {"not JSON", "{\"r\": [", {"Keys.dvkm", "not read as a multisample", "syntax error"}},
        {"nested too deeply", nested(200), {"Keys.dvkm", "not read as a multisample", "nesting deeper than 128"}},
        {"no region list", R"({"regions": []})", {"Keys.dvkm", "not read as a multisample", "no region list"}},
        {"sample paths outside the content",
         R"({"r": [{"P": "../../outside.dvks", "L": 127, "V": 127}, {"P": "/etc/x.dvks"}]})",
         {"Keys.dvkm", "2 region(s) naming a sample outside the content", "region 0, \"../../outside.dvks\""}},
        {"reversed key range", R"({"r": [{"P": "samples/plain.dvks", "V": 127}, {"P": "samples/plain.dvks", "l": 80, "L": 40, "V": 127}]})",
         {"Keys.dvkm", "1 region(s) with a reversed key range", "region 1, keys 80 to 40"}},
        {"reversed velocity range", R"({"r": [{"P": "samples/plain.dvks", "L": 127, "v": 100, "V": 20}]})",
         {"Keys.dvkm", "1 region(s) with a reversed velocity range", "region 0, velocities 100 to 20"}},
        {"transpose at the integer limit", R"({"r": [{"P": "samples/plain.dvks", "L": 127, "V": 127, "t": 2147483647, "rk": 60}]})",
         {"Keys.dvkm", "1 region(s) with a transpose beyond ±127 semitones, held there"}},
        {"root key at the integer limit", R"({"r": [{"P": "samples/plain.dvks", "L": 127, "V": 127, "rk": -2147483648}]})",
         {"Keys.dvkm", "1 region(s) with a root key outside 0..127"}},
        {"sample of 0 channels", mapOf("silent0"), {"samples/silent0.dvks", "0 channels (1 to 64 are read)"}},
        {"sample of 10^6 channels", mapOf("wide"), {"samples/wide.dvks", "1000000 channels (1 to 64 are read)"}},
        {"sample of 2^31 - 1 frames", mapOf("long"),
         {"samples/long.dvkr", "2147483647 frames of 1 channel(s) are more than a sample in memory holds"}},
        {"sample rate 0", mapOf("norate"), {"samples/norate.dvks", "sample rate 0 Hz; played as 44100 Hz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dvk::SampleMetaDataRegistry::clearAll();  // each sample's description is read anew
        instrument.namedProject.folder.write("Keys.dvkm", c.map);
        Halvern::ScopedLogCapture log;
        engine->loadMultisample(&instrument.namedProject.content, "Keys.dvkm");
        EXPECT_EQ(linesWith(log, c.line), 1u) << log.text();
        EXPECT_EQ(log.lines().size(), 1u) << "one line, nothing else: " << log.text();
    }
}

// Held values play: a region whose root key is 2^31 - 1 plays at its sample's own root key,
// and a sample whose rate is 0 at 44100 Hz, as far through the sample as a plain region, instead
// of sticking on the first frame.
TEST_F(SamplerUnplayableInput, HeldValuesPlayInsteadOfStickingOnOneFrame) {
    writeSample("plain", R"("c": 1, "e": 4096, "r": 44100, "k": 60)");
    writeSample("norate", R"("c": 1, "e": 4096, "r": 0, "k": 60)");
    const std::string maps[] = {
        mapOf("plain"),
        R"({"r": [{"P": "samples/plain.dvks", "L": 127, "V": 127, "rk": 2147483647}]})",
        mapOf("norate"),
    };
    float reference = 0.0f;
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        instrument.namedProject.folder.write("Keys.dvkm", map);
        Halvern::ScopedLogCapture log;
        ASSERT_TRUE(engine->loadMultisample(&instrument.namedProject.content, "Keys.dvkm"));
        Voice& voice = play(60);
        render(voice, 256);
        float lowest = left[0], highest = left[0];
        for (float x : left) {
            ASSERT_TRUE(std::isfinite(x));
            lowest = std::min(lowest, x);
            highest = std::max(highest, x);
        }
        if (reference == 0.0f)
            reference = highest - lowest;
        ASSERT_GT(reference, 0.01f);
        EXPECT_NEAR(highest - lowest, reference, reference * 0.01f) << "the voice moves through the sample";
        voices.clear();
    }
}

// A map of more regions than the budget keeps the first kMaxRegions with one line; a script
// cannot add one beyond it.
TEST_F(SamplerUnplayableInput, RegionsBeyondTheBudgetAreRefusedWithALine) {
    const size_t budget = MultiSample::kMaxRegions;
    EXPECT_EQ(budget, 100000u);
    std::string map = "{\"r\": [";
    for (size_t i = 0; i < budget + 5; ++i)
        map += i == 0 ? "{\"l\": 1}" : ",{\"l\": 1}";
    map += "]}";
    instrument.namedProject.folder.write("Many.dvkm", map);
    Halvern::ScopedLogCapture log;
    ASSERT_TRUE(engine->loadMultisample(&instrument.namedProject.content, "Many.dvkm"));
    ASSERT_NE(engine->getMultisample(), nullptr);
    EXPECT_EQ(engine->getMultisample()->getNumRegions(), budget);
    EXPECT_EQ(linesWith(log, {"Many.dvkm", "100005 regions; the first 100000 are used and the other 5 refused"}), 1u)
        << log.text();
    const Dvk::Sampler::Region extra(Dvk::MIDINote(0), Dvk::MIDINote(127), Dvk::MIDIVelocity(0), Dvk::MIDIVelocity(127),
                                     nullptr);
    EXPECT_FALSE(engine->getMultisample()->addRegion(extra, engine.get(), true));
    EXPECT_EQ(engine->getMultisample()->getNumRegions(), budget);
    EXPECT_EQ(linesWith(log, {"Many.dvkm", "already holds 100000 regions"}), 1u) << log.text();
}

class StreamedSampleGone : public StreamingFixture {};

// A streamed sample whose frames file is cut short, or deleted before a later note opens it:
// the notes play silence from there, and the file is named once however many notes meet it.
TEST_F(StreamedSampleGone, CutShortOrDeletedIsNamedOncePerSample) {
    struct Case {
        const char* name;
        bool deleted;
        const char* reason;
    };
    const Case cases[] = {
        {"cut", false, "ends before the frames its description states"},
        {"gone", true, "could not be opened (missing or unreadable)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dvk::SampleMetaData* meta = writeSample(c.name, 60000, 1);
        // Three notes with their heads preloaded while the file was whole, then the file goes.
        std::vector<Dvk::Sampler::SamplerVoiceStreamingMode*> notes;
        for (int note = 0; note < 3; ++note)
            notes.push_back(&makeStreaming(meta, 13, 0, 60000, false, -1));
        const std::string frames = instrument.namedProject.folder.path() + "/samples/" + c.name + ".dvkr";
        if (c.deleted)
            std::filesystem::remove(frames);
        else
            std::filesystem::resize_file(frames, 20000 * sizeof(float));
        Halvern::ScopedLogCapture log;
        for (Dvk::Sampler::SamplerVoiceStreamingMode* voice : notes) {
            voice->start(nullptr, 60.0f);
            std::vector<float> l, r;
            for (int block = 0; block < 1200 && renderBlock(*voice, l, r, 64); ++block) {
                settle();
                for (float x : l)
                    ASSERT_TRUE(std::isfinite(x));
            }
            voice->stop(false);
            settle();
        }
        EXPECT_EQ(linesWith(log, {"samples/" + std::string(c.name) + ".dvkr", c.reason}), 1u) << log.text();
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
    }
}

} // namespace
} // namespace zorv::test::sampler::ZORV_TEST_FILE
