/*
 * Checks the decoded sample buffers that a registry shares between all who ask for the same sample
 * metadata. Most tests write a small file or fill a buffer, attach metadata to it, and read the
 * result back through bounds-checked accessors. A buffer carries four guard frames after its last
 * frame, which explains many of the sizes here. The registry entry lasts only as long as someone
 * holds the data, so scopes and resets in the tests decide whether a request finds existing data
 * or decodes anew. Later tests cover loading by a background loader, the analysis that makes
 * octave copies, and halving a sample's rate.
 */
#include "engine/modules/sampledata/InMemorySampleData.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace zorv::test::samples;
using zorv::test::TempFolder;
using Dvk::InMemorySampleData;
using Dvk::InMemorySampleDataRegistry;
using Dvk::SampleMetaData;
namespace wav = zorv::test::wav;

class InMemorySampleDataTest : public SampleRegistryTest {
protected:
    // Must stay declared before the pack, whose initialiser takes this folder's path.
    TempFolder folder;
    FakeContent pack{"Pack", folder.path()};

    // A registered ".dvkr" sample of 16-bit frames; values are i + 1 (channel 0) and -(i + 1)
    // (channel 1) over 32767.
    SampleMetaData* rawSample(const std::string& name, uint32_t channels, int32_t frames) {
        std::vector<int64_t> stored;
        // Samples are stored interleaved: two channels and two frames give 1, -1, 2, -2, written
        // as two bytes each.
        for (int32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < channels; ++c)
                stored.push_back(c == 0 ? f + 1 : -(f + 1));
        folder.write("samples/" + name + ".dvkr", littleEndian(stored, 2));
        auto* m = new SampleMetaData(&pack);
        m->channels = channels;
        m->frames = frames;
        m->setPath("samples/" + name + ".dvkr", "samples/" + name + ".dvks");
        return m;
    }
    // Multiplies by the float reciprocal instead of dividing. The tests compare with exact
    // equality, and a division could round differently in the last bit.
    static float value(int64_t v) { return static_cast<float>(v) * (1.0f / 32767.0f); }
};

TEST_F(InMemorySampleDataTest, OneDataPerSampleWhileAliveDecodedAgainAfterwards) {
    SampleMetaData* m = rawSample("a", 2, 10);
    auto fs = pack.getContentFileSystem();
    auto first = InMemorySampleDataRegistry::getSampleData(m, fs, false, nullptr);
    // Asks for the planar layout where the first request did not, and still gets the same object:
    // the layout is not part of what identifies the data.
    auto second = InMemorySampleDataRegistry::getSampleData(m, fs, true, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->isLoaded());
    EXPECT_EQ(InMemorySampleDataRegistry::getInstance().countEntries(), 1u);
    const InMemorySampleData* address = first.get();
    // Both references have to go before the entry disappears, so the registry itself does not keep
    // the data alive.
    first.reset();
    second.reset();
    EXPECT_EQ(InMemorySampleDataRegistry::getInstance().countEntries(), 0u);
    // Twenty values fill the same ten stereo frames. The last sample of channel 1 was -10 before
    // and must now be 7, which shows a fresh decode even if the new object lands at the old
    // address.
    folder.write("samples/a.dvkr", littleEndian(std::vector<int64_t>(20, 7), 2));
    auto third = InMemorySampleDataRegistry::getSampleData(m, fs, false, nullptr);
    EXPECT_EQ(third->getSample(1, 9), value(7)); // decoded anew from the file
    (void)address;

    // A copy made beside the registered one goes without taking the entry with it.
    {
        // The third data is still held, so its entry is present when this one is offered. The
        // stray's deleter runs at the closing brace and has to leave that entry in place.
        InMemorySampleData::Ptr stray(new InMemorySampleData(m, fs, false, false), InMemorySampleData::Deleter());
        InMemorySampleDataRegistry::getInstance().insertIfAbsent(m, stray);
    }
    EXPECT_EQ(InMemorySampleDataRegistry::getSampleData(m, fs, false, nullptr), third);
}

