// The vocal doubler on its own: the "Voices" options with their levels and panning, voices
// without pitch drift reading at exactly the speed of the input, up and down voices shifting a
// tone's pitch, a lowered voice count that fades out before it drops (and changes during that
// fall), the 40 ms tail, the cadence of a down voice's crossfades, the pitch glide in very long
// blocks, the lead-only mix and a process that allocates nothing.
#include "dsp/effects/pitch/VocalDoubler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;

namespace {

using DoublerRig = LibraryEffectRig<VocalDoubler>;

float voicesValue(int option) {
    return static_cast<float>(option) / 4.0f;
}

StereoSignal doublerSawtooth(size_t frames, double hz, double rate) {
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double phase = std::fmod(hz * static_cast<double>(i) / rate, 1.0);
        s.left[i] = s.right[i] = 0.5f * static_cast<float>(2.0 * phase - 1.0);
    }
    return s;
}

// Renders `frames` of `input` from its frame `from` (wrapping round), in place in blocks of
// `block` with a status word of 0; calls `each` with the block's outputs after every block.
template <class Each>
void renderDoubler(DoublerRig& rig, const StereoSignal& input, size_t from, size_t frames, int block, Each each) {
    std::vector<float> left(static_cast<size_t>(block)), right(left.size());
    float* io[2] = {left.data(), right.data()};
    for (size_t done = 0; done < frames; done += static_cast<size_t>(block)) {
        const auto n = static_cast<int>(std::min(frames - done, static_cast<size_t>(block)));
        for (int i = 0; i < n; ++i) {
            const size_t at = (from + done + static_cast<size_t>(i)) % input.frames();
            left[static_cast<size_t>(i)] = input.left[at];
            right[static_cast<size_t>(i)] = input.right[at];
        }
        uint64_t status = 0;
        rig.effect.process(io, io, n, &status, 0);
        each(left, right, n);
    }
}

template <class Each>
void renderDoubler(DoublerRig& rig, const StereoSignal& input, size_t frames, int block, Each each) {
    renderDoubler(rig, input, 0, frames, block, each);
}

void renderDoubler(DoublerRig& rig, const StereoSignal& input, size_t frames, int block = 64) {
    renderDoubler(rig, input, frames, block, [](const std::vector<float>&, const std::vector<float>&, int) {});
}

} // namespace

