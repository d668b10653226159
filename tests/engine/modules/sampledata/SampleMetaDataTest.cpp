/*
 * Exercises sample metadata objects through their text form, their path and loop queries, the
 * registry that holds them and the loaders that build them from files. Text cases pass JSON
 * through one helper that presets a path, so they show what a key changes and what it leaves
 * alone. Loader cases write files into a temporary folder wrapped as a fake content, then look the
 * objects up under a key made of the content's name in angle brackets, a colon and the path.
 * Pointers from those path loaders are not deleted here, because the registry owns the objects
 * until it is cleared.
 */
#include "engine/modules/sampledata/SampleMetaData.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/modules/sampledata/WavReader.h"
#include "framework/core/JsonHelpers.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace zorv::test::samples;
using zorv::test::TempFolder;
using Dvk::SampleMetaData;
using Dvk::SampleMetaDataRegistry;
namespace wav = zorv::test::wav;

class SampleMetaDataTest : public SampleRegistryTest {};

// The path is preset to a marker so that a caller can tell a path taken from the text from one
// left alone. A rejected text is reported but still returns the object, so the caller's own checks
// run as well.
SampleMetaData fromText(const std::string& text) {
    SampleMetaData m;
    m.path = "unchanged";
    EXPECT_TRUE(m.setState(text)) << text;
    return m;
}