TEST_F(InMemorySampleDataTest, LayoutsAndGuardFramesAfterDecoding) {
    SampleMetaData* stereo = rawSample("s", 2, 6);
    SampleMetaData* mono = rawSample("m", 1, 6);
    auto fs = pack.getContentFileSystem();
    auto planar = InMemorySampleDataRegistry::getSampleData(stereo, fs, true, nullptr);
    ASSERT_TRUE(planar->isPlanar());
    // Six frames plus four guard frames make ten values per channel, so channel 1 starts at index
    // 10 in the planar layout.
    ASSERT_EQ(planar->getSamples().size(), 2u * 10u);
    EXPECT_EQ(planar->getChannelData(1), planar->getSamples().data() + 10);
    EXPECT_EQ(planar->getChannelData(1)[0], value(-1));
    EXPECT_EQ(planar->getChannelData(2), nullptr);
    // Frame 5 is the last real one and holds 6 or -6; frames 6 to 9 are guard frames, which
    // decoding leaves at zero.
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(planar->getSample(c, 5), value(c == 0 ? 6 : -6));
        for (int g = 6; g < 10; ++g)
            EXPECT_EQ(planar->getSample(c, g), 0.0f);
    }
    // The same buffer is rearranged to frame * 2 + channel, so index 11 is now frame 5 of channel
    // 1.
    planar->setDeinterleaved(false);
    EXPECT_EQ(planar->getSamples()[0], value(1));
    EXPECT_EQ(planar->getSamples()[1], value(-1));
    EXPECT_EQ(planar->getSamples()[11], value(-6));

    // With one channel both layouts hold the same values in the same order, so mono data reports
    // planar even after being told otherwise.
    auto monoData = InMemorySampleDataRegistry::getSampleData(mono, fs, false, nullptr);
    EXPECT_TRUE(monoData->isPlanar()); // whatever was asked
    monoData->setDeinterleaved(false);
    EXPECT_TRUE(monoData->isPlanar());

    // Reads are held to frames + guard: outside values come back as 0.
    std::vector<float> out(2 * 14, 5.0f);
    // The request covers frames -2 to 11, of which 0 to 9 exist, so ten are counted. Frame 0 lands
    // at output index 4, after two silent frames, and the last slot must be zero although the
    // buffer was filled with 5.
    EXPECT_EQ(planar->readInterleaved(out.data(), -2, 14), 10);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[4], value(1));
    EXPECT_EQ(out[5], value(-1));
    EXPECT_EQ(out[2 * 13 + 1], 0.0f);
    // The first index past the guard frames, the one before the start and a channel that does not
    // exist all read as silence.
    EXPECT_EQ(planar->getSample(0, 10), 0.0f);
    EXPECT_EQ(planar->getSample(0, -1), 0.0f);
    EXPECT_EQ(planar->getSample(2, 0), 0.0f);
    planar->setSample(0, 99, 1.0f); // ignored
}

TEST_F(InMemorySampleDataTest, MetadataThatCannotSizeABufferGivesNoData) {
    const struct {
        uint32_t channels;
        int32_t frames;
    } cases[] = {{0, 10}, {65, 10}, {2, -4}, {64, 0x7FFFFFFF}, {1, (1 << 28)}};
    // The cases cover no channels, too many channels, a negative length and two huge ones. With -4
    // frames, adding the four guard frames gives exactly 0, so a check on the sum alone would miss
    // it. The fourth case overflows 32 bits as soon as the guard is added, and the last needs 1
    // GiB of floats before any guard.
    for (const auto& c : cases) {
        auto* m = new SampleMetaData(&pack);
        m->channels = c.channels;
        m->frames = c.frames;
        // The second path is built from the channel and frame counts, so no two cases share it.
        m->setPath("samples/bad.dvkr", "bad" + std::to_string(c.channels) + "/" + std::to_string(c.frames));
        EXPECT_FALSE(InMemorySampleDataRegistry::getSampleData(m, pack.getContentFileSystem(), false, nullptr))
            << c.channels << " " << c.frames;
    }
    // A file shorter than its metadata says: silence after what was there.
    SampleMetaData* m = rawSample("short", 1, 4);
    // Raised after the file was written: four frames are on disk, but the buffer is still sized
    // for 40 plus four guard frames, which makes 44.
    m->frames = 40;
    auto data = InMemorySampleDataRegistry::getSampleData(m, pack.getContentFileSystem(), false, nullptr);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->getSample(0, 3), value(4));
    EXPECT_EQ(data->getSample(0, 4), 0.0f);
    EXPECT_EQ(data->getSamples().size(), 44u);
}

