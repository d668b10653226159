// Sample data sources: forward, reverse, looped and crossfaded reads over in-memory data (each
// frame's value is its frame number, so every output names the frame it came from), loop
// selection from metadata, chunked, stereo and padded reads, clamped seeks, and the file-backed
// sources (raw frames of a content, WAV files on disk and inside a packed data file).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/sampledata/InMemorySampleData.h"
#include "engine/modules/sampledata/RawSampleProvider.h"
#include "engine/modules/sampledata/SampleDataSource.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/WavReader.h"
#include "engine/modules/sampledata/WavReaderSource.h"
#include "engine/modules/sampledata/WavWriter.h"
#include "engine/project/FolderFileSystem.h"
#include "engine/project/PackedFile.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::InMemoryDataSource;
using Dvk::InMemorySampleData;
using Dvk::SampleDataSource;
using Dvk::SampleMetaData;

// Frames 0..frames-1 whose value is the frame number (channel c adds 1000 x c).
class RampSource {
public:
    // Tests edit meta after construction (loops, sliceCount-like values, sample rate), and the
    // source shows the new values because the data was given the address of meta rather than a
    // copy of it.
    explicit RampSource(int frames, int channels = 1) {
        meta.frames = frames;
        meta.channels = static_cast<uint32_t>(channels);
        std::vector<float> values;
        // The frame loop is the outer one, so the values are interleaved: two channels give 0,
        // 1000, 1, 1001, 2, 1002 and so on.
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                values.push_back(static_cast<float>(f + 1000 * c));
        data = InMemorySampleData::Ptr(new InMemorySampleData(&meta, std::move(values), false),
                                       InMemorySampleData::Deleter());
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and does
        // not compile in a constructor.
        EXPECT_TRUE(source.openData(data));
    }

    // Members are destroyed in reverse order: the source goes first, then the data, then the
    // metadata the data points to. Moving meta below data would break that.
    SampleMetaData meta;
    InMemorySampleData::Ptr data;
    InMemoryDataSource source;
};

// Both ends of a run are inclusive, like a loop's start and end: {{0, 2}, {1, 2}} gives 0, 1, 2,
// 1, 2. A run whose second number is below its first adds nothing.
std::vector<float> frames(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<float> out;
    for (const auto& run : runs)
        for (int f = run.first; f <= run.second; ++f)
            out.push_back(static_cast<float>(f));
    return out;
}