// Writing, reading and writing again must give the same bytes, which catches a value lost or
// rounded in either direction. The fields sit at awkward values on purpose: unsigned maximums,
// negative numbers, quotes in a name and floats with many digits.
TEST_F(SampleMetaDataTest, DvksTextRoundTripsTextIdentically) {
    SampleMetaData m;
    m.rootNote.set(57);
    m.format = SampleMetaData::kFormatFlac;
    m.sampleRate = 96000;
    m.bitsPerSample = 24;
    m.altBitsPerSample = 16;
    m.channels = 2;
    m.frames = 123456;
    // The five parts are start, length, crossfade, mode and valueD. The shorter form below leaves
    // the last three at their defaults.
    m.addLoop({10, 20, 5000, 3, -4});
    m.addLoop({100, 50});
    // A mode of 0xFFFFFFFF has to survive as an unsigned 32-bit value; a reader that clipped to
    // the signed range would lose it.
    m.addSlicedLoop({1, 2, 7, 0xFFFFFFFFu, 9});
    m.tuneCents = -17;
    // Nine significant digits are enough to bring a float back bit for bit, which the exact
    // comparison of gainDb below relies on. The peak is given the same way.
    m.setGainDb(-3.14159274f);
    m.valueB = 7;
    m.sliced = true;
    m.slices = {0, 100, 250};
    m.name = "Lead \"A\"/1";
    m.path = "samples/Lead.dvkr";
    m.peak = 0.707106769f;
    m.normalize = true;
    m.scrambleSeed = 0xFFFFFFFFu;

    const std::string text = m.getStateText(false);
    SampleMetaData back;
    ASSERT_TRUE(back.setState(text));
    // Reading a state does not count as an edit. Changing the path with setPath or building from a
    // WAV reader does set the flag.
    EXPECT_FALSE(back.modified);
    EXPECT_EQ(back.getStateText(false), text);
    EXPECT_EQ(back.rootNote, 57);
    // The literal pins the number stored for kFormatFlac. Changing the constant would pass a plain
    // round trip but break descriptions already written, and this line would show it.
    EXPECT_EQ(back.format, 1718378851u);
    EXPECT_EQ(back.altBitsPerSample, 16u);
    ASSERT_EQ(back.loops.size(), 2u);
    EXPECT_EQ(back.loops[0].crossfade, 2048); // held to 2048 when added
    EXPECT_EQ(back.loops[0].valueD, -4);
    EXPECT_EQ(back.slicedLoops.at(0).mode, 0xFFFFFFFFu);
    EXPECT_EQ(back.gainDb, m.gainDb);
    EXPECT_FLOAT_EQ(back.gain, std::pow(10.0f, -3.14159274f / 20.0f));
    EXPECT_EQ(back.peak, m.peak);
    EXPECT_EQ(back.scrambleSeed, 0xFFFFFFFFu);
    EXPECT_EQ(back.scrambleWord, SampleMetaData::deriveScrambleWord(0xFFFFFFFFu));
    EXPECT_EQ(back.name, m.name);
    EXPECT_EQ(back.slices, m.slices);
    // Members in ascending byte order, one per line.
    size_t last = 0;
    // In byte order capitals come before small letters, and "d" comes before "dB" because it is
    // its prefix. The newline and tab in front tie a match to the start of a line, so the same
    // letter used as a key further along a line is not counted.
    for (const char* key : {"\"B\"", "\"D\"", "\"P\"", "\"b\"", "\"c\"", "\"d\"", "\"dB\"", "\"e\"", "\"f\"", "\"h\"",
                            "\"k\"", "\"l\"", "\"m\"", "\"n\"", "\"r\"", "\"sl\"", "\"t\"", "\"x\"", "\"z\""}) {
        const size_t at = text.find(std::string("\n\t") + key + ":");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

TEST_F(SampleMetaDataTest, WritesEveryMemberWithEmptyListsAndNoDerivedFields) {
    SampleMetaData m;
    m.addLoop({1, 2});
    m.addLoop({3, 4});
    const std::string text = m.getStateText(false);
    picojson::value v;
    std::string error;
    ASSERT_TRUE(Halvern::parseJson(text, v, error)) << error;
    const auto& o = v.get<picojson::object>();
    // These are the 19 keys listed in the round trip test, so a new member or one skipped for
    // being empty changes the count. Values computed on reading, such as the linear gain, have no
    // member of their own.
    EXPECT_EQ(o.size(), 19u);
    EXPECT_EQ(o.at("l").get<picojson::array>().size(), 2u);
    EXPECT_TRUE(o.at("sl").get<picojson::array>().empty());
    EXPECT_TRUE(o.at("h").get<picojson::array>().empty());
    EXPECT_FALSE(o.at("B").get<bool>());
    // Parsing would hide these layout details: the first loop opens on the same line as its key,
    // and a gain of zero is written with a decimal point.
    EXPECT_NE(text.find("\"l\":[{"), std::string::npos);
    EXPECT_NE(text.find("\"dB\":0.0"), std::string::npos);
}

TEST_F(SampleMetaDataTest, ReadsLoopFormsDefaultsAndOldKeys) {
    // A bare number under "l" is the start of a single loop, and "L" supplies its length.
    auto a = fromText(R"({"l": 100, "L": 50})");
    ASSERT_EQ(a.loops.size(), 1u);
    EXPECT_EQ(a.loops[0].start, 100);
    EXPECT_EQ(a.loops[0].length, 50);

    auto b = fromText(R"({"l": [0, 10, 20, 30, 40], "sl": [1, 2]})");
    // A flat list is taken in pairs of start and length: 0 and 10, then 20 and 30. The unpaired 40
    // at the end makes no loop.
    ASSERT_EQ(b.loops.size(), 2u);
    EXPECT_EQ(b.loops[1].start, 20);
    EXPECT_EQ(b.loops[1].length, 30);
    ASSERT_EQ(b.slicedLoops.size(), 1u);
    EXPECT_EQ(b.slicedLoops[0].sliceCount, 2);

    auto c = fromText(R"({"l": [{"s": 1, "l": 2, "x": 5000}, {"s": 3, "l": 4}, {"s": 5, "l": 6, "x": 1.5},
                                {"s": 7, "l": 8, "x": 9, "m": 2, "d": -1}]})");
    ASSERT_EQ(c.loops.size(), 2u); // no "x", or an "x" that is no integer: dropped
    EXPECT_EQ(c.loops[0].crossfade, 2048);
    // Only the first and the last of the four objects survive, so index 1 is the loop with
    // crossfade 9 and not the second object in the text.
    EXPECT_EQ(c.loops[1].mode, 2u);
    EXPECT_EQ(c.loops[1].valueD, -1);

    auto d = fromText(R"({"d": 24, "v": 6})");
    EXPECT_EQ(d.altBitsPerSample, 24u);
    // With no "dB" key the gain comes from "v": 6 decibels give 10^(6/20), about 1.99526.
    EXPECT_NEAR(d.gain, 1.99526f, 1e-4f);
    EXPECT_EQ(d.valueB, 1);
    EXPECT_EQ(d.rootNote, 0);
    EXPECT_EQ(d.path, "unchanged");
    auto e = fromText(R"({"k": 300, "dB": -6.0, "v": 6, "h": 5, "e": 4294967297})");
    // Out-of-range notes are clamped, so 300 becomes 127. In the same text "dB" wins over "v",
    // giving 10^(-6/20) or about 0.501187, and an "h" that is no list leaves the slices empty.
    EXPECT_EQ(e.rootNote, 127);
    EXPECT_NEAR(e.gain, 0.501187f, 1e-5f);
    EXPECT_TRUE(e.slices.empty());
    // 4294967297 is 2^32 + 1, so 1 remains.
    EXPECT_EQ(e.frames, 1); // low 32 bits
    EXPECT_EQ(fromText("{}").gain, 1.0f);
    // Gains as written, so that a description saved again keeps them; one whose linear gain is
    // not finite reads as 0 dB.
    auto loud = fromText(R"({"dB": 40.0})");
    EXPECT_EQ(loud.gainDb, 40.0f);
    EXPECT_NEAR(loud.gain, 100.0f, 1e-3f);
    EXPECT_EQ(fromText(R"({"v": -120})").gainDb, -120.0f);
    // The presence of "dB" settles the choice even when its value is unusable: the result is 0 and
    // not the 6 offered by "v".
    EXPECT_EQ(fromText(R"({"dB": 1e300, "v": 6})").gainDb, 0.0f);
    // 900 is a finite float, but its linear gain would be 10^45, beyond the float limit of about
    // 3.4 x 10^38, so the gain falls back to 1.
    EXPECT_EQ(fromText(R"({"dB": 900.0})").gain, 1.0f);

    SampleMetaData untouched;
    untouched.frames = 9;
    // A JSON value that is no object and a text that does not parse are both turned down before
    // any field changes; the frame count of 9 is the witness.
    EXPECT_FALSE(untouched.setState(picojson::value(picojson::array())));
    EXPECT_FALSE(untouched.setState(std::string("not json")));
    EXPECT_EQ(untouched.frames, 9);
}