TEST_F(InMemorySampleDataTest, FilesOfAContentByExtension) {
    wav::WavSpec spec;
    spec.channels = 2;
    spec.samples = wav::testSignal(30, 2);
    folder.write("w/a.wav", wav::makeWav(spec));
    folder.write("w/b.Wav", wav::makeWav(spec));
    ASSERT_TRUE(writeFlacFile(folder.file("f/c.FLAC"), 1, 16, integerSignal(50, 1, 16)));

    auto w = InMemorySampleDataRegistry::getSampleDataForFile(&pack, "w/a.wav");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->isPlanar());
    // Sample 59 is frame 29 of channel 1 in interleaved order (29 * 2 + 1). The next frame is the
    // first guard frame.
    EXPECT_NEAR(w->getSample(1, 29), spec.samples[59], 1e-4);
    EXPECT_EQ(w->getSample(1, 30), 0.0f);
    // The bytes are those of the accepted file, so the mixed-case extension alone causes the
    // refusal. An all-capitals extension is accepted just below.
    EXPECT_FALSE(InMemorySampleDataRegistry::getSampleDataForFile(&pack, "w/b.Wav"));
    auto f = InMemorySampleDataRegistry::getSampleDataForFile(&pack, "f/c.FLAC");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getNumFrames(), 50);
    // FLAC samples are scaled by 32768, whereas the raw samples of this fixture are scaled by
    // 32767, so full scale stays just under 1 here.
    EXPECT_EQ(f->getSample(0, 0), 32767.0f / 32768.0f);
    // Named paths stay inside the content.
    EXPECT_FALSE(InMemorySampleDataRegistry::getSampleDataForFile(&pack, folder.file("w/a.wav")));
    // One step up returns to the content's root and the second leaves it, so the path is refused.
    EXPECT_FALSE(InMemorySampleDataRegistry::getSampleDataForFile(&pack, "w/../../a.wav"));
    EXPECT_FALSE(InMemorySampleDataRegistry::getSampleDataForFile(nullptr, "w/x.wav"));
}

// Only records what it is asked to load. The test then chooses the moment of decoding and can look
// at the data before and after it.
class FakeLoader : public InMemorySampleDataRegistry::BackgroundLoader {
public:
    void enqueueLoad(const InMemorySampleData::Ptr& data, Dvk::FileSystem* fs, bool planar,
                     Dvk::Sampler::Engine* engine) override {
        queued.push_back({data, fs, planar, engine});
    }
    // The request owns a reference to the data, so queued data stays alive, and stays in the
    // registry, until the queue is cleared.
    struct Request {
        InMemorySampleData::Ptr data;
        Dvk::FileSystem* fs;
        bool planar;
        Dvk::Sampler::Engine* engine;
    };
    std::vector<Request> queued;
};

TEST_F(InMemorySampleDataTest, EngineRequestsWaitForTheBackgroundLoader) {
    SampleMetaData* m = rawSample("bg", 2, 8);
    // A made-up address that is only passed along and compared. Being non-null is what turns a
    // request into a background one.
    auto* engine = reinterpret_cast<Dvk::Sampler::Engine*>(uintptr_t(0x1000));
    {
        // No loader installed: dropped, stays not loaded.
        auto lost = InMemorySampleDataRegistry::getSampleData(m, pack.getContentFileSystem(), true, engine);
        // Even without a loader the caller gets an object, merely one that holds no samples. It is
        // released at the end of this block, so the requests below start afresh.
        ASSERT_TRUE(lost);
        EXPECT_FALSE(lost->isLoaded());
    }
    FakeLoader loader;
    InMemorySampleDataRegistry::setBackgroundLoader(&loader);
    auto data = InMemorySampleDataRegistry::getSampleData(m, pack.getContentFileSystem(), true, engine);
    auto again = InMemorySampleDataRegistry::getSampleData(m, pack.getContentFileSystem(), true, engine);
    EXPECT_EQ(data, again);
    EXPECT_FALSE(data->isLoaded());
    // Reading before the load is allowed and gives silence.
    EXPECT_EQ(data->getSample(0, 0), 0.0f);
    // The second request found the same data still unloaded, so it was queued again.
    ASSERT_EQ(loader.queued.size(), 2u); // the loader skips what is loaded by then
    EXPECT_EQ(loader.queued[0].engine, engine);
    // Plays the loader's part on this thread, with the file system and layout recorded in the
    // request.
    loader.queued[0].data->load(loader.queued[0].fs, loader.queued[0].planar);
    EXPECT_TRUE(data->isLoaded());
    EXPECT_TRUE(data->isPlanar());
    EXPECT_EQ(data->getSample(1, 7), value(-8));
    // The data is loaded by now, so the request is answered without reaching the loader and the
    // queue keeps its two entries.
    InMemorySampleDataRegistry::getSampleData(m, pack.getContentFileSystem(), true, engine);
    EXPECT_EQ(loader.queued.size(), 2u);
    // The registry keeps a plain pointer to the loader, which is a local of this test, so it has
    // to be taken out before the test ends.
    InMemorySampleDataRegistry::setBackgroundLoader(nullptr);
    loader.queued.clear();
}

