#include "engine/modules/modulators/AdsrVoice.h"

#include <climits>

#include "engine/modules/modulators/EnvelopeCommon.h"

namespace Dvk {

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
    kernel.levels[0] = 0.0f;
    kernel.levels[1] = 1.0f;
    kernel.levels[2] = 1.0f;
    kernel.levels[5] = 0.0f;
}

double DvkADSR::Voice::ticksPerSecond() const noexcept {
    return static_cast<double>(adsr->getSampleRate()) * static_cast<double>(adsr->getControlRate());
}

void DvkADSR::Voice::setTime(int32_t segment, int32_t index, float value) noexcept {
    if (!acceptsTimeChanges)
        return;
    const int64_t ticks = envelopeTicks(ticksPerSecond(), adsr->timeMs(index, value), INT_MAX);
    kernel.retime(segment, static_cast<int>(ticks), kMinimumRetimeTicks);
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
        kernel.levels[kDecaySegment] = value;
        kernel.levels[kSustainSegment] = value;
        if (kernel.segment == kDecaySegment)
            kernel.segmentDelta = value - kernel.levels[kHoldSegment];
        else if (kernel.segment == kSustainSegment)
            kernel.segmentDelta = 0.0f;
        break;
    case kCurve1:
        if (acceptsTimeChanges)
            kernel.curves[kAttackSegment] = value;
        break;
    case kCurve2:
        if (acceptsTimeChanges) {
            kernel.curves[kDecaySegment] = value;
            kernel.curves[kReleaseSegment] = value;
        }
        break;
    case kRetrigger:
        if (value <= 0.5f && kernel.gate)
            releaseEnvelope();
        else if (value > 0.5f && !kernel.gate)
            restart();
        break;
    case kLooped:
        kernel.loopEnd = value > 0.5f ? kLoopEnd : Kernel::kNoLoop;
        if (isContextual()) {
            kernel.sustainSegment = kSustainSegment;
            kernel.lengths[kSustainSegment] = 1;
            if (moduleSwitch(kOneShot) || moduleSwitch(kLooped))
                kernel.sustainSegment = -1;
        }
        break;
    default: break;
    }
}

void DvkADSR::Voice::start() noexcept {
    // A voice from the pool carries nothing of its previous note.
    kernel.running = false;
    kernel.gate = false;
    kernel.finished = false;
    kernel.segment = 0;
    kernel.ticksLeft = 0;
    kernel.sustainSegment = kSustainSegment;
    kernel.lengths[kSustainSegment] = 1;
    acceptsTimeChanges = true;
    ModulatorVoice::start();
    if (moduleSwitch(kOneShot) || moduleSwitch(kLooped))
        kernel.sustainSegment = -1;
    envelopeValue = kernel.startLevel();
    acceptsTimeChanges = adsr->getAdsrSettings().realtimeTimeChanges;
}

bool DvkADSR::Voice::isFinished() const noexcept {
    return kernel.finished || finished;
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
    if (legatoRestarts(mode, restored))
        restart();
}

void DvkADSR::Voice::onSettingsChanged() noexcept {
    acceptsTimeChanges = adsr->getAdsrSettings().realtimeTimeChanges;
}

void DvkADSR::Voice::applyInitialModulation() noexcept {
    ModulatorVoice::applyInitialModulation();
    if (!isContextual())
        kernel.start();
}

void DvkADSR::Voice::restart() noexcept {
    envelopeValue = kernel.startLevel();
    kernel.start();
}

void DvkADSR::Voice::releaseEnvelope() noexcept {
    kernel.release();
}

void DvkADSR::Voice::computeOutput() noexcept {
    envelopeValue = kernel.tick();
}

float DvkADSR::Voice::getOutput(int32_t output) noexcept {
    switch (output) {
    case 0: return envelopeValue;
    case 1: return static_cast<float>(kernel.segment) / 5.0f;
    case 2: return 1.0f - envelopeValue;
    default: return 0.0f;
    }
}

} // namespace Dvk
