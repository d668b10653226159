#include "engine/modules/modulators/AdsrVoice.h"

#include <algorithm>
#include <climits>

#include "engine/modules/modulators/EnvelopeCommon.h"

namespace Dvk::Mod {

namespace {
constexpr int32_t kDelaySegment = 0;
constexpr int32_t kAttackSegment = 1;
constexpr int32_t kHoldSegment = 2;
constexpr int32_t kDecaySegment = 3;
constexpr int32_t kSustainSegment = 4;
constexpr int32_t kReleaseSegment = 5;
constexpr int32_t kLoopEnd = 6;
} // namespace

DvkADSR::Voice::Voice(DvkADSR* owner) : ModulatorVoice(owner), adsr(owner) {
    forBothKernels([](Kernel& k) {
        k.levels[0] = 0.0f;
        k.levels[1] = 1.0f;
        k.levels[2] = 1.0f;
        k.levels[5] = 0.0f;
    });
}

double DvkADSR::Voice::ticksPerSecond() const noexcept {
    return static_cast<double>(adsr->getSampleRate()) * static_cast<double>(adsr->getControlRate());
}

int32_t DvkADSR::Voice::blockSize() const noexcept {
    return std::max<int32_t>(1, adsr->getControlBlockSize());
}

float DvkADSR::Voice::firstValue() const noexcept {
    Kernel ahead = kernel;
    ahead.start();
    const float first = ahead.advanceBy(blockSize());
    return ahead.segment > kAttackSegment || ahead.finished ? first : kernel.startLevel();
}

void DvkADSR::Voice::setTime(int32_t segment, int32_t index, float value) noexcept {
    if (!acceptsTimeChanges)
        return;
    const double ms = adsr->timeMs(index, value);
    const double sampleRate = static_cast<double>(adsr->getSampleRate());
    int64_t samples = envelopeTicks(sampleRate, ms, INT_MAX);
    const int64_t minimumSamples = std::min<int64_t>(int64_t{kMinimumRetimeTicks} * blockSize(), INT_MAX);
    kernel.retime(segment, static_cast<int>(samples), static_cast<int>(minimumSamples));

    const double samplesPerTick = ticksPerSecond() > 0.0 ? sampleRate / ticksPerSecond() : 1.0;
    if (segment == kAttackSegment)
        samples = std::max(samples, envelopeTicks(sampleRate, kMinimumAttackMs, INT_MAX));
    const double minimum = std::clamp(kMinimumRetimeTicks * samplesPerTick, 1.0, 1e9);
    ampKernel.retime(segment, static_cast<int>(samples), static_cast<int>(minimum));
}

void DvkADSR::Voice::handleParameterChange(int32_t index, float value) noexcept {
    switch (index) {
    case kAttack: setTime(kAttackSegment, index, value); break;
    case kHold: setTime(kHoldSegment, index, value); break;
    case kDecay: setTime(kDecaySegment, index, value); break;
    case kRelease: setTime(kReleaseSegment, index, value); break;
    case kDelay: setTime(kDelaySegment, index, value); break;
    case kSustain:
        if (!acceptsTimeChanges)
            break;
        forBothKernels([value](Kernel& k) {
            k.levels[kDecaySegment] = value;
            k.levels[kSustainSegment] = value;
            if (k.segment == kDecaySegment)
                k.segmentDelta = value - k.levels[kHoldSegment];
            else if (k.segment == kSustainSegment)
                k.segmentDelta = 0.0f;
        });
        break;
    case kCurve1:
        if (acceptsTimeChanges)
            forBothKernels([value](Kernel& k) { k.curves[kAttackSegment] = value; });
        break;
    case kCurve2:
        if (acceptsTimeChanges)
            forBothKernels([value](Kernel& k) {
                k.curves[kDecaySegment] = value;
                k.curves[kReleaseSegment] = value;
            });
        break;
    case kRetrigger:
        if (value <= 0.5f && kernel.gate)
            releaseEnvelope();
        else if (value > 0.5f && !kernel.gate)
            restart();
        break;
    case kLooped: {
        const bool contextual = isContextual();
        const bool unheld = moduleSwitch(kOneShot) || moduleSwitch(kLooped);
        forBothKernels([value, contextual, unheld](Kernel& k) {
            k.loopEnd = value > 0.5f ? kLoopEnd : Kernel::kNoLoop;
            if (contextual) {
                k.sustainSegment = unheld ? -1 : kSustainSegment;
                k.lengths[kSustainSegment] = 1;
            }
        });
        break;
    }
    default: break;
    }
}

void DvkADSR::Voice::start() noexcept {
    // A voice from the pool carries nothing of its previous note.
    forBothKernels([](Kernel& k) {
        k.running = false;
        k.gate = false;
        k.finished = false;
        k.segment = 0;
        k.ticksLeft = 0;
        k.sustainSegment = kSustainSegment;
        k.lengths[kSustainSegment] = 1;
    });
    followsAmplitude = false;
    ahead.reset();
    ampBlendLeft = 0;
    acceptsTimeChanges = true;
    ModulatorVoice::start();
    if (moduleSwitch(kOneShot) || moduleSwitch(kLooped))
        forBothKernels([](Kernel& k) { k.sustainSegment = -1; });
    envelopeValue = isContextual() ? kernel.startLevel() : firstValue();
    ampValue = ampKernel.startLevel();
    acceptsTimeChanges = adsr->getAdsrSettings().realtimeTimeChanges;
}

bool DvkADSR::Voice::isFinished() const noexcept {
    // A followed amplitude ends with its own release, sample by sample; the control kernel's
    // is seen to end only at a tick, and either may be the later one.
    return (kernel.finished && (!followsAmplitude || ampKernel.finished)) || finished;
}

void DvkADSR::Voice::noteOff(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    ModulatorVoice::noteOff(channel_, note_, velocity_);
    if (isContextual() || moduleSwitch(kOneShot))
        return;
    releaseEnvelope();
}

void DvkADSR::Voice::setLegatoNote(int32_t note_, int32_t velocity_, bool restored) noexcept {
    setNote(note_, velocity_);
    const int32_t mode =
        getNumModulationValues() > kTrueLegatoRetrigger ? legatoMode(getModulationValue(kTrueLegatoRetrigger)) : 0;
    if (!legatoRestarts(mode, restored))
        return;
    restart();
    // A legato key restarts the envelope between ticks, as a note's start does: the control
    // kernel runs a block ahead from there as well.
    if (!isContextual())
        kernel.advanceBy(blockSize());
}

void DvkADSR::Voice::onSettingsChanged() noexcept {
    acceptsTimeChanges = adsr->getAdsrSettings().realtimeTimeChanges;
}

void DvkADSR::Voice::applyInitialModulation() noexcept {
    ModulatorVoice::applyInitialModulation();
    if (isContextual())
        return;
    forBothKernels([](Kernel& k) { k.start(); });
    // The control kernel runs a block ahead of the ticks, so that each tick gives the value at
    // the end of the block its targets glide over (see computeOutput).
    ahead.started(kernel.advanceBy(blockSize()));
}

void DvkADSR::Voice::restart() noexcept {
    envelopeValue = kernel.startLevel();
    forBothKernels([](Kernel& k) { k.start(); });
    if (followsAmplitude) {
        // A restart of a sounding note (legato, "Retrigger"): the followed gain leaves where it
        // was over one control tick's worth of samples, as the gain ramp between ticks did,
        // instead of jumping to the start level.
        const double samplesPerTick = ticksPerSecond() > 0.0 ? adsr->getSampleRate() / ticksPerSecond() : 1.0;
        ampBlendLength = static_cast<int32_t>(std::clamp(samplesPerTick, 1.0, 65536.0));
        ampBlendLeft = ampBlendLength;
        ampBlendFrom = ampValue;
    }
}

void DvkADSR::Voice::releaseEnvelope() noexcept {
    forBothKernels([](Kernel& k) { k.release(); });
}

bool DvkADSR::Voice::startAmplitude() noexcept {
    if (isContextual())
        return false;
    followsAmplitude = true;
    // The layer ticks its envelope once as the note starts: the kernel already stands a block
    // ahead, so that tick takes the value it reached.
    ahead.layerTicks();
    ampValue = ampKernel.running ? ampKernel.currentValue() : ampKernel.startLevel();
    return true;
}

bool DvkADSR::Voice::renderAmplitude(float* gains, int32_t n) noexcept {
    Kernel& k = ampKernel;
    // Held: frozen, at rest, ended, or in the sustain while the key is down.
    const bool blending = ampBlendLeft > 0;
    if (!blending && (isFrozen() || !k.running || k.finished || (k.segment == k.sustainSegment && k.gate))) {
        if (!isFrozen())
            ampValue = k.tick();
        gains[0] = ampValue;
        return true;
    }
    k.tickBlock(gains, n);
    if (blending) {
        const float length = static_cast<float>(ampBlendLength);
        for (int32_t i = 0; i < n && ampBlendLeft > 0; ++i, --ampBlendLeft) {
            const float w = static_cast<float>(ampBlendLeft) / length;
            gains[i] += (ampBlendFrom - gains[i]) * w;
        }
    }
    ampValue = gains[n - 1];
    return false;
}

void DvkADSR::Voice::computeOutput() noexcept {
    // A tick is a control block of time: the value is the exact-time envelope's at the end of
    // the block that follows (a per-note kernel runs a block ahead). Chosen here: a note whose
    // attack is shorter than a block shows the value that far into the following segment (say,
    // part-way down the decay), not exactly 1; the timing stays exact instead.
    if (ahead.take(envelopeValue))
        return;
    // A kernel at rest or in a held sustain answers the same value whatever the step, and
    // stays as it is (Kernel::advanceBy): the block size (two virtual calls) and the call are
    // spent only on a moving envelope. Most ticks of a held note take this way.
    if (!kernel.running) {
        envelopeValue = kernel.idleValue;
        return;
    }
    if (kernel.segment == kernel.sustainSegment && kernel.gate) {
        envelopeValue = kernel.levels[kernel.segment];
        return;
    }
    envelopeValue = kernel.advanceBy(blockSize());
}

float DvkADSR::Voice::getOutput(int32_t output) noexcept {
    switch (output) {
    case 0: return envelopeValue;
    case 1: return static_cast<float>(kernel.segment) / 5.0f;
    case 2: return 1.0f - envelopeValue;
    default: return 0.0f;
    }
}

} // namespace Dvk::Mod