// A wavetable's request decodes without the sampler's content analysis; a sampler asking for the
// same file afterwards gets the same data analysed exactly as a decoding of its own would have:
// the same ceiling and the same octave copies (a sampler reading unanalysed data would read a
// bright sample pitched up without its band limit).
TEST_F(InMemorySampleDataTest, ASamplerGetsTheAnalysisOfDataAWavetableDecoded) {
    // A sine of 1.9 radians per frame runs at about 0.30 cycles per frame. Played an octave up it
    // would pass 0.5 and fold back, so this sample needs its band-limited copies.
    std::vector<int64_t> stored;
    for (int f = 0; f < 6000; ++f)
        stored.push_back(static_cast<int64_t>(std::lrint(16000.0 * std::sin(1.9 * f))));
    folder.write("samples/bright.dvkr", littleEndian(stored, 2));
    auto* m = new SampleMetaData(&pack);
    m->channels = 1;
    m->frames = 6000;
    m->setPath("samples/bright.dvkr", "samples/bright.dvks");
    auto fs = pack.getContentFileSystem();

    float ceiling = 0.0f;
    std::vector<std::vector<float>> copies;
    {
        // This reference result must be released before the wavetable's request below, or that
        // request would be handed data that is already analysed. The view points into the data, so
        // the levels are copied out while it is alive.
        auto own = InMemorySampleDataRegistry::getSampleData(m, fs, false, nullptr);
        ceiling = own->getContentCeiling();
        const Halvern::Dsp::OctaveView view = own->getOctaves();
        ASSERT_EQ(view.levels, Halvern::Dsp::kOctaveLevels);
        for (int k = 0; k < view.levels; ++k)
            copies.emplace_back(view.data[k], view.data[k] + view.frames[k]);
    }
    ASSERT_GT(ceiling, 0.4f);

    auto table = InMemorySampleDataRegistry::getSampleData(m, fs, false, nullptr, Dvk::ContentAnalysis::notNeeded);
    ASSERT_TRUE(table && table->isLoaded());
    // No levels yet: the analysis really was left out, so what the sampler sees next was made on
    // the shared object afterwards.
    EXPECT_EQ(table->getOctaves().levels, 0);
    auto sampler = InMemorySampleDataRegistry::getSampleData(m, fs, false, nullptr);
    // The analysis is added to the data the wavetable already holds instead of creating a second
    // object.
    ASSERT_EQ(sampler, table);
    EXPECT_EQ(sampler->getContentCeiling(), ceiling);
    const Halvern::Dsp::OctaveView view = sampler->getOctaves();
    ASSERT_EQ(view.levels, static_cast<int32_t>(copies.size()));
    for (int k = 0; k < view.levels; ++k)
        EXPECT_EQ(std::vector<float>(view.data[k], view.data[k] + view.frames[k]), copies[k]) << "level " << k;
    // Asked again, nothing changes (the analysis runs once).
    EXPECT_EQ(InMemorySampleDataRegistry::getSampleData(m, fs, false, nullptr)->getOctaves().data[0], view.data[0]);
}