TEST(VocalDoublerVoices, EachOptionGivesItsCountLevelAndPanning) {
    struct Case {
        int option;
        int voices;
        float level;
    };
    // "Voices" 0.5 is the default: four voices at 0.7.
    const Case cases[] = {{0, 1, 1.0f}, {1, 2, 0.9f}, {2, 4, 0.7f}, {3, 6, 0.6f}, {4, 8, 0.5f}};
    for (const Case& c : cases) {
        for (const float spreadValue : {0.0f, 0.7f, 1.0f}) {
            DoublerRig rig;
            rig.set(VocalDoubler::kVoiceNum, voicesValue(c.option));
            rig.set(VocalDoubler::kSpread, spreadValue);
            rig.prepare();
            const VocalDoubler& d = rig.effect;
            ASSERT_EQ(d.renderedVoices(), c.voices) << c.option;
            EXPECT_EQ(d.pendingVoices(), -1);
            const float spread = 1.0f - (1.0f - spreadValue) * (1.0f - spreadValue);
            ASSERT_FLOAT_EQ(d.spreadAmount(), spread);
            ASSERT_FLOAT_EQ(d.spreadLevelValue(), 0.5f * spread + 1.0f);
            if (c.voices == 1) {
                // The lead and the single copy move to opposite sides as the spread grows.
                const float l = 0.5f * d.spreadLevelValue();
                EXPECT_FLOAT_EQ(d.leadPanTargetLeft(), 1.0f);
                EXPECT_FLOAT_EQ(d.leadPanTargetRight(), 1.0f - spread);
                EXPECT_FLOAT_EQ(d.voice(0).gainTargetL(), (1.0f - spread) * l);
                EXPECT_FLOAT_EQ(d.voice(0).gainTargetR(), l);
                continue;
            }
            const float f = 0.5f * d.spreadLevelValue() * c.level;
            EXPECT_FLOAT_EQ(d.leadPanTargetLeft(), 1.0f);
            EXPECT_FLOAT_EQ(d.leadPanTargetRight(), 1.0f);
            for (int v = 0; v < c.voices; v += 2) {
                // Each pair: the first voice full on the right, the second full on the left, the
                // other side between 0 and full; without spread all sit in the middle.
                EXPECT_FLOAT_EQ(d.voice(v).gainTargetR(), f) << c.option << " " << v;
                EXPECT_FLOAT_EQ(d.voice(v + 1).gainTargetL(), f) << c.option << " " << v;
                EXPECT_FLOAT_EQ(d.voice(v).gainTargetL(), d.voice(v + 1).gainTargetR());
                EXPECT_GE(d.voice(v).gainTargetL(), 0.0f);
                EXPECT_LE(d.voice(v).gainTargetL(), f);
                if (spreadValue == 0.0f) {
                    EXPECT_FLOAT_EQ(d.voice(v).gainTargetL(), f);
                }
            }
            // Above about 0.4 the widest pair is panned hard.
            if (spreadValue >= 0.7f) {
                EXPECT_EQ(d.voice(0).gainTargetL(), 0.0f);
            }
        }
    }
    EXPECT_TRUE(VocalDoublerVoice::driftsUp(0));
    const bool sides[] = {true, false, false, true, true, false, false, true};
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(VocalDoubler(nullptr, nullptr).voice(v).isUp(), sides[v]) << v;
}

TEST(VocalDoublerPitch, PitchVariZeroKeepsEverySpeedExactlyOneAndDriftMovesTheOthers) {
    const StereoSignal tone = doublerSawtooth(88200, 220.0, 44100.0);
    for (const float pitch : {0.0f, 0.15f, 1.0f}) {
        DoublerRig rig;
        rig.set(VocalDoubler::kVoiceNum, 1.0f);
        rig.set(VocalDoubler::kPitchVari, pitch);
        rig.set(VocalDoubler::kTimingVari, 0.5f); // 200 ms: the delay targets wander
        rig.prepare();
        const VocalDoubler& d = rig.effect;
        std::vector<float> lastA(8), lastB(8);
        int jumps = 0;
        bool offsetsZero = true, sidesKept = true;
        renderDoubler(rig, tone, 66150, 1, [&](const std::vector<float>&, const std::vector<float>&, int) {
            for (int v = 0; v < 8; ++v) {
                const VocalDoublerVoice& voice = d.voice(v);
                offsetsZero = offsetsZero && voice.pitchOffset() == 0.0f && voice.pitchTarget() == 0.0f;
                sidesKept = sidesKept && (voice.isUp() ? voice.pitchOffset() >= 0.0f : voice.pitchOffset() <= 0.0f);
                if (pitch == 0.0f && voice.headA() != lastA[static_cast<size_t>(v)]) {
                    // Without drift head A stands still (speed 1) and moves only by taking head
                    // B's place at the end of a crossfade.
                    ASSERT_EQ(voice.headA(), lastB[static_cast<size_t>(v)]) << v;
                    ++jumps;
                }
                lastA[static_cast<size_t>(v)] = voice.headA();
                lastB[static_cast<size_t>(v)] = voice.headB();
            }
        });
        EXPECT_TRUE(sidesKept) << pitch;
        EXPECT_EQ(offsetsZero, pitch == 0.0f) << pitch;
        if (pitch == 0.0f) {
            EXPECT_GT(jumps, 8) << "the delay targets moved the heads";
        }
    }
}

