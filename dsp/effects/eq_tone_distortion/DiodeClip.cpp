/*
 * Turns the input into a square wave scaled by its own envelope and adds it to the dry signal.
 * process cuts a call into pieces that fit the scratch buffers, and processPiece runs each one
 * through the input high-passes, the per-sample shaping in wetSample, the output filters and the
 * final mix. Filter states, envelopes, hold counter and level carry over from piece to piece, so
 * pieces must run in order. prepare comes first: it sizes the buffers and replays the stored
 * values through setParameter, since the coefficients depend on the sample rate.
 */
#include "dsp/effects/eq_tone_distortion/DiodeClip.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

// The ranges of the three frequency types are written out again in setParameter, such as 200 +
// 600x for 200 to 800 Hz. A range changed in one place only would show a frequency the filter does
// not use.
const xrParameterTypeFloat kDiodeClipInHPType("%.0f", "Hz", 0, 0, true, 200.0f, 800.0f);
const xrParameterTypePercent kDiodeClipPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kDiodeClipOutHPType("%.0f", "Hz", 0, 0, true, 1000.0f, 4000.0f);
const xrParameterTypeFloat kDiodeClipOutLPType("%.0f", "Hz", 0, 0, true, 1000.0f, 12000.0f);
const xrParameterTypeOnOff kDiodeClipOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypedB kDiodeClipLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");

// The quantiser's offset: 100 plus 0.12575 (a squared 0.001..0.5 value at one half).
constexpr float kDiodeClipHoldOffset = 100.12575f;
// exp(15.942): about 2^23 levels.
constexpr float kDiodeClipLevels = 8385381.0f;

// Rows stand in the order of DiodeClip::Parameter, because setParameter and values[] go by
// position; a new row needs its enum entry at the same place.
const xrParameterEntry* diodeClipTable() {
    static const xrParameterEntry rows[DiodeClip::kNumParameters] = {
        {"InHP", "Input HP", &kDiodeClipInHPType, nullptr, 0, 0, 0.5f, 0},
        {"EnvRate", "Env Speed", &kDiodeClipPercent, nullptr, 0, 0, 0.5f, 0},
        {"OutHP", "Output HP", &kDiodeClipOutHPType, nullptr, 0, 0, 0.33333f, 0},
        {"OutLP", "Output LP", &kDiodeClipOutLPType, nullptr, 0, 0, 0.4545f, 0},
        {"Wide", "Wide", &kDiodeClipOnOff, nullptr, 0, 0, 0.0f, 0},
        {"Solo", "Solo", &kDiodeClipOnOff, nullptr, 0, 0, 0.0f, 0},
        {"Oversampling", "Oversampling", &kDiodeClipOnOff, nullptr, 0, 0, 1.0f, 0},
        {"Level", "Level", &kDiodeClipLevelType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

} // namespace

DiodeClip::DiodeClip(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(diodeClipTable(), kNumParameters, kNumParameters);
}

DiodeClip::~DiodeClip() = default;

void DiodeClip::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kInHP: {
        // The bands take frequency as a fraction of half the sample rate: x = 0.5 is 500 Hz, which
        // at 48000 Hz gives f = 0.0208.
        const float f = 2.0f * (200.0f + 600.0f * x) / rate;
        inputHighpassA.setup(1, true, f, 1.414f, 0.0f);
        inputHighpassB.setup(3, true, f, 1.111f, 0.0f);
        break;
    }
    case kEnvRate:
        // The exponent runs from 12 down to 0, so a higher x is slower: at 48000 Hz the
        // coefficient is about 0.97 at x = 0, 0.0084 at 0.5 and 0.00002 at 1, a time constant of
        // one second.
        envelopeCoefficient = 1.0f - std::exp(-std::exp(12.0f - 12.0f * x) / rate);
        break;
    case kOutHP:
        outputHighpass.setup(3, true, 2.0f * (1000.0f + 3000.0f * x) / rate, 1.414f, 0.0f);
        break;
    case kOutLP:
        outputLowpass.setup(0, true, 2.0f * (1000.0f + 11000.0f * x) / rate, 1.414f, 0.0f);
        break;
    case kWide:
        wide = x > 0.5f;
        break;
    case kSolo:
        dryGain = x > 0.5f ? 0.0f : 1.0f;
        break;
    case kOversampling:
        oversampling = x > 0.5f;
        break;
    case kLevel:
        levelTarget = 10.0f * x * x;
        break;
    default:
        break;
    }
}

bool DiodeClip::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    tailLength = static_cast<int64_t>(rate);
    // Sized for the stream's block (+ 1); an unchanged stream keeps the buffers.
    const int blockSize = stream != nullptr ? std::max(1, stream->blockSize) : 4096;
    const auto size = static_cast<size_t>(blockSize) + 1;
    zeroBuffer(scratchLeft, size);
    zeroBuffer(scratchRight, size);
    // Smoothing stays off while the stored values are replayed below and is switched back on after
    // that loop.
    for (EqBand* band : {&inputHighpassA, &inputHighpassB, &outputHighpass, &outputLowpass}) {
        band->prepare(rate);
        band->setSmoothing(false);
    }
    filter.reset();
    filter.setMode(0);
    filter.setCutoffAndResonance(0.45f, 0.0f);

    controlInterval = std::max(1, static_cast<int32_t>(0.00073f * rate));
    // A countdown of 1 makes the first frame recompute holdPeriod, so the value set below only
    // stands until processing starts.
    controlCountdown = 1;
    holdCounter = 0.5f;
    largestPeriod = rate / 440.0f;
    dcState[0] = dcState[1] = 0.0f;
    dcCoefficient = 100.0f / rate;
    // Kept as a logarithm and turned back by exp in processPiece: 96000 Hz gives a period of 1.92
    // frames, while rates up to 50000 Hz clamp to 1 and hold a new value on each frame.
    logRateRatio = std::log(rate / 50000.0f);
    holdPeriod = std::max(1.0f, logRateRatio);
    held[0] = held[1] = 0.0f;
    levels = kDiodeClipLevels;
    step = 1.0f / kDiodeClipLevels;

    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    for (EqBand* band : {&inputHighpassA, &inputHighpassB, &outputHighpass, &outputLowpass})
        band->setSmoothing(true);
    envelope[0] = envelope[1] = 1e-8f;
    // Must follow the replay, which sets levelTarget; the wet gain then starts at its value
    // instead of ramping up from an old one.
    level = levelTarget;
    previousDifference[0] = previousDifference[1] = 0.0f;
    return true;
}

