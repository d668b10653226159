/*
 * Subtracts short swept echoes of the input from the dry signal. setParameter turns values into
 * targets, and run glides the current values toward them while, for each frame, it high-passes the
 * input into the line, moves the LFO and reads two taps. The write comes first and moves
 * writeIndex on, so the taps count their delays from the next write position. prepare must come
 * before the effect can sound, because it makes the line and sets the targets for the sample rate.
 */
#include "dsp/effects/modulation/DimensionChorus.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/effects/modulation/ChorusLine.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeFloat kDimensionSpeedType("%.2f", "Hz", 0, 0, true, 0.1f, 1.0f);
const xrParameterTypePercent kDimensionPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kDimensionOnOffType("%d", nullptr, 0, 1, true, 1);

const xrParameterEntry* dimensionChorusTable() {
    static const xrParameterEntry rows[DimensionChorus::kNumParameters] = {
        {"Speed", "Speed", &kDimensionSpeedType, "", 0, 0, 0.5f, 0},
        {"Depth", "Depth", &kDimensionPercentType, "", 0, 0, 0.5f, 0},
        {"Intensity", "Intensity", &kDimensionPercentType, "", 0, 0, 0.5f, 0},
        {"Spread", "Stereo Spread", &kDimensionPercentType, "", 0, 0, 0.5f, 0},
        {"Mix", "Mix", &kDimensionPercentType, "", 0, 0, 1.0f, 0},
        {"MonoMode", "MonoMode", &kDimensionOnOffType, "", 0, 0, 0.0f, 0},
    };
    return rows;
}

} // namespace

DimensionChorus::DimensionChorus(xrDSP_Parent* parent_, xrStreamInfo* stream_) : ChorusEffect(parent_, stream_) {
    setParameterTable(dimensionChorusTable(), kVisibleRows, kNumParameters);
}

DimensionChorus::~DimensionChorus() = default;

// Speed and MonoMode act at once and return early; the other rows move targets and raise
// parametersChanged, so that run computes glide steps.
void DimensionChorus::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kSpeed:
        // Always heading upward; the bounce makes one cycle take 2 / Hz seconds.
        lfoStep = kDimensionSpeedType.normalisedToPlain(x) * 2.0f * inverseSampleRate;
        return;
    case kDepth:
        target[kDepthValue] = (0.001f + 0.0035f * x) * sampleRate;
        break;
    // The longest delay is 10 ms here plus 4.5 ms of swing plus 1 ms of spread, 15.5 ms in a 16.5
    // ms line; the shortest is 5 - 4.5 = 0.5 ms, which keeps the taps behind the write position.
    case kIntensity:
        target[kBase] = (0.005f + 0.005f * x * x) * sampleRate;
        break;
    case kSpread:
        target[kSpreadDelay] = 0.001f * x * sampleRate;
        target[kSpreadBlend] = 2.0f * x;
        break;
    case kMix:
        target[kMixValue] = 0.5f * x;
        break;
    case kMonoMode:
        monoMode = x >= 0.5f;
        return;
    default:
        return;
    }
    parametersChanged = true;
}

bool DimensionChorus::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // The targets and lfoStep scale with the sample rate, so the stored values go through
    // setParameter again after the base class has prepared.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // At least 2 cells, so a tap's pair of reads always has its guard.
    length = prepareChorusLine(line, stream, sampleRate, 0.0165f, 2, kGuard);
    lfoPosition = 0.0f;
    writeIndex = 0;
    const float b = 80.0f * inverseSampleRate;
    // Limited to 1 (rates below about 80 Hz), where the high-pass would stop passing anything.
    highPassCoefficient = std::min(1.0f, ((1.448f * b - 3.482f) * b + 2.897f) * b);
    previousInput = previousOutput = 0.0f;
    std::copy(std::begin(target), std::end(target), std::begin(current));
    parametersChanged = false;
    return true;
}

float DimensionChorus::highPassAndWrite(float u) noexcept {
    float y = (previousOutput + u - previousInput) * (1.0f - highPassCoefficient);
    y = (y + 1.0f) - 1.0f; // flushes tiny values to 0
    previousOutput = y;
    previousInput = u;
    line[static_cast<size_t>(writeIndex)] = y;
    int32_t next = writeIndex + 1;
    if (next == length)
        next = 0;
    // The cell past the end mirrors cell 0, so a tap between the last cell and the first can read
    // k + 1 without a wrap.
    if (writeIndex == 0)
        line[static_cast<size_t>(length)] = line[0];
    writeIndex = next;
    return y;
}

