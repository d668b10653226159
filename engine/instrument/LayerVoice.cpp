#include "engine/instrument/LayerVoice.h"

#include <algorithm>
#include <cmath>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "framework/core/IBlockSizeBuffers.h"

namespace Dvk {

namespace {
// int(x + 32768.5) - 32768: rounds half up, also for negative values.
float roundSemitones(float x) noexcept {
    return static_cast<float>(static_cast<int32_t>(x + 32768.5f) - 32768);
}
} // namespace

LayerVoice::LayerVoice(DvkLayer* layer_) : DvkVoice(layer_), layer(layer_) {
    refreshDefaultFadeStep();
}

LayerVoice::~LayerVoice() = default;

void LayerVoice::refreshDefaultFadeStep() noexcept {
    const float rate = layer->getLayerSettings().stealVoiceFadeOutRate;
    defaultFadeStep = 1000.0f * rate * layer->getSamplePeriod();
}

void LayerVoice::start() noexcept {
    DvkVoice::start();
    refreshDefaultFadeStep();
    gain = 0.0f;
    lastLeft = 0.0f;
    lastRight = 0.0f;
}

void LayerVoice::noteOn(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    // Fade-in ramp from the voice's own "Fadein" value: v^3 x 0.1 s.
    const float v = getNumModulationValues() > DvkLayer::kFadeIn ? getModulationValue(DvkLayer::kFadeIn) : 0.0f;
    fadeinRemaining = static_cast<int32_t>(v * v * v * 0.1f * layer->getSampleRate());
    fadeinTarget = 1.0f;
    fadeinValue = 0.0f;
    if (fadeinRemaining != 0) {
        fadeinStep = 1.0f / static_cast<float>(fadeinRemaining);
    } else {
        fadeinValue = 1.0f;
        fadeinStep = 0.0f;
    }
    envelopeVoice = nullptr;
    DvkVoice::noteOn(channel_, note_, velocity_);
    startChildVoices(channel_, note_, velocity_);
    if (envelopeVoice != nullptr) {
        gain = envelopeVoice->getOutput(0);
        envelopeVoice->controlTick();
    } else {
        gain = 1.0f;
    }
    if (layer->getLayerSettings().exclusiveZone != 0 && numSources > 0)
        if (DvkInstrument* instrument = layer->getOwnerInstrument())
            instrument->getLayers().chokeExclusiveZone(layer);
}

void LayerVoice::startChildVoices(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    releaseChildVoices();
    if (LayerGlobalOscParameters* global = layer->getGlobalOscParameters())
        globalOscVoice = static_cast<DvkVoice*>(global->startVoice(note_, velocity_, channel_, this));
    DvkModulator* envelope = layer->getEnvelope();
    layer->getVoiceMods().forEachChild([&](DvkModulator* module) {
        if (numModulators >= kMaxChildren)
            return;
        auto* voice = static_cast<DvkVoice*>(module->startVoice(note_, velocity_, channel_, this));
        if (voice == nullptr)
            return;
        modulators[numModulators++] = voice;
        if (module == envelope)
            envelopeVoice = dynamic_cast<DvkModulator::ModulatorVoice*>(voice);
    });
    layer->getOscs().forEachChild([&](DvkOsc* module) {
        if (numSources >= kMaxChildren)
            return;
        Halvern::IVoice* voice = module->startVoice(note_, velocity_, channel_, this);
        if (voice == nullptr)
            return;
        if (auto* source = dynamic_cast<DvkOsc::OscVoice*>(voice)) {
            sources[numSources++] = source;
        } else {
            voice->container = nullptr;
            voice->release();
        }
    });
    // Every child has started: the initial modulation values go in, then each child takes the
    // start values it derives from them (modulators first, then the sources).
    for (int32_t i = 0; i < numModulators; ++i)
        modulators[i]->computeModulations();
    for (int32_t i = 0; i < numSources; ++i)
        sources[i]->computeModulations();
    for (int32_t i = 0; i < numModulators; ++i)
        modulators[i]->applyInitialModulation();
    for (int32_t i = 0; i < numSources; ++i)
        sources[i]->applyInitialModulation();
}

void LayerVoice::releaseChildVoices() noexcept {
    // The lists are emptied first: a released child tells its container, which must not find
    // it again.
    DvkVoice* releasing[2 * kMaxChildren + 1];
    int32_t count = 0;
    for (int32_t i = 0; i < numSources; ++i)
        releasing[count++] = sources[i];
    for (int32_t i = 0; i < numModulators; ++i)
        releasing[count++] = modulators[i];
    if (globalOscVoice != nullptr)
        releasing[count++] = globalOscVoice;
    numSources = 0;
    numModulators = 0;
    globalOscVoice = nullptr;
    envelopeVoice = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        releasing[i]->container = nullptr;
        releasing[i]->release();
    }
}