// The tail a short read has to clear. Output buffers start at -1, so a frame that was left alone
// differs from one set to zero.
std::vector<float> zeros(size_t n) {
    return std::vector<float>(n, 0.0f);
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One read on a fresh 200-frame ramp. The output holds count frames even when fewer are returned,
// because the read clears the rest.
struct ReadCase {
    const char* name;
    int position;
    int start;
    // Exclusive, unlike loopEnd: an end of 100 stops after frame 99. Zero sets no limit but the
    // sample's length.
    int end;
    bool reverse;
    int loopStart;
    int loopEnd; // -1: no loop
    int count;
    // Frames really delivered, without the zeros that pad the output.
    int64_t returned;
    std::vector<float> output;
    // Forwards this is the next frame to read. Backwards it is one above it, so a reverse read
    // from 10 begins with frame 9.
    uint64_t positionAfter;
};

TEST(SampleDataSourceRead, ForwardReverseAndLoopedReads) {
    const std::vector<ReadCase> cases = {
        {"reverse stops at start", 10, 4, 200, true, 0, -1, 8, 6, concat({9, 8, 7, 6, 5, 4}, zeros(2)), 4},
        {"reverse at start reads nothing", 4, 4, 200, true, 0, -1, 3, 0, zeros(3), 4},
        {"forward stops at end", 95, 0, 100, false, 0, -1, 10, 5, concat(frames({{95, 99}}), zeros(5)), 100},
        {"no end: up to the last frame", 198, 0, 0, false, 0, -1, 4, 2, concat({198, 199}, zeros(2)), 200},
        {"seeked past end reads nothing", 150, 0, 100, false, 0, -1, 4, 0, zeros(4), 150},
        {"loop repeated by copying", 0, 0, 200, false, 10, 19, 45, 45,
         frames({{0, 19}, {10, 19}, {10, 19}, {10, 14}}), 15},
        {"loop entered from inside", 15, 0, 200, false, 10, 19, 12, 12, frames({{15, 19}, {10, 16}}), 17},
        {"request ends before loop end", 0, 0, 200, false, 10, 19, 5, 5, frames({{0, 4}}), 5},
        {"request ends at loop end", 12, 0, 200, false, 10, 19, 8, 8, frames({{12, 19}}), 20},
        {"one-frame loop", 3, 0, 200, false, 5, 5, 6, 6, concat(frames({{3, 5}}), {5, 5, 5}), 5},
        {"end before loop end stops the read", 12, 0, 15, false, 10, 19, 10, 3, concat({12, 13, 14}, zeros(7)), 15},
        {"past the loop reads on", 30, 0, 40, false, 10, 19, 6, 6, frames({{30, 35}}), 36},
        // Backwards a loop runs down to its start and on from the frame before its end.
        {"reversed loop wraps at its start", 14, 0, 200, true, 10, 19, 12, 12,
         {13, 12, 11, 10, 18, 17, 16, 15, 14, 13, 12, 11}, 11},
        {"reversed loop repeated by copying", 12, 0, 200, true, 10, 13, 11, 11,
         {11, 10, 12, 11, 10, 12, 11, 10, 12, 11, 10}, 13},
        {"reversed one-frame loop", 8, 0, 200, true, 5, 5, 6, 6, {7, 6, 5, 5, 5, 5}, 6},
        {"reversed loop below the start", 14, 12, 200, true, 10, 19, 6, 6, {13, 12, 18, 17, 16, 15}, 15},
    };
    // Each case builds its own source, so no start, end, loop or direction carries over to the
    // next one.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        RampSource ramp(200);
        SampleDataSource& s = ramp.source;
        s.setStart(c.start);
        s.setEnd(c.end);
        s.setReverse(c.reverse);
        // A loop's length is its end - start + 1, so the pair 0, -1 has length zero and means no
        // loop.
        s.setLoop(c.loopStart, c.loopEnd, 0, SampleDataSource::Linear);
        s.seek(c.position);
        // No ramp value or padding is -1, so any frame the read fails to write shows up in the
        // comparison.
        std::vector<float> out(static_cast<size_t>(c.count), -1.0f);
        EXPECT_EQ(s.read(out.data(), c.count), c.returned);
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(s.getPosition(), c.positionAfter);
    }
}

// Reversing swaps frames, not single values: from position 3 the read gives frames 2, 1 and 0,
// each still left before right. The fourth frame requested lies before the start and comes out as
// zeros.
TEST(SampleDataSourceRead, ReverseKeepsTheChannelsOfEachFrame) {
    RampSource ramp(10, 2);
    ramp.source.setReverse(true);
    ramp.source.seek(3);
    std::vector<float> out(8, -1.0f);
    EXPECT_EQ(ramp.source.read(out.data(), 4), 3);
    EXPECT_EQ(out, (std::vector<float>{2, 1002, 1, 1001, 0, 1000, 0, 0}));
}

// A crossfade of 4 covers five frames, since both its ends count. The partner lies loop end - loop
// start = 99 frames earlier, one less than the 100-frame period, so the last mixed frame already
// equals frame 100 and that value is heard twice in a row, at outputs 9 and 10.
TEST(SampleDataSourceRead, LinearCrossfadeMixesTheZoneWithFramesOneLoopEarlier) {
    RampSource ramp(300);
    SampleDataSource& s = ramp.source;
    s.setLoop(100, 199, 4, SampleDataSource::Linear);
    s.seek(190);
    // Fourteen frames cover all three parts: 190..194 before the zone, 195..199 inside it, and
    // 100..103 after the wrap, which leaves position 104.
    std::vector<float> out(14);
    ASSERT_EQ(s.read(out.data(), 14), 14);
    // Frames 195..199 mix with 96..100 at t = 0, 0.25, 0.5, 0.75, 1.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 190.0f + static_cast<float>(i));
    for (int i = 0; i < 5; ++i) {
        const float t = 0.25f * static_cast<float>(i);
        // For i = 2 the mix is 98 x 0.5 + 197 x 0.5 = 147.5.
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(5 + i)], (96.0f + i) * t + (195.0f + i) * (1.0f - t)) << i;
    }
    EXPECT_FLOAT_EQ(out[9], 100.0f); // frame 199 equals frame 100
    // Then the loop goes on from its start, unmixed.
    EXPECT_EQ(out[10], 100.0f);
    EXPECT_EQ(out[13], 103.0f);
    EXPECT_EQ(s.getPosition(), 104u);
}

