/*
 * Adds the input channels supplied by the patch's stream manager to the passing signal and removes
 * DC from the sum. setParameter sets a target gain, and processSlice moves currentGain towards it,
 * so a level change is heard as a ramp. The audio thread leaves a peak in an atomic, which
 * getProperty turns into a meter value on the reader's side. prepare has to come first: it derives
 * the filter coefficient from the sample rate and seeds the filter state.
 */
#include "dsp/effects/utility/AudioInput.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/SurroundStreamChannels.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6StreamManager.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypedB kAudioInputLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");

const xrParameterEntry kAudioInputRows[AudioInput::kNumParameters] = {
    {"Level", "Level", &kAudioInputLevelType, nullptr, 0, 0, 0.5f, 0},
};

// Bits 20..23 of the status word: the rear pair, centre, LFE and channels 7/8 carry signal.
constexpr uint64_t kSurroundSignalBits = 0xF00000u;
// Bias added ahead of the high-pass: with silent input the filter state rests at 1e-8 instead of
// decaying into denormal numbers, and subtracting the state removes the bias again.
constexpr float kAudioInputOffset = 1e-8f;

} // namespace

AudioInput::AudioInput(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(kAudioInputRows, kNumParameters, kNumParameters);
    if (Q6Patch* patch = getOwningPatch(parent_))
        streamManager = patch->getStreamContext();
}

AudioInput::~AudioInput() = default;

void AudioInput::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    targetGain = 4.0f * value * value;
}

bool AudioInput::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    dcCoefficient = 125.0f * inverseSampleRate;
    // Seeded with the bias rather than 0, so silent input gives 0 from the first sample instead of
    // a tiny settling curve.
    std::fill(std::begin(dcState), std::end(dcState), kAudioInputOffset);
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    // Start at the target, so the first block after prepare does not ramp from an old gain.
    currentGain = targetGain;
    peak.store(0.0f, std::memory_order_relaxed);
    meter = 0.0f;
    return true;
}

const void* AudioInput::getProperty(uint64_t id, int64_t& size) {
    if (id != kMeterProperty) {
        size = 0;
        return nullptr;
    }
    const float p = peak.load(std::memory_order_relaxed);
    if (p >= 0.0f) {
        // Logarithmic display scale: a peak of 1 gives 1, and 0.1 gives about 0.65. The 1e-8 keeps
        // the logarithm finite; silence comes out negative, near −1.76.
        meter = std::min(1.0f, std::log(p + 1e-8f) * 0.15f + 1.0f);
        peak.store(-1.0f, std::memory_order_relaxed);
    }
    size = 4;
    return &meter;
}

void AudioInput::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0 || inputs == nullptr || outputs == nullptr)
        return;
    uint64_t ignored = 0;
    uint64_t* flags = status != nullptr ? status : &ignored;
    forEachSlice(frames, offset, [&](int n, int at) { processSlice(inputs, outputs, n, flags, at); });
}

void AudioInput::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    int hostCount = 0;
    float** host = streamManager != nullptr ? streamManager->getInputChannels(hostCount) : nullptr;
    if (host == nullptr)
        hostCount = 0;
    // The host's channels, within what this effect's own buffers carry. The stereo pair is
    // always processed: channels the host does not deliver (none, or mono) mix in silence.
    const SurroundStreamChannels own = SurroundStreamChannels::of(stream);
    const int ownCount = std::min({own.inputs, own.outputs, kMaxChannels});
    const int withHost = std::min(hostCount, ownCount);
    // With a mono host on a six-channel stream, withHost is 1 and n is 2; with eight host channels
    // on that stream both are 6.
    const int n = std::max(withHost, std::min(2, ownCount));

    // One step serves the whole slice, and currentGain moves only after the channel loop, so the
    // channels share the same ramp.
    float step = (targetGain - currentGain) * smoothingCoefficient;
    if (std::fabs(step) < 1e-6f) {
        currentGain = targetGain;
        step = 0.0f;
    }
    float blockPeak = 0.0f;
    for (int c = 0; c < n; ++c) {
        const float* hostIn = c < withHost && host[c] != nullptr ? host[c] + offset : nullptr;
        const float* in = inputs[c] + offset;
        float* out = outputs[c] + offset;
        float gain = currentGain;
        float state = dcState[c];
        for (int i = 0; i < frames; ++i) {
            const float x = hostIn != nullptr ? gain * hostIn[i] : 0.0f;
            // The meter sees the host signal after Level, before the effect's own input is mixed
            // in.
            blockPeak = std::max(blockPeak, std::fabs(x));
            const float y = x + in[i] + kAudioInputOffset;
            state += (y - state) * dcCoefficient;
            out[i] = y - state;
            gain += step;
        }
        dcState[c] = state;
    }
    // A slice is at most the prepared block: the ramp ends at or short of its target.
    currentGain += step * static_cast<float>(frames);

    peak.store(blockPeak, std::memory_order_relaxed);
    if (observer != nullptr)
        observer->notify(this, kPropertyChanged, kMeterProperty, nullptr, 0, 0.0f);
    if (blockPeak > 1e-6f && withHost >= 3)
        *status |= kSurroundSignalBits;
    if (blockPeak > 1e-6f || (*status & kInputSilent) == 0)
        *status &= ~kOutputSilent;
}

} // namespace Vantor::Q6Z