// The lower-case key is normalised and the upper-case one is kept as written. Under "p" a leading
// slash is dropped, and a bare name ending in ".dvkr" gets the samples folder in front, while a
// bare name without that ending stays as it is. When both keys are present "p" wins, and with
// neither the old path remains.
TEST_F(SampleMetaDataTest, PathRulesOfLowerAndUpperP) {
    const struct {
        const char* json;
        const char* path;
    } cases[] = {
        {R"({"p": "/a/b.dvkr"})", "a/b.dvkr"},
        {R"({"p": "b.dvkr"})", "samples/b.dvkr"},
        {R"({"p": "b"})", "b"},
        {R"({"p": "b.dvkr", "P": "other.dvkr"})", "samples/b.dvkr"},
        {R"({"P": "x/y.flac"})", "x/y.flac"},
        {R"({"P": "/abs/y.flac"})", "/abs/y.flac"}, // kept as stored; refused when opened
        {R"({"n": "x"})", "unchanged"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromText(c.json).path, c.path) << c.json;
}

TEST_F(SampleMetaDataTest, QualifiedPathsLoopRangesAndSlices) {
    TempFolder folder;
    FakeContent pack("Pack", folder.path());
    SampleMetaData m(&pack);
    m.path = "samples/x.dvkr";
    EXPECT_TRUE(m.isExpansionReference());
    // For a ".dvkr" path the qualified form names the ".dvks" description instead of the frames
    // file, and it is this form that serves as registry key. Other extensions, such as ".flac"
    // below, are left alone.
    EXPECT_EQ(m.getQualifiedPath(false), "samples/x.dvks");
    EXPECT_EQ(m.getQualifiedPath(true), "<Pack>:samples/x.dvks");
    m.path = "samples/x.flac";
    EXPECT_FALSE(m.isExpansionReference());
    EXPECT_EQ(m.getQualifiedPath(false), "samples/x.flac");
    // The ending must match exactly; an extension that merely begins with ".dvkr" does not count.
    m.path = "samples/x.dvkrr";
    EXPECT_FALSE(m.isExpansionReference());

    m.sliced = true;
    m.slices = {0, 100, 250};
    m.frames = 400;
    m.slicedLoops = {{1, 5}, {3, 1}, {0, 1}};
    m.loops = {{7, 3}};
    // While sliced, a loop is a first slice and a slice count. {1, 5} starts at slice 1, frame
    // 100, and runs past the last slice, so it ends at the frame count 400. {3, 1} starts beyond
    // the three slices and gives an empty range, as does a loop index outside the list. {0, 1}
    // covers 0 to 100.
    EXPECT_EQ(m.getLoopRange(0), std::make_pair(100, 400));
    EXPECT_EQ(m.getLoopRange(1), std::make_pair(0, 0));
    EXPECT_EQ(m.getLoopRange(2), std::make_pair(0, 100));
    EXPECT_EQ(m.getLoopRange(9), std::make_pair(0, 0));
    // The count follows the sliced list while `sliced` is set, whereas getLoop and getLoopStart
    // read the plain list. An index below this count can therefore still give null from getLoop.
    EXPECT_EQ(m.getNumLoops(), 3);
    EXPECT_EQ(m.getLoopStart(0), 7); // plain list whatever `sliced` says
    EXPECT_EQ(m.getLoop(1), nullptr);
    m.sliced = false;
    // The range holds start and end, not start and length: 7 + 3 = 10.
    EXPECT_EQ(m.getLoopRange(0), std::make_pair(7, 10));

    m.slices = {0, 100, 200};
    int32_t position = 150;
    // The position is changed in place and the index of the boundary is returned: 150 falls back
    // to slice 1 at frame 100.
    EXPECT_EQ(m.snapToSlice(position, false), 1);
    EXPECT_EQ(position, 100);
    position = 390;
    // With true the end of the sample is one more boundary, so 390 moves to 400 and the index is
    // 3, one past the last slice. With false the same 390 goes back to slice 2 at frame 200.
    EXPECT_EQ(m.snapToSlice(position, true), 3);
    EXPECT_EQ(position, 400);
    position = 390;
    EXPECT_EQ(m.snapToSlice(position, false), 2);
    EXPECT_EQ(position, 200);
    m.slices.clear();
    // Without slices the position jumps from 200 to the frame count while the index is 0, so an
    // index of 0 does not by itself mean frame 0.
    EXPECT_EQ(m.snapToSlice(position, false), 0);
    EXPECT_EQ(position, 400);

    m.setLoopCrossfade(0, 9999);
    EXPECT_EQ(m.getLoopCrossfade(0), 2048);
    m.setLoopMode(5, 1); // past the end: nothing
    // Start and length decide whether a loop is already there. {7, 3, 1} finds loop 0 although its
    // crossfade is 2048, while {7, 4} is appended as loop 1.
    EXPECT_EQ(m.findOrAddLoop({7, 3, 1}), 0);
    EXPECT_EQ(m.findOrAddLoop({7, 4}), 1);
}

TEST_F(SampleMetaDataTest, RegistryKeepsFirstObjectPerKeyAndMovesOnSetPath) {
    SampleMetaDataRegistry& registry = SampleMetaDataRegistry::getInstance();
    auto* first = new SampleMetaData();
    auto* second = new SampleMetaData();
    EXPECT_TRUE(registry.add("k", first));
    EXPECT_FALSE(registry.add("k", second));
    // A refused add does not take the object over. Adopting it hands it to the registry without a
    // key, so that clearing deletes it too.
    registry.adopt(second);
    EXPECT_EQ(registry.find("k"), first);
    // The second argument is the new key. The entry moves, so the old key finds nothing
    // afterwards.
    first->setPath("samples/new.dvkr", "moved");
    EXPECT_EQ(registry.find("k"), nullptr);
    EXPECT_EQ(registry.find("moved"), first);
    EXPECT_EQ(first->path, "samples/new.dvkr");
    EXPECT_TRUE(first->modified);
    second->setPath("moved", "moved"); // taken: kept alive unkeyed, not registered
    EXPECT_EQ(registry.find("moved"), first);
    // Both pointers dangle after this call, so only the registry itself may be asked from here on.
    SampleMetaDataRegistry::clearAll(); // deletes both (the leak checker watches)
    EXPECT_EQ(registry.countKeys(), 0u);
}

TEST_F(SampleMetaDataTest, LoadsDvksWithSidecarAndFindsFramesBesideIt) {
    TempFolder folder;
    FakeContent pack("Pack", folder.path());
    // The description points to another folder and has its own loop, so the checks below show
    // which source wins: the path becomes that of the frames beside the description, and the loop
    // starting at 5 from the sidecar replaces the one starting at 1.
    folder.write("samples/Lead.dvks", R"({"c": 2, "e": 10, "P": "elsewhere/Lead.dvkr", "l": [1, 2]})");
    folder.write("samples/Lead.dvks2", R"({"l": [{"s": 5, "l": 6, "x": 7}]})");
    folder.write("samples/Lead.dvkr", "");
    SampleMetaData* m = SampleMetaData::getMetaDataForPath(&pack, "Lead.dvks", true);
    ASSERT_NE(m, nullptr);
    // The bare name was looked up in the samples folder and registered under the full path, so the
    // longer spelling on the next line returns the same object.
    EXPECT_EQ(SampleMetaDataRegistry::getInstance().find("<Pack>:samples/Lead.dvks"), m);
    EXPECT_EQ(SampleMetaData::getMetaDataForPath(&pack, "samples/Lead.dvks", false), m);
    EXPECT_EQ(m->channels, 2u);
    ASSERT_EQ(m->loops.size(), 1u);
    EXPECT_EQ(m->loops[0].start, 5);
    EXPECT_EQ(m->path, "samples/Lead.dvkr");
    EXPECT_EQ(m->expansionName, "Pack");

    // Missing: defaults, not registered (but alive until the registry is cleared).
    SampleMetaData* missing = SampleMetaData::getMetaDataForPath(&pack, "Nope.dvks", true);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->frames, 0);
    EXPECT_EQ(SampleMetaDataRegistry::getInstance().find("<Pack>:samples/Nope.dvks"), nullptr);
    EXPECT_EQ(SampleMetaData::getMetaDataForPath(nullptr, "Lead.dvks", true), nullptr);

    // A damaged sidecar keeps the loops of the ".dvks" file.
    folder.write("samples/B.dvks", R"({"l": [3, 4], "P": "samples/B.dvkr"})");
    folder.write("samples/B.dvks2", "{broken");
    SampleMetaData* b = SampleMetaData::getMetaDataForPath(&pack, "B.dvks", true);
    ASSERT_EQ(b->loops.size(), 1u);
    EXPECT_EQ(b->loops[0].start, 3);
}

