#pragma once
// Vantor::Q6Z::PlateTank: the figure-of-eight plate reverb shared by the plate reverbs. The summed
// input passes a pre-delay, a band-pass "bandwidth" filter and four input diffusers, then feeds
// two cross-coupled tank halves (a modulated allpass, a delay, damping, a second modulated
// allpass and a second delay each). Fourteen taps on the tank lines make the left and right wet
// signals. Every length is a published length at 29,761 Hz scaled to the running rate.
//
// The owner's pitch section plugs in through render's `Section` argument, which supplies
//   float once(float u) noexcept      — on the pre-delayed input, before the bandwidth filter;
//   float infinite(float b) noexcept  — on the right half's input, inside the feedback loop.
// The owner also picks the decay gain, the width cross factor and the output scale per block.
//
// Threading: owned by one effect; prepare (which may allocate) runs while the effect is not
// processing; the setters and render run on the processing thread and allocate nothing.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {

class PlateTank {
public:
    // The tank's lines in table order.
    enum LineId {
        kInputDiffuser1,
        kInputDiffuser2,
        kInputDiffuser3,
        kInputDiffuser4,
        kLeftAllpassA,
        kLeftAllpassB,
        kLeftDelayA,
        kLeftDelayB,
        kRightAllpassA,
        kRightAllpassB,
        kRightDelayA,
        kRightDelayB,
        kNumLines
    };
    static constexpr int kNumTaps = 14;
    static constexpr float kPublishedRate = 29761.0f;

    // Decay gain h, width cross factor c and output scale of one block.
    struct BlockValues {
        float decayGain;
        float crossFactor;
        float outputScale;
        float smoothing; // the effect's per-sample smoothing coefficient
    };

    // rate ≤ 0 is taken as 44,100 Hz. Sizes every line (reallocating only lines whose size
    // changes), computes the taps and clears every sample and filter state; write indices that
    // still fit and LFO phases are kept.
    void prepare(float rate);

    // x: normalised 0..1. D = int((N − 1)·x + 1), so 0 is no delay and 1 is N − 1 samples.
    void setPreDelay(float x) noexcept;
    void setPreLowCut(float hz) noexcept;
    void setPreHighCut(float hz) noexcept;
    void setDiffusion(float x) noexcept;
    void setDampingLowCut(float hz) noexcept;
    void setDampingHighCut(float hz) noexcept;
    void setModulationSpeed(float hz) noexcept;
    // Both ramp in the next blocks.
    void setModulationAmount(float x) noexcept;
    void setMix(float x) noexcept;
    // Mix and modulation amount jump to their targets; nothing pending.
    void settleRamps() noexcept;
    bool changePending() const noexcept { return pending; }

    template <class Section>
    void render(const float* inL, const float* inR, float* outL, float* outR, int frames, BlockValues block,
                Section& section) noexcept;

    // Introspection.
    int32_t lineSize(LineId id) const noexcept { return lines[id].size; }
    int32_t preDelayLineSize() const noexcept { return preDelay.size; }
    int32_t preDelaySamples() const noexcept { return delay; }
    int32_t tap(int index) const noexcept { return taps[static_cast<size_t>(index)].offset; }
    float allpassDelay(LineId id) const noexcept { return lines[id].fractionalDelay; }
    float lfoPhase(int index) const noexcept { return lfos[static_cast<size_t>(index)].phase; }
    float lfoIncrement(int index) const noexcept { return lfos[static_cast<size_t>(index)].increment; }
    float mixCurrent() const noexcept { return mix; }
    float modulationAmountCurrent() const noexcept { return amount; }
    float diffusion(int index) const noexcept { return diffusions[static_cast<size_t>(index)]; }
    float bandwidthLowCut() const noexcept { return preLowCut; }
    float bandwidthHighCut() const noexcept { return preHighCut; }

private:
    struct Line {
        std::vector<float> samples;
        int32_t size = 0;
        int32_t write = 0;
        float fractionalDelay = 0.0f; // modulated allpasses only
    };
    struct Tap {
        LineId line;
        int32_t offset;
        float sign;
    };
    struct Lfo {
        float phase;
        float increment;
    };
    struct Damping {
        float lowState = 0.0f, highState = 0.0f;
        float lowCut = 0.0f, highCut = 0.0f;
    };

    static void sizeLine(Line& line, int32_t size);
    static int32_t next(const Line& line, int32_t index) noexcept { return index + 1 == line.size ? 0 : index + 1; }
    static void write(Line& line, float x) noexcept {
        line.samples[static_cast<size_t>(line.write)] = x;
        line.write = next(line, line.write);
    }
    static float interpolated(const Line& line) noexcept {
        const auto whole = static_cast<int32_t>(line.fractionalDelay);
        const float f = line.fractionalDelay - static_cast<float>(whole);
        int32_t p = line.write - whole;
        if (p < 0)
            p += line.size;
        const int32_t q = p == 0 ? line.size - 1 : p - 1;
        const float a = line.samples[static_cast<size_t>(p)];
        return a + f * (line.samples[static_cast<size_t>(q)] - a);
    }
    static float fixedAllpass(Line& line, float g, float x) noexcept {
        const float d = line.samples[static_cast<size_t>(line.write)];
        const float e = x - g * d;
        write(line, e);
        return g * e + d;
    }
    float tapSum(int first) const noexcept;
    void half(LineId allpassA, LineId delayA, LineId allpassB, LineId delayB, Damping& damping, float input,
              float h) noexcept;

