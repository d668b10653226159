// The overlap-FFT pitch shift on its own stream: the octave range of "Shift", the 2048-sample
// delay of a steady tone, the silent start, the mono source, 0-frame calls and the tail.
#include "dsp/effects/fft/PitchShift.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using ShiftRig = zorv::test::LibraryEffectRig<PitchShift>;

// RMS of x over the 64 frames from each frame on.
std::vector<double> envelopeOf(const std::vector<float>& x) {
    std::vector<double> env(x.size() - 64);
    for (size_t t = 0; t < env.size(); ++t) {
        double sum = 0.0;
        for (size_t i = t; i < t + 64; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        env[t] = std::sqrt(sum / 64.0);
    }
    return env;
}

// The lag in [from, to] at which b's envelope best matches a's (correlation of the envelopes
// less their means over b's frames [start, end)).
int envelopeLag(const std::vector<double>& a, const std::vector<double>& b, int from, int to, size_t start,
                size_t end) {
    double meanA = 0.0, meanB = 0.0;
    for (size_t t = start; t < end; ++t)
        meanB += b[t];
    meanB /= static_cast<double>(end - start);
    for (size_t t = start - static_cast<size_t>(to); t < end - static_cast<size_t>(from); ++t)
        meanA += a[t];
    meanA /= static_cast<double>(end - start + static_cast<size_t>(to - from));
    int best = from;
    double bestScore = -1e300;
    for (int lag = from; lag <= to; ++lag) {
        double score = 0.0;
        for (size_t t = start; t < end; ++t)
            score += (a[t - static_cast<size_t>(lag)] - meanA) * (b[t] - meanB);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

} // namespace

// "Shift" 1 doubles the pitch, 0 halves it and the centre keeps it (the process is not
// sample-identical at the centre, so pitch is what is compared).
TEST(PitchShiftEffect, ShiftCoversAnOctaveEitherWay) {
    struct Case {
        float shift;
        double hz;
    };
    for (const Case c : {Case{1.0f, 880.0}, Case{0.0f, 220.0}, Case{0.5f, 440.0}}) {
        ShiftRig rig;
        rig.set(PitchShift::kShift, c.shift);
        rig.prepare();
        const StereoSignal out = rig.run(StereoSignal::sine(44100, 440.0, 0.5f, 44100.0));
        const double hz = zorv::test::pitchOf(out.left, 22050, 8192, 44100.0);
        EXPECT_NEAR(zorv::test::PitchMeter::cents(hz, c.hz), 0.0, 10.0) << "shift " << c.shift << " -> " << hz;
    }
    ShiftRig rig;
    rig.set(PitchShift::kShift, 0.5f);
    EXPECT_EQ(rig.effect.targetRatio(), 1.0f);
}

// A steady tone (bin-centred, period 64) comes out steady: its slow amplitude modulation
// arrives one frame (2048 samples) late, within 64 samples: the bins of the tone's main lobe and
// of the modulation's sidebands merge where their readings land, which moves the measured
// envelope a little. (Its phase need not: the synthesis phases lock to the first frames, whose
// windows are only partly filled.)
TEST(PitchShiftEffect, SteadyToneLeavesTwoThousandFortyEightSamplesLate) {
    ShiftRig rig;
    StereoSignal in(40000);
    for (size_t t = 0; t < in.frames(); ++t) {
        const double x = static_cast<double>(t);
        in.left[t] =
            static_cast<float>(0.3 * (1.0 + 0.5 * std::sin(2.0 * M_PI * x / 4096.0)) * std::sin(2.0 * M_PI * x / 64.0));
    }
    const StereoSignal out = rig.run(in);
    EXPECT_NEAR(envelopeLag(envelopeOf(in.left), envelopeOf(out.left), 1500, 2600, 12000, 36000), 2048, 64);
}

// The four frames start a quarter apart with empty buffers: the first 512 output samples are
// silent, later ones are not. Only the first input is read and both outputs carry it.
TEST(PitchShiftEffect, SilentStartMonoSourceAndEqualOutputs) {
    ShiftRig rig;
    StereoSignal in = StereoSignal::sine(4096, 440.0, 0.5f, 44100.0);
    const StereoSignal noise = StereoSignal::noise(4096, 0.9f);
    in.right = noise.right;
    const StereoSignal out = rig.run(in, 100);
    EXPECT_EQ(zorv::test::peakOf(out.left, 0, 512), 0.0f);
    EXPECT_GT(zorv::test::peakOf(out.left, 512, 4096), 0.01f);
    EXPECT_EQ(out.left, out.right);

    ShiftRig quietRight;
    StereoSignal mono = StereoSignal::sine(4096, 440.0, 0.5f, 44100.0);
    std::fill(mono.right.begin(), mono.right.end(), 0.0f);
    EXPECT_EQ(quietRight.run(mono, 100).left, out.left);
}

// At the centre every bin still goes to the bin of its frequency reading: the three bins of a
// bin-centred sine's main lobe all read its frequency and merge into one, so the steady tone
// leaves at twice its level (the magnitudes add up where they land).
TEST(PitchShiftEffect, AtTheCentreAPartialsMainLobeMergesIntoOneBin) {
    ShiftRig rig;
    StereoSignal in(44100);
    for (size_t t = 0; t < in.frames(); ++t)
        in.left[t] = in.right[t] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * static_cast<double>(t) / 64.0));
    const StereoSignal out = rig.run(in);
    double inPower = 0.0, outPower = 0.0;
    for (size_t t = 20000; t < in.frames(); ++t) {
        inPower += static_cast<double>(in.left[t]) * in.left[t];
        outPower += static_cast<double>(out.left[t]) * out.left[t];
    }
    EXPECT_NEAR(10.0 * std::log10(outPower / inPower), 20.0 * std::log10(2.0), 0.1);
}

// A call of 0 frames changes nothing but the tail counter: the stream renders as without it.
TEST(PitchShiftEffect, ZeroFrameCallsChangeOnlyTheTailCounter) {
    const StereoSignal in = StereoSignal::sine(6000, 300.0, 0.5f, 44100.0);
    ShiftRig plain;
    const StereoSignal expected = plain.run(in, 250);

    ShiftRig interleaved;
    std::vector<float> left(in.left), right(in.right);
    for (size_t done = 0; done < left.size(); done += 250) {
        float* io[2] = {left.data(), right.data()};
        uint64_t status = 0;
        interleaved.effect.process(io, io, 250, &status, static_cast<int>(done));
        status = kInputSilent;
        interleaved.effect.process(io, io, 0, &status, static_cast<int>(done));
        EXPECT_EQ(status & kOutputSilent, 0u);
    }
    EXPECT_EQ(left, expected.left);
    EXPECT_EQ(interleaved.effect.getTailCounter(), interleaved.effect.getTailLength());
}

// With the input flagged silent the output runs on for the 0.2 s tail, then stops flagged.
TEST(PitchShiftEffect, SilentInputStopsAfterTheTail) {
    ShiftRig rig;
    rig.run(StereoSignal::sine(8192, 440.0, 0.5f, 44100.0));
    std::vector<float> left(128, 0.0f), right(128, 0.0f);
    int rendered = 0;
    for (int call = 0; call < 200; ++call) {
        float* io[2] = {left.data(), right.data()};
        uint64_t status = kInputSilent;
        rig.effect.process(io, io, 128, &status, 0);
        if ((status & kOutputSilent) != 0)
            break;
        rendered += 128;
    }
    EXPECT_GE(rendered, 8820);
    EXPECT_LT(rendered, 8820 + 2 * 128);
}

} // namespace ZORV_TEST_FILE