// Sample paths from metadata always end up inside the content: absolute and climbing "P"
// values are replaced by the file name beside the ".dvks" file.
TEST_F(SampleMetaDataTest, HostilePathsResolveInsideTheContent) {
    TempFolder outside;
    outside.write("secret.dvkr", "secret bytes");
    TempFolder folder;
    // The content root is a subfolder, so a path climbing one level still ends in a folder this
    // test created.
    FakeContent pack("Pack", folder.path() + "/root");
    // The outside path is absolute; dropping its first character, the slash, lets it follow the
    // climbing part.
    const std::string climb = "../../" + outside.path().substr(1) + "/secret.dvkr";
    const struct {
        std::string stored;
        const char* resolved;
    } cases[] = {{outside.path() + "/secret.dvkr", "samples/secret.dvkr"},
                 {"../secret.dvkr", "samples/secret.dvkr"},
                 {climb, "samples/secret.dvkr"},
                 {"samples/../../secret.dvkr", "samples/secret.dvkr"}};
    int n = 0;
    for (const auto& c : cases) {
        // Each case needs its own file name, because a description once loaded stays registered
        // and a second load of the same name would return the earlier object.
        const std::string name = "S" + std::to_string(n++) + ".dvks";
        picojson::object o;
        o["P"] = picojson::value(c.stored);
        o["c"] = picojson::value(int64_t(1));
        o["d"] = picojson::value(int64_t(8));
        o["f"] = picojson::value(int64_t(1));
        o["e"] = picojson::value(int64_t(4));
        folder.write("root/samples/" + name, picojson::value(o).serialize());
        SampleMetaData* m = SampleMetaData::getMetaDataForPath(&pack, name, true);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->path, c.resolved) << c.stored;
    }
    // Set directly, such a path is refused when the frames are opened.
    SampleMetaData direct;
    // Plausible channel, bit and frame values keep the refusal below about the path and not about
    // the metadata.
    direct.channels = 1;
    direct.bitsPerSample = 8;
    direct.frames = 4;
    Dvk::SampleFile file(&direct);
    for (const std::string& p : {outside.path() + "/secret.dvkr", std::string("../../") + "secret.dvkr", climb}) {
        direct.path = p;
        EXPECT_FALSE(file.openStream(pack.getContentFileSystem())) << p;
    }
    // Depth is followed along the path: "a/../../b" goes down one level and up two. Backslashes
    // count as separators and a drive letter as absolute, while "..b" is an ordinary folder name
    // that merely begins with two dots.
    EXPECT_FALSE(Dvk::isContainedSamplePath("a/../../b"));
    EXPECT_FALSE(Dvk::isContainedSamplePath("C:\\x"));
    EXPECT_FALSE(Dvk::isContainedSamplePath("a\\..\\..\\b"));
    EXPECT_TRUE(Dvk::isContainedSamplePath("a/..b/c.dvkr"));
}

