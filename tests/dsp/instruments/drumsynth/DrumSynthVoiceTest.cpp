/*
 * Plays notes through a DrumRig and measures the recorded output: pitch, fades, channel equality
 * and the replay of cached hits. The helpers cut windows out of a recording and reduce them to a
 * level or a frequency, and the fade tests isolate one hit by subtracting a recording of the other
 * hit played alone. That subtraction needs both recordings to line up sample for sample, so the
 * order and length of the render calls matter. The last tests call the 16-bit cache arithmetic
 * directly, without a rig.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/instruments/drumsynth/DrumSynthVoice.h"
#include "tests/dsp/instruments/drumsynth/DrumSynthFixture.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using zorv::test::PitchMeter;
using zorv::test::drumsynth::DrumRig;

// The values are passed as the first argument of DrumRig::select, so the gaps in the numbering
// must stay.
enum DrumTestInstrument { kKick = 0, kClap = 2, kHiHat = 3, kRide = 4, kTom = 6 };

std::vector<float> drumSlice(const std::vector<float>& x, size_t from, size_t count) {
    // Both ends are clamped to the recording: a window that runs past the end comes back shorter,
    // and one that starts past it comes back empty.
    from = std::min(from, x.size());
    return {x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(std::min(x.size(), from + count))};
}

double drumRms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    // An empty window counts as silence and avoids a division by zero.
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

double drumPitch(const std::vector<float>& x, size_t from, size_t count) {
    // The meter is fixed at 44.1 kHz, so a recording made at another rate would be reported at the
    // wrong frequency.
    const PitchMeter meter(44100.0);
    return meter.measure(drumSlice(x, from, count)).hz;
}

// Frequency from the rising zero crossings of a window (for bodies too short-lived for the meter).
double drumCrossingRate(const std::vector<float>& x, size_t from, size_t count, double rate = 44100.0) {
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < std::min(x.size(), from + count); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Keeps the first and the latest crossing, so the result averages over the whole span
            // between them.
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    // n crossings enclose n - 1 periods: 11 crossings whose first and last lie 4410 samples apart
    // at 44100 Hz give 10 * 44100 / 4410 = 100 Hz. Fewer than two crossings give 0, which callers
    // must rule out before dividing.
    return crossings > 1 ? rate * static_cast<double>(crossings - 1) / static_cast<double>(last - first) : 0.0;
}

// The cost of the latest voice request (event 4 carries it as its index).
int64_t drumLastRequestCost(const DrumRig& rig) {
    for (auto e = rig.observer->events.rbegin(); e != rig.observer->events.rend(); ++e)
        if (e->event == 4)
            return e->index;
    // No voice was requested at all; no real cost is negative, so a comparison with an expected
    // cost fails.
    return -1;
}

// One hit of `note` on a fresh rig with `instrument` loaded, rendered for `frames`.
std::vector<float> drumHit(int instrument, int note, int frames) {
    // A new rig has no cached hit, so the result is always synthesised and can serve as a
    // reference.
    DrumRig rig;
    rig.select(instrument);
    rig.noteOn(note, 100);
    rig.render(frames);
    return rig.left;
}

TEST(DrumSynthVoicePitch, KickBodyMatchesItsPitchText) {
    const std::vector<float> hit = drumHit(kKick, 36, 22050);
    // The window runs from 0.15 s to 0.35 s, which leaves out the pitch fall at the start of the
    // kick.
    EXPECT_NEAR(drumPitch(hit, 6615, 8820), 55.0, 55.0 * 0.03);
}

TEST(DrumSynthVoicePitch, ChromaticTranspositionOfPitchedEnginesOnly) {
    const std::vector<float> low = drumHit(kKick, 36, 22050);
    const std::vector<float> octave = drumHit(kKick, 48, 22050);
    const std::vector<float> high = drumHit(kKick, 70, 22050);
    const double base = drumPitch(low, 6615, 8820);
    EXPECT_NEAR(drumPitch(octave, 6615, 8820) / base, 2.0, 0.06);
    // Key 70 lies 34 semitones above key 36, a ratio of about 7.1, yet 4 is expected: the
    // transposition stops at two octaves.
    EXPECT_NEAR(drumPitch(high, 6615, 8820) / base, 4.0, 0.12);
    // The sample engine does not follow the key.
    EXPECT_EQ(drumHit(kHiHat, 36, 4096), drumHit(kHiHat, 61, 4096));
}

TEST(DrumSynthVoiceCache, IdenticalHitReplaysAndAChangeResynthesises) {
    DrumRig rig;
    rig.select(kTom);
    // Taken before the first hit, to be compared with the cost after the parameter change further
    // down.
    const int64_t synthCost = rig.synth().getVoiceCost();
    rig.noteOn(36, 100);
    // Three seconds let the hit end by itself, which completes its recording; the assertion after
    // it guards that assumption.
    rig.render(44100 * 3);
    ASSERT_EQ(rig.activeVoices(), 0);
    EXPECT_TRUE(rig.synth().isCacheValid());
    const std::vector<float> first = rig.left;
    rig.clear();
    rig.noteOn(36, 100);
    // A replayed hit requests the small fixed cost 8 in place of the summed engine cost, which is
    // how these tests tell replay from synthesis.
    EXPECT_EQ(drumLastRequestCost(rig), 8);
    rig.render(44100 * 3);
    ASSERT_EQ(first.size(), rig.left.size());
    double worst = 0.0;
    for (size_t i = 0; i < first.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(first[i] - rig.left[i])));
    // One step of the 16-bit cache is 3.66e-5, as 0.5 is stored as 13653, so the replay may differ
    // by two steps. The level check that follows keeps two silent recordings from passing.
    EXPECT_LT(worst, 2.0 * 3.6621095e-5);
    EXPECT_GT(drumRms(first), 1e-3);

    // Changing a sound parameter makes the stored hit stale, so the same key and velocity must be
    // synthesised again at full cost.
    rig.synth().setParameter(46, 0.6f);
    rig.clear();
    rig.noteOn(36, 100);
    EXPECT_EQ(drumLastRequestCost(rig), synthCost);
}

TEST(DrumSynthVoiceCache, SecondHitWhileRecordingHandsTheRecordingToTheTail) {
    DrumRig rig;
    rig.select(kTom);
    rig.noteOn(36, 100);
    // Stops after 0.1 s, while the first hit is still sounding and being recorded.
    rig.render(4410);
    rig.noteOn(36, 100);
    EXPECT_NE(drumLastRequestCost(rig), 8) << "a hit while recording is synthesised";
    EXPECT_TRUE(rig.synth().hasTailVoice());
    rig.render(44100 * 4);
    EXPECT_FALSE(rig.synth().hasTailVoice());
    EXPECT_TRUE(rig.synth().isCacheValid());
    // More than half a second was stored although the second hit came after 0.1 s, so the
    // recording went on in the tail voice and was not cut short.
    EXPECT_GT(rig.synth().getCacheLength(), 44100 / 2);
    rig.noteOn(36, 100);
    EXPECT_EQ(drumLastRequestCost(rig), 8);
}

// The share of the first hit still sounding `after` samples past a second hit 10 ms in.
double drumRetriggerShare(int instrument, size_t after) {
    const size_t at = 441;
    DrumRig both;
    both.select(instrument);
    both.noteOn(36, 100);
    // A block of 441 frames ends exactly where the second hit begins, so the subtraction below
    // starts at a known sample.
    both.render(static_cast<int>(at), 441);
    both.noteOn(36, 100);
    both.render(4096);
    // Subtracting the second hit played alone from the mix leaves what remains of the first. This
    // relies on equal hits giving equal samples.
    const std::vector<float> second = drumHit(instrument, 36, 4096);
    const std::vector<float> first = drumHit(instrument, 36, 4096 + 441);
    std::vector<float> rest(64), alone(64);
    for (size_t i = 0; i < 64; ++i) {
        rest[i] = both.left[at + after + i] - second[after + i];
        alone[i] = first[at + after + i];
    }
    return drumRms(rest) / drumRms(alone);
}

TEST(DrumSynthVoiceRelease, RetriggerFadesKicksFasterThanOtherEngines) {
    // 0.95 a sample: 0.95^60 ≈ 0.05; 0.99 a sample: 0.99^60 ≈ 0.55.
    EXPECT_LT(drumRetriggerShare(kKick, 60), 0.1);
    // The window covers samples 60 to 123 after the retrigger, where 0.99 a sample falls from
    // about 0.55 to 0.29, hence the wide limits around a mean near 0.41.
    const double tonal = drumRetriggerShare(kTom, 60);
    EXPECT_GT(tonal, 0.35);
    EXPECT_LT(tonal, 0.75);
}

TEST(DrumSynthVoiceRelease, NoteOffsReleaseOnlyWhenTheyShould) {
    const std::vector<float> reference = drumHit(kTom, 36, 8192);
    struct Case {
        bool oneShot;
        int kind;
        int velocity;
        bool releases;
    };
    // With one-shot on, even a plain note-off is ignored. With it off, kinds 0x80 and 0x10 release
    // at velocity 0, while 0x80 at velocity 64 and 0x20 at velocity 64 leave the hit sounding.
    for (const Case& c : {Case{true, 0x80, 0, false}, Case{false, 0x80, 64, false}, Case{false, 0x20, 64, false},
                          Case{false, 0x10, 0, true}, Case{false, 0x80, 0, true}}) {
        DrumRig rig;
        rig.select(kTom);
        rig.synth().setParameter(5, c.oneShot ? 1.0f : 0.0f);
        rig.noteOn(36, 100);
        rig.render(2048);
        rig.send(zorv::test::EventRecordBuilder::note(c.kind, 36, c.velocity, 0));
        rig.render(8192 - 2048);
        // The window opens 4096 samples, about 93 ms, after the event, late enough for a release
        // to have faded.
        const double late = drumRms(drumSlice(rig.left, 6144, 2048));
        const double expected = drumRms(drumSlice(reference, 6144, 2048));
        if (c.releases) {
            EXPECT_LT(late, 0.1 * expected) << c.kind << " " << c.velocity;
        } else {
            // An ignored event must leave no trace, so the output has to match the undisturbed hit
            // almost exactly.
            EXPECT_NEAR(late, expected, 1e-6) << c.kind << " " << c.velocity;
        }
    }
}

// A hit released by its note-off keeps its release fade when a later hit inside a block chokes
// the sounding ones: the scheduled choke passes over voices already released.
TEST(DrumSynthVoiceRelease, LaterHitKeepsAReleasedHitsFade) {
    using zorv::test::EventRecordBuilder;
    const int offset = 100;
    // Leaves the rig at frame 2560 with a hit whose release began at frame 2048, so it is still
    // fading when the next note arrives.
    const auto released = [](DrumRig& rig) {
        rig.select(kTom);
        rig.synth().setParameter(5, 0.0f);
        rig.noteOn(36, 100);
        rig.render(2048);
        rig.noteOff(36);
        rig.render(512);
    };
    DrumRig both;
    released(both);
    both.send(EventRecordBuilder::note(0x10, 36, 100, offset));
    both.render(4096);
    DrumRig alone;
    released(alone);
    alone.render(4096);
    DrumRig second;
    second.select(kTom);
    second.synth().setParameter(5, 0.0f);
    // Renders silence for the 2048 + 512 frames that the other rigs have used, so that the later
    // hit falls on the same sample.
    second.render(2560);
    second.send(EventRecordBuilder::note(0x10, 36, 100, offset));
    second.render(4096);
    // 60 samples past the choke: a retrigger fade (0.99 a sample) would leave about 0.55.
    const size_t from = 2560 + offset + 60;
    std::vector<float> rest(64), first(64);
    for (size_t i = 0; i < 64; ++i) {
        rest[i] = both.left[from + i] - second.left[from + i];
        first[i] = alone.left[from + i];
    }
    // If the released hit had already died away, the ratio below would compare noise with noise.
    ASSERT_GT(drumRms(first), 1e-5);
    // A ratio of 1 means the later hit left the release fade unchanged.
    EXPECT_NEAR(drumRms(rest) / drumRms(first), 1.0, 0.02);
}

TEST(DrumSynthVoiceRelease, AllSoundOffSilencesWithinMilliseconds) {
    DrumRig rig;
    rig.select(kTom);
    rig.noteOn(36, 100);
    rig.render(2048);
    // Controller 120 is the MIDI All Sound Off message. The 441 frames after it are 10 ms, and the
    // last 64 of them must stay below -80 dB.
    rig.controller(120, 0);
    rig.render(441);
    float peak = 0.0f;
    for (size_t i = rig.left.size() - 64; i < rig.left.size(); ++i)
        peak = std::max(peak, std::fabs(rig.left[i]));
    EXPECT_LT(peak, 1e-4f);
}

TEST(DrumSynthVoiceEngines, RingIsMonoAndUndefinedNoiseSetsAreSilent) {
    DrumRig ring;
    ring.select(kRide, 0, 4);
    ring.noteOn(36, 100);
    ring.render(8192);
    EXPECT_GT(drumRms(ring.left), 1e-3);
    EXPECT_EQ(ring.left, ring.right);

    DrumRig clap;
    clap.select(kClap, 0, 3);
    clap.synth().setParameter(105, 0.6f); // "4": no recording set
    clap.noteOn(36, 100);
    clap.render(4096);
    // Exactly zero, not just quiet: an option without recordings adds nothing to the output.
    EXPECT_EQ(drumRms(clap.left), 0.0);
}

TEST(DrumSynthVoiceEngines, HeldKickGlidesToASecondKeyBelowOrAbove) {
    // The second key glides the sounding 909 body an octave down or up: measured against the
    // same key played alone, at two rates and block sizes.
    struct Case {
        float rate;
        int block;
        int second;
        double ratio;
    };
    for (const Case c : {Case{44100.0f, 512, 36, 0.5}, Case{44100.0f, 64, 60, 2.0}, Case{48000.0f, 128, 60, 2.0}}) {
        // Turns seconds into frames at the rate of this case, so the windows cover the same time
        // at 44.1 and 48 kHz.
        const auto at = [&](double seconds) { return static_cast<size_t>(seconds * c.rate); };
        DrumRig rig(true, c.rate);
        rig.select(kKick, 1, 10); // "Ninety": the 909-kick alone
        rig.synth().setParameter(5, 0.0f);
        rig.noteOn(48, 100);
        rig.render(static_cast<int>(at(0.05)), c.block);
        rig.noteOn(c.second, 100);
        EXPECT_EQ(rig.activeVoices(), 1) << "the second key glides the sounding kick";
        // The difference of the two rounded positions, not a rounded 0.45 s, makes both rigs
        // render exactly the same number of frames.
        rig.render(static_cast<int>(at(0.5) - at(0.05)), c.block);
        DrumRig plain(true, c.rate);
        plain.select(kKick, 1, 10);
        plain.synth().setParameter(5, 0.0f);
        plain.noteOn(48, 100);
        plain.render(static_cast<int>(at(0.5)), c.block);
        // Measures from 0.2 s to 0.4 s, starting 0.15 s after the second key, when the glide has
        // settled.
        const double glided = drumCrossingRate(rig.left, at(0.2), at(0.2), c.rate);
        const double held = drumCrossingRate(plain.left, at(0.2), at(0.2), c.rate);
        ASSERT_GT(held, 0.0) << c.rate;
        EXPECT_NEAR(glided / held, c.ratio, 0.03 * c.ratio) << c.rate << " " << c.block;
    }
}

TEST(DrumSynthVoiceCacheValues, LoudHitsSaturateInsteadOfWrapping) {
    // The scale is about 27307 steps per unit, so 1.5 would be 40960 and is held at 32767. In the
    // same way 30000 + 13653 is held, NaN adds nothing, and 0.5 gives 13653.3, cut to 13653.
    EXPECT_EQ(Vantor::Q6Z::DrumSynth::drumCacheAdd(0, 1.5f), 32767);
    EXPECT_EQ(Vantor::Q6Z::DrumSynth::drumCacheAdd(30000, 0.5f), 32767);
    EXPECT_EQ(Vantor::Q6Z::DrumSynth::drumCacheAdd(-30000, -0.5f), -32768);
    EXPECT_EQ(Vantor::Q6Z::DrumSynth::drumCacheAdd(100, std::nanf("")), 100);
    EXPECT_EQ(Vantor::Q6Z::DrumSynth::drumCacheAdd(0, 0.5f), 13653);
}

// A run of entries (four at a time and a tail) takes what drumCacheAdd gives each one, across the
// limits, infinities, NaN, negative zero and values that truncate toward zero.
TEST(DrumSynthVoiceCacheValues, RunsAddAsEntryByEntry) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {0.5f, -0.5f, 1.5f, -1.5f, inf, -inf, std::nanf(""), -0.0f, 1e-5f, -1e-5f,
                                       3.0f, -3.0f, 0.1234f, -0.9999f, 2.4f, -2.4f, 1e30f, -1e30f, 0.7f};
    const std::vector<int16_t> stored = {0, 30000, -30000, 32767, -32768, 100, -100, 5, -5, 12000,
                                         -12000, 20000, -20000, 1, -1, 32000, -32000, 7, 0};
    // 19 entries make four groups of four and a tail of three, 16 have no tail, and 3 are all
    // tail.
    for (int frames : {19, 16, 3}) {
        // The run adds in place, so each length starts from a fresh copy and `stored` stays intact
        // for the comparison.
        std::vector<int16_t> run(stored.begin(), stored.begin() + frames);
        Vantor::Q6Z::DrumSynth::drumCacheAddRun(run.data(), values.data(), frames);
        for (int i = 0; i < frames; ++i)
            EXPECT_EQ(run[static_cast<size_t>(i)], Vantor::Q6Z::DrumSynth::drumCacheAdd(stored[static_cast<size_t>(i)],
                                                                                        values[static_cast<size_t>(i)]))
                << frames << " " << i;
    }
}

} // namespace ZORV_TEST_FILE
