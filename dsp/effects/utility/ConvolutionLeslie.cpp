#include "dsp/effects/utility/ConvolutionLeslie.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kLesliePercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterEntry kLeslieRows[ConvolutionLeslie::kNumParameters] = {
    {"Speed", "Speed", &kLesliePercent, nullptr, 0, 0, 0.5f, 0},
};

} // namespace

ConvolutionLeslie::ConvolutionLeslie(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    Q6Patch* patch = getOwningPatch(parent_);
    content* cache = patch != nullptr ? patch->getContentCache() : nullptr;
    if (cache != nullptr)
        adoptImpulses(cache->load(kImpulsePath, true, false));
    setParameterTable(kLeslieRows, kNumParameters, kNumParameters);
}

ConvolutionLeslie::~ConvolutionLeslie() {
    if (impulseItem != nullptr)
        impulseItem->release();
}

void ConvolutionLeslie::adoptImpulses(Q6ContentItem* item) noexcept {
    if (item == nullptr)
        return;
    impulseItem = item;
    // Only a mono float sample whose loop (one response) fits the history, holding at least one
    // whole response, is used; any other file leaves the module silent.
    SampleZone* zone = item->isSample ? static_cast<SampleMap*>(item)->findZone(60, 64) : nullptr;
    const Sample* sample = zone != nullptr ? zone->sample : nullptr;
    if (sample == nullptr || sample->data == nullptr || sample->channels != 1 || sample->storedBits != 32)
        return;
    const int taps = sample->loopLength;
    if (taps < 1 || taps > kHistoryLength || sample->frames / taps < 1 ||
        static_cast<int64_t>(sample->frames) * 4 > static_cast<int64_t>(sample->size))
        return;
    // A damaged file whose responses hold values that are not numbers, or gains no speaker has,
    // would fill the output with infinities: such a set is refused too.
    const auto* responses = reinterpret_cast<const float*>(sample->data);
    const int count = sample->frames / taps;
    for (int64_t i = 0; i < static_cast<int64_t>(count) * taps; ++i)
        if (!(std::fabs(responses[i]) <= kMaxImpulseValue))
            return;
    tapCount = taps;
    impulseCount = count;
    impulseData = responses;
}

bool ConvolutionLeslie::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    std::fill(std::begin(history), std::end(history), 0.0f);
    historyIndex = 0;
    rotorPhase = 0.0f;
    return true;
}

void ConvolutionLeslie::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    if (index == kSpeed) {
        const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
        rotorSpeed = static_cast<float>(impulseCount + 1) * 10.0f * value * value / rate;
    }
}

void ConvolutionLeslie::advanceRotor(float positions) noexcept {
    const auto count = static_cast<float>(impulseCount);
    rotorPhase = std::fmod(rotorPhase + positions, count);
    if (!(rotorPhase >= 0.0f && rotorPhase < count))
        rotorPhase = 0.0f;
}

float ConvolutionLeslie::convolve(const float* impulse) const noexcept {
    // history[historyIndex] is the newest input; older ones follow upwards (the ring is written
    // backwards), so tap k meets the input k samples ago in two contiguous runs. The sum starts
    // at the newest input, not at the slot after it: started there, the response's first tap
    // would meet the oldest input (tapCount - 1 samples late) and every other tap one sample
    // early, a rotated response in place of the speaker's.
    const int first = tapCount - historyIndex;
    const float* h = history + historyIndex;
    float sum = 0.0f;
    for (int k = 0; k < first; ++k)
        sum += impulse[k] * h[k];
    for (int k = first; k < tapCount; ++k)
        sum += impulse[k] * history[k - first];
    return sum;
}

void ConvolutionLeslie::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (impulseData == nullptr || frames <= 0 || inputs == nullptr || outputs == nullptr)
        return;
    const uint64_t entry = status != nullptr ? *status : 0;
    if (!continueTail(entry, frames)) {
        if (status != nullptr)
            *status |= kOutputSilent;
        // The rotor keeps turning while nothing is heard.
        advanceRotor(static_cast<float>(frames) * rotorSpeed);
        return;
    }
    if (status != nullptr)
        *status &= ~kOutputSilent;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    const auto count = static_cast<float>(impulseCount);
    for (int i = 0; i < frames; ++i) {
        // A tiny noise floor keeps the history out of the denormal range. It comes from the
        // library's own generator: the C library's rand() takes a lock on the audio thread.
        history[historyIndex] = (inL[i] + inR[i]) * 0.1f + fastRandomUnipolar() * 1e-6f;
        rotorPhase += rotorSpeed;
        if (rotorPhase >= count)
            rotorPhase -= count;
        const int angle = std::clamp(static_cast<int>(rotorPhase), 0, impulseCount - 1);
        const float wet = convolve(impulseData + static_cast<std::ptrdiff_t>(tapCount) * angle);
        historyIndex = historyIndex <= 0 ? tapCount - 1 : historyIndex - 1;
        outL[i] += wet;
        outR[i] += wet;
    }
}

} // namespace Vantor::Q6Z