TEST_F(SampleMetaDataTest, BuildsFromWavReaderAndLeavesItsPosition) {
    wav::WavSpec spec;
    spec.channels = 2;
    spec.samples = wav::testSignal(1500, 2);
    // The planted value is negative, so the expected peak of 0.95 shows that magnitude is
    // measured.
    spec.samples[777] = -0.95;
    spec.sampler = true;
    spec.unityNote = 64;
    // The fraction is in units of 1/2^32 of a semitone, so 0x80000000 is half a semitone, the 50
    // cents expected below.
    spec.pitchFraction = 0x80000000u;
    spec.loops = {{1, 1, 10, 20}, {2, 0, 100, 300}};
    spec.cuePoints = {700, 5, 1200};
    const std::string bytes = wav::makeWav(spec);
    Dvk::WavReader reader(std::make_unique<Dvk::WavMemorySource>(bytes.data(), bytes.size()));
    ASSERT_TRUE(reader.isOpen());
    // Finding the peak means reading the frames, so the reader is parked mid-file to show that its
    // position is put back.
    reader.seekToFrame(321);
    auto m = SampleMetaData::getMetadataFromWavReader(reader, nullptr, false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reader.getCurrentFrame(), 321u);
    EXPECT_EQ(m->channels, 2u);
    EXPECT_EQ(m->frames, 1500);
    EXPECT_EQ(m->format, 1u);
    EXPECT_EQ(m->bitsPerSample, 16u);
    EXPECT_EQ(m->rootNote, 64);
    EXPECT_EQ(m->tuneCents, 50);
    ASSERT_EQ(m->loops.size(), 1u); // the first forward loop
    EXPECT_EQ(m->loops[0].start, 100);
    // The length is end minus start: 300 - 100.
    EXPECT_EQ(m->loops[0].length, 200);
    // Cue points keep the order of the file and are not sorted.
    EXPECT_EQ(m->slices, (std::vector<int32_t>{700, 5, 1200}));
    EXPECT_NEAR(m->peak, 0.95f, 1e-4f);
    EXPECT_TRUE(m->modified);
    // The last argument, when true, leaves the loops out even though the file has a usable one.
    EXPECT_TRUE(SampleMetaData::getMetadataFromWavReader(reader, nullptr, true)->loops.empty());

    spec.loops = {{1, 1, 10, 20}};
    const std::string sustainOnly = wav::makeWav(spec);
    Dvk::WavReader second(std::make_unique<Dvk::WavMemorySource>(sustainOnly.data(), sustainOnly.size()));
    EXPECT_TRUE(SampleMetaData::getMetadataFromWavReader(second, nullptr, false)->loops.empty());
    Dvk::WavReader closed;
    EXPECT_EQ(SampleMetaData::getMetadataFromWavReader(closed, nullptr, false), nullptr);

    // A damaged loop whose end minus start does not fit 32 bits is left out (it overflowed).
    spec.loops = {{2, 0, 0x84470349u, 0x52000000u}};
    // As signed 32-bit numbers the start is -2075720887 and the end 1375731712. Their difference,
    // 3451452599, is above the maximum of 2147483647.
    const std::string damaged = wav::makeWav(spec);
    Dvk::WavReader third(std::make_unique<Dvk::WavMemorySource>(damaged.data(), damaged.size()));
    EXPECT_TRUE(SampleMetaData::getMetadataFromWavReader(third, nullptr, false)->loops.empty());
}