// A step that would reach -1 or 1 is taken backwards from the old position instead. At 0.5 Hz and
// 48000 Hz the step is 1/48000, so a sweep from -1 to 1 takes 96000 frames.
void DimensionChorus::advanceLfo() noexcept {
    lfoPosition += lfoStep;
    if (lfoPosition * lfoPosition >= 1.0f) {
        lfoPosition -= 2.0f * lfoStep;
        lfoStep = -lfoStep;
    }
}

// One wrap is enough because the delays are shorter than the line. With length 792, position
// -140.25 becomes 651.75 and gives a quarter of cell 651 plus three quarters of cell 652.
float DimensionChorus::tap(float position, int which) noexcept {
    lastDistance[which] = static_cast<float>(writeIndex) - position;
    const auto n = static_cast<float>(length);
    if (position < 0.0f)
        position += n;
    else if (position >= n)
        position -= n;
    // A tiny negative position plus n can also round to n itself; cell 0 is the same place on the
    // ring.
    if (!(position >= 0.0f && position < n)) // a delay beyond the line (or not finite)
        position = 0.0f;
    const auto k = static_cast<int32_t>(position);
    const float a = line[static_cast<size_t>(k)];
    return a + (line[static_cast<size_t>(k) + 1] - a) * (position - static_cast<float>(k));
}

template <bool Mono>
void DimensionChorus::run(float** inputs, float** outputs, int frames, int offset) noexcept {
    float steps[kNumValues] = {};
    bool moving = false;
    if (parametersChanged) {
        parametersChanged = false;
        const float c = blockGlideCoefficient(smoothingCoefficient, frames);
        for (int v = 0; v < kNumValues; ++v) {
            steps[v] = blockGlideStep(current[v], target[v], c);
            // A step other than 0 keeps the flag up, so the next block computes its steps anew.
            if (steps[v] != 0.0f)
                parametersChanged = true;
        }
        moving = parametersChanged;
    }
    const auto step = [&]() noexcept {
        if (moving)
            for (int v = 0; v < kNumValues; ++v)
                current[v] += steps[v];
    };
    const auto taps = [&](float y) noexcept {
        advanceLfo();
        const auto w = static_cast<float>(writeIndex);
        const float swing = lfoPosition * current[kDepthValue];
        const float r1 = tap(w - current[kBase] + swing, 0);
        const float r2 = tap(w - current[kBase] - swing - current[kSpreadDelay], 1);
        return Frame{y, r1, r2};
    };
    float* outL = outputs[0];
    float* outR = outputs[1];
    for (int n = offset; n < offset + frames; ++n) {
        if constexpr (Mono) {
            const float u = outL[n];
            const float y = highPassAndWrite(u);
            step();
            const Frame f = taps(y);
            const float mm = current[kMixValue];
            const float blend = 1.0f - current[kSpreadBlend];
            outL[n] = u - mm * (f.y + f.r1 + f.r2);
            outR[n] = u - mm * (f.y + f.r2 + blend * f.r1);
        } else {
            step();
            // Both inputs are read before either output is written, since the arrays may be the
            // same.
            const float inL = inputs[0][n];
            const float inR = inputs[1][n];
            const Frame f = taps(highPassAndWrite(0.5f * (inL + inR)));
            const float mm = current[kMixValue];
            // At Spread 0 blend is 1 and both outputs lose the same sum; at half Spread it is 0
            // and each output uses one tap; at full Spread it is -1 and the other tap changes
            // sign.
            const float blend = 1.0f - current[kSpreadBlend];
            outL[n] = inL - mm * (f.y + f.r2 + blend * f.r1);
            outR[n] = inR - mm * (f.y + f.r1 + blend * f.r2);
        }
    }
}

void DimensionChorus::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (!beginChorusBlock(!line.empty(), parametersChanged, inputs, outputs, frames, status, offset))
        return;
    if (monoMode) {
        // The mono kernel reads the left output array. In place that is the signal arriving on
        // the left; a separate output array holds nothing this effect was given (the previous
        // block, or garbage), so it first takes the left input.
        if (outputs[0] != inputs[0])
            std::copy(inputs[0] + offset, inputs[0] + offset + frames, outputs[0] + offset);
        run<true>(inputs, outputs, frames, offset);
    } else {
        run<false>(inputs, outputs, frames, offset);
    }
}

} // namespace Vantor::Q6Z