void LayerVoice::noteOff(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    DvkVoice::noteOff(channel_, note_, velocity_);
    for (int32_t i = 0; i < numSources; ++i)
        sources[i]->noteOff(channel_, sources[i]->note, velocity_);
    for (int32_t i = 0; i < numModulators; ++i)
        modulators[i]->noteOff(channel_, modulators[i]->note, velocity_);
    if (globalOscVoice != nullptr)
        globalOscVoice->noteOff(channel_, globalOscVoice->note, velocity_);
    if (envelopeVoice != nullptr)
        return; // the envelope's release shapes the gain
    const float rate = layer->getLayerSettings().noEnvFadeoutRate;
    if (rate != 0.0f && !isFadingOut())
        startFadeOut(1000.0f * rate * layer->getSamplePeriod());
}

void LayerVoice::deferNoteOff(int32_t velocity_) noexcept {
    DvkVoice::deferNoteOff(velocity_);
    for (int32_t i = 0; i < numSources; ++i)
        sources[i]->deferNoteOff(velocity_);
    for (int32_t i = 0; i < numModulators; ++i)
        modulators[i]->deferNoteOff(velocity_);
}

void LayerVoice::setNote(int32_t note_, int32_t velocity_, bool restored) noexcept {
    DvkVoice::setNote(note_, velocity_);
    for (int32_t i = 0; i < numSources; ++i)
        sources[i]->setNote(note_, velocity_, restored);
    for (int32_t i = 0; i < numModulators; ++i)
        modulators[i]->setNote(note_, velocity_);
    if (globalOscVoice != nullptr)
        globalOscVoice->setNote(note_, velocity_);
}

bool LayerVoice::render(float** /*inputs*/, float** outputs, int32_t offset, int32_t frames) noexcept {
    if (finished)
        return false;
    if (numSources == 0)
        return false; // nothing can sound: the manager frees the voice at once
    Halvern::IBlockSizeBuffers* scratch = layer->getScratchBuffers();
    if (scratch == nullptr || scratch->getBlockSize() <= 0 || scratch->getNumChannels() < 2 || outputs == nullptr ||
        frames <= 0)
        return true;
    float* mix[4] = {scratch->getChannel(0), scratch->getChannel(1),
                     scratch->getNumChannels() > 2 ? scratch->getChannel(2) : nullptr,
                     scratch->getNumChannels() > 3 ? scratch->getChannel(3) : nullptr};
    const float target = envelopeVoice != nullptr ? envelopeVoice->getOutput(0) : 1.0f;
    const float gainStep = (target - gain) / static_cast<float>(frames);
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;

    for (int32_t done = 0; done < frames && !finished;) {
        const int32_t n = std::min(frames - done, scratch->getBlockSize());
        std::fill(mix[0], mix[0] + n, 0.0f);
        std::fill(mix[1], mix[1] + n, 0.0f);
        for (int32_t i = numSources - 1; i >= 0; --i) {
            DvkOsc::OscVoice* source = sources[i];
            if (source->pitchDirty) {
                source->pitchDirty = false;
                source->setTrackedNote(source->computeKeytrack(static_cast<float>(source->note)));
            }
            if (!source->render(nullptr, mix, 0, n)) {
                // An ended source (a one-shot) leaves the voice and goes back to its pool.
                for (int32_t j = i + 1; j < numSources; ++j)
                    sources[j - 1] = sources[j];
                --numSources;
                source->container = nullptr;
                source->release();
            }
        }
        const bool fading = fadeStep != 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            gain += gainStep;
            float factor = gain;
            if (fading)
                factor *= nextFadeGain();
            if (fadeinRemaining > 0) {
                --fadeinRemaining;
                fadeinValue = fadeinTarget - static_cast<float>(fadeinRemaining) * fadeinStep;
                factor *= fadeinValue;
            }
            lastLeft = mix[0][i] * factor;
            lastRight = mix[1][i] * factor;
            left[done + i] += lastLeft;
            right[done + i] += lastRight;
        }
        done += n;
    }
    if (envelopeVoice != nullptr && std::fabs(gainStep) < 1e-7f && envelopeVoice->isFinished())
        finished = true;
    return numSources > 0 && !finished;
}

