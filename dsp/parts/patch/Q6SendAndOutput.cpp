/*
 * Turns level, pan, send and bus settings into seven gains, then uses them to add the rendered
 * channels into the chosen output and the send buses. Settings change the target gains, and an
 * output change also moves the current ones. mix walks the current gains towards the targets and
 * stores how far they got, so a ramp carries over from one call to the next. attach has to supply
 * the stream manager before mix can write anything.
 */
#include "dsp/parts/patch/Q6SendAndOutput.h"

#include "dsp/parts/patch/Q6MixerTypes.h"
#include "dsp/parts/patch/Q6StreamManager.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

constexpr float kMixerSqrt2 = 1.4142137f;
constexpr float kMixerSnap = 0.0001f;
// Which of left, centre, right each library channel (L, R, Ls, Rs, C, LFE, Lc, Rc) takes.
constexpr int kMixerChannelGain[8] = {Q6SendAndOutput::kLeft,  Q6SendAndOutput::kRight,  Q6SendAndOutput::kLeft,
                                      Q6SendAndOutput::kRight, Q6SendAndOutput::kCentre, Q6SendAndOutput::kCentre,
                                      Q6SendAndOutput::kLeft,  Q6SendAndOutput::kRight};

// Ends a ramp that is close enough. A mix call may cover only part of the remaining distance, so
// without the snap a gain could creep towards its target for many calls and miss the constant-gain
// paths, which test for exact equality.
float settleMixerGain(float reached, float goal) noexcept {
    return std::fabs(reached - goal) < kMixerSnap ? goal : reached;
}

} // namespace

// Level 1 and pan 0.5 put the three output targets at about 1; the current gains stay 0 until
// attach or mix moves them.
Q6SendAndOutput::Q6SendAndOutput() noexcept {
    updateGains();
}

Q6SendAndOutput::~Q6SendAndOutput() = default;

void Q6SendAndOutput::attach(Q6StreamManager* streams_, bool* marker, float coefficient) noexcept {
    streams = streams_;
    parentMarker = marker;
    rampCoefficient = coefficient;
    outputOneTakesMaster = streams != nullptr && !streams->isMainMixEnabled();
    std::copy(std::begin(target), std::end(target), std::begin(current));
}

float Q6SendAndOutput::outputFactor() const noexcept {
    if (outputBus == 0)
        return level;
    // On bus 1 a patch inside a parent leaves the master gain out. Without a parent, master and
    // group gain apply only if the main mix was off when attach ran.
    if (outputBus == 1) {
        if (parentMarker != nullptr)
            return groupGain * level;
        return outputOneTakesMaster ? masterGain * groupGain * level : level;
    }
    return masterGain * groupGain * level;
}

float Q6SendAndOutput::sendGain(int send) const noexcept {
    if (!sendOn[send] || !sendsEnabled)
        return 0.0f;
    // With a send level of 0.5 and a patch level of 0.2, a pre send stays at 0.5 and a post send
    // gives 0.1.
    float gain = sendPre[send] ? sendLevel[send] : sendLevel[send] * level;
    if (parentMarker != nullptr)
        gain *= groupGain;
    return gain;
}

void Q6SendAndOutput::updateGains() noexcept {
    if (!outputsEnabled) {
        target[kLeft] = target[kCentre] = target[kRight] = 0.0f;
        return;
    }
    const float e = outputFactor();
    // The extra term lifts the middle of the pan range: at pan 0.5 it is 0.25 * 0.8284 = 0.2071,
    // so each side gets 0.7071 * 1.4142 = 1.0. At pan 0 it vanishes, leaving left at 1.4142 and
    // right at 0.
    const float f = (pan - pan * pan) * 0.8284f;
    target[kLeft] = (1.0f - pan + f) * kMixerSqrt2 * e;
    target[kRight] = (pan + f) * kMixerSqrt2 * e;
    target[kCentre] = e;
    for (int k = 0; k < kSends; ++k)
        if (!sendPre[k])
            target[kSend1 + k] = sendGain(k);
}

void Q6SendAndOutput::updateSendGain(int send) noexcept {
    if (send >= 0 && send < kSends)
        target[kSend1 + send] = sendGain(send);
}

void Q6SendAndOutput::disableOutputSelection() noexcept {
    // The value -1 takes the last formula of outputFactor, and mix then asks for stream -2, which
    // getOutputStream turns into stream 0.
    outputBus = kFixedToMain;
}

