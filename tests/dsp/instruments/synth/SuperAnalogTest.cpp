/*
 * Checks the SuperAnalog synth from its parts up to whole patches: the oscillator, impulse table
 * and filter alone, notes played through a rig, and patch documents rendered by a PatchHost. Pitch
 * comes from a meter, while tone is judged by comparing the level at the harmonics with the level
 * half-way between them, where detuned or aliased partials show up. The pitch and spectrum
 * measurements drop the start of the render, so they see a settled signal. The matrix tests also
 * cover the Sampler, which shares the destination list.
 */
#include "dsp/instruments/synth/SuperAnalog.h"

#include "dsp/core/base/BandLimitedImpulseTables.h"
#include "dsp/instruments/synth/Sampler.h"
#include "dsp/instruments/synth/SuperAnalogOscillator.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/registry/PatchHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

struct AnalogRig : zorv::test::InstrumentRig<SuperAnalog> {
    // Parameters 0 to 2 belong to the instrument itself and the shared synth parameters start at
    // 3, hence the offset. LP24 is mode 1 of the ten modes 0 to 9, so its normalised value is 1/9
    // = 0.1111, and 0.1112 lies just above it.
    explicit AnalogRig(float rate = 44100.0f) : InstrumentRig(rate, true, 3072) {
        // "Filter Mode" LP24 fully open, so the oscillator is heard through the filter.
        instrument->setParameter(3 + 27, 0.1112f);
        instrument->prepare(&stream);
    }
};

// Builds a fresh rig for each call, so no voice or setting carries over between notes or rates.
// Gives 0 when no valid pitch is found.
double analogPitch(float rate, int note) {
    AnalogRig rig(rate);
    rig.instrument->setParameter(0, 0.0f); // no detune: every source on the master period
    rig.noteOn(note, 127, 0x90);
    rig.render(32768);
    const std::vector<float> steady(rig.left.begin() + 4096, rig.left.end());
    zorv::test::PitchMeter::Options options;
    options.minHz = 40.0;
    options.maxHz = 4000.0;
    const zorv::test::PitchMeter meter(rate, options);
    const auto result = meter.measure(steady);
    return result.valid ? result.hz : 0.0;
}

TEST(SuperAnalogPitch, FundamentalFollowsTheNote) {
    for (const float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        const double low = analogPitch(rate, 57);
        const double high = analogPitch(rate, 69);
        EXPECT_NEAR(220.0, low, 220.0 * 0.002); // 523.25 Hz × 2^(−3/12) / 2 at note 57
        // Twelve notes make one octave, so note 69 must sound at twice note 57. The ratio would
        // still catch wrong key scaling if both notes were off by the same factor.
        EXPECT_NEAR(2.0, high / low, 2.0 * 0.002);
    }
}

TEST(SuperAnalogPitch, RatioStopsAtPointFour) {
    AnalogRig rig;
    rig.noteOn(127, 127, 0x90);
    // Unlimited, note 127 bent up 24 semitones would be 220 × 2^(94/12), about 50 kHz, which is
    // above the sample rate itself. The pitch must therefore sit exactly at kMaxPitch.
    rig.send(zorv::test::EventRecordBuilder::bend(1.0f, 24, 24));
    rig.render(256);
    const auto& v = *reinterpret_cast<const SuperAnalog::Voice*>(rig.instrument->getVoices()->payload());
    EXPECT_FLOAT_EQ(SuperAnalog::kMaxPitch, v.engine.pitch);
}