TEST(VocalDoublerPitch, UpAndDownVoicesRaiseAndLowerATone) {
    // Two voices panned hard apart, without the lead: the right channel is voice 0 (up), the left
    // voice 1 (down). Pitch Vari 250 cents at full speed: each draw lands at r × the full offset.
    const double rate = 44100.0;
    const StereoSignal tone = doublerSawtooth(4 * 44100, 220.0, rate);
    DoublerRig rig;
    rig.set(VocalDoubler::kVoiceNum, voicesValue(1));
    rig.set(VocalDoubler::kSpread, 1.0f);
    rig.set(VocalDoubler::kLeadVol, 0.0f);
    rig.set(VocalDoubler::kPitchVari, 1.0f);
    rig.set(VocalDoubler::kPitchSpeed, 1.0f);
    rig.set(VocalDoubler::kTimingVari, 0.2f);
    rig.prepare();
    fastRandomSetState(12345);
    // 1.43 s to 1.59 s: the pitch targets drawn at 1.2 s have been glided to and the delay
    // targets drawn at 1.42 s hold. (From this sequence on, both delay targets lie several
    // periods deep; a jump back from a target closer than a few periods lands at the 2 ms
    // minimum instead of a whole period away, and that tone is no longer steady.)
    renderDoubler(rig, tone, 63104);
    StereoSignal out(7040);
    double upOffset = 0.0, downOffset = 0.0;
    size_t at = 0;
    renderDoubler(rig, tone, 63104, out.frames(), 64,
                  [&](const std::vector<float>& l, const std::vector<float>& r, int n) {
                      std::copy_n(l.begin(), n, out.left.begin() + static_cast<std::ptrdiff_t>(at));
                      std::copy_n(r.begin(), n, out.right.begin() + static_cast<std::ptrdiff_t>(at));
                      at += static_cast<size_t>(n);
                      upOffset += static_cast<double>(rig.effect.voice(0).pitchOffset()) / 110.0;
                      downOffset += static_cast<double>(rig.effect.voice(1).pitchOffset()) / 110.0;
                  });
    ASSERT_GT(upOffset, 0.01);
    ASSERT_LT(downOffset, -0.01);
    const double cents = 1200.0 / std::log(2.0);
    const double up = cents * std::log(zorv::test::pitchOf(out.right, 0, out.frames(), rate) / 220.0);
    const double down = cents * std::log(zorv::test::pitchOf(out.left, 0, out.frames(), rate) / 220.0);
    EXPECT_NEAR(up, cents * std::log(1.0 + upOffset), 5.0);
    EXPECT_NEAR(down, cents * std::log(1.0 + downOffset), 5.0);
}

TEST(VocalDoublerVoices, ALoweredCountFadesOutBeforeItDrops) {
    const StereoSignal tone = doublerSawtooth(44100, 220.0, 44100.0);
    for (const float rate : {44100.0f, 96000.0f}) {
        DoublerRig rig(rate);
        rig.set(VocalDoubler::kVoiceNum, voicesValue(4));
        rig.prepare();
        renderDoubler(rig, tone, 8192);
        rig.set(VocalDoubler::kVoiceNum, voicesValue(1));
        ASSERT_EQ(rig.effect.renderedVoices(), 8);
        ASSERT_EQ(rig.effect.pendingVoices(), 2);
        // Eight voices render until voice 7 has faded out (58 ms), then two.
        size_t frames = 0, until = 0;
        renderDoubler(rig, tone, static_cast<size_t>(0.1f * rate), 64,
                      [&](const std::vector<float>&, const std::vector<float>&, int n) {
                          frames += static_cast<size_t>(n);
                          const VocalDoublerVoice& last = rig.effect.voice(7);
                          if (rig.effect.renderedVoices() == 8) {
                              ASSERT_GT(last.fadeLevel() + std::fabs(last.fadeIncrement()), 0.0f) << frames;
                              until = frames;
                          } else {
                              ASSERT_EQ(rig.effect.renderedVoices(), 2);
                              ASSERT_EQ(last.fadeLevel(), 0.0f);
                          }
                      });
        EXPECT_EQ(rig.effect.pendingVoices(), -1);
        EXPECT_NEAR(static_cast<double>(until), 0.058 * rate, 64.0) << rate;
        EXPECT_EQ(rig.effect.voice(1).fadeLevel(), 1.0f);
    }
}

