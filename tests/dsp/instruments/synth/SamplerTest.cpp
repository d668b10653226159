/*
 * Plays small sample maps, built on one generated 220 Hz sine and held in memory, through the
 * Sampler and checks pitch, level, content switching, voice lifetime and allocations. A test
 * builds its own rig and chooses a map through text property 195 before it sends notes, since the
 * map decides which zone a key falls in. Results come from the rendered left channel, the log of
 * opened files and the voice list. A sounding voice keeps the map it started with.
 */
#include "dsp/instruments/synth/Sampler.h"

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
namespace wav = zorv::test::wav;

constexpr double kRecordedHz = 220.0;

std::string samplerSineWav() {
    wav::WavSpec spec;
    for (int n = 0; n < 44100 * 2; ++n)
        spec.samples.push_back(0.5 * std::sin(2.0 * M_PI * kRecordedHz * n / 44100.0));
    return wav::makeWav(spec);
}

struct SamplerRig : zorv::test::InstrumentRig<Sampler> {
    SamplerRig() : InstrumentRig(44100.0f, true, 3072) {
        files.add("maps/sine.wav", samplerSineWav());
        // Key 60 plays the sine at its recorded speed, 220 Hz, so the pitch of another key follows
        // from its distance to 60.
        files.add("maps/plain.sfz", std::string("<region> sample=sine.wav lokey=0 hikey=127 pitch_keycenter=60\n"));
        files.add("maps/quiet.sfz",
                  std::string("<region> sample=sine.wav lokey=0 hikey=127 pitch_keycenter=60 volume=-6 tune=100\n"));
        files.add("maps/root0.sfz", std::string("<region> sample=sine.wav lokey=0 hikey=127 pitch_keytrack=0\n"));
        files.add("maps/narrow.sfz", std::string("<region> sample=sine.wav lokey=60 hikey=62 pitch_keycenter=60\n"));
        files.add("maps/raw.bin", std::string("not a sample"));
    }
    bool content(const std::string& path) { return setTextProperty(195, path); }
    // The note-off follows the render, so the returned samples hold no release; it sounds in
    // whatever is rendered next. The first 4096 frames are dropped to keep the attack out of the
    // measurement, so `frames` must be larger than that.
    std::vector<float> play(int note, int frames = 32768) {
        clear();
        noteOn(note, 127, 0x90);
        render(frames);
        noteOff(note);
        return {left.begin() + 4096, left.end()};
    }
    zorv::test::ScopedMemoryQ6Files files;
};

// Gives 0 when the meter finds no valid pitch, which fails the EXPECT_NEAR checks that use it.
double samplerPitch(const std::vector<float>& x) {
    const zorv::test::PitchMeter meter(44100.0);
    const auto r = meter.measure(x);
    return r.valid ? r.hz : 0.0;
}

TEST(LibrarySampler, ZonePitchTuneAndVolume) {
    SamplerRig rig;
    ASSERT_TRUE(rig.content("maps/plain.sfz"));
    // Seven semitones above the centre key: 2^(7/12) = 1.4983, held to 0.1%, which is under two
    // cents.
    EXPECT_NEAR(1.4983, samplerPitch(rig.play(67)) / kRecordedHz, 1.4983 * 0.001);
    const double plainLevel = zorv::test::hannBinMagnitude(rig.play(60), kRecordedHz, 44100.0);
    EXPECT_NEAR(kRecordedHz, samplerPitch(rig.play(60)), kRecordedHz * 0.001);

    ASSERT_TRUE(rig.content("maps/quiet.sfz"));
    // play() leaves its last note's release unrendered; without these four seconds it would mix
    // into the level measured next.
    rig.render(44100 * 4); // the earlier notes end
    const std::vector<float> quiet = rig.play(60);
    const double up = kRecordedHz * std::exp2(1.0 / 12.0);
    EXPECT_NEAR(up, samplerPitch(quiet), up * 0.001);
    // Half the amplitude is -6.02 dB, and the 0.2 dB margin also admits an exact -6. The level is
    // read at 233.08 Hz because tune=100 moves the note up a semitone from 220.
    EXPECT_NEAR(-6.02, 20.0 * std::log10(zorv::test::hannBinMagnitude(quiet, up, 44100.0) / plainLevel), 0.2);

    ASSERT_TRUE(rig.content("maps/root0.sfz"));
    rig.render(44100 * 4);
    EXPECT_NEAR(kRecordedHz, samplerPitch(rig.play(60)), kRecordedHz * 0.001);
}

TEST(LibrarySampler, BendMovesThePlaybackRate) {
    SamplerRig rig;
    ASSERT_TRUE(rig.content("maps/plain.sfz"));
    // Full bend with a range of 2 semitones: 220 × 2^(2/12) = 246.94 Hz. It is sent before the
    // note, so the voice must pick up a bend already in force when it starts.
    rig.send(zorv::test::EventRecordBuilder::bend(1.0f, 2, 2));
    const double bent = samplerPitch(rig.play(60));
    const double up = kRecordedHz * std::exp2(2.0 / 12.0);
    EXPECT_NEAR(up, bent, up * 0.002);
}