TEST(SuperAnalogOscillatorTest, DetuneSpreadsTheSources) {
    for (const float detune : {0.0f, 2.0f}) {
        SCOPED_TRACE(detune);
        SuperAnalogOscillator osc;
        osc.reset();
        osc.setControls(detune, 1.0f, 0.0f, 7.0f);
        // Each wrap time only ever moves on by 1 + detune × its spread (once, or twice within
        // one sample for the shortest steps), or is lowered by 1 with the master.
        float lastWrap[6];
        for (int i = 0; i < 6; ++i)
            lastWrap[i] = osc.wrapTime(i);
        int moves[6] = {}, strays[6] = {};
        // At 0.01 of a period per sample this covers about 200 master periods. With detune 2,
        // source 4 steps by 1.555 periods and so moves about 128 times, which is why more than 100
        // moves are expected below.
        for (int n = 0; n < 20000; ++n) {
            osc.next(0.01f);
            for (int i = 0; i < 6; ++i) {
                const float d = osc.wrapTime(i) - lastWrap[i];
                lastWrap[i] = osc.wrapTime(i);
                // No change, or a plain lowering by 1 with the master, is not a step of the source
                // and is not counted.
                if (std::fabs(d) < 1e-6f || std::fabs(d + 1.0f) < 1e-4f)
                    continue;
                const float step = 1.0f + detune * SuperAnalogOscillator::kSpread[i];
                bool explained = false;
                // For source 0 at detune 2 the step is 0.445, so the accepted changes are 0.445
                // and 0.89, or -0.555 and -0.11 when the master's lowering falls in the same
                // sample.
                for (const int k : {1, 2})
                    for (const float lowered : {0.0f, -1.0f})
                        explained = explained || std::fabs(d - (static_cast<float>(k) * step + lowered)) < 1e-4f;
                ++moves[i];
                strays[i] += explained ? 0 : 1;
            }
        }
        for (int i = 0; i < 6; ++i) {
            // At detune 0 a move on by 1 and the master's lowering cancel: the source stays on the
            // master's period, so its wrap time keeps its place.
            if (detune > 0.0f) {
                EXPECT_GT(moves[i], 100) << i;
            }
            EXPECT_EQ(0, strays[i]) << i;
        }
    }
    // The two spreads are -0.2775 and 0.2775, so at detune 2 the steps lie 0.555 either side of 1.
    EXPECT_FLOAT_EQ(0.445f, 1.0f + 2.0f * SuperAnalogOscillator::kSpread[0]);
    EXPECT_FLOAT_EQ(1.555f, 1.0f + 2.0f * SuperAnalogOscillator::kSpread[4]);
}

TEST(SuperAnalogOscillatorTest, ImpulseTableProperties) {
    const float* t = minimumPhaseImpulseTable();
    EXPECT_EQ(0.0f, t[kMinimumPhaseImpulseEntries - 1]);
    for (int k = 0; k < 64; k += 9) {
        double sum = 0.0, early = 0.0, total = 0.0;
        for (int j = 0; j < 32; ++j) {
            // The table interleaves 64 sub-sample positions: k picks the position and j walks its
            // 32 taps, 64 entries apart. Stepping k by 9 tests eight positions, from 0 to 63.
            const double v = t[k + 64 * j];
            sum += v;
            total += v * v;
            if (j < 16)
                early += v * v;
        }
        // Each position must add up to nearly the same area, or the height of a wave's step would
        // depend on where between two samples it falls.
        EXPECT_NEAR(1.0, sum, 0.02) << k;
        EXPECT_GT(early / total, 0.98) << k; // minimum phase: the energy comes first
    }
}

TEST(SuperAnalogSound, HighNoteHasLittleEnergyOffTheHarmonics) {
    AnalogRig rig;
    rig.noteOn(96, 127, 0x90);
    rig.render(32768);
    const std::vector<float> steady(rig.left.begin() + 8192, rig.left.end());
    // Same as 523.25116 × 2^(36/12) / 2, about 2093 Hz. Nine harmonics then fit below 20 kHz, the
    // ninth near 18.8 kHz.
    const double f0 = 44100.0 * std::exp(std::log(523.25116 / 44100.0) + (96 - 60) * std::log(2.0) / 12.0) * 0.5;
    double harmonic = 0.0, between = 0.0;
    for (int h = 1; h * f0 < 20000.0; ++h) {
        harmonic += zorv::test::hannBinMagnitude(steady, h * f0, 44100.0);
        between += zorv::test::hannBinMagnitude(steady, (h + 0.5) * f0, 44100.0);
    }
    EXPECT_LT(between, 0.05 * harmonic);
}

TEST(SuperAnalogSound, SubAddsTheOctaveBelow) {
    double subLevel[2];
    for (const int withSub : {0, 1}) {
        AnalogRig rig;
        rig.instrument->setParameter(2, withSub != 0 ? 1.0f : 0.0f);
        rig.instrument->setParameter(1, 1.0f); // square: no saw part
        rig.noteOn(69, 127, 0x90);
        rig.render(32768);
        const std::vector<float> steady(rig.left.begin() + 8192, rig.left.end());
        // Note 69 sounds at 440 Hz, so 220 Hz holds no harmonic of its own and rises just with the
        // sub.
        subLevel[withSub] = zorv::test::hannBinMagnitude(steady, 220.0, 44100.0);
    }
    // The added 1e-3 matters when the level without the sub is almost zero: four times nearly
    // nothing would let a trace of noise pass.
    EXPECT_GT(subLevel[1], 4.0 * subLevel[0] + 1e-3);
}

