#include "engine/instrument/LayerVoice.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/kernels/AddScaled.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkModulator.h"
#include "framework/core/IBlockSizeBuffers.h"

namespace Dvk {

namespace {
// int(x + 32768.5) - 32768: rounds half up, also for negative values.
float roundSemitones(float x) noexcept {
    return static_cast<float>(static_cast<int32_t>(x + 32768.5f) - 32768);
}
} // namespace

LayerVoice::LayerVoice(DvkLayer* layer_) : Container(layer_), layer(layer_) {
    refreshDefaultFadeStep();
}

LayerVoice::~LayerVoice() = default;

void LayerVoice::refreshDefaultFadeStep() noexcept {
    const float rate = layer->getLayerSettings().stealVoiceFadeOutRate;
    defaultFadeStep = 1000.0f * rate * layer->getSamplePeriod();
}

// ---- racks ----------------------------------------------------------------------------------------

LayerServices* LayerVoice::getLayer() const noexcept {
    return layer;
}

EffectsStack* LayerVoice::getEffectRack() const noexcept {
    return &layer->getVoiceFxs();
}

OscsStack* LayerVoice::getSourceRack() const noexcept {
    return &layer->getOscs();
}

ModulatorsStack* LayerVoice::getModulatorRack() const noexcept {
    return &layer->getVoiceMods();
}

bool LayerVoice::ownerFlag() const noexcept {
    return layer->isAllNotesOffInProgress();
}

// ---- note start -------------------------------------------------------------------------------------

void LayerVoice::onSettingsChanged() noexcept {
    DvkVoice::onSettingsChanged();
    refreshDefaultFadeStep();
}

void LayerVoice::resetVoice() noexcept {
    DvkVoice::resetVoice();
    onSettingsChanged();
    forEachChild({kSources, kEffects, kModulators}, [](Voice& child) { child.onSettingsChanged(); });
    if (globalOscVoice != nullptr)
        globalOscVoice->onSettingsChanged();
    refreshDefaultFadeStep();
}

void LayerVoice::start() noexcept {
    DvkVoice::start();
    refreshDefaultFadeStep();
    gain = 0.0f;
    lastLeft = 0.0f;
    lastRight = 0.0f;
    silentSamples = 0;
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
    startChildVoices(channel_, note_, velocity_, this);

    // The layer envelope: the last modulator child of the layer's envelope module.
    if (DvkModulator* envelope = layer->getEnvelope())
        for (int32_t i = getNumChildren(kModulators) - 1; i >= 0 && envelopeVoice == nullptr; --i)
            if (Voice* child = getChild(kModulators, i); &child->getModule() == envelope)
                envelopeVoice = dynamic_cast<DvkModulator::ModulatorVoice*>(child);
    followsEnvelope = false;
    if (envelopeVoice != nullptr) {
        gain = envelopeVoice->getOutput(0);
        // An envelope that can follows its amplitude sample by sample instead of the gain ramping
        // across each span to its control-tick value: ramped, a note that starts just before a
        // control tick would take its whole first tick of attack within a few samples (a click),
        // and an attack's length would depend on where the note falls in the block.
        followsEnvelope = envelopeVoice->startAmplitude();
        envelopeVoice->controlTick();
    } else {
        gain = 1.0f;
    }
    if (layer->getLayerSettings().exclusiveZone != 0 && getNumSources() > 0)
        if (DvkInstrument* instrument = layer->getOwnerInstrument())
            instrument->getLayers().chokeExclusiveZone(layer);
}

void LayerVoice::startChildVoices(int32_t channel_, int32_t note_, int32_t velocity_,
                                  Halvern::IVoice* parent) noexcept {
    // Children of a previous note (a voice restarted without being freed) go back first, the
    // global oscillator voice with them, so the one started below is not released by the
    // container's own clean-up.
    if (globalOscVoice != nullptr || getNumSources() + getNumEffects() + getNumModulators() != 0)
        releaseChildVoices();
    if (LayerGlobalOscParameters* global = layer->getGlobalOscParameters())
        globalOscVoice = static_cast<Voice*>(global->startVoice(note_, velocity_, channel_, this));
    Container::startChildVoices(channel_, note_, velocity_, parent);
}

// ---- note end, release ----------------------------------------------------------------------------

void LayerVoice::noteOff(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    DvkVoice::noteOff(channel_, note_, velocity_);
    noteOffChildVoices(channel_, note_, velocity_);
    if (envelopeVoice != nullptr)
        return; // the envelope's release shapes the gain
    const float rate = layer->getLayerSettings().noEnvFadeoutRate;
    if (rate != 0.0f)
        startFadeOut(1000.0f * rate * layer->getSamplePeriod());
}

void LayerVoice::noteOffChildVoices(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    // Each child ends its own note (a legato move may have retuned it since).
    forEachChild({kSources, kModulators}, [&](Voice& child) { child.noteOff(channel_, child.note, velocity_); });
    if (globalOscVoice != nullptr)
        globalOscVoice->noteOff(channel_, globalOscVoice->note, velocity_);
}

void LayerVoice::releaseChildVoices() noexcept {
    envelopeVoice = nullptr;
    Container::releaseChildVoices();
    if (Voice* global = globalOscVoice) {
        globalOscVoice = nullptr; // forgotten first: its release tells this container
        global->removeAllLinks();
        global->container = nullptr;
        global->release();
    }
}

void LayerVoice::onChildDestroyed(Halvern::IVoice* child) noexcept {
    onChildFreed(child);
}

void LayerVoice::onChildFreed(Halvern::IVoice* child) noexcept {
    if (child == nullptr)
        return;
    if (child == globalOscVoice)
        globalOscVoice = nullptr;
    if (child == envelopeVoice)
        envelopeVoice = nullptr;
    Container::onChildFreed(child);
}

void LayerVoice::setNote(int32_t note_, int32_t velocity_, bool restored) noexcept {
    DvkVoice::setNote(note_, velocity_);
    forEachChild({kSources}, [&](Voice& child) {
        static_cast<DvkOsc::OscVoice&>(child).setNote(note_, velocity_, restored);
    });
    forEachChild({kEffects}, [&](Voice& child) { child.setNote(note_, velocity_); });
    forEachChild({kModulators}, [&](Voice& child) {
        if (auto* modulator = dynamic_cast<DvkModulator::ModulatorVoice*>(&child))
            modulator->setLegatoNote(note_, velocity_, restored);
        else
            child.setNote(note_, velocity_);
    });
    if (globalOscVoice != nullptr)
        globalOscVoice->setNote(note_, velocity_);
}

void LayerVoice::suspend() noexcept {
    DvkVoice::suspend();
    forEachChild({kSources, kEffects, kModulators}, [](Voice& child) { child.suspend(); });
}

void LayerVoice::pitchBendSources(float semitones) noexcept {
    forEachChild({kSources}, [&](Voice& child) {
        auto& source = static_cast<DvkOsc::OscVoice&>(child);
        source.pitchBend(channel, semitones);
        source.onPitchBendChanged();
    });
}

// ---- modulation --------------------------------------------------------------------------------------

void LayerVoice::disconnectChildModulation() noexcept {
    if (globalOscVoice != nullptr)
        globalOscVoice->removeAllLinks();
    Container::disconnectChildModulation();
}

void LayerVoice::connectModulationLinks() noexcept {
    Container::connectModulationLinks();
    if (globalOscVoice != nullptr)
        globalOscVoice->computeModulations();
}

MacroVoiceBase::Voice* LayerVoice::findVoiceOfModule(int64_t serial) noexcept {
    if (globalOscVoice != nullptr && globalOscVoice->getModule().getSerial() == serial)
        return globalOscVoice;
    return Container::findVoiceOfModule(serial);
}

MacroVoiceBase::Voice* LayerVoice::findSelf(int64_t serial) noexcept {
    if (globalOscVoice != nullptr && globalOscVoice->getModule().getSerial() == serial)
        return globalOscVoice;
    return nullptr;
}

// ---- rendering ---------------------------------------------------------------------------------------

float LayerVoice::blockGainTarget() const noexcept {
    return envelopeVoice != nullptr ? envelopeVoice->getOutput(0) : 1.0f;
}

bool LayerVoice::render(float** /*inputs*/, float** outputs, int32_t offset, int32_t frames) noexcept {
    if (finished)
        return false;
    // A voice without a source renders nothing at all (its effect children would only process
    // silence): the manager frees it at once.
    if (getNumSources() == 0)
        return false;
    Halvern::IBlockSizeBuffers* scratch = layer->getScratchBuffers();
    if (scratch == nullptr || scratch->getBlockSize() <= 0 || scratch->getNumChannels() < 4 || outputs == nullptr ||
        frames <= 0)
        return true;
    const float* mix[2] = {scratch->getChannel(0), scratch->getChannel(1)};
    const float target = blockGainTarget();
    const float gainStep = (target - gain) / static_cast<float>(frames);
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;

    // The scratch buffers hold one block: longer spans render in pieces.
    for (int32_t done = 0; done < frames && !finished;) {
        const int32_t n = renderChildVoices(frames - done, *scratch);
        if (n <= 0)
            break;
        addPiece(mix, left + done, right + done, n, gainStep);
        done += n;
    }
    return endBlock(target, gainStep, frames);
}

bool LayerVoice::canRenderInGroup(int32_t frames, int32_t room) const noexcept {
    if (finished || getNumSources() == 0 || frames <= 0 || frames > room)
        return false;
    const Halvern::IBlockSizeBuffers* scratch = layer->getScratchBuffers();
    return scratch != nullptr && scratch->getNumChannels() >= 4 && frames <= scratch->getBlockSize();
}

void LayerVoice::renderGroupSources(float* const* mix, int32_t frames) noexcept {
    groupTarget = blockGainTarget();
    float** channels = layer->getScratchBuffers()->getChannelPointers();
    float* scratch[2] = {channels[2], channels[3]};
    renderSourceVoices(mix, scratch, frames);
}

bool LayerVoice::finishGroupRender(const float* const* mix, float** outputs, int32_t offset, int32_t frames) noexcept {
    const float target = groupTarget;
    const float gainStep = (target - gain) / static_cast<float>(frames);
    addPiece(mix, outputs[0] + offset, outputs[1] + offset, frames, gainStep);
    return endBlock(target, gainStep, frames);
}

void LayerVoice::addPiece(const float* const* mix, float* left, float* right, int32_t n, float gainStep) noexcept {
    if (followsEnvelope && envelopeVoice != nullptr) {
        addEnvelopedPiece(mix, left, right, n);
        return;
    }
    const bool fading = fadeStep != 0.0f;
    if (!fading && fadeinRemaining <= 0) {
        // The common case, no fade: the gain ramp alone, kept in locals (the output buffers
        // could alias the members as far as the compiler knows).
        float g = gain;
        float l = lastLeft, r = lastRight;
        const float* mixLeft = mix[0];
        const float* mixRight = mix[1];
        const float first = g + gainStep;
        const float second = first + gainStep;
        if (n > 0 && second == first && std::signbit(second) == std::signbit(first)) {
            // A held gain (the envelope's sustain, where the step is 0 or too small to move the
            // gain): once a step leaves the gain as it is, every later step does too, so the
            // gain after the first step multiplies the whole block, free of the serial chain of
            // additions. The samples are those of the stepping loop below.
            g = first;
            Halvern::Dsp::addScaledPair(left, mixLeft, right, mixRight, n, g);
            gain = g;
            lastLeft = mixLeft[n - 1] * g;
            lastRight = mixRight[n - 1] * g;
            return;
        }
        for (int32_t i = 0; i < n; ++i) {
            g += gainStep;
            l = mixLeft[i] * g;
            r = mixRight[i] * g;
            left[i] += l;
            right[i] += r;
        }
        gain = g;
        lastLeft = l;
        lastRight = r;
        return;
    }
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
        left[i] += lastLeft;
        right[i] += lastRight;
    }
}