TEST_F(SampleMetaDataTest, WavAndFlacFilesOfAContent) {
    TempFolder folder;
    FakeContent pack("Pack", folder.path());
    wav::WavSpec spec;
    spec.format = 3;
    spec.bits = 32;
    spec.samples = wav::testSignal(64, 1);
    folder.write("one/Float.wav", wav::makeWav(spec));
    ASSERT_TRUE(writeFlacFile(folder.file("Tone.flac"), 2, 24, integerSignal(300, 2, 24), false, 48000));

    SampleMetaData* w = SampleMetaData::getMetaDataForWavFile(&pack, "one/Float.wav");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->format, 3u);
    EXPECT_EQ(w->name, "Float");
    EXPECT_EQ(w->path, "one/Float.wav");
    // A second request returns the same pointer instead of building another object.
    EXPECT_EQ(SampleMetaData::getMetaDataForWavFile(&pack, "one/Float.wav"), w); // registered
    EXPECT_EQ(SampleMetaDataRegistry::getInstance().find("<Pack>:one/Float.wav"), w);

    SampleMetaData* f = SampleMetaData::getMetaDataForFlacFile(&pack, "Tone.flac");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->format, SampleMetaData::kFormatFlac);
    EXPECT_EQ(f->channels, 2u);
    EXPECT_EQ(f->bitsPerSample, 24u);
    EXPECT_EQ(f->altBitsPerSample, 24u);
    EXPECT_EQ(f->sampleRate, 48000u);
    EXPECT_EQ(f->frames, 300);
    EXPECT_EQ(f->peak, 1.0f);
    EXPECT_EQ(f->name, "Tone");

    // The bytes are swapped between the two extensions: each loader goes by what the file holds
    // and returns null for the other format, whatever the name says.
    folder.write("Copy.flac", TempFolder::read(folder.file("one/Float.wav")));
    folder.write("Copy.wav", TempFolder::read(folder.file("Tone.flac")));
    EXPECT_EQ(SampleMetaData::getMetaDataForFlacFile(&pack, "Copy.flac"), nullptr);
    EXPECT_EQ(SampleMetaData::getMetaDataForWavFile(&pack, "Copy.wav"), nullptr);
    // Without a content, or outside it, no file is opened.
    EXPECT_EQ(SampleMetaData::getMetaDataForWavFile(nullptr, folder.file("one/Float.wav")), nullptr);
    EXPECT_EQ(SampleMetaData::getMetaDataForWavFile(&pack, folder.file("one/Float.wav")), nullptr);
    // This path leaves the content and comes back to the real Tone.flac. It is refused all the
    // same, so the climbing itself is what counts and not where the path ends.
    EXPECT_EQ(SampleMetaData::getMetaDataForFlacFile(&pack, "../" + Dvk::pathFileName(folder.path()) + "/Tone.flac"),
              nullptr);
}

} // namespace

} // namespace ZORV_TEST_FILE