TEST(SuperAnalogFilter, SlopeAndResonance) {
    ClassicSynthFilter f;
    const double omega = 2.0 * M_PI * 500.0 / 44100.0;
    // Returns the output level, not a true gain. The input has the same amplitude in each call, so
    // it cancels when two results are compared. Clearing first keeps one call's ringing out of the
    // next.
    auto gainAt = [&](double hz, float resonance) {
        f.clear();
        f.setCoefficients(static_cast<float>(omega), resonance);
        std::vector<float> y(32768);
        for (size_t n = 0; n < y.size(); ++n)
            y[n] = f.process(0.01f * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(n) / 44100.0)));
        const std::vector<float> steady(y.begin() + 8192, y.end());
        return zorv::test::hannBinMagnitude(steady, hz, 44100.0);
    };
    const double at4 = gainAt(4.0 * 500.0, 0.0f);
    const double at8 = gainAt(8.0 * 500.0, 0.0f);
    // The two points, 2000 and 4000 Hz, are an octave apart and well above the 500 Hz cut-off, so
    // their ratio gives the slope: 24 dB per octave for four stages of 6 dB.
    EXPECT_NEAR(-24.0, 20.0 * std::log10(at8 / at4), 2.0);
    EXPECT_GT(gainAt(500.0, 0.9f), 1.5 * gainAt(500.0, 0.0f));
    f.clear();
    f.setCoefficients(static_cast<float>(omega), 1.0f);
    for (int n = 0; n < 44100; ++n) {
        // A full-scale square with a period of 100 samples, 441 Hz, pushes the filter close to its
        // cut-off at resonance 1 for one second.
        const float y = f.process((n / 50) % 2 == 0 ? 1.0f : -1.0f);
        ASSERT_TRUE(std::isfinite(y)) << n;
    }
}

TEST(SuperAnalogFilter, ModeSelectsTheStage) {
    // "OFF" bypasses; LP24, LP18, LP12 and LP6 read stages 4 to 1; the other modes stage 4.
    const int expected[10] = {0, 4, 3, 2, 1, 4, 4, 4, 4, 4};
    for (int mode = 0; mode < 10; ++mode)
        EXPECT_EQ(expected[mode], ClassicSynthFilter::stageForMode(mode)) << mode;
    ClassicSynthFilter off;
    off.clear();
    off.outputStage = 0;
    off.setCoefficients(0.1f, 0.5f);
    // Compared exactly, because stage 0 must return the input untouched even with coefficients
    // set.
    EXPECT_EQ(0.25f, off.process(0.25f));
}

// A SuperAnalog patch document (its part's rows as written in `rows`) playing note 57 (220 Hz)
// for a second: the share of the first harmonics' energy that lies half-way between them (0 for a
// wave whose sources all keep the master's period).
double energyBetweenHarmonics(const std::string& rows, float rate, int block) {
    PatchHost host(rate, block, 2);
    const std::string document =
        "<Q6Patch Version=\"1.0\"><Q6Part Type=\"SuperAnalog\" Name=\"Synth\"><Detune>0</Detune>" + rows +
        "</Q6Part></Q6Patch>";
    // A failed load, like silence at the end, gives -1. A result of 0 would look like a perfectly
    // clean tone.
    if (!host.loadState(document.data(), static_cast<int64_t>(document.size())))
        return -1.0;
    const uint8_t on[3] = {0x90, 57, 127};
    host.midi(on, sizeof on);
    std::vector<float> left;
    // Renders whole blocks, so the last may run past one second: 87 blocks of 512 give 44544
    // frames at 44100 Hz.
    for (int done = 0; done < static_cast<int>(rate); done += block) {
        host.renderBlock(block);
        left.insert(left.end(), host.getOutput(0), host.getOutput(0) + block);
    }
    const std::vector<float> steady(left.begin() + left.size() / 4, left.end());
    double harmonic = 0.0, between = 0.0;
    for (int h = 1; h <= 12; ++h) {
        harmonic += zorv::test::hannBinMagnitude(steady, h * 220.0, rate);
        between += zorv::test::hannBinMagnitude(steady, (h + 0.5) * 220.0, rate);
    }
    return harmonic > 0.0 ? between / harmonic : -1.0;
}