// The mix has to depend on a frame's place in the loop, not on where a request starts or how often
// the loop has run.
TEST(SampleDataSourceRead, CrossfadeAppliesInEveryPeriodAndInRequestsThatEndInsideTheZone) {
    RampSource ramp(300);
    SampleDataSource& s = ramp.source;
    s.setLoop(100, 199, 4, SampleDataSource::Linear);
    // From frame 150 the loop end is passed at outputs 49, 149, 249 and 349, so a single read
    // holds four crossfades.
    std::vector<float> whole(400);
    s.seek(150);
    s.read(whole.data(), 400);
    // Frame 197 (t = 0.5) sits at output 47 and again one period (100 frames) later.
    EXPECT_FLOAT_EQ(whole[47], 0.5f * 98.0f + 0.5f * 197.0f);
    EXPECT_FLOAT_EQ(whole[147], whole[47]);
    EXPECT_FLOAT_EQ(whole[347], whole[47]);
    // The same frames read in small pieces come out the same.
    s.seek(150);
    std::vector<float> pieces(400);
    // With pieces of three, the first zone (outputs 45..49) is split after t = 0.5, and the next
    // request starts inside it at t = 0.75. The last piece has one frame, because 399 is the last
    // output.
    for (int i = 0; i < 400; i += 3)
        s.read(pieces.data() + i, std::min(3, 400 - i));
    // An exact comparison: splitting a read may not change even the rounding of a mixed frame.
    EXPECT_EQ(pieces, whole);
}

// At the middle both gains are 0.70711, whose squares add up to 1. The result is about 208.6,
// where a linear fade would give 147.5, so the tolerance of 0.3 tells the two curves apart.
TEST(SampleDataSourceRead, EqualPowerCrossfadeKeepsThePowerAtTheMiddle) {
    RampSource ramp(300);
    SampleDataSource& s = ramp.source;
    s.setLoop(100, 199, 4, SampleDataSource::EqualPower);
    s.seek(195);
    std::vector<float> out(5);
    ASSERT_EQ(s.read(out.data(), 5), 5);
    EXPECT_EQ(out[0], 195.0f);                                        // t = 0: the frame itself
    EXPECT_NEAR(out[2], 0.70711f * (98.0f + 197.0f), 0.3f);           // t = 0.5: both at -3 dB
    // The wide tolerance leaves room for a small remainder of frame 199, up to a gain of about
    // 0.025.
    EXPECT_NEAR(out[4], 100.0f, 5.0f);                                 // t = 1: about the partner
}

TEST(SampleDataSourceRead, CrossfadesThatReachBeforeTheSampleOrOfUnknownTypeAreNotMixed) {
    {
        // Zone 40..50 with partners 40 - 48 ..: frames whose partner lies before frame 0 stay.
        RampSource ramp(100);
        SampleDataSource& s = ramp.source;
        // The partner lies 50 - 2 = 48 frames earlier, so frame 40 would need frame -8, and frame
        // 48 is the first with a partner, frame 0. The fade's t still counts from frame 40, which
        // makes it 0.8 there: the output steps from 47 to 9.6.
        s.setLoop(2, 50, 10, SampleDataSource::Linear);
        s.seek(40);
        std::vector<float> out(11);
        s.read(out.data(), 11);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[static_cast<size_t>(i)], 40.0f + i) << i;
        EXPECT_FLOAT_EQ(out[8], 0.8f * 0.0f + 0.2f * 48.0f);
        EXPECT_FLOAT_EQ(out[10], 2.0f);
        EXPECT_EQ(s.getPosition(), 51u);
    }
    {
        RampSource ramp(100);
        // Here the zone itself would begin at 5 - 10 = -5. The whole crossfade is dropped, even
        // for frames 3 to 5, whose partners 0 to 2 exist.
        ramp.source.setLoop(2, 5, 10, SampleDataSource::Linear); // longer than the loop end
        std::vector<float> out(6);
        ramp.source.read(out.data(), 6);
        EXPECT_EQ(out, frames({{0, 5}}));
    }
    {
        RampSource ramp(100);
        ramp.source.setLoop(10, 19, 4, 7); // unknown type
        // Position 15 is the first frame of a four-frame crossfade before 19, so all five frames
        // read would be mixed if the type were known.
        ramp.source.seek(15);
        std::vector<float> out(5);
        ramp.source.read(out.data(), 5);
        EXPECT_EQ(out, frames({{15, 19}}));
    }
}