// y[k] = sum of g[n] x[2k - n]: the reference the decimator must agree with.
std::vector<float> referenceDecimation(const std::vector<float>& x) {
    // Entry 0 is the centre tap; entry i is the weight at distance 2i - 1 on both sides, so entry
    // 1 belongs to distance 1 and entry 9 to distance 17. The other even distances stay zero, as
    // in a half-band filter.
    static const double odd[] = {0.5,           0.314356238,    -0.094751589,   0.0463142134,   -0.0240881704,
                                 0.0120250406,  -0.00543170841, 0.00207426259,  -0.000572688237, 5.18944944e-05};
    double g[35] = {};
    g[17] = odd[0];
    for (int d = 1, i = 1; d <= 17; d += 2, ++i)
        g[17 - d] = g[17 + d] = odd[i];
    // An odd last input frame adds no output: 301 frames give 150.
    std::vector<float> y(x.size() / 2);
    for (size_t k = 0; k < y.size(); ++k) {
        // Terms that would reach before the first input count as silence, so y[0] is just g[0] *
        // x[0]. The sum runs in double with the weights narrowed to float, and the comparison
        // allows 2e-6.
        double s = 0;
        for (int n = 0; n < 35; ++n)
            if (int64_t(2 * k) - n >= 0)
                s += float(g[n]) * double(x[2 * k - static_cast<size_t>(n)]);
        y[k] = float(s);
    }
    return y;
}

TEST_F(InMemorySampleDataTest, OctaveShiftHalvesFramesAndTransposesTheRoot) {
    auto* m = new SampleMetaData(&pack);
    m->channels = 2;
    // Odd values are chosen on purpose for the length and the loop so that the rounding shows: 301
    // becomes 150, a loop start of 1001 becomes 500 and its length of 501 becomes 250.
    m->frames = 301;
    m->rootNote.set(60);
    m->loops = {{1001, 501}};
    m->slices = {3, 9};
    m->setPath("samples/o.dvkr", "samples/o.dvkr");
    // 301 frames plus the four guard frames, in two channels; the guard part stays zero.
    std::vector<float> buffer(2 * 305);
    std::vector<float> left(301), right(301);
    for (size_t f = 0; f < 301; ++f) {
        left[f] = std::sin(0.3f * float(f));
        right[f] = 0.5f - float(f % 7) * 0.1f;
        buffer[2 * f] = left[f];
        buffer[2 * f + 1] = right[f];
    }
    InMemorySampleData::Ptr source(new InMemorySampleData(m, std::move(buffer), false), InMemorySampleData::Deleter());
    auto once = InMemorySampleData::octaveShift(source);
    ASSERT_TRUE(once);
    const SampleMetaData* d = once->getMetaData();
    // The derived sample gets its own metadata, registered under the source's path with one more #
    // at the end.
    EXPECT_EQ(d->path, "samples/o.dvkr#");
    EXPECT_EQ(Dvk::SampleMetaDataRegistry::getInstance().find("<Pack>:samples/o.dvkr#"), d);
    EXPECT_EQ(d->frames, 150);
    EXPECT_EQ(d->loops[0].start, 500);
    EXPECT_EQ(d->loops[0].length, 250);
    // Unlike the loops, the slices are expected to carry over unchanged.
    EXPECT_EQ(d->slices, m->slices);
    // Half the frames at the same playback rate sound an octave higher, so the root rises by 12
    // semitones, from 60 to 72.
    EXPECT_EQ(d->rootNote, 72);
    EXPECT_EQ(d->tuneCents, 0);
    EXPECT_EQ(once->getDecimationFactor(), 2.0f);
    EXPECT_TRUE(once->isLoaded());
    // While the result is held, shifting the same source again returns it and makes no second one.
    EXPECT_EQ(InMemorySampleData::octaveShift(source), once);

    const std::vector<float> wantLeft = referenceDecimation(left);
    const std::vector<float> wantRight = referenceDecimation(right);
    for (int64_t k = 0; k < 150; ++k) {
        ASSERT_NEAR(once->getSample(0, k), wantLeft[size_t(k)], 2e-6f) << k;
        ASSERT_NEAR(once->getSample(1, k), wantRight[size_t(k)], 2e-6f) << k;
    }
    // The guard frames of a shifted sample repeat its last frame, where those of a decoded file
    // are zero.
    for (int g = 150; g < 154; ++g)
        EXPECT_EQ(once->getSample(1, g), once->getSample(1, 149));

    // A planar source gives the same numbers.
    source->setDeinterleaved(true);
    // Shifting the result once more builds on its metadata: 150 frames become 75, the factor
    // doubles to 4 and the root goes from 72 to 84.
    auto twice = InMemorySampleData::octaveShift(once);
    EXPECT_EQ(twice->getMetaData()->path, "samples/o.dvkr##");
    EXPECT_EQ(twice->getDecimationFactor(), 4.0f);
    EXPECT_EQ(twice->getMetaData()->rootNote, 84);
    EXPECT_EQ(twice->getNumFrames(), 75);
}

