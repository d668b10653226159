// Regions: the JSON object (missing, old and wrongly typed keys, round trip), sample paths with
// a content prefix, ranges, play ranges of sliced samples, the preload start, the setters'
// modified and reload rules, and loading for memory and streaming voices.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampler/Region.h"
#include "framework/core/JsonHelpers.h"
#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::MIDINote;
using Dvk::MIDIVelocity;
using Dvk::Sampler::Region;
using zorv::test::samples::MultiSampleTest;

using zorv::test::json::parse;

// One JSON text and the check run on the region read from it. The text is also the trace label, so
// a failure names its input.
struct ReadCase {
    const char* json;
    std::function<void(const Region&)> check;
};

// Each text is read into a new region, so a key that it leaves out shows the value a read gives
// it, not a leftover from the case before.
TEST(Region, ReadsItsJsonObject) {
    const ReadCase cases[] = {
        {R"({"l":60,"L":72,"S":100})",
         [](const Region& r) {
             EXPECT_EQ(r.lowNote.value, 60);
             EXPECT_EQ(r.highNote.value, 72);
             EXPECT_EQ(r.lowVelocity.value, 0);
             EXPECT_EQ(r.highVelocity.value, 0); // a missing "V" is 0, not 127
             EXPECT_EQ(r.start, 100);
             EXPECT_EQ(r.rootKey, -1);
             EXPECT_EQ(r.transpose, 0);
             EXPECT_EQ(r.pan, 50);
             EXPECT_EQ(r.loopIndex, -1);
             EXPECT_EQ(r.roundRobinGroup, "None");
             EXPECT_FALSE(r.modified);
         }},
        {R"({"t":2})", [](const Region& r) { EXPECT_EQ(r.transpose, -2); }},
        {R"({"t":2,"rk":60})",
         [](const Region& r) {
             // The sign of "t" depends on "rk": the same 2 reads as -2 in the case above, which
             // has no root key, and stays 2 here.
             EXPECT_EQ(r.transpose, 2);
             EXPECT_EQ(r.rootKey, 60);
         }},
        {R"({"d":3})",
         [](const Region& r) {
             EXPECT_FLOAT_EQ(r.gainDB, 3.0f);
             // The linear gain is 10^(dB/20), here 10^(3/20) = 1.41254. "d" supplies the decibels
             // because the object has no "dB".
             EXPECT_NEAR(r.gain, 1.41254f, 1e-5);
         }},
        {R"({"d":3,"dB":-6.0})",
         [](const Region& r) {
             // With both keys present "dB" wins over "d": -6 dB gives 10^(-6/20) = 0.501187.
             EXPECT_FLOAT_EQ(r.gainDB, -6.0f);
             EXPECT_NEAR(r.gain, 0.501187f, 1e-6);
         }},
        {R"({"dB":-3})", [](const Region& r) { EXPECT_FLOAT_EQ(r.gainDB, -3.0f); }},
        // Gains are taken as written (what plays is bounded where the gains meet, SampleGain.h),
        // unless their linear gain is not finite: then 0 dB.
        {R"({"dB":60})",
         [](const Region& r) {
             EXPECT_EQ(r.gainDB, 60.0f);
             EXPECT_NEAR(r.gain, 1000.0f, 1e-2);
         }},
        {R"({"dB":-700})", [](const Region& r) { EXPECT_EQ(r.gainDB, -700.0f); }},
        {R"({"d":30})", [](const Region& r) { EXPECT_EQ(r.gainDB, 30.0f); }},
        {R"({"dB":1000.0})",
         [](const Region& r) {
             // 10^(1000/20) is 10^50, above the largest float (about 3.4e38), so the level and the
             // linear gain both go to neutral. The same happens below for a "d" of 900, and a "dB"
             // of 1e300 gives 0 dB without falling back to the "d" beside it.
             EXPECT_EQ(r.gainDB, 0.0f);
             EXPECT_EQ(r.gain, 1.0f);
         }},
        {R"({"dB":1e300,"d":4})", [](const Region& r) { EXPECT_EQ(r.gainDB, 0.0f); }},
        {R"({"d":900})", [](const Region& r) { EXPECT_EQ(r.gainDB, 0.0f); }},
        {R"({"p":"x.wav"})", [](const Region& r) { EXPECT_EQ(r.samplePath, "samples/x.wav"); }},
        {R"({"p":"x.wav","P":"y/z.dvks"})", [](const Region& r) { EXPECT_EQ(r.samplePath, "y/z.dvks"); }},
        // Members of the wrong type read as missing.
        {R"({"l":"60","L":[72],"V":{},"rr":{"a":1},"t":"2","rk":true,"P":5,"i":1,"dB":"3","d":2})",
         [](const Region& r) {
             // Nothing is converted: the string "60" is not parsed as a number, and further down
             // the number 1 does not count as true for "i".
             EXPECT_EQ(r.lowNote.value, 0);
             EXPECT_EQ(r.highNote.value, 0);
             EXPECT_EQ(r.highVelocity.value, 0);
             EXPECT_EQ(r.roundRobinGroup, "None");
             EXPECT_EQ(r.transpose, 0);
             EXPECT_EQ(r.rootKey, -1);
             EXPECT_EQ(r.samplePath, "");
             EXPECT_FALSE(r.reverse);
             // A "dB" of the wrong type counts as absent, so "d" takes over. This differs from a
             // numeric "dB" that is out of range, which hides "d".
             EXPECT_FLOAT_EQ(r.gainDB, 2.0f);
         }},
        // Integers keep their low bits.
        {R"({"l":316,"S":4294967396,"c":4294967295,"g":3,"rr":"A","i":true,"x":7})",
         [](const Region& r) {
             // 316 is 256 + 60, and the low eight bits keep 60.
             EXPECT_EQ(r.lowNote.value, 60);
             // 4294967396 is 2^32 + 100, so the low 32 bits are 100.
             EXPECT_EQ(r.start, 100);
             // 4294967295 has its low 32 bits all set, which is -1 as a signed number. The pan is
             // not clamped on reading.
             EXPECT_EQ(r.pan, -1);
             EXPECT_EQ(r.trigger, 3);
             EXPECT_EQ(r.roundRobinGroup, "A");
             EXPECT_TRUE(r.reverse);
             EXPECT_EQ(r.exclusiveGroup, 7);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.json);
        Region region;
        ASSERT_TRUE(region.setState(parse(c.json)));
        c.check(region);
    }
}

TEST(Region, RefusesValuesThatAreNoObject) {
    Region region;
    // Gives the region a start and a set modified flag, so the loop can tell that a refused value
    // neither resets the fields nor clears the flag.
    region.setStart(5);
    for (const char* text : {"[1]", "3", "\"r\"", "null"}) {
        EXPECT_FALSE(region.setState(parse(text))) << text;
        EXPECT_EQ(region.start, 5);
        EXPECT_TRUE(region.modified);
    }
}

TEST(Region, WritesEveryKeySortedAndReadsItBack) {
    Region region;
    ASSERT_TRUE(region.setState(parse(
        R"({"l":36,"L":48,"v":10,"V":100,"t":-3,"f":25,"dB":-4.5,"c":20,"li":1,"rk":40,"S":10,"E":900,)"
        R"("SS":1,"SE":2,"g":1,"rr":"A","x":4294967295,"P":"samples/a.dvks","i":true})")));
    const std::string text = region.getStateText(false);
    // Keys come out in byte order, so capitals precede small letters and "dB" stands between "c"
    // and "f". Slashes are escaped, and "x" is written as an unsigned number.
    EXPECT_EQ(text,
              "{\n\t\"E\":900,\n\t\"L\":48,\n\t\"P\":\"samples\\/a.dvks\",\n\t\"S\":10,\n\t\"SE\":2,\n\t\"SS\":1,\n"
              "\t\"V\":100,\n\t\"c\":20,\n\t\"dB\":-4.5,\n\t\"f\":25,\n\t\"g\":1,\n\t\"i\":true,\n\t\"l\":36,\n"
              "\t\"li\":1,\n\t\"rk\":40,\n\t\"rr\":\"A\",\n\t\"t\":-3,\n\t\"v\":10,\n\t\"x\":4294967295\n}");
    Region again;
    ASSERT_TRUE(again.setState(text));
    // Comparing the two texts covers each written key at once, without a check per field.
    EXPECT_EQ(again.getStateText(false), text);
    // The group is -1 in memory and 4294967295 in the text; both have the same 32 bits, so the
    // value survives the round trip.
    EXPECT_EQ(again.exclusiveGroup, -1);

    // A whole-number gain is still written as a floating-point number.
    Region plain;
    plain.setGainDB(3.0f);
    EXPECT_NE(plain.getStateText(false).find("\"dB\":3.0"), std::string::npos);
}

TEST(Region, RangesContainAndCross) {
    Region all;
    EXPECT_TRUE(all.contains(60, 0));
    EXPECT_TRUE(all.contains(127, 127));
    EXPECT_FALSE(all.contains(128, 0));
    EXPECT_FALSE(all.contains(60, -1));
    // Ranges cross when they overlap and neither lies inside the other: 10..20 and 15..30 share
    // 15..20, yet each has values the other lacks. Sharing just the end value 20 does not count.
    const struct {
        int lo, hi, otherLo, otherHi;
        bool cross;
    } cases[] = {
        {0, 127, 10, 20, false}, // nested
        {10, 20, 10, 20, false}, // equal
        {10, 20, 20, 30, false}, // touching
        {10, 20, 15, 30, true},  {15, 30, 10, 20, true}, {10, 20, 30, 40, false},
    };
    for (const auto& c : cases) {
        // The same bounds serve as notes and as velocities, so one table tests both comparisons.
        Region a(MIDINote(c.lo), MIDINote(c.hi), MIDIVelocity(c.lo), MIDIVelocity(c.hi), nullptr);
        Region b(MIDINote(c.otherLo), MIDINote(c.otherHi), MIDIVelocity(c.otherLo), MIDIVelocity(c.otherHi), nullptr);
        EXPECT_EQ(a.noteRangesCross(b), c.cross) << c.lo << ".." << c.hi << " / " << c.otherLo << ".." << c.otherHi;
        EXPECT_EQ(a.velocityRangesCross(b), c.cross);
    }
}

TEST(Region, PlayRangeOfSlicedAndPlainSamples) {
    Dvk::SampleMetaData sliced;
    sliced.frames = 6000;
    sliced.sliced = true;
    sliced.slices = {0, 1000, 2000, 5000};
    // The end slice is exclusive: slices 1 to 2 play frames 1000 to 2000. A start index outside
    // the list, negative or too large, takes the last slice (5000), and such an end index takes
    // the frame count (6000). Equal positions give an empty range.
    const struct {
        int32_t startSlice, endSlice, start, end;
    } cases[] = {{1, 2, 1000, 2000}, {1, 9, 1000, 6000}, {7, 3, 5000, 5000}, {-1, -1, 5000, 6000}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        Region region;
        region.startSlice = c.startSlice;
        region.endSlice = c.endSlice;
        // No case expects -7, so an output that was left unwritten would fail the checks.
        int32_t start = -7, end = -7;
        region.getPlayRange(&sliced, start, end);
        EXPECT_EQ(start, c.start) << c.startSlice << ".." << c.endSlice;
        EXPECT_EQ(end, c.end) << c.startSlice << ".." << c.endSlice;
    }

    Dvk::SampleMetaData noSlices = sliced;
    noSlices.slices.clear();
    Dvk::SampleMetaData plain;
    plain.frames = 6000;
    Region region;
    region.setStart(300);
    region.setEnd(9000);
    int32_t start = 0, end = 0;
    region.getPlayRange(&noSlices, start, end);
    // A sample marked as sliced but without slices plays whole; the region's own start of 300 is
    // ignored.
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 6000);
    region.getPlayRange(&plain, start, end);
    EXPECT_EQ(start, 300);
    // The end of 9000 is limited to the sample's 6000 frames.
    EXPECT_EQ(end, 6000);
    region.setEnd(100);
    region.getPlayRange(&plain, start, end);
    // An end before the start is raised to the start, which gives the empty range 300..300 and not
    // a negative length.
    EXPECT_EQ(end, 300);
}