// The steps share one source and build on each other: each selection replaces the loop before it,
// while start and end stay as last set.
TEST(SampleDataSourceLoops, SelectLoopFromMetadata) {
    RampSource ramp(200);
    // The arguments are start, length, crossfade and type. The end is start + length and is itself
    // played, so 10 and 9 make the ten-frame loop 10..19.
    ramp.meta.loops = {SampleMetaData::LoopDefinition(10, 9, 3, 1), SampleMetaData::LoopDefinition(150, 100, 0, 0),
                       SampleMetaData::LoopDefinition(20, 5, 0, 0)};
    SampleDataSource& s = ramp.source;

    s.selectLoop(0);
    EXPECT_EQ(s.getLoopStart(), 10);
    EXPECT_EQ(s.getLoopEnd(), 19); // start + length
    EXPECT_EQ(s.getCrossfade(), 3);
    EXPECT_EQ(s.getCrossfadeType(), 1);

    s.selectLoop(1); // ends beyond end: held at end - 1
    EXPECT_EQ(s.getLoopEnd(), 199);

    // Loop 2 covers 20..25, which lies wholly before a start of 30.
    s.setStart(30);
    s.selectLoop(2); // ends before start: cleared
    // A cleared loop is tested by its length of zero, which leaves open which start and end stand
    // for it.
    EXPECT_EQ(s.getLoopEnd() - s.getLoopStart() + 1, 0);
    EXPECT_EQ(s.getCrossfade(), 0);
    // Back to zero, so that the start no longer has a part in how the selections below turn out.
    s.setStart(0);

    s.selectLoop(7); // no such loop: no loop rather than a one-frame loop at frame 0
    EXPECT_EQ(s.getLoopEnd() - s.getLoopStart() + 1, 0);

    // End 0 (no end limit: a region whose end equals its start) holds every loop end at -1,
    // before the start: the loop is cleared, and the read goes on to the sample's end.
    s.setEnd(0);
    for (int index : {0, 1}) {
        s.selectLoop(index);
        EXPECT_EQ(s.getLoopEnd() - s.getLoopStart() + 1, 0) << index;
        EXPECT_EQ(s.getCrossfade(), 0) << index;
    }
    // From 195 five frames remain. A loop left active by mistake could send this read back instead
    // of ending it.
    s.seek(195);
    std::vector<float> out(10, -1.0f);
    EXPECT_EQ(s.read(out.data(), 10), 5);
    EXPECT_EQ(out, concat(frames({{195, 199}}), zeros(5)));
    // An end past the sample holds the loop at the sample's last frame.
    s.setEnd(500);
    // Two limits apply in turn: the end allows up to 499, so 250 passes it, and the sample's
    // length then brings it down to 199.
    s.selectLoop(1);
    EXPECT_EQ(s.getLoopStart(), 150);
    EXPECT_EQ(s.getLoopEnd(), 199);
}

// The expected range comes from the metadata's own getLoopRange, so the test checks that the
// source uses it, with its end held inside the sample, and not how slices map to frames.
TEST(SampleDataSourceLoops, SlicedLoopsComeFromTheSlices) {
    RampSource ramp(200);
    ramp.meta.sliced = true;
    ramp.meta.slices = {0, 40, 80, 120};
    ramp.meta.slicedLoops = {SampleMetaData::SlicedLoopDefinition(1, 2, 5, 1)};
    ramp.source.selectLoop(0);
    const auto range = ramp.meta.getLoopRange(0);
    EXPECT_EQ(ramp.source.getLoopStart(), range.first);
    EXPECT_EQ(ramp.source.getLoopEnd(), std::min(range.second, 199));
    EXPECT_EQ(ramp.source.getCrossfade(), 5);
    EXPECT_EQ(ramp.source.getCrossfadeType(), 1);
}