TEST(VocalDoublerVoices, ACountChangedDuringAFallSettlesThere) {
    struct Case {
        int second;       // option chosen while 8 → 2 fades
        int voices;       // rendered once everything has settled
        bool prepareThen; // prepare again instead of choosing a second option
    };
    const Case cases[] = {{4, 8, false}, {2, 4, false}, {1, 2, false}, {0, 1, false}, {1, 2, true}};
    const StereoSignal tone = doublerSawtooth(44100, 220.0, 44100.0);
    for (const Case& c : cases) {
        DoublerRig rig;
        rig.set(VocalDoubler::kVoiceNum, voicesValue(4));
        rig.prepare();
        renderDoubler(rig, tone, 4096);
        rig.set(VocalDoubler::kVoiceNum, voicesValue(1));
        renderDoubler(rig, tone, 1024); // halfway through the fade
        if (c.prepareThen)
            rig.prepare();
        else
            rig.set(VocalDoubler::kVoiceNum, voicesValue(c.second));
        renderDoubler(rig, tone, 8192);
        const VocalDoubler& d = rig.effect;
        EXPECT_EQ(d.renderedVoices(), c.voices) << c.second;
        EXPECT_EQ(d.pendingVoices(), -1) << c.second;
        // Every voice that stays sounds fully again.
        for (int v = 0; v < d.renderedVoices(); ++v)
            EXPECT_EQ(d.voice(v).fadeLevel(), 1.0f) << c.second << " " << v;
    }

    // Raised and lowered again before a block ran: the added voices never sound.
    DoublerRig rig;
    rig.set(VocalDoubler::kVoiceNum, voicesValue(1));
    rig.prepare();
    rig.set(VocalDoubler::kVoiceNum, voicesValue(4));
    rig.set(VocalDoubler::kVoiceNum, voicesValue(1));
    renderDoubler(rig, tone, 64);
    EXPECT_EQ(rig.effect.renderedVoices(), 2);
    for (int v = 2; v < 8; ++v)
        EXPECT_EQ(rig.effect.voice(v).fadeLevel(), 0.0f) << v;
}

// The voices read up to the whole one-second line back (a copy may lag 800 ms): the output falls
// silent once the line holds nothing but silence, not before.
TEST(VocalDoublerTail, SilentInputGivesSilentOutputsOneLineLater) {
    for (const float rate : {44100.0f, 96000.0f}) {
        DoublerRig rig(rate);
        const StereoSignal tone = doublerSawtooth(8192, 220.0, rate);
        renderDoubler(rig, tone, 8192);
        const int block = 64;
        std::vector<float> left(block, 0.0f), right(block, 0.0f);
        float* io[2] = {left.data(), right.data()};
        int silentFrames = 0;
        for (;; silentFrames += block) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            uint64_t status = kInputSilent;
            rig.effect.process(io, io, block, &status, 0);
            if ((status & kOutputSilent) != 0)
                break;
            ASSERT_LT(silentFrames, 2 * static_cast<int>(rate)) << "never fell silent";
        }
        const int tail = static_cast<int>(rate) + 3;
        EXPECT_GE(silentFrames, tail) << rate;
        EXPECT_LE(silentFrames, tail + block) << rate;
        // Once silent it writes nothing; sounding input clears the mark.
        std::fill(left.begin(), left.end(), 7.0f);
        uint64_t status = kInputSilent;
        rig.effect.process(io, io, block, &status, 0);
        EXPECT_NE(status & kOutputSilent, 0u);
        EXPECT_EQ(left[0], 7.0f);
        status = kOutputSilent;
        rig.effect.process(io, io, block, &status, 0);
        EXPECT_EQ(status & kOutputSilent, 0u);
    }
}

