#include "dsp/effects/utility/Metronome.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::LibraryTestParent;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

using MetronomeRig = LibraryEffectRig<Metronome>;

void switchOn(MetronomeRig& rig) {
    rig.set(Metronome::kLevel, 1.0f);
    rig.set(Metronome::kOn, 1.0f);
}

// The first sample of every click: a sound after at least `gap` silent samples.
std::vector<size_t> onsets(const std::vector<float>& x, size_t gap = 2000) {
    std::vector<size_t> found;
    size_t quiet = gap;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != 0.0f) {
            if (quiet >= gap)
                found.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

std::vector<long> spacings(const std::vector<size_t>& at) {
    std::vector<long> d;
    for (size_t i = 1; i < at.size(); ++i)
        d.push_back(static_cast<long>(at[i] - at[i - 1]));
    return d;
}

TEST(MetronomeUtility, ClicksOnEveryBeatWithTheBarAccented) {
    for (const int block : {64, 512, 797})
        for (const int offset : {0, 17}) {
            MetronomeRig rig(44100.0f, block);
            switchOn(rig);
            const StereoSignal out = rig.run(StereoSignal(44100 * 4 + 100), block, offset);
            const std::vector<size_t> at = onsets(out.left);
            ASSERT_EQ(9u, at.size()) << block << "/" << offset;
            EXPECT_LE(at[0], 1u);
            for (const long d : spacings(at))
                EXPECT_NEAR(22050.0, static_cast<double>(d), 1.0) << block << "/" << offset;
            // (1 ± accent) × amplitude, one decay step in; accent 0.2 × 0.7.
            for (size_t k = 0; k < at.size(); ++k) {
                const float height = std::fabs(out.left[at[k]]);
                EXPECT_NEAR(k % 4 == 0 ? 1.14f : 0.86f, height, 0.01f) << k;
            }
        }
}

// A click due just past a block's last sample (n = frames) starts there and sounds from the next
// block on. At 32768 Hz and 120 bpm the beat grid is exact in binary, so blocks of 145 put the
// second beat exactly there, with no rounding to carry it into the next block's reckoning.
TEST(MetronomeUtility, AClickDueAtTheBlockEndIsNotLost) {
    MetronomeRig rig(32768.0f, 145);
    switchOn(rig);
    const StereoSignal out = rig.silence(32768 * 2 + 100, 145);
    const std::vector<size_t> at = onsets(out.left);
    ASSERT_EQ(5u, at.size());
    for (const long d : spacings(at))
        EXPECT_NEAR(16384.0, static_cast<double>(d), 1.0);
}

TEST(MetronomeUtility, FundamentalIsHalfThePitch) {
    MetronomeRig rig;
    switchOn(rig);
    rig.set(Metronome::kDecay, 1.0f);
    rig.set(Metronome::kAccentPitch, 0.0f);
    // The sign flips every half period of the 1000 Hz "Pitch": 100 flips in 0.1 s is 500 Hz.
    const StereoSignal out = rig.silence(4410);
    int flips = 0;
    for (size_t i = 1; i < out.frames(); ++i)
        flips += (out.left[i] > 0.0f) != (out.left[i - 1] > 0.0f) ? 1 : 0;
    EXPECT_NEAR(100, flips, 1);
    // The accent is up to two octaves higher: one octave at the default 0.5.
    rig.set(Metronome::kAccentPitch, 0.5f);
    EXPECT_NEAR(rig.effect.getHalfPeriod() * 0.5f, rig.effect.getAccentHalfPeriod(), 1e-3f);
}

TEST(MetronomeUtility, OddHalfBeatsPerBarClickEveryHalfBeat) {
    MetronomeRig rig;
    rig.stream.beatsPerBar = 3.5;
    switchOn(rig);
    const StereoSignal out = rig.silence(44100 * 2 + 100, 128);
    const std::vector<size_t> at = onsets(out.left);
    ASSERT_EQ(9u, at.size());
    for (const long d : spacings(at))
        EXPECT_NEAR(11025.0, static_cast<double>(d), 1.0);
}

TEST(MetronomeUtility, LevelAtItsMinimumSilencesMidClick) {
    MetronomeRig rig;
    switchOn(rig);
    rig.set(Metronome::kDecay, 1.0f);
    const StereoSignal first = rig.silence(256, 128);
    EXPECT_NE(0.0f, peakOf(first.left, 128));
    rig.set(Metronome::kLevel, 0.0f);
    EXPECT_EQ(0.0f, peakOf(rig.silence(4096, 128).left));
}

TEST(MetronomeUtility, PlayRequestsFollowOnAndOff) {
    MetronomeRig rig(44100.0f, 128, 120.0, LibraryTestParent::Patch::WithBuses);
    rig.silence(512);
    EXPECT_TRUE(rig.parent.playRequests.empty());
    switchOn(rig);
    rig.silence(1024);
    EXPECT_EQ(std::vector<bool>{true}, rig.parent.playRequests);
    rig.set(Metronome::kOn, 0.0f);
    rig.silence(1024);
    EXPECT_EQ((std::vector<bool>{true, false}), rig.parent.playRequests);
    // Without a patch there is no one to ask.
    MetronomeRig alone;
    switchOn(alone);
    alone.silence(256);
    EXPECT_TRUE(alone.parent.playRequests.empty());
}

TEST(MetronomeUtility, OutputBusWritesOnlyThatBus) {
    MetronomeRig rig(44100.0f, 128, 120.0, LibraryTestParent::Patch::WithBuses);
    switchOn(rig);
    rig.set(Metronome::kOutputBus, 3.0f / 16.0f);
    const StereoSignal own = rig.silence(128, 128);
    EXPECT_EQ(0.0f, peakOf(own.left));
    for (int bus = 0; bus < rig.parent.buses->count(); ++bus) {
        const float peak = peakOf(rig.parent.buses->channel(bus, 0));
        if (bus == 2) {
            EXPECT_GT(peak, 0.5f);
        } else {
            EXPECT_EQ(0.0f, peak) << bus;
        }
    }
}

// Beats per bar under 0.25, a tempo that is not a positive number and a song position before 0
// leave the grid defined: 120 bpm, the bar counted backwards.
TEST(MetronomeUtility, OddStreamsKeepADefinedGrid) {
    // Under 0.25 beats a bar counts as one half-beat (a click on each); an undefined bar as 4/4.
    for (const double barBeats : {0.1, 0.0, -3.0, std::nan("")}) {
        MetronomeRig rig;
        rig.stream.beatsPerBar = barBeats;
        switchOn(rig);
        const StereoSignal out = rig.silence(44100 + 100);
        const double spacing = std::isnan(barBeats) ? 22050.0 : 11025.0;
        for (const long d : spacings(onsets(out.left)))
            EXPECT_NEAR(spacing, static_cast<double>(d), 1.0) << barBeats;
    }
    for (const double tempo : {0.0, -60.0, std::nan("")}) {
        MetronomeRig rig;
        rig.stream.tempo = tempo;
        rig.stream.recompute();
        switchOn(rig);
        rig.position = 0.0;
        StereoSignal out(44100 * 2 + 100);
        std::vector<float> left(128), right(128);
        uint64_t status = 0;
        for (size_t done = 0; done < out.frames(); done += 128) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* io[2] = {left.data(), right.data()};
            rig.stream.songPosition = static_cast<double>(done) / 22050.0;
            rig.effect.process(io, io, 128, &status, 0);
            std::copy_n(left.begin(), std::min<size_t>(128, out.frames() - done),
                        out.left.begin() + static_cast<long>(done));
        }
        const std::vector<size_t> at = onsets(out.left);
        ASSERT_EQ(5u, at.size()) << tempo;
        for (const long d : spacings(at))
            EXPECT_NEAR(22050.0, static_cast<double>(d), 1.0) << tempo;
    }
    MetronomeRig early;
    early.position = -1.0;
    switchOn(early);
    const StereoSignal out = early.silence(44100 * 2 + 100);
    const std::vector<size_t> at = onsets(out.left);
    ASSERT_EQ(5u, at.size());
    // Beat −1 is the last of its bar, beat 0 the first of the next.
    EXPECT_NEAR(0.86f, std::fabs(out.left[at[0]]), 0.01f);
    EXPECT_NEAR(1.14f, std::fabs(out.left[at[1]]), 0.01f);
}

} // namespace ZORV_TEST_FILE