// Position 15 lies inside the loop 10..19. Were the loop still active, all 20 frames would be
// delivered; without it the read ends after frame 29. Dropping the loop keeps the position.
TEST(SampleDataSourceLoops, NoLoopAfterALoopReadsOnToTheEnd) {
    RampSource ramp(30);
    ramp.meta.loops = {SampleMetaData::LoopDefinition(10, 9)};
    SampleDataSource& s = ramp.source;
    s.selectLoop(0);
    s.seek(15);
    s.selectLoop(-1);
    std::vector<float> out(20, -1.0f);
    EXPECT_EQ(s.read(out.data(), 20), 15);
    EXPECT_EQ(out, concat(frames({{15, 29}}), zeros(5)));
}

TEST(SampleDataSourceReads, ChunkedStereoAndPaddedReads) {
    RampSource ramp(100);
    SampleDataSource& s = ramp.source;
    s.setLoop(10, 19, 2, SampleDataSource::Linear);
    std::vector<float> whole(95);
    s.read(whole.data(), 95);
    // Every size must give the same frames as one read: 0 must not stall, 1 makes requests end
    // right at the loop end and inside the crossfade, and 500 exceeds the request.
    for (int chunk : {0, 1, 7, 64, 500}) {
        s.seek(0);
        std::vector<float> chunked(95, -1.0f);
        EXPECT_EQ(s.readInChunks(chunked.data(), 95, chunk), 95) << chunk;
        EXPECT_EQ(chunked, whole) << chunk;
    }
    // A short chunk ends the read; the rest is zero.
    s.clearLoop();
    s.setEnd(10);
    s.seek(0);
    std::vector<float> shortRead(30, -1.0f);
    // The chunks return 4, 4 and 2 frames, and the third, being short, ends the loop.
    EXPECT_EQ(s.readInChunks(shortRead.data(), 30, 4), 10);
    EXPECT_EQ(shortRead, concat(frames({{0, 9}}), zeros(20)));

    // Padded: the raw read ignores `end`; zeros after the last frame.
    s.seek(97);
    std::vector<float> padded(5, -1.0f);
    EXPECT_EQ(s.readPadded(padded.data(), 5), 3);
    EXPECT_EQ(padded, concat({97, 98, 99}, zeros(2)));

    RampSource stereo(6, 2);
    std::vector<float> left(8, -1.0f), right(8, -1.0f);
    // Unlike read, the split leaves frames it did not get untouched: the last two values stay -1.
    EXPECT_EQ(stereo.source.readStereo(left.data(), right.data(), 8, true), 6);
    EXPECT_EQ(left, (std::vector<float>{0, 1, 2, 3, 4, 5, -1, -1}));
    EXPECT_EQ(right, (std::vector<float>{1000, 1001, 1002, 1003, 1004, 1005, -1, -1}));
    stereo.source.seek(2);
    stereo.source.setReverse(true);
    // From position 2 backwards there are frames 1 and 0, so two of the four are returned, with
    // left and right still in their own buffers.
    EXPECT_EQ(stereo.source.readStereo(left.data(), right.data(), 4, false), 2);
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(right[0], 1001.0f);
    // Only two-channel sources split.
    EXPECT_EQ(ramp.source.readStereo(left.data(), right.data(), 4, true), 0);
}

// Positions are unsigned, so a result such as 5 - 100 must be held at zero before it is stored, or
// it would wrap to a huge frame number.
TEST(SampleDataSourceSeek, SeeksNeverGoBelowFrameZero) {
    RampSource ramp(50);
    SampleDataSource& s = ramp.source;
    s.seek(5);
    s.seekRelative(-100);
    EXPECT_EQ(s.getPosition(), 0u);
    s.seek(-3);
    EXPECT_EQ(s.getPosition(), 0u);
    s.seekRelative(7);
    EXPECT_EQ(s.getPosition(), 7u);
    // Far beyond the data: reads give nothing, never memory past the buffer.
    s.setEnd(0);
    // The low 32 bits of this position are zero, so a position cut to 32 bits would land on frame
    // 0 and return four frames.
    s.seek(int64_t(1) << 40);
    std::vector<float> out(4, -1.0f);
    EXPECT_EQ(s.read(out.data(), 4), 0);
    EXPECT_EQ(out, zeros(4));
}