TEST(VocalDoublerCrossfade, ADownVoiceCrossfadesEvery58msJumpingTowardsItsTarget) {
    // A known stream of delay targets: with a target drawn very near 0 a backward jump from at
    // or above it can find no room and lands at the shortest period instead (a forward jump), so
    // the rule below holds for this stream, not for every draw of the kernel-seeded generator.
    fastRandomSetState(12345);
    const float rate = 44100.0f;
    DoublerRig rig(rate);
    rig.set(VocalDoubler::kVoiceNum, voicesValue(1)); // voice 1 drifts down
    rig.prepare();
    const StereoSignal tone = doublerSawtooth(88200, 220.0, rate);
    const VocalDoublerVoice& down = rig.effect.voice(1);
    ASSERT_FALSE(down.isUp());
    std::vector<size_t> starts;
    struct Kind {
        bool backward;
        bool fromAtOrAboveTarget;
    };
    std::vector<Kind> kinds;
    size_t frame = 0;
    renderDoubler(rig, tone, 88200, 1, [&](const std::vector<float>&, const std::vector<float>&, int) {
        ++frame;
        // A crossfade that starts on this sample stands at its first step.
        if (down.crossfadeStep() > 0.0f && down.crossfadePosition() == down.crossfadeStep()) {
            starts.push_back(frame);
            kinds.push_back({down.headB() < down.headA(), down.headA() >= down.delayTarget()});
        }
    });
    // One crossfade follows the other: each new one starts as the last ends, 58 ms later, and
    // jumps towards the delay target: back (a shorter delay) from at or above it, forward from
    // below it. Between two draws of the target the two kinds take turns.
    ASSERT_GT(starts.size(), 30u);
    for (size_t k = 1; k < starts.size(); ++k)
        ASSERT_NEAR(static_cast<double>(starts[k] - starts[k - 1]), 0.058 * rate, 1.0) << k;
    size_t backward = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        ASSERT_EQ(kinds[k].backward, kinds[k].fromAtOrAboveTarget) << k;
        backward += kinds[k].backward ? 1 : 0;
    }
    EXPECT_GT(backward, starts.size() / 4);
    EXPECT_LT(backward, 3 * starts.size() / 4);
}

TEST(VocalDoublerCrossfade, WithoutTimingVariUpVoicesJumpNearTheWriterAndDownVoicesBackTo2ms) {
    const float rate = 44100.0f;
    DoublerRig rig(rate);
    rig.set(VocalDoubler::kVoiceNum, voicesValue(1));
    rig.set(VocalDoubler::kTimingVari, 0.0f);
    rig.set(VocalDoubler::kPitchVari, 1.0f); // faster heads: more jumps
    rig.prepare();
    const StereoSignal tone = doublerSawtooth(44100, 220.0, rate);
    const VocalDoublerVoice& up = rig.effect.voice(0);
    const VocalDoublerVoice& down = rig.effect.voice(1);
    const float crossfade = 0.058f * rate;
    int upJumps = 0, downJumps = 0;
    renderDoubler(rig, tone, 44100, 1, [&](const std::vector<float>&, const std::vector<float>&, int) {
        ASSERT_EQ(up.delayTarget(), 0.0f);
        // (Head B has moved on by the sample's own step since the jump set it.)
        if (up.crossfadeStep() != 0.0f && up.crossfadePosition() == up.crossfadeStep()) {
            if (up.headB() > up.headA()) {
                // Forward, from below (0.01 + b) × 58 ms of samples.
                EXPECT_LT(up.headA(), (0.01f + up.pitchOffset()) * crossfade);
                ++upJumps;
            } else {
                // Back only from beyond 10 ms and a period.
                EXPECT_GT(up.headA(), std::max(0.01f * rate, rig.effect.detectedPeriod()));
            }
        }
        if (down.crossfadeStep() != 0.0f && down.crossfadePosition() == down.crossfadeStep()) {
            // Always back (the head is at or above a target of 0), landing at the 2 ms minimum.
            EXPECT_FLOAT_EQ(down.headB() + down.pitchOffset(), 0.002f * rate);
            ++downJumps;
        }
    });
    EXPECT_GT(upJumps, 5);
    EXPECT_GT(downJumps, 12);
}