TEST(Region, PreloadStartAndTheSettersRules) {
    Region region;
    region.setStart(700);
    EXPECT_EQ(region.getPreloadStart(), 700);
    region.setReverse(true);
    region.setEnd(5000);
    // A reversed region plays from its end, so the preload begins 8192 frames before it and no
    // lower than 0: 5000 - 8192 is negative and becomes 0, while 20000 - 8192 is 11808. The start
    // of 700 plays no part.
    EXPECT_EQ(region.getPreloadStart(), 0);
    region.setEnd(20000);
    EXPECT_EQ(region.getPreloadStart(), 11808);

    // Which changes need the sample reloaded: start when forward, end when reversed, reverse.
    const struct {
        // The play direction the region is read with, before the change is applied.
        bool reversed;
        std::function<void(Region&)> change;
        bool modified, needsReload;
    } cases[] = {
        {false, [](Region& r) { r.setStart(10); }, true, true},
        {true, [](Region& r) { r.setStart(10); }, true, false},
        {false, [](Region& r) { r.setEnd(10); }, true, false},
        {true, [](Region& r) { r.setEnd(10); }, true, true},
        {false, [](Region& r) { r.setStart(0); }, false, false},
        {false, [](Region& r) { r.setReverse(true); }, true, true},
        {false, [](Region& r) { r.setReverse(false); }, false, false},
        {false, [](Region& r) { r.scriptSetReverse(false); }, true, false},
        {false, [](Region& r) { r.setGainDB(-6.0f); }, true, false},
        {false, [](Region& r) { r.setLowNote(MIDINote(3)); }, true, false},
        {false, [](Region& r) { r.setVelocityRange(MIDIVelocity(1), MIDIVelocity(2)); }, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        Region r;
        ASSERT_TRUE(r.setState(parse(c.reversed ? R"({"i":true})" : "{}")));
        // Cleared by hand so that a set flag can come only from the change. The modified flag
        // needs no such step, as reading a state leaves it false.
        r.needsReload = false;
        // Setting the value a region already has marks nothing, as with a start of 0, but
        // scriptSetReverse marks the region modified even when the direction stays the same.
        c.change(r);
        EXPECT_EQ(r.modified, c.modified) << "case " << n;
        EXPECT_EQ(r.needsReload, c.needsReload) << "case " << n;
        ++n;
    }
    Region r;
    r.setGainDB(30.0f);
    EXPECT_EQ(r.gainDB, 30.0f);
    EXPECT_NEAR(r.gain, 31.622776f, 1e-4);
    // A value whose linear gain is not finite is not taken.
    r.modified = false;
    r.setGainDB(2000.0f);
    r.setGainDB(NAN);
    // The setter keeps the previous 30 dB, whereas reading such a value from JSON gives 0 dB.
    EXPECT_EQ(r.gainDB, 30.0f);
    EXPECT_NEAR(r.gain, 31.622776f, 1e-4);
    EXPECT_FALSE(r.modified);
}

TEST(Region, CopiesTakeTheSettingsButNotTheSampleData) {
    Region source(MIDINote(40), MIDINote(50), MIDIVelocity(5), MIDIVelocity(90), nullptr);
    ASSERT_TRUE(source.setState(parse(R"({"l":40,"L":50,"v":5,"V":90,"E":77,"i":true,"rr":"G","dB":-6.0,"g":1})")));
    source.setRoundRobinIndex(3);
    const Region copy(source);
    EXPECT_EQ(copy.highNote.value, 50);
    EXPECT_EQ(copy.end, 77);
    EXPECT_TRUE(copy.reverse);
    EXPECT_EQ(copy.roundRobinGroup, "G");
    EXPECT_NEAR(copy.gain, 0.501187f, 1e-6);
    // The round-robin position is not among the copied settings: the source has 3 and the copy
    // starts at 0.
    EXPECT_EQ(copy.getRoundRobinIndex(), 0);
    EXPECT_TRUE(copy.modified);
    EXPECT_TRUE(copy.needsReload);
    EXPECT_FALSE(copy.getSampleData());
}

TEST_F(MultiSampleTest, PrefixedPathsLoadFromTheNamedContentAndAreWrittenWithoutThePrefix) {
    // Both folders hold a sample of the same name with different first values, so the first frame
    // read tells which content it came from.
    zorv::test::samples::writeFloatSample(folderA, "s", 100, 1, 0.0f);
    zorv::test::samples::writeFloatSample(folderB, "s", 100, 1, 5000.0f);
    const struct {
        const char* path;
        Dvk::SampleFileContent* content;
        float first;
    } cases[] = {{"<BBBB>:samples/s.dvks", &contentB, 5000.0f},
                 {"samples/s.dvks", &contentA, 0.0f},
                 {"<ZZZZ>:samples/s.dvks", &contentA, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Region region;
        ASSERT_TRUE(region.setState(parse(std::string("{\"P\":\"") + c.path + "\",\"L\":127,\"V\":127}")));
        region.resolve(&project);
        // A prefix that names no known content falls back to contentA, just as a path without a
        // prefix does.
        EXPECT_EQ(region.getContent(), c.content);
        region.loadSample(&project, nullptr, true);
        const auto data = region.getSampleData();
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->isLoaded());
        EXPECT_EQ(data->getSample(0, 0), zorv::test::samples::sampleMarker(c.first));
        // The JSON has no "E", so the end was read as 0 and the load set it to the sample's 100
        // frames.
        EXPECT_EQ(region.end, 100);
        picojson::value written;
        region.getState(written);
        EXPECT_EQ(written.get("P").get<std::string>(), "samples/s.dvks");
    }
    // A short or bare prefix keeps no path and no content.
    for (const char* path : {"<", "<BB", "<BBBB>:"}) {
        Region region;
        region.setSamplePath(path, nullptr);
        EXPECT_EQ(region.samplePath, "") << path;
        EXPECT_EQ(region.getContent(), nullptr);
        region.loadSample(&project, nullptr, true);
        EXPECT_FALSE(region.getSampleData());
    }
}

TEST_F(MultiSampleTest, LoadingForMemoryAndStreamingVoices) {
    zorv::test::samples::writeFloatSample(folderA, "long", 20000, 2);
    // Not a real object: the address is only passed along and compared with what the loader
    // recorded. Loading must not dereference it.
    auto* engine = reinterpret_cast<Dvk::Sampler::Engine*>(uintptr_t(0x1000));

    // Memory mode decodes now (no background loading), and 0..0 becomes 0..frames.
    Region memory(&contentA);
    memory.setSamplePath("samples/long.dvks", &project);
    // Cleared so that the flag checked below can come only from the load, which counts filling in
    // the end as a change.
    memory.modified = false;
    memory.loadSample(&project, engine, true);
    EXPECT_FALSE(memory.needsReload);
    EXPECT_EQ(memory.start, 0);
    EXPECT_EQ(memory.end, 20000);
    EXPECT_TRUE(memory.modified);
    ASSERT_TRUE(memory.getSampleData());
    EXPECT_TRUE(memory.getSampleData()->isLoaded());
    EXPECT_FALSE(memory.getPreloadedHead());

    // With "loadSamplesInBackground" the engine's request waits for the loader thread.
    zorv::test::samples::writeFloatSample(folderA, "queued", 300, 1);
    zorv::test::samples::RecordingLoader loader;
    Dvk::InMemorySampleDataRegistry::setBackgroundLoader(&loader);
    project.background = true;
    Region queued(&contentA);
    queued.setSamplePath("samples/queued.dvks", &project);
    queued.loadSample(&project, engine, true);
    // Unregistered before the checks, since a failing ASSERT returns at once and would leave the
    // registry pointing at a destroyed local loader.
    Dvk::InMemorySampleDataRegistry::setBackgroundLoader(nullptr);
    ASSERT_EQ(loader.engines.size(), 1u);
    EXPECT_EQ(loader.engines[0], engine);
    ASSERT_TRUE(queued.getSampleData());
    // The recording loader only notes the request, so the data exists but is not decoded yet.
    EXPECT_FALSE(queued.getSampleData()->isLoaded());
    loader.data.clear();

    // Streaming mode keeps a preloaded head from the preload start.
    Region streamed(&contentA);
    streamed.setSamplePath("samples/long.dvks", &project);
    streamed.setReverse(true);
    streamed.loadSample(&project, engine, false);
    EXPECT_EQ(streamed.end, 20000);
    const auto head = streamed.getPreloadedHead();
    ASSERT_TRUE(head);
    // The end must be filled in before the head is placed: 20000 - 8192 = 11808, while an end
    // still at 0 would put the head at frame 0.
    EXPECT_EQ(head->startFrame, 11808);
    EXPECT_EQ(head->frames[0], zorv::test::samples::sampleMarker(11808.0f));
    // Streaming voices get the head alone; the region holds no full sample data.
    EXPECT_FALSE(streamed.getSampleData());
    streamed.releasePreloadedHead();
    EXPECT_FALSE(streamed.getPreloadedHead());

    // No content: nothing is loaded, and nothing is left to reload either.
    Region orphan;
    orphan.setSamplePath("samples/long.dvks", nullptr);
    orphan.loadSample(&project, engine, true);
    // The flag is cleared even though nothing could be loaded, so the region does not keep asking
    // for a reload.
    EXPECT_FALSE(orphan.needsReload);
    EXPECT_FALSE(orphan.getSampleData());
}

} // namespace

} // namespace ZORV_TEST_FILE
