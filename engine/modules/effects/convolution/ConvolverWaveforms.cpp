// The convolver's five display waveforms: the envelope, the two raw impulse files and the two
// processed impulses (without their gains).
#include <memory>
#include <string>

#include "engine/modules/effects/convolution/ConvolverEffect.h"
#include "engine/modules/effects/convolution/ImpulseEnvelope.h"
#include "engine/modules/sampledata/RawSampleProvider.h"
#include "engine/project/ProjectServices.h"
#include "engine/project/SampleFileContent.h"
#include "framework/core/EnvelopeSampleProvider.h"

namespace Dvk::Conv {

// The envelope over {0, attack, hold, decay, sustain time, release} seconds, shaped by
// variableShaper with "Curve1" (attack) and "Curve2" (the other stages).
class ConvolverEffect::EnvelopeProvider : public Halvern::EnvelopeSampleProvider {
public:
    EnvelopeProvider(ConvolverEffect& effect, uint64_t points) : EnvelopeSampleProvider(points), effect(effect) {
        takeVersion(effect.waveformVersion);
    }
    float getStageShape(int32_t stage, float progress) override {
        return variableShaper(progress, effect.getParameter(stage == 0 ? kCurve1 : kCurve2));
    }
    void getStageTimes(float (&times)[kNumStageTimes]) override {
        const double* maxTimes = effect.getConvolverSettings().maxTimes;
        using T = ConvolverSettings::Time;
        times[0] = 0.0f;
        times[1] = static_cast<float>(effect.getParameter(kAttackTime) * maxTimes[T::kAttackTime]);
        times[2] = static_cast<float>(effect.getParameter(kHoldTime) * maxTimes[T::kHoldTime]);
        times[3] = static_cast<float>(effect.getParameter(kDecayTime) * maxTimes[T::kDecayTime]);
        times[4] = static_cast<float>(effect.getParameter(kSustainTime) * maxTimes[T::kSustainTime]);
        times[5] = static_cast<float>(effect.getParameter(kReleaseTime) * maxTimes[T::kReleaseTime]);
    }
    float getSustainLevel() override { return effect.getParameter(kSustain); }

private:
    ConvolverEffect& effect;
};

// The slot's processed data at every call: one channel (a mono impulse) or two interleaved.
class ConvolverEffect::ProcessedImpulseProvider : public Halvern::SampleProvider {
public:
    ProcessedImpulseProvider(ConvolverEffect& effect, int32_t slot) : effect(effect), slot(slot) {}
    uint64_t getLength() override {
        const ImpulseSettings* impulse = effect.getImpulse(slot);
        return impulse != nullptr ? impulse->getLength() * static_cast<uint64_t>(channels(impulse)) : 0;
    }
    float getSample(uint64_t index) override {
        const ImpulseSettings* impulse = effect.getImpulse(slot);
        if (impulse == nullptr || index >= getLength())
            return 0.0f;
        if (channels(impulse) == 1)
            return impulse->getLeft()[index];
        return (index % 2 == 0 ? impulse->getLeft() : impulse->getRight())[index / 2];
    }
    int32_t getNumChannels() override { return channels(effect.getImpulse(slot)); }

private:
    static int32_t channels(const ImpulseSettings* impulse) noexcept {
        return impulse != nullptr && impulse->isStereo() ? 2 : 1;
    }
    ConvolverEffect& effect;
    int32_t slot;
};

std::string ConvolverEffect::getWaveformName(int32_t index) {
    if (index == 0)
        return "Envelope";
    if (index < 1 || index > 4)
        return {};
    const ImpulseSettings* impulse = getImpulse(index == 1 || index == 3 ? 1 : 2);
    if (impulse == nullptr)
        return {};
    return index <= 2 ? impulse->getPath() : impulse->getPath() + " (+env)";
}

std::unique_ptr<Halvern::SampleProvider> ConvolverEffect::getWaveformProvider(int32_t index, int32_t points,
                                                                              int32_t /*unused*/) {
    if (index == 0)
        return std::make_unique<EnvelopeProvider>(*this, points > 0 ? static_cast<uint64_t>(points) : 0);
    if (index == 3 || index == 4)
        return std::make_unique<ProcessedImpulseProvider>(*this, index - 2);
    if (index != 1 && index != 2)
        return nullptr;
    const ImpulseSettings* impulse = getImpulse(index);
    if (impulse == nullptr || !isPackPath(impulse->getPath()))
        return nullptr;
    // The file is read through the data pack's file system, whatever its description names (a
    // path outside the pack is never opened); a refresh reads the slot's current impulse.
    auto provider = std::make_unique<RawSampleProvider>();
    provider->load(packContent(), impulse->getPath());
    provider->setChangeCallback([this, index](Halvern::SampleProvider& changed) {
        const ImpulseSettings* current = getImpulse(index);
        if (current != nullptr && isPackPath(current->getPath()))
            static_cast<RawSampleProvider&>(changed).load(packContent(), current->getPath());
    });
    return provider;
}

} // namespace Dvk::Conv