    float sampleRate = 44100.0f;
    bool pending = false;
    float mixTarget = 0.0f, mix = 0.0f;
    float amountTarget = 0.0f, amount = 0.0f;
    std::array<float, 4> diffusions{}; // input 1, input 2, decay 1, decay 2
    Line preDelay;
    int32_t delay = 1;
    float bandHigh = 0.0f, bandLow = 0.0f;
    float preLowCut = 0.0f, preHighCut = 0.0f;
    std::array<Line, kNumLines> lines;
    Damping leftDamping, rightDamping;
    std::array<Lfo, 4> lfos{{{0.0f, 0.0f}, {0.71f, 0.0f}, {0.32f, 0.0f}, {0.9f, 0.0f}}};
    std::array<Tap, kNumTaps> taps{};
};

inline void PlateTank::half(LineId allpassA, LineId delayA, LineId allpassB, LineId delayB, Damping& damping,
                            float input, float h) noexcept {
    Line& apA = lines[allpassA];
    const float g1 = diffusions[2];
    const float dA = interpolated(apA);
    const float v = input + g1 * dA;
    write(apA, v);
    Line& lineA = lines[delayA];
    write(lineA, dA - g1 * v);
    const float oldest = lineA.samples[static_cast<size_t>(lineA.write)];
    damping.highState += (oldest - damping.highState) * damping.highCut;
    damping.lowState += (damping.highState - damping.lowState) * damping.lowCut;
    const float z = (damping.highState - damping.lowState) * h;
    Line& apB = lines[allpassB];
    const float g2 = diffusions[3];
    const float dB = interpolated(apB);
    const float w = z - g2 * dB;
    write(apB, w);
    write(lines[delayB], w * g2 + dB);
}

template <class Section>
void PlateTank::render(const float* inL, const float* inR, float* outL, float* outR, int frames, BlockValues block,
                       Section& section) noexcept {
    if (preDelay.size == 0 || frames <= 0)
        return;
    float mixStep = 0.0f, amountStep = 0.0f;
    if (pending) {
        pending = false;
        mixStep = (mixTarget - mix) * block.smoothing;
        amountStep = (amountTarget - amount) * block.smoothing * 0.5f;
        if (std::fabs(mixStep) < 1e-6f) {
            mixStep = 0.0f;
            mix = mixTarget;
        }
        if (std::fabs(amountStep) < 1e-6f) {
            amountStep = 0.0f;
            amount = amountTarget;
        }
        pending = mixStep != 0.0f || amountStep != 0.0f;
    }
    static constexpr LineId kModulated[4] = {kLeftAllpassA, kLeftAllpassB, kRightAllpassA, kRightAllpassB};
    const float h = block.decayGain;
    const float c = block.crossFactor;
    for (int i = 0; i < frames; ++i) {
        mix += mixStep;
        amount += amountStep;
        for (size_t j = 0; j < 4; ++j) {
            Lfo& lfo = lfos[j];
            lfo.phase += lfo.increment;
            if (lfo.phase > 1.0f)
                lfo.phase -= 1.0f;
            Line& line = lines[kModulated[j]];
            line.fractionalDelay =
                static_cast<float>(line.size - 1) * (1.0f - std::fabs(2.0f * lfo.phase - 1.0f) * amount);
        }
        const float l = inL[i], r = inR[i];
        write(preDelay, (l + r) * 0.5f);
        int32_t read = preDelay.write - delay;
        if (read < 0)
            read += preDelay.size;
        float x = section.once(preDelay.samples[static_cast<size_t>(read)]);
        bandHigh += (x - bandHigh) * preHighCut;
        bandLow += (bandHigh - bandLow) * preLowCut;
        x = bandHigh - bandLow;
        x = fixedAllpass(lines[kInputDiffuser1], diffusions[0], x);
        x = fixedAllpass(lines[kInputDiffuser2], diffusions[0], x);
        x = fixedAllpass(lines[kInputDiffuser3], diffusions[1], x);
        x = fixedAllpass(lines[kInputDiffuser4], diffusions[1], x);
        const Line& rightB = lines[kRightDelayB];
        const Line& leftB = lines[kLeftDelayB];
        const float crossLeft = rightB.samples[static_cast<size_t>(next(rightB, rightB.write))];
        const float crossRight = leftB.samples[static_cast<size_t>(next(leftB, leftB.write))];
        half(kLeftAllpassA, kLeftDelayA, kLeftAllpassB, kLeftDelayB, leftDamping, x + h * crossLeft, h);
        half(kRightAllpassA, kRightDelayA, kRightAllpassB, kRightDelayB, rightDamping,
             section.infinite(x + h * crossRight), h);
        const float tapL = tapSum(0), tapR = tapSum(kNumTaps / 2);
        const float wetL = (tapL + c * tapR) * block.outputScale;
        const float wetR = (tapR + c * tapL) * block.outputScale;
        outL[i] = l + (wetL - l) * mix;
        outR[i] = r + (wetR - r) * mix;
    }
}

} // namespace Vantor::Q6Z