void LayerVoice::startFadeOut(float step) noexcept {
    if (gain == 0.0f)
        step = 0.0f;
    if (!layer->getLayerSettings().fastVoiceStealing) {
        DvkVoice::startFadeOut(step);
        return;
    }
    if (finished)
        return;
    finished = true;
    // The tail takes over this voice's last output and decays it; a hand-over of step 0 (a
    // silent voice) ends the tail at once instead of holding its value forever.
    layer->handOverToTail(lastLeft, lastRight, step);
}

void LayerVoice::resetFade() noexcept {
    DvkVoice::resetFade();
    for (int32_t i = 0; i < numSources; ++i)
        sources[i]->resetFade();
    for (int32_t i = 0; i < numModulators; ++i)
        modulators[i]->resetFade();
    finished = false;
    fadeGain = 1.0f;
    fadeStep = 0.0f;
    const float rate = layer->getLayerSettings().restoredVoiceFadeinRate;
    if (rate != 0.0f)
        startFadeIn(1000.0f * rate * layer->getSamplePeriod());
}

void LayerVoice::onFreed() noexcept {
    DvkVoice::onFreed();
    releaseChildVoices();
}

void LayerVoice::suspend() noexcept {
    DvkVoice::suspend();
    for (int32_t i = 0; i < numSources; ++i)
        sources[i]->suspend();
    for (int32_t i = 0; i < numModulators; ++i)
        modulators[i]->suspend();
}

void LayerVoice::onChildDestroyed(Halvern::IVoice* child) noexcept {
    DvkVoice::onChildDestroyed(child);
    onChildFreed(child);
}

void LayerVoice::onChildFreed(Halvern::IVoice* child) noexcept {
    if (child == globalOscVoice)
        globalOscVoice = nullptr;
    if (child == envelopeVoice)
        envelopeVoice = nullptr;
    int32_t kept = 0;
    for (int32_t i = 0; i < numSources; ++i)
        if (sources[i] != child)
            sources[kept++] = sources[i];
    numSources = kept;
    kept = 0;
    for (int32_t i = 0; i < numModulators; ++i)
        if (modulators[i] != child)
            modulators[kept++] = modulators[i];
    numModulators = kept;
}

void LayerVoice::pitchBendSources(float semitones) noexcept {
    for (int32_t i = 0; i < numSources; ++i) {
        sources[i]->pitchBend(channel, semitones);
        sources[i]->onPitchBendChanged();
    }
}

// ---- layer-wide pitch ---------------------------------------------------------------------------

float LayerVoice::globalValue(int32_t index) const noexcept {
    if (globalOscVoice == nullptr)
        return 0.5f;
    return globalOscVoice->getNumModulationValues() > index ? globalOscVoice->getModulationValue(index) : 0.0f;
}

float LayerVoice::getGlobalTransposeOffset() const noexcept {
    const LayerSettings& s = layer->getLayerSettings();
    const float x = (2.0f * globalValue(DvkOsc::kPitch) - 1.0f) * static_cast<float>(s.globalTransposeRange);
    return s.quantizeGlobalTranspose ? roundSemitones(x) : x;
}

float LayerVoice::getGlobalFineTuneOffset() const noexcept {
    const float m6 = globalValue(DvkOsc::kTune);
    return layer->getLayerSettings().fineTuneRange50 ? m6 - 0.5f : 2.0f * m6 - 1.0f;
}

float LayerVoice::getGlobalPitchShift() const noexcept {
    const LayerSettings& s = layer->getLayerSettings();
    const float x = (2.0f * globalValue(DvkOsc::kPitchShift) - 1.0f) * static_cast<float>(s.globalPitchShiftRange);
    return s.quantizeGlobalPitch ? roundSemitones(x) : x;
}

float LayerVoice::getChannelControllerValue(int32_t channel_) const noexcept {
    return layer->getCurrentBend(channel_);
}

} // namespace Dvk