void Q6SendAndOutput::setParameter(int index, float value) noexcept {
    const bool on = value >= 0.5f;
    switch (index) {
    case kLevel: level = value; break;
    case kPan: pan = value; break;
    case kOutput:
        if (outputBus == kFixedToMain)
            return;
        outputBus = outputSelectionType().normalisedToIndex(value);
        updateGains();
        // The output gains jump here, so the newly chosen bus starts at its full gain instead of
        // continuing the ramp of the old one. Send gains keep ramping.
        current[kLeft] = target[kLeft];
        current[kCentre] = target[kCentre];
        current[kRight] = target[kRight];
        return;
    case kSendsEnabled:
        sendsEnabled = on;
        for (int k = 0; k < kSends; ++k)
            updateSendGain(k);
        return;
    case kOutputsEnabled: outputsEnabled = on; break;
    case kGroupGain: groupGain = value; break;
    case kMasterGain: masterGain = value; break;
    default:
        if (index >= kSendOn && index < kSendsEnabled) {
            // Three settings per send: index 10 is 7 past kSendOn, so it is send 2 and remainder
            // 1, its pre switch.
            const int send = (index - kSendOn) / 3;
            switch ((index - kSendOn) % 3) {
            case 0: sendOn[send] = on; break;
            case 1: sendPre[send] = on; break;
            default: sendLevel[send] = value; break;
            }
            updateSendGain(send);
        }
        return;
    }
    updateGains();
}

void Q6SendAndOutput::mixSend(int send, float** in, int frames, int offset, int channels) noexcept {
    const int gain = kSend1 + send;
    float** bus = streams->getSendBus(send, channels);
    if (bus == nullptr)
        return;
    if (target[gain] == current[gain]) {
        const float g = current[gain];
        for (int c = 0; c < channels; ++c) {
            const float* source = in[c] + offset;
            float* out = bus[c] + offset;
            for (int j = 0; j < frames; ++j)
                out[j] += g * source[j];
        }
        return;
    }
    // With a coefficient of 1/64, a call of 64 frames reaches the target, while one of 32 frames
    // covers half the distance and the next call half of what is left.
    const float step = (target[gain] - current[gain]) * rampCoefficient;
    float reached = current[gain];
    for (int c = 0; c < channels; ++c) {
        const float* source = in[c] + offset;
        float* out = bus[c] + offset;
        // Each channel restarts from the stored gain so that all of them follow the same ramp; the
        // stored gain moves once, after the loop.
        float g = current[gain];
        for (int j = 0; j < frames; ++j) {
            out[j] += g * source[j];
            g += step;
        }
        reached = g;
    }
    current[gain] = settleMixerGain(reached, target[gain]);
}

void Q6SendAndOutput::mixOutput(float** in, float** out, int frames, int offset, int channels) noexcept {
    const bool ramping =
        target[kLeft] != current[kLeft] || target[kCentre] != current[kCentre] || target[kRight] != current[kRight];
    if (ramping) {
        float step[3];
        for (int g = 0; g < 3; ++g)
            step[g] = (target[g] - current[g]) * rampCoefficient;
        for (int c = 0; c < channels; ++c) {
            const int map = kMixerChannelGain[c];
            const float* source = in[c] + offset;
            float* destination = out[c] + offset;
            float g = current[map];
            for (int j = 0; j < frames; ++j) {
                destination[j] += g * source[j];
                g += step[map];
            }
        }
        // Advanced only after the channel loop, because several channels share one gain: left,
        // left surround and Lc must all start from the same value.
        for (int g = 0; g < 3; ++g)
            current[g] = settleMixerGain(current[g] + step[g] * static_cast<float>(frames), target[g]);
        return;
    }
    // With pan between 0 and 1 the sides sum to zero only when the output factor is zero, so the
    // centre is silent too.
    if (target[kLeft] + target[kRight] == 0.0f)
        return;
    for (int c = 0; c < channels; ++c) {
        const float g = current[kMixerChannelGain[c]];
        const float* source = in[c] + offset;
        float* destination = out[c] + offset;
        for (int j = 0; j < frames; ++j)
            destination[j] += g * source[j];
    }
}

void Q6SendAndOutput::mix(float** in, int frames, int offset, int channels, float** destination) noexcept {
    if (channels <= 0) {
        std::copy(std::begin(target), std::end(target), std::begin(current));
        return;
    }
    if (streams == nullptr || in == nullptr || frames <= 0)
        return;
    channels = std::min(channels, Q6StreamManager::kChannels);
    // A send whose gain is still fading to zero has to be mixed until its current gain arrives
    // there.
    for (int k = 0; k < kSends; ++k)
        if (target[kSend1 + k] != 0.0f || current[kSend1 + k] != 0.0f)
            mixSend(k, in, frames, offset, channels);

    float** out = nullptr;
    if (outputBus == 0) {
        // Bus 0 belongs to the parent, so a patch without one writes no output here, though its
        // sends have already been mixed.
        if (parentMarker == nullptr)
            return;
        out = destination != nullptr ? destination : streams->getMixBus(0);
    } else {
        out = streams->getOutputStream(outputBus - 1, channels);
    }
    if (out == nullptr)
        return;
    if (parentMarker != nullptr)
        *parentMarker = true;
    mixOutput(in, out, frames, offset, channels);
}

void Q6SendAndOutput::meterPeak(const float* samples, int frames, float& peak) noexcept {
    if (frames < 3 || samples == nullptr)
        return;
    float m = peak;
    // The step doubles, so 512 frames cost eight reads, at 2 to 256. The peak is only ever raised;
    // lowering it is up to the caller.
    for (int position = 2; position < frames; position *= 2)
        m = std::max(m, std::fabs(samples[position]));
    if (m > peak)
        peak = m;
}

} // namespace Vantor::Q6Z