TEST(ClassicSynthMatrix, DetuneIsTheTwentiethDestination) {
    // Both classic synths list the common 19 destinations and "Detune" last, at index 19.
    zorv::test::InstrumentRig<SuperAnalog> analog(44100.0f, true, 3072);
    zorv::test::InstrumentRig<Sampler> sampler(44100.0f, true, 3072);
    for (const Q6Synth* synth : {static_cast<const Q6Synth*>(analog.instrument.get()),
                                 static_cast<const Q6Synth*>(sampler.instrument.get())}) {
        for (int row = 0; row < ModMatrixRow::kRows; ++row) {
            // A matrix row takes five parameters, so 5 × row reaches the row and kDestination
            // picks the field within it.
            const xrParameterType* type =
                synth->getParameterInfo(3 + Q6Synth::kMatrixFirst + 5 * row + ModMatrixRow::kDestination)->type;
            ASSERT_NE(nullptr, type);
            char text[32] = {};
            type->valueText(text, sizeof text, 1.0f);
            EXPECT_STREQ("Detune", text) << row;
            EXPECT_EQ(19, type->normalisedToIndex(1.0f)) << row;
            // "Bus B" at index 18 shows that "Detune" was added after the common entries and did
            // not push the last of them up.
            type->valueText(text, sizeof text, type->indexToNormalised(18));
            EXPECT_STREQ("Bus B", text) << row;
        }
    }
}

TEST(ClassicSynthMatrix, ARowToDetuneSpreadsTheSuperAnalogsSources) {
    // "Detune" 0 keeps every source on the master's period; a row from the constant source to
    // "Detune" at full depth raises the voices' detune input to 1 (a spread of 0.25, up to about
    // ±7% between the sources), which fills the space between the harmonics. The same row to
    // "Bus B" changes nothing that is heard.
    struct Case {
        const char* rows;
        bool spreads;
    };
    // The "Bus B" case shows that the destination makes the difference and not the mere presence
    // of a row; the last case shows that a row other than the first works too.
    const Case cases[] = {
        {"", false},
        {"<ModSource1>Constant</ModSource1><ModDest1>Bus B</ModDest1><ModDepth1>1</ModDepth1>", false},
        {"<ModSource1>Constant</ModSource1><ModDest1>Detune</ModDest1><ModDepth1>1</ModDepth1>", true},
        {"<ModSource3>Constant</ModSource3><ModDest3>Detune</ModDest3><ModDepth3>1</ModDepth3>", true},
    };
    for (const float rate : {44100.0f, 48000.0f}) {
        for (const int block : {64, 512}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << rate << " Hz, blocks of " << block << ": " << c.rows);
                const double between = energyBetweenHarmonics(c.rows, rate, block);
                // Must come first: the -1 of a failed render would otherwise pass the "less than
                // 0.003" check.
                ASSERT_GE(between, 0.0);
                if (c.spreads) {
                    EXPECT_GT(between, 0.03);
                } else {
                    EXPECT_LT(between, 0.003);
                }
            }
        }
    }
}

TEST(SuperAnalogRender, AllocationFreeAndRegistered) {
    AnalogRig rig;
    float l[512] = {}, r[512] = {};
    float* out[2] = {l, r};
    uint64_t status = 0;
    const zorv::test::EventBytes on(zorv::test::EventRecordBuilder::note(0x90, 60, 100));
    const zorv::test::EventBytes off(zorv::test::EventRecordBuilder::note(0x80, 60, 0));
    // One block runs before the counter starts, so anything the first block sets up is not
    // counted.
    rig.instrument->process(out, out, 512, &status, 0);
    {
        zorv::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 8; ++i) {
            rig.instrument->processEvent(on.data());
            rig.instrument->process(out, out, 512, &status, 0);
            rig.instrument->processEvent(off.data());
            rig.instrument->process(out, out, 64, &status, 0);
        }
        EXPECT_EQ(0u, counter.count());
    }
    EXPECT_EQ(2, ModuleFactory::getCategory("SuperAnalog"));
}

} // namespace ZORV_TEST_FILE