TEST(LibrarySampler, ContentPathsAndMaps) {
    SamplerRig rig;
    EXPECT_FALSE(rig.content(""));
    ASSERT_TRUE(rig.content("maps/plain.sfz"));
    SampleMap* plain = rig.instrument->getMap();
    const auto opensOfPlain = [&] {
        return std::count(rig.files.opened().begin(), rig.files.opened().end(), std::string("r:maps/plain.sfz"));
    };
    const auto before = opensOfPlain();
    EXPECT_TRUE(rig.content("maps/plain.sfz"));
    EXPECT_EQ(before, opensOfPlain());
    int64_t size = 0;
    const auto* path = static_cast<const char*>(rig.instrument->getProperty(195, size));
    ASSERT_NE(nullptr, path);
    EXPECT_EQ(static_cast<int64_t>(std::strlen(path) + 1), size);
    // Unreadable, and readable but neither sample nor map: false, the map stays.
    EXPECT_FALSE(rig.content("maps/missing.sfz"));
    EXPECT_FALSE(rig.content("maps/raw.bin"));
    EXPECT_EQ(plain, rig.instrument->getMap());
}

TEST(LibrarySampler, NotesOutsideEveryZoneEndAtOnce) {
    SamplerRig rig;
    ASSERT_TRUE(rig.content("maps/narrow.sfz"));
    rig.noteOn(90, 127, 0x90);
    rig.render(64);
    EXPECT_EQ(nullptr, rig.instrument->getVoices());
    // Key 61 lies inside 60 to 62, which shows that the empty voice list above came from the zone
    // limits and not from a sampler that plays nothing.
    rig.noteOn(61, 127, 0x90);
    rig.render(64);
    EXPECT_NE(nullptr, rig.instrument->getVoices());
}

TEST(LibrarySampler, ReplacedMapStaysUntilItsVoicesEnd) {
    SamplerRig rig;
    content& cache = *rig.parent.contentCache;
    const auto opensOfPlain = [&] {
        return std::count(rig.files.opened().begin(), rig.files.opened().end(), std::string("r:maps/plain.sfz"));
    };
    // Whether the cache still holds the map: a shared load then opens no file.
    const auto stillLoaded = [&] {
        const auto before = opensOfPlain();
        // The load hands back a reference that must be released, or the probe itself would keep
        // the map alive. If the map was gone, this load opens it again, so the first answer after
        // an unload is the one that counts.
        Q6ContentItem* item = cache.load("maps/plain.sfz", true, false);
        const bool loaded = opensOfPlain() == before;
        if (item != nullptr)
            item->release();
        return loaded;
    };
    ASSERT_TRUE(rig.content("maps/plain.sfz"));
    SampleMap* old = rig.instrument->getMap();
    rig.noteOn(60, 127, 0x90);
    rig.render(1024);
    ASSERT_TRUE(rig.content("maps/quiet.sfz"));
    // Refers into the live voice's own storage, so it is read just while the note is held; the
    // last use comes before the note-off.
    const auto& voice = *reinterpret_cast<const Sampler::Voice*>(rig.instrument->getVoices()->payload());
    for (int i = 0; i < 8; ++i) {
        rig.render(512);
        cache.idle();
    }
    EXPECT_EQ(old, voice.map); // the voice still plays the old map, which is still loaded
    EXPECT_TRUE(stillLoaded());
    rig.noteOff(60);
    rig.render(44100 * 4);
    EXPECT_EQ(nullptr, rig.instrument->getVoices());
    // Scales with kUnloadGrace, so the loop still outlasts the grace if that constant changes.
    for (int i = 0; i < 2 * content::kUnloadGrace + 4; ++i) {
        rig.render(64);
        cache.idle();
    }
    EXPECT_FALSE(stillLoaded());
}

TEST(LibrarySampler, AllocationFreeAndRegistered) {
    SamplerRig rig;
    ASSERT_TRUE(rig.content("maps/plain.sfz"));
    float l[512] = {}, r[512] = {};
    float* out[2] = {l, r};
    uint64_t status = 0;
    const zorv::test::EventBytes on(zorv::test::EventRecordBuilder::note(0x90, 60, 100));
    const zorv::test::EventBytes off(zorv::test::EventRecordBuilder::note(0x80, 60, 0));
    rig.instrument->process(out, out, 512, &status, 0);
    {
        zorv::test::ScopedAllocationCounter counter;
        // Just 64 frames follow each note-off, so the next note can start while the last is still
        // fading.
        for (int i = 0; i < 8; ++i) {
            rig.instrument->processEvent(on.data());
            rig.instrument->process(out, out, 512, &status, 0);
            rig.instrument->processEvent(off.data());
            rig.instrument->process(out, out, 64, &status, 0);
        }
        EXPECT_EQ(0u, counter.count());
    }
    EXPECT_EQ(2, ModuleFactory::getCategory("Sampler"));
}

} // namespace ZORV_TEST_FILE