TEST(VocalDoublerPitch, VeryLongBlocksKeepThePitchOffsetsWithinTheDrift) {
    // Blocks far longer than the 40 ms glide reach each new target and go no further.
    DoublerRig rig(44100.0f, 16384);
    rig.set(VocalDoubler::kVoiceNum, 1.0f);
    rig.set(VocalDoubler::kPitchVari, 1.0f);
    rig.set(VocalDoubler::kPitchSpeed, 0.0f); // drawn targets reach twice the full offset
    rig.prepare();
    const float limit = 2.0f * (std::exp(2.5f * kSemitone) - 1.0f);
    const StereoSignal tone = doublerSawtooth(44100, 220.0, 44100.0);
    bool finite = true;
    renderDoubler(rig, tone, 20 * 16384, 16384, [&](const std::vector<float>& l, const std::vector<float>&, int n) {
        for (int v = 0; v < 8; ++v)
            ASSERT_LE(std::fabs(rig.effect.voice(v).pitchOffset()), limit) << v;
        for (int i = 0; i < n; ++i)
            finite = finite && std::isfinite(l[static_cast<size_t>(i)]);
    });
    EXPECT_TRUE(finite);
}

// The copies start at their panned gains: the first frames after prepare are no louder than
// the steady sound (every copy once started at full level: +10 dBFS on the first sample).
TEST(VocalDoublerMix, TheFirstFramesAreNoLouderThanTheSteadySound) {
    for (const auto& [rate, block] : {std::pair{44100.0f, 64}, std::pair{48000.0f, 512}}) {
        DoublerRig rig(rate, block);
        const StereoSignal out = rig.run(doublerSawtooth(static_cast<size_t>(rate), 110.0, rate), block);
        const float first = std::max(zorv::test::peakOf(out.left, 0, 64), zorv::test::peakOf(out.right, 0, 64));
        const size_t half = out.frames() / 2;
        const float steady = std::max(zorv::test::peakOf(out.left, half), zorv::test::peakOf(out.right, half));
        EXPECT_LE(first, steady) << rate;
    }
}

TEST(VocalDoublerMix, DoublerVolZeroLeavesTheLeadAndProcessAllocatesNothing) {
    DoublerRig rig;
    rig.set(VocalDoubler::kDoublerVol, 0.0f);
    rig.set(VocalDoubler::kLeadVol, 0.5f);
    rig.prepare();
    const StereoSignal noise = StereoSignal::noise(4096, 0.8f);
    const StereoSignal out = rig.run(noise, 100);
    for (size_t n = 0; n < noise.frames(); ++n) {
        ASSERT_FLOAT_EQ(out.left[n], noise.left[n] * 0.5f) << n; // 2 × 0.5²
        ASSERT_FLOAT_EQ(out.right[n], noise.right[n] * 0.5f) << n;
    }

    const auto lineFloats = rig.effect.lineLength();
    EXPECT_EQ(lineFloats, 44100);
    std::vector<float> left(256, 0.1f), right(256, -0.1f);
    float* io[2] = {left.data(), right.data()};
    uint64_t status = 0;
    zorv::test::ScopedAllocationCounter allocations;
    for (int option = 0; option < 5; ++option) {
        rig.set(VocalDoubler::kVoiceNum, voicesValue(4 - option));
        for (int p = 1; p < VocalDoubler::kNumParameters; ++p)
            rig.set(p, 0.1f * static_cast<float>(option + p));
        for (int block = 0; block < 40; ++block)
            rig.effect.process(io, io, 256, &status, 0);
        rig.prepare(); // at the same rate: no new line
    }
    EXPECT_EQ(allocations.count(), 0u);
}

} // namespace ZORV_TEST_FILE