void DiodeClip::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        envelope[0] = envelope[1] = 1e-8f;
        return;
    }
    const int piece = getScratchFrames();
    if (piece == 0) {
        // Never prepared: nothing to filter with; pass the input.
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    // With 513 scratch frames, a call of 1000 runs as pieces of 513 and 487.
    for (int done = 0; done < frames; done += piece)
        processPiece(inputs, outputs, std::min(piece, frames - done), offset + done);
}

// Gives the envelope the sign of d, with zero counting as positive. When oversampling, two such
// values per frame pass through the channel's filter state, so it must be called once per frame
// and channel, in order.
float DiodeClip::wetSample(int c, float x, float d) noexcept {
    const float env = envelope[c];
    if (!oversampling)
        return d < 0.0f ? -env : env;
    // Twice the rate: the square value at the midpoint, then at the sample, each through the
    // channel's filter stage and the post-filter that smooths its low output.
    const float s1 = (previousDifference[c] + d) * 0.5f < 0.0f ? -env : env;
    const float s2 = d < 0.0f ? -env : env;
    StageChain8::Channel& st = filter.stage(c);
    const float g = filter.g(), m = filter.m(), damping = filter.damping(), h = filter.h();
    float& aux1 = st.extra[ResonantFilter::kAux1];
    float& aux2 = st.extra[ResonantFilter::kAux2];
    const auto post = [&](float v) {
        const float hi = v - aux1 - aux2;
        aux2 += h * hi;
        aux1 += h * aux2;
    };
    // For a constant s the band state settles at 0 and low at s + previous, which is 2s; the
    // post-filter settles on low, and the factor 0.5 on return brings the height back to s.
    const auto stageStep = [&](float s) {
        const float high = s + st.previous - st.low - damping * st.band;
        st.band += g * high;
        st.low += m * st.band;
        st.previous = s + 1e-8f;
    };
    // Each post call reads low before the step that updates it, so the smoothed output runs one
    // half-frame step behind the filter stage.
    post(st.low);
    stageStep(s1);
    post(st.low);
    stageStep(s2);
    previousDifference[c] = d;
    return 0.5f * aux1;
}

void DiodeClip::processPiece(float** inputs, float** outputs, int frames, int offset) noexcept {
    float* scratch[2] = {scratchLeft.data(), scratchRight.data()};
    for (int c = 0; c < 2; ++c)
        std::copy(inputs[c] + offset, inputs[c] + offset + frames, scratch[c]);
    inputHighpassA.processBlock(scratch[0], scratch[1], frames);
    inputHighpassB.processBlock(scratch[0], scratch[1], frames);

    for (int i = 0; i < frames; ++i) {
        if (--controlCountdown <= 0) {
            controlCountdown = controlInterval;
            holdPeriod = std::clamp(std::exp(logRateRatio), 1.0f, std::max(1.0f, largestPeriod));
        }
        // The counter keeps its remainder when it wraps, so fractional periods hold on average.
        // From 0.5 with a period of 1.92 it goes to -0.5, holds, and restarts at 1.42.
        holdCounter -= 1.0f;
        const bool hold = holdCounter < 0.0f;
        if (hold)
            holdCounter += holdPeriod;
        for (int c = 0; c < 2; ++c) {
            const float x = scratch[c][i];
            // The added 1e-8 is the level the envelope settles to in silence, so it does not decay
            // towards zero without end.
            envelope[c] += (std::fabs(x) + 1e-8f - envelope[c]) * envelopeCoefficient;
            // The offset keeps the argument of trunc positive down to about -100 steps, so small
            // values round downwards on both sides of zero: 3.4 steps become 2.87425 and -3.4
            // become -4.12575.
            if (hold)
                held[c] = (std::trunc(x * levels + kDiodeClipHoldOffset) - kDiodeClipHoldOffset) * step;
            dcState[c] += (held[c] - dcState[c]) * dcCoefficient;
            // At a period of 1 held lies within about one step of x, so for louder input d is
            // nearly minus the tracked mean, and that mean decides the sign of the square wave.
            const float d = held[c] - dcState[c] - x;
            scratch[c][i] = wetSample(c, x, d);
        }
    }

    outputHighpass.processBlock(scratch[0], scratch[1], frames);
    outputLowpass.processBlock(scratch[0], scratch[1], frames);

    const float rightSign = wide ? -1.0f : 1.0f;
    // Both inputs of a frame are read before either output is written, so outputs may share the
    // input buffers.
    for (int i = 0; i < frames; ++i) {
        level += (levelTarget - level) * smoothingCoefficient;
        const float left = inputs[0][offset + i];
        const float right = inputs[1][offset + i];
        outputs[0][offset + i] = left * dryGain + level * scratch[0][i];
        outputs[1][offset + i] = right * dryGain + rightSign * level * scratch[1][i];
    }
    for (float& dc : dcState)
        if (std::fabs(dc) < 1e-8f)
            dc = 0.0f;
}

} // namespace Vantor::Q6Z