void LayerVoice::addEnvelopedPiece(const float* const* mix, float* left, float* right, int32_t n) noexcept {
    constexpr int32_t kChunk = DvkModulator::ModulatorVoice::kMaxAmplitudeFrames;
    float gains[kChunk];
    for (int32_t done = 0; done < n;) {
        const int32_t m = std::min(n - done, kChunk);
        const float* mixLeft = mix[0] + done;
        const float* mixRight = mix[1] + done;
        float* outLeft = left + done;
        float* outRight = right + done;
        const bool held = envelopeVoice->renderAmplitude(gains, m);
        if (held && fadeStep == 0.0f && !finished && fadeinRemaining <= 0) {
            // The sustain (or any held value) with no fade: one gain for the whole chunk.
            gain = gains[0];
            Halvern::Dsp::addScaledPair(outLeft, mixLeft, outRight, mixRight, m, gain);
            lastLeft = mixLeft[m - 1] * gain;
            lastRight = mixRight[m - 1] * gain;
            done += m;
            continue;
        }
        if (held)
            std::fill(gains + 1, gains + m, gains[0]);
        // Looked at once per chunk, as the plain path does per piece: a fade-out that ends inside
        // the chunk sets the step back to 0, and the samples after its end must keep the fade's
        // gain of 0 instead of falling back to the bare envelope gain (a click up to the next
        // control tick, where the finished voice is freed).
        const bool fading = fadeStep != 0.0f || finished;
        if (!fading && fadeinRemaining <= 0) {
            // The common moving case (attack, decay, release, no fade): the envelope's gains
            // alone, in a loop free of member writes so it vectorises; the samples are those of
            // the general loop below.
            // The last samples are read before the loop, as the general loop reads them
            // before it adds them in.
            lastLeft = mixLeft[m - 1] * gains[m - 1];
            lastRight = mixRight[m - 1] * gains[m - 1];
            for (int32_t i = 0; i < m; ++i) {
                outLeft[i] += mixLeft[i] * gains[i];
                outRight[i] += mixRight[i] * gains[i];
            }
            gain = gains[m - 1];
            done += m;
            continue;
        }
        for (int32_t i = 0; i < m; ++i) {
            float factor = gains[i];
            if (fading)
                factor *= nextFadeGain();
            if (fadeinRemaining > 0) {
                --fadeinRemaining;
                fadeinValue = fadeinTarget - static_cast<float>(fadeinRemaining) * fadeinStep;
                factor *= fadeinValue;
            }
            lastLeft = mixLeft[i] * factor;
            lastRight = mixRight[i] * factor;
            outLeft[i] += lastLeft;
            outRight[i] += lastRight;
        }
        gain = gains[m - 1];
        done += m;
    }
}

bool LayerVoice::endBlock(float target, float gainStep, int32_t frames) noexcept {
    if (envelopeVoice != nullptr && std::fabs(gainStep) < 1e-7f && envelopeVoice->isFinished())
        finished = true;
    if (envelopeVoice != nullptr && !finished)
        endSilentReleasedVoice(target, frames);
    return getNumSources() > 0 && !finished;
}

void LayerVoice::endSilentReleasedVoice(float target, int32_t frames) noexcept {
    const bool released = !gate && deferredReleaseVelocity == 0;
    if (!released || target != 0.0f || std::fabs(gain) >= kSilentGain) {
        silentSamples = 0;
        return;
    }
    silentSamples += frames;
    if (static_cast<float>(silentSamples) >= kSilentSeconds * layer->getSampleRate())
        finished = true;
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
    Container::resetFade(); // the children's fades, then its own (fade gain 1, not finished)
    finished = false;
    fadeGain = 1.0f;
    fadeStep = 0.0f;
    const float rate = layer->getLayerSettings().restoredVoiceFadeinRate;
    if (rate != 0.0f)
        startFadeIn(1000.0f * rate * layer->getSamplePeriod());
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