// The octave copies hold seam blocks for the metadata's plain loops as a region voice plays them
// over the whole sample (the loop's last frame start + length, clamped to the sample's last), and
// none for a crossfaded loop or one outside the sample.
TEST_F(InMemorySampleDataTest, TheCopiesHoldSeamBlocksOfThePlainLoops) {
    auto* m = new SampleMetaData(&pack);
    m->channels = 1;
    m->frames = 20000;
    // Loop by loop: 1000 + 2000 ends at 3000; the second has a crossfade of 64 and is passed over;
    // 0 + 20000 is clamped to the last frame, 19999; the fourth starts past the end and is passed
    // over. Two seams remain, in the order of the loops.
    m->loops = {{1000, 2000}, {3000, 500, 64}, {0, 20000}, {30000, 100}};
    m->setPath("samples/seams.dvkr", "samples/seams.dvkr");
    std::vector<float> values(20004, 0.0f);
    for (size_t f = 0; f < 20000; ++f)
        values[f] = 0.5f * std::sin(1.9f * float(f)); // bright: the copies are made
    // Handing over a ready buffer also runs the analysis, so the copies can be read without going
    // through the registry.
    InMemorySampleData::Ptr data(new InMemorySampleData(m, std::move(values), false), InMemorySampleData::Deleter());
    const Halvern::Dsp::OctaveView view = data->getOctaves();
    ASSERT_EQ(view.levels, Halvern::Dsp::kOctaveLevels);
    ASSERT_EQ(view.seamCount, 2);
    EXPECT_EQ(view.seams[0].loopStart, 1000);
    EXPECT_EQ(view.seams[0].loopEnd, 3000);
    EXPECT_EQ(view.seams[1].loopStart, 0);
    EXPECT_EQ(view.seams[1].loopEnd, 19999);
    // Dropping the copies takes their seams along. The earlier view describes what was dropped, so
    // a new one is fetched for the check.
    data->dropOctaveCopies();
    EXPECT_EQ(data->getOctaves().seamCount, 0);
}

TEST_F(InMemorySampleDataTest, OctaveShiftOfTinySamples) {
    // The values passed here cover just the real frames, without guard frames, and the key serves
    // as both paths so that the samples stay distinct.
    auto make = [this](const std::string& key, int32_t frames, std::vector<float> values) {
        auto* m = new SampleMetaData(&pack);
        m->channels = 2;
        m->frames = frames;
        m->setPath(key, key);
        return InMemorySampleData::Ptr(new InMemorySampleData(m, std::move(values), false),
                                       InMemorySampleData::Deleter());
    };
    // Three frames halve to one. Its value is the first input frame times the outermost weight,
    // since the other terms fall before the start; the remaining input frames have no influence.
    auto three = make("three", 3, {0.5f, -0.25f, 1, 1, 1, 1});
    auto shifted = InMemorySampleData::octaveShift(three);
    ASSERT_EQ(shifted->getNumFrames(), 1);
    EXPECT_EQ(shifted->getSample(0, 0), 5.18944944e-05f * 0.5f);
    EXPECT_EQ(shifted->getSample(1, 0), 5.18944944e-05f * -0.25f);
    // Index 4 is the last of the four guard frames after the single real frame, and it repeats
    // that frame.
    EXPECT_EQ(shifted->getSample(1, 4), shifted->getSample(1, 0));

    auto one = make("one", 1, {0.5f, 0.5f});
    // One frame halves to none. The result is still an object, and with no last frame to repeat
    // its guard frames are zero.
    auto empty = InMemorySampleData::octaveShift(one);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getNumFrames(), 0);
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(empty->getSample(0, g), 0.0f);
    // A null source gives a null result.
    EXPECT_FALSE(InMemorySampleData::octaveShift(nullptr));
}

} // namespace

} // namespace ZORV_TEST_FILE