// The metadata is filled in after the data was opened, so the getters have to look the values up
// when called rather than keep them from opening.
TEST(SampleDataSourceMetadata, ValuesComeFromTheMetadataOrDefaults) {
    RampSource ramp(10, 2);
    ramp.meta.sampleRate = 48000;
    ramp.meta.rootNote.set(48);
    ramp.meta.tuneCents = -12;
    ramp.meta.peak = 0.5f;
    ramp.meta.normalize = true;
    const SampleDataSource& s = ramp.source;
    EXPECT_EQ(s.getSampleRate(), 48000.0f);
    EXPECT_EQ(s.getNumChannels(), 2);
    EXPECT_EQ(s.getNumFrames(), 10);
    EXPECT_EQ(s.getRootNote(), 48);
    EXPECT_EQ(s.getFineTune(), -12);
    EXPECT_EQ(s.getPeak(), 0.5f);
    EXPECT_TRUE(s.getNormalize());
    // The override wins over the metadata's 48.
    ramp.source.setRootKeyOverride(70);
    EXPECT_EQ(s.getRootNote(), 70);

    // A source whose opening failed must still answer its getters. The defaults differ by type:
    // one channel here, two for the WAV source below.
    InMemoryDataSource empty;
    EXPECT_FALSE(empty.openData(nullptr));
    EXPECT_EQ(empty.getSampleRate(), 44100.0f);
    EXPECT_EQ(empty.getNumChannels(), 1);
    EXPECT_EQ(empty.getRootNote(), 0);
    EXPECT_EQ(empty.getMetaData(), nullptr);
    Dvk::WavDataSource wav;
    EXPECT_EQ(wav.getNumChannels(), 2);
    EXPECT_EQ(wav.getNumFrames(), 0);
}

// The metadata promises 8 frames while the samples are still absent. Opening succeeds all the
// same, and reads must go by what is loaded rather than by the frame count.
TEST(SampleDataSourceInMemory, DataNotLoadedYetReadsAsNothing) {
    SampleMetaData meta;
    meta.frames = 8;
    auto pendingData = InMemorySampleData::Ptr(new InMemorySampleData(&meta, nullptr, false, true),
                                               InMemorySampleData::Deleter());
    InMemoryDataSource s;
    ASSERT_TRUE(s.openData(pendingData));
    std::vector<float> out(4, -1.0f);
    EXPECT_EQ(s.read(out.data(), 4), 0);
    EXPECT_EQ(out, zeros(4));
    s.close();
    // Closing gives up the source's share, which leaves the test as the sole owner.
    EXPECT_EQ(pendingData.use_count(), 1);
}

// --- file-backed sources ---

class SampleDataSourceFiles : public zorv::test::samples::SampleRegistryTest {
protected:
    // A stereo 32-bit float ".dvkr" with a ".dvks" description and one loop, in samples/.
    // Sample values name their frame: (f, 1000 + f) x 2^-11, within full scale (louder float
    // values are clamped as they are read) and exact in single precision.
    static float marker(float v) { return v * 0x1p-11f; }

    // The loop 10..19 is written whatever the frame count. It needs at least 20 frames to fit, and
    // the one test that selects it writes 40.
    void writeRawSample(int frameCount) {
        std::vector<float> values;
        for (int f = 0; f < frameCount; ++f) {
            values.push_back(marker(static_cast<float>(f)));
            values.push_back(marker(static_cast<float>(1000 + f)));
        }
        folder.write("samples/Pad.dvkr", zorv::test::samples::floatBytes(values));
        folder.write("samples/Pad.dvks", "{\"P\": \"samples/Pad.dvkr\", \"e\": " + std::to_string(frameCount) +
                                             ", \"c\": 2, \"f\": 3, \"d\": 32, \"D\": 32, \"r\": 48000, "
                                             "\"l\": [{\"s\": 10, \"l\": 9, \"x\": 0}]}");
    }

    // The folder must be declared before the content, whose initializer uses its path. It is also
    // destroyed after the content.
    zorv::test::TempFolder folder;
    zorv::test::samples::FakeContent content{"Pack", folder.path()};
};

