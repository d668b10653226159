#include "dsp/effects/modulation/VintageFlanger.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kVintageFlangerPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kVintageFlangerHeadroomType("%.1f", "dB FS", 0, 0, true, -20.0f, 0.0f);

const xrParameterTypeExp& vintageFlangerRateType() {
    static const xrParameterTypeExp type("Hz", "%.2f", 0.016f, 10.0f);
    return type;
}

const xrParameterEntry* vintageFlangerTable() {
    static const xrParameterEntry rows[VintageFlanger::kNumParameters] = {
        {"Rate", "Rate", &vintageFlangerRateType(), "", 0, 0, 0.5f, 0},
        {"Depth", "Depth", &kVintageFlangerPercentType, "", 0, 0, 0.5f, 0},
        {"Feedback", "Feedback", &kVintageFlangerPercentType, "", 0, 0, 0.5f, 0},
        {"Headroom", "Headroom", &kVintageFlangerHeadroomType, "", 0, 0, 0.5f, 0},
        {"Mix", "Mix", &kVintageFlangerPercentType, "", 0, 0, 0.5f, 0},
    };
    return rows;
}

constexpr float kVintageFlangerLimitedFeedback = 0.85f;
// The largest step of the band filter per sample (see prepare).
constexpr float kVintageFlangerLargestBandStep = 0.4f;

} // namespace

VintageFlanger::VintageFlanger(xrDSP_Parent* parent_, xrStreamInfo* stream_, bool extendedFeedback)
    : Q6Effect(parent_, stream_), extended(extendedFeedback) {
    setParameterTable(vintageFlangerTable(), kNumParameters, kNumParameters);
}

VintageFlanger::~VintageFlanger() = default;

bool VintageFlanger::setProperty(uint64_t id, const void*, int64_t) {
    if (id != static_cast<uint64_t>(fourCharCode("Q6zz")))
        return false;
    amount = std::min(amount, kVintageFlangerLimitedFeedback);
    return true;
}

void VintageFlanger::setParameter(int64_t index, float v) noexcept {
    Q6Effect::setParameter(index, v);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kRate:
        increment = 0.016f * std::pow(625.0f, v) / fs;
        break;
    case kDepth: {
        const float c = (1.0f - v) * (1.0f - v);
        minimumDelay = (0.0007f * c + 0.0001f) * fs;
        sweepRange = (0.0135f - 0.0134f * c) * fs;
        break;
    }
    case kFeedback:
        amount = !extended ? v : (v <= 0.91f ? 1.1f * v : 1.0f + 1.5f * (v - 0.91f));
        inputGain.target = v < 0.6f ? 1.0f : 1.0f - 3.125f * (v - 0.6f) * (v - 0.6f);
        break;
    case kHeadroom:
        floor = -std::exp(2.5f * v - 4.15f);
        break;
    case kMix:
        mix.target = v;
        break;
    default:
        break;
    }
}

bool VintageFlanger::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    dcState = band = low = 0.0f;
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // The band filter's step 16000 / rate puts it near 2.5 kHz with the damping of 2 it runs
    // with; past about 0.4 the recursion peaks at half the rate instead (2.5 times its gain near
    // 2.5 kHz at 22.05 kHz), and the loop, which sums both channels into it, rang up to NaN at
    // any feedback. Below 40 kHz the filter therefore runs in as many equal steps per sample as
    // keep each step at most 0.4 (two at 22.05 and 32 kHz): the same filter as at 40 kHz and
    // above, fed the sample held over the steps.
    bandSteps = std::max(1, static_cast<int>(std::ceil(16000.0f / fs / kVintageFlangerLargestBandStep)));
    k = 16000.0f / fs / static_cast<float>(bandSteps);
    slowSmoothing = 25.0f / fs;
    const int32_t b = std::max(8, static_cast<int32_t>(0.015f * fs));
    const auto size = static_cast<size_t>(2 * b + 2);
    if (size != line.size())
        line.assign(size, 0.0f);
    else
        std::fill(line.begin(), line.end(), 0.0f);
    lineLength = 2 * b;
    writeIndex = 1;
    phase = 0.0f;
    delay = minimumDelay;
    mix.current = mix.target;
    inputGain.current = inputGain.target;
    return true;
}

void VintageFlanger::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (line.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    const uint64_t entry = status != nullptr ? *status : 0;
    if (status != nullptr) {
        if ((entry & kInputSilent) == 0)
            tailCounter = tailLength;
        else if (tailCounter > 0)
            tailCounter -= frames;
        *status &= ~kOutputSilent;
        if ((entry & kInputSilent) != 0 && tailCounter <= 0) {
            *status |= kOutputSilent;
            phase = std::fmod(phase + static_cast<float>(frames) * increment, 1.0f);
            const float t = phase > 0.5f ? 1.0f - phase : phase;
            delay = minimumDelay + t * sweepRange;
            mix.current = mix.target;
            inputGain.current = inputGain.target;
            return;
        }
    }
    for (Glide* g : {&mix, &inputGain}) {
        g->step = (g->target - g->current) * smoothingCoefficient;
        if (std::fabs(g->step) < 1e-6f) {
            g->current = g->target;
            g->step = 0.0f;
        }
    }
    float* const data = line.data();
    const int32_t n = lineLength;
    // The read stays inside the line and its two guard values whatever the delay.
    const auto longest = static_cast<float>(n / 2 - 2);
    for (int i = offset; i < offset + frames; ++i) {
        const float in0 = inputs[0][i];
        const float in1 = inputs[1][i];
        const float f = amount * band;
        dcState += (f - dcState) * slowSmoothing;
        const float h = f - dcState;
        data[writeIndex] = inputGain.current * in1 + h;
        data[writeIndex - 1] = inputGain.current * in0 + h;
        inputGain.current += inputGain.step;

        phase += increment;
        if (phase > 1.0f)
            phase -= 1.0f;
        const float t = phase > 0.5f ? 1.0f - phase : phase;
        delay += (minimumDelay + t * sweepRange - delay) * slowSmoothing;

        const float position = std::clamp(delay, 0.0f, longest);
        const auto whole = static_cast<int32_t>(position);
        const float fraction = position - static_cast<float>(whole);
        int32_t j = writeIndex + 2 * whole - 1;
        if (j >= n)
            j -= n;
        const float left = data[j] + (data[j + 2] - data[j]) * fraction;
        const float right = data[j + 1] + (data[j + 3] - data[j + 1]) * fraction;

        if (writeIndex > 1) {
            writeIndex -= 2;
        } else {
            data[n] = data[0];
            data[n + 1] = data[1];
            writeIndex = n - 1;
        }
        // Only negative swings of the recirculating band are held at the headroom floor.
        const float bandInput = left + right + 1e-8f;
        for (int step = 0; step < bandSteps; ++step) {
            band = std::max(band, floor);
            band += k * (bandInput - low - 2.0f * band);
            low += k * band;
        }

        outputs[0][i] = (left - in0) * mix.current + in0;
        outputs[1][i] = (right - in1) * mix.current + in1;
        mix.current += mix.step;
    }
    keepTailWhileSounding(entry, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
