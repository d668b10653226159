#include "engine/model/DvkEffect.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace Dvk {

DvkEffect::DvkEffect(InstrumentServices* instrument, const std::string& uid) : DvkPlugin(instrument, uid) {
    // 200 ms at the creation context's processing rate; a rate below 5 Hz gives 0 (no fade).
    bypassFadeLength = static_cast<int32_t>(0.2f * getSampleRate());
    bypassFadeInverseLength = bypassFadeLength != 0 ? 1.0f / static_cast<float>(bypassFadeLength) : 0.0f;
}

DvkEffect::~DvkEffect() = default;

namespace {
constexpr ParameterSpec kEffectSpecs[] = {
    ParameterSpec::percent("Dry/Wet", 1.0f),
    ParameterSpec::percent("unused", 0.0f),
};
} // namespace

static_assert(DvkEffect::kDryWetParameter + std::size(kEffectSpecs) == DvkEffect::kNumEffectParameters);
const ParameterTable DvkEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kDryWetParameter, kEffectSpecs, &DvkPlugin::kParameterTable);

bool DvkEffect::processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    return processVoicesAccumulating(inputs, outputs, offset, count);
}

void DvkEffect::filterParameterValue(int32_t index, float& value) noexcept {
    if (index != 0) {
        DvkPlugin::filterParameterValue(index, value);
        return;
    }
    const bool bypass = value <= 0.5f;  // false for a NaN: the effect runs
    value = bypass ? 0.0f : 1.0f;
    if (bypass != isBypassed())
        setBypassed(bypass);
}

void DvkEffect::setBypassed(bool bypass) noexcept {
    const InstrumentServices* owner = getInstrument();
    const bool loading = owner != nullptr && owner->isLoadingState();
    if (usesBypassFade() && !loading) {
        const float g = bypass ? 0.0f : 1.0f;
        if (g != bypassFadeTarget) {
            bypassFadeRemaining = bypassFadeLength;
            bypassFadeTarget = g;
            if (bypassFadeLength != 0) {
                bypassFadeIncrement = (g - bypassFadeGain) * bypassFadeInverseLength;
            } else {
                bypassFadeGain = g;
                bypassFadeIncrement = 0.0f;
            }
            // The flag stays clear until the fade-out has reached 0 (the chain voice asks again).
            if (bypass && bypassFadeGain != 0.0f)
                return;
        }
    } else if (usesBypassFade()) {
        // Switching at once while a state loads also ends a running fade and sets its target
        // to the loaded switch: a fade-out left running would otherwise reach 0 after the load
        // and bypass a module the state had just set to run (and a fade-in would un-bypass one
        // the state bypassed).
        bypassFadeTarget = bypassFadeGain = bypass ? 0.0f : 1.0f;
        bypassFadeRemaining = 0;
        bypassFadeIncrement = 0.0f;
    }
    DvkPlugin::setBypassed(bypass);
}

void DvkEffect::finishBypassFade() noexcept {
    bypassFadeRemaining = 0;
    bypassFadeGain = bypassFadeTarget;
    bypassFadeIncrement = 0.0f;
}

void DvkEffect::clearSignalState() noexcept {
    // The voices only: a kind's additions to resetVoices (loading, on the main thread) stay out
    // of the audio thread.
    DvkPlugin::resetVoices();
}

void DvkEffect::changeProcessingLevel(int32_t level) {
    setProcessingLevelRaw(static_cast<uint8_t>(level));
    rebuildVoices(true, true);
}

void DvkEffect::onVoicesRebuilt() {
    if (InstrumentServices* owner = getInstrument())
        owner->effectVoicesRebuilt(this);
}

// ---- latency voice --------------------------------------------------------------------------

using LatencyVoice = DvkEffect::EffectVoiceWithLatency;

LatencyVoice::EffectVoiceWithLatency(DvkPlugin* owner) : DvkPlugin::DvkVoice(owner) {
    // Rings of one zeroed sample each until the concrete voice sets its block size.
    for (auto& ring : rings)
        ring = std::make_unique<float[]>(1);
    size = 1;
    mask = 0;
}

LatencyVoice::~EffectVoiceWithLatency() = default;

void LatencyVoice::setLatencyBlockSize(int32_t length) noexcept {
    if (static_cast<int64_t>(length) == size && size != 0)
        return;
    int64_t next = 1;
    while (next * 2 <= static_cast<int64_t>(length))
        next *= 2;
    for (auto& ring : rings) {
        ring.reset(new (std::nothrow) float[static_cast<size_t>(next)]);
        if (ring == nullptr) {
            for (auto& other : rings)
                other.reset();
            size = mask = 0;
            fill = 0;
            return;
        }
    }
    size = next;
    mask = next - 1;
    clearBuffers();
}

void LatencyVoice::clearBuffers() noexcept {
    if (size == 0)
        return;
    for (auto& ring : rings)
        std::fill(ring.get(), ring.get() + size, 0.0f);
    fill = 0;
}

void LatencyVoice::updateVoice() noexcept {
    clearBuffers();
    fill = 0;
}

bool LatencyVoice::render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    if (count <= 0)
        return true;
    if (size == 0)
        return true;  // no rings: the buffers keep the dry signal
    bool result = true;
    int32_t left = count;
    while (left > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(size - fill, left));
        const int64_t at = fill & mask;
        if (!alsoDelayDrySignal) {
            std::memcpy(rings[0].get() + at, inputs[0] + offset, sizeof(float) * static_cast<size_t>(n));
            std::memcpy(rings[1].get() + at, inputs[1] + offset, sizeof(float) * static_cast<size_t>(n));
        }
        mixDryWet(inputs, outputs, offset, n);
        fill += n;
        if (fill >= size) {
            float* in[2] = {rings[0].get(), rings[1].get()};
            float* out[2] = {rings[2].get(), rings[3].get()};
            result = processBlock(in, out, static_cast<int32_t>(size));
            fill = 0;
        } else {
            result = true;
        }
        offset += n;
        left -= n;
    }
    return result;
}

void LatencyVoice::mixDryWet(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    const float m = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    const int64_t at = fill & mask;
    for (int32_t c = 0; c < 2; ++c) {
        const float* wet = rings[2 + c].get() + at;
        float* ring = rings[c].get() + at;
        const float* in = inputs[c] + offset;
        float* out = outputs[c] + offset;
        if (alsoDelayDrySignal) {
            // The dry sample is the one the ring held at this position: one block old, so dry and
            // wet stay aligned. The live sample takes its place (read before the output is
            // written, so in-place buffers work).
            for (int32_t i = 0; i < count; ++i) {
                const float dry = ring[i];
                ring[i] = in[i];
                out[i] = dry + (wet[i] - dry) * m;
            }
        } else {
            for (int32_t i = 0; i < count; ++i) {
                const float dry = in[i];
                out[i] = dry + (wet[i] - dry) * m;
            }
        }
    }
}

} // namespace Dvk