TEST_F(SampleDataSourceFiles, RawSourceReadsTheContentsFramesWithLoopsAndReverse) {
    writeRawSample(40);
    Dvk::RawDataSource s;
    ASSERT_TRUE(s.open(&content, "Pad.dvks"));
    EXPECT_EQ(s.getEnd(), 40);
    EXPECT_EQ(s.getSampleRate(), 48000.0f);
    ASSERT_TRUE(s.openStream());
    s.selectLoop(0);
    // Buffers count floats while read counts frames, so frame n starts at index 2 x n.
    std::vector<float> out(2 * 25);
    ASSERT_EQ(s.read(out.data(), 25), 25);
    EXPECT_EQ(out[2 * 19], marker(19.0f));
    EXPECT_EQ(out[2 * 20], marker(10.0f)); // back at the loop start
    EXPECT_EQ(out[2 * 20 + 1], marker(1010.0f));
    // Twenty frames reach the loop end and five more follow from frame 10, which leaves 15.
    EXPECT_EQ(s.getPosition(), 15u);

    s.selectLoop(-1);
    s.setReverse(true);
    // The loop has to be off for the reverse read below, which should run down to frame 0.
    s.seekRelative(-1000); // held at 0
    EXPECT_EQ(s.getPosition(), 0u);
    s.seek(3);
    std::vector<float> back(6, -1.0f);
    EXPECT_EQ(s.read(back.data(), 3), 3);
    EXPECT_EQ(back, (std::vector<float>{marker(2), marker(1002), marker(1), marker(1001), 0, marker(1000)}));

    s.close();
    // A closed source keeps nothing from which a stream could be opened again.
    EXPECT_FALSE(s.openStream());

    Dvk::RawDataSource missing;
    EXPECT_FALSE(missing.open(&content, "Nothing.dvks"));
    EXPECT_FALSE(missing.open(nullptr, "Pad.dvks"));
}

TEST_F(SampleDataSourceFiles, InMemorySourceOpensThroughTheRegistry) {
    writeRawSample(16);
    {
        InMemoryDataSource s;
        ASSERT_TRUE(s.open(&content, "Pad.dvks"));
        EXPECT_EQ(s.getEnd(), 16);
        EXPECT_EQ(s.getNumChannels(), 2);
        std::vector<float> out(2 * 20, -1.0f);
        EXPECT_EQ(s.read(out.data(), 20), 16);
        EXPECT_EQ(out[2 * 15], marker(15.0f));
        EXPECT_EQ(out[2 * 15 + 1], marker(1015.0f));
        EXPECT_EQ(out[2 * 16], 0.0f);
        // The first source is still open here, so the second must get the same data object rather
        // than load the file again.
        InMemoryDataSource second;
        ASSERT_TRUE(second.open(&content, "Pad.dvks"));
        EXPECT_EQ(second.getData(), s.getData()); // shared
    }
    InMemoryDataSource none;
    EXPECT_FALSE(none.open(&content, "Nothing.dvks"));
}

// The display provider reads the same content sample through its sample-file adapter.
TEST_F(SampleDataSourceFiles, RawSampleProviderLoadsAContentSampleThroughASampleFile) {
    writeRawSample(12);
    Dvk::RawSampleProvider byPath;
    EXPECT_EQ(byPath.load(&content, "Pad.dvks"), 12u);
    ASSERT_NE(byPath.getMetaData(), nullptr);
    EXPECT_EQ(byPath.getNumChannels(), 2);
    // The length counts single values, 12 frames x 2 channels, and getSample takes the same
    // interleaved index.
    EXPECT_EQ(byPath.getLength(), 24u);
    EXPECT_EQ(byPath.getSample(2 * 11), marker(11.0f));
    EXPECT_EQ(byPath.getSample(2 * 11 + 1), marker(1011.0f));

    // The metadata is taken from byPath, which stays in scope through the later loads that use it.
    SampleMetaData* meta = const_cast<SampleMetaData*>(byPath.getMetaData());
    meta->normalize = true;
    meta->peak = 2.0f;
    Dvk::RawSampleProvider byMeta;
    EXPECT_EQ(byMeta.load(content.getContentFileSystem(), meta), 12u);
    // Frame 11 divided by the peak of 2 gives 5.5.
    EXPECT_EQ(byMeta.getSample(2 * 11), marker(5.5f)); // normalised by the peak

    Dvk::RawSampleProvider none;
    EXPECT_EQ(none.load(&content, ""), 0u);
    EXPECT_EQ(none.load(&content, "Nothing.dvks"), 0u);
    EXPECT_EQ(none.load(nullptr, meta), 0u); // no file system: sized, nothing read
    EXPECT_EQ(none.getSample(0), 0.0f);
    EXPECT_EQ(none.load(content.getContentFileSystem(), nullptr), 0u);
    EXPECT_EQ(none.getLength(), 0u);
}

// The right channel is the negated left, so swapped or merged channels show. Values stay within
// full scale up to 1024 frames, and neighbouring frames differ by about 0.00098, so the tests'
// tolerance of 0.0001 still tells them apart.
void writeWav(const std::string& path, int frameCount) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Dvk::WavWriter writer(path.c_str(), 22050, 2);
    std::vector<float> left, right;
    for (int f = 0; f < frameCount; ++f) {
        left.push_back(static_cast<float>(f) / 1024.0f);
        right.push_back(-static_cast<float>(f) / 1024.0f);
    }
    // The writer takes one row per channel, while the sources read back interleaved frames.
    const float* rows[] = {left.data(), right.data()};
    writer.writeFrames(rows, static_cast<uint32_t>(frameCount));
}

TEST_F(SampleDataSourceFiles, WavSourceReadsAFileOnDisk) {
    writeWav(folder.file("ir.wav"), 64);
    Dvk::WavDataSource s;
    s.setEnd(32); // opening leaves start and end alone
    ASSERT_TRUE(s.open(nullptr, folder.file("ir.wav")));
    EXPECT_EQ(s.getEnd(), 32);
    EXPECT_EQ(s.getNumChannels(), 2);
    EXPECT_EQ(s.getNumFrames(), 64);
    EXPECT_EQ(s.getSampleRate(), 22050.0f);
    std::vector<float> left(40, -1.0f), right(40, -1.0f);
    EXPECT_EQ(s.readStereo(left.data(), right.data(), 40, false), 32);
    EXPECT_NEAR(left[31], 31.0f / 1024.0f, 1e-4f);
    EXPECT_NEAR(right[31], -31.0f / 1024.0f, 1e-4f);
    // The read left position 32, so going back 40 would give -8.
    s.seekRelative(-40);
    EXPECT_EQ(s.getPosition(), 0u);
    Dvk::WavDataSource missing;
    EXPECT_FALSE(missing.open(nullptr, folder.file("none.wav")));
}

// The file takes the whole way round: written to disk, packed with changed bytes, then read
// through a handle, so the samples come out right only if the handle restores the bytes.
TEST_F(SampleDataSourceFiles, WavReadThroughAPackedFileHandle) {
    writeWav(folder.file("src/samples/ir.wav"), 300);
    const std::string pack = folder.file("data.dvkz");
    ASSERT_TRUE(Dvk::VirtualFileSystem::createEmpty(pack));
    {
        Dvk::PhysicalFileSystem source(folder.file("src"));
        Dvk::VirtualFileSystem writer(pack);
        // The callback runs for the files being copied: it sets the flags through its reference
        // and returns true to accept the file.
        writer.copyAllFilesFrom(source, [](const std::string&, uint8_t& flags) {
            flags = Dvk::VirtualFileSystem::kFlagSubstitution; // stored bytes differ from the file's
            return true;
        });
    }
    Dvk::VirtualFileSystem packed(pack);
    auto handleSource = Dvk::WavHandleSource::open(packed, "samples/ir.wav");
    ASSERT_NE(handleSource, nullptr);
    // The handle reports the size of the original file, which the reader needs to find the end of
    // the data.
    EXPECT_EQ(handleSource->size(), zorv::test::TempFolder::read(folder.file("src/samples/ir.wav")).size());
    EXPECT_EQ(Dvk::WavHandleSource::open(packed, "samples/none.wav"), nullptr);

    // Ownership moves along the chain: the reader takes the handle, and the source then takes the
    // reader.
    auto reader = std::make_unique<Dvk::WavReader>(std::move(handleSource));
    ASSERT_TRUE(reader->isOpen());
    Dvk::WavDataSource s;
    ASSERT_TRUE(s.openReader(std::move(reader)));
    EXPECT_EQ(s.getNumFrames(), 300);
    // Starting at frame 200 makes the handle restore bytes from the middle of the file, not just
    // from its beginning.
    s.seek(200);
    std::vector<float> out(2 * 3);
    ASSERT_EQ(s.read(out.data(), 3), 3);
    EXPECT_NEAR(out[0], 200.0f / 1024.0f, 1e-4f);
    EXPECT_NEAR(out[1], -200.0f / 1024.0f, 1e-4f);
    EXPECT_NEAR(out[4], 202.0f / 1024.0f, 1e-4f);
}

} // namespace

} // namespace ZORV_TEST_FILE
