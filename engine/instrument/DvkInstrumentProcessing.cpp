// DvkInstrument on the audio thread: the block entry with its silence window and click-free
// tail, the slice render (MIDI players, slice listeners, global modulators, layers, global
// effects), the output stage, the MIDI filter and routing, and the control tick. Nothing here
// allocates, locks or throws.

#include <algorithm>
#include <cmath>

#include "dsp/core/kernels/AddScaled.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/EngineParameterAccess.h"
#include "engine/modules/sampler/SampleStreamerThread.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/PluginDescription.h"

namespace Dvk {

namespace {

// Calls f on the layer `solo` alone, or on every layer, under the solo reader count.
template <typename F>
void forEachCandidateLayer(LayerStack& layers, DvkLayer* solo, F&& f) {
    if (solo != nullptr) {
        f(solo);
        return;
    }
    layers.forEachChild([&](DvkLayer* layer) { f(layer); });
}

// out[i] += in[i], four samples to a vector operation (the same sums as the plain loop, which
// the compiler leaves unvectorised since the buffers might overlap; they never do here).
void addInto(float* out, const float* in, int32_t n) noexcept {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        Halvern::Dsp::storeLanes(out + i, Halvern::Dsp::loadLanes(out + i) + Halvern::Dsp::loadLanes(in + i));
    for (; i < n; ++i)
        out[i] += in[i];
}

// x[i] *= gain, eight samples a turn while they last (the same products as the plain loop).
void scaleInPlace(float* x, int32_t n, float gain) noexcept {
    const Halvern::Dsp::FloatLanes g = {gain, gain, gain, gain};
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const Halvern::Dsp::FloatLanes a = Halvern::Dsp::loadLanes(x + i) * g;
        const Halvern::Dsp::FloatLanes b = Halvern::Dsp::loadLanes(x + i + 4) * g;
        Halvern::Dsp::storeLanes(x + i, a);
        Halvern::Dsp::storeLanes(x + i + 4, b);
    }
    for (; i < n; ++i)
        x[i] *= gain;
}

void smoothOnce(SmoothedValue& v) noexcept {
    if (v.settled)
        return;
    if (std::fabs(v.target - v.current) < v.settleThreshold) {
        v.current = v.target;
        v.settled = true;
    } else {
        v.current = v.current + 1e-24f - 1e-24f;
    }
}

} // namespace

void DvkInstrument::process(Halvern::IMidiEventsSource* events, float** inputs, float** outputs, int32_t frames) noexcept {
    processBlock(events, inputs, outputs, frames);
}

void DvkInstrument::processAccumulating(Halvern::IMidiEventsSource* events, float** inputs, float** outputs,
                                        int32_t frames) noexcept {
    processBlock(events, inputs, outputs, frames);
}

void DvkInstrument::processBlock(Halvern::IMidiEventsSource* events, float** inputs, float** outputs,
                                 int32_t frames) noexcept {
    if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || frames < 0)
        return;
    const int64_t changes = presetChangeCount.load(std::memory_order_acquire);
    if (changes != seenPresetChangeCount && presetsAsParameters) {
        seenPresetChangeCount = changes;
        silentSamplesLeft = static_cast<int64_t>(getSampleRate() * 0.001f * silentDelayMs);
        residualLeft += lastLeft;
        residualRight += lastRight;
        lastLeft = 0.0f;
        lastRight = 0.0f;
        layers.forEachChild([](DvkLayer* layer) { layer->stopAllVoicesNow(); });
    }
    if (residualLeft != 0.0f || residualRight != 0.0f) {
        for (int32_t i = 0; i < frames; ++i) {
            outputs[0][i] += residualLeft;
            outputs[1][i] += residualRight;
            residualLeft *= 0.98f;
            residualRight *= 0.98f;
        }
        if (residualLeft * residualLeft < 1e-8f)
            residualLeft = 0.0f;
        if (residualRight * residualRight < 1e-8f)
            residualRight = 0.0f;
    }
    silentSamplesLeft = std::max<int64_t>(silentSamplesLeft - frames, 0);
    if (silentSamplesLeft != 0)
        return;
    // Raised before the suspend count is read; suspendProcessing raises the count before it
    // waits for the block flag, so one of the two always sees the other.
    blockInProgress.fetch_add(1);
    if (suspendCount.load() == 0) {
        // The full tick a state read asks for runs before the block's MIDI events: a note
        // started by them must not see it as its first control tick, or the first note after
        // a load would run its envelopes one tick ahead of every later note. The control ticks
        // then count from this block's first frame, as in a new instance: where they fell
        // before the load depends on every block played since the instance was created, and a
        // restored state replayed must render what the state rendered when it was saved.
        if (forceFullTick && frames > 0) {
            restartControlTicks();
            tick();
        }
        Halvern::InternalPlugin::processAccumulating(events, inputs, outputs, frames);
        if (frames != 0) {
            lastLeft = outputs[0][frames - 1];
            lastRight = outputs[1][frames - 1];
        }
    }
    blockInProgress.fetch_sub(1);
}

void DvkInstrument::onNonFiniteOutput() noexcept {
    layers.forEachChild([](DvkLayer* layer) { layer->clearAfterNonFiniteOutput(); });
    effects.forEachChild([](DvkEffect* effect) { effect->clearSignalState(); });
    lastLeft = lastRight = residualLeft = residualRight = 0.0f;
}

// ---- MIDI -----------------------------------------------------------------------------------

void DvkInstrument::processMidiEvent(const uint8_t* bytes) noexcept {
    filterMidiEvent(Halvern::makeVstMidiEvent(bytes[0], bytes[1], bytes[2], 0));
}

void DvkInstrument::filterMidiEvent(const VstMidiEvent& original) noexcept {
    VstMidiEvent event = original;
    const uint8_t status = Halvern::midiByte(event, 0);
    const uint8_t kind = status & 0xF0;
    const uint8_t data1 = Halvern::midiByte(event, 1) & 0x7F;
    const uint8_t data2 = Halvern::midiByte(event, 2) & 0x7F;
    if (kind == 0x90 && data2 == 0) {
        event.midiData[0] = static_cast<char>(0x80 | (status & 0x0F));
        event.midiData[2] = 127;
    } else if (!isPrimary) {
        if (kind == 0x90)
            return;
        if (kind == 0xB0 && !(data1 == 64 && data2 < 64))
            return;
    }
    if (!midiPlayers.passEvent(event, 0, nullptr))
        return;
    dispatchMidiEvent(event);
}

void DvkInstrument::dispatchMidiEvent(const VstMidiEvent& event) noexcept {
    const uint8_t status = Halvern::midiByte(event, 0);
    const uint8_t bytes[3] = {status, static_cast<uint8_t>(Halvern::midiByte(event, 1) & 0x7F),
                              static_cast<uint8_t>(Halvern::midiByte(event, 2) & 0x7F)};
    // The held-key count is up to date before any module sees the event.
    if ((status & 0xF0) == 0x90 && bytes[2] != 0)
        ++heldKeyCount;
    else if (((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90) && heldKeyCount > 0)
        --heldKeyCount;
    else if ((status & 0xF0) == 0xB0 && (bytes[1] == 123 || bytes[1] == 120))
        heldKeyCount = 0;
    Halvern::MidiEventsProcessor::processMidiEvent(bytes);
    const bool noteOff = (status & 0xF0) == 0x80;
    soloReaders.fetch_add(1);
    if (DvkLayer* solo = soloLayer.load(std::memory_order_acquire)) {
        solo->handleMidiEvent(event);
    } else {
        const bool soloing = soloCount.load(std::memory_order_relaxed) != 0;
        layers.forEachChild([&](DvkLayer* layer) {
            const bool routed = !layer->isOff() && !layer->isBypassed() && (!soloing || layer->isSoloed());
            if (routed || (noteOff && layer->isActive()))
                layer->handleMidiEvent(event);
        });
    }
    soloReaders.fetch_sub(1);
    effects.forEachChild([&](DvkEffect* effect) {
        if (!effect->isBypassed() && effect->receivesMidiEvents())
            effect->processMidiEvent(bytes);
    });
    modulators.forEachChild([&](DvkModulator* modulator) {
        if (!modulator->isBypassed() && modulator->receivesMidiEvents())
            modulator->processMidiEvent(bytes);
    });
}

// ---- rendering ------------------------------------------------------------------------------

void DvkInstrument::renderBlock(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    if (count <= 0)
        return;
    // Slices never exceed the scratch buffers' block.
    const int32_t block = std::min(layerScratch.getBlockSize(), voiceScratch.getBlockSize());
    if (block <= 0)
        return;
    if (count > block) {
        for (int32_t done = 0; done < count; done += block)
            renderBlock(inputs, outputs, offset + done, std::min(block, count - done));
        return;
    }
    if (forceFullTick)
        tick();
    midiPlayers.forEachChild([&](DvkMidiPlayer* player) {
        if (!player->isBypassed())
            player->processVoicesAccumulating(inputs, outputs, offset, count);
    });
    int32_t position = offset;
    int32_t left = count;
    int32_t previous = 0;
    VstMidiEvent event{};
    int32_t owner = -1;
    while (left > 0) {
        if (!midiPlayers.popNextScheduledEvent(event, owner, count)) {
            if (owner < 0) {
                renderSlice(inputs, outputs, position, left);
                break;
            }
            continue;
        }
        const int32_t at = std::clamp(event.deltaFrames, previous, count);
        const int32_t n = std::min(at - previous, left);
        previous = at;
        if (n > 0)
            renderSlice(inputs, outputs, position, n);
        dispatchMidiEvent(event);
        position += n;
        left -= n;
    }
    midiPlayers.advanceSchedules(count);
    applyOutputStage(inputs, outputs, offset, count);
    // What the streaming sampler voices asked for during the slice is read after it (a wake
    // without a pending command is one atomic exchange).
    if (Sampler::SampleStreamerThread* streamer = Sampler::SampleStreamerThread::existingInstance())
        streamer->wake();
}

void DvkInstrument::renderSlice(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    const bool haveInputs = inputs != nullptr && inputs[0] != nullptr && inputs[1] != nullptr;
    if (copyInputsToOutputs && haveInputs)
        for (int32_t c = 0; c < 2; ++c)
            std::copy(inputs[c] + offset, inputs[c] + offset + count, outputs[c] + offset);
    forEachSliceListener([&](DvkPlugin* module) { module->preRender(inputs, outputs, offset, count); });
    modulators.forEachChild([&](DvkModulator* modulator) {
        if (!modulator->isBypassed())
            modulator->processVoicesAccumulating(outputs, outputs, offset, count);
    });

    bool rendered = false;
    float* scratch[2] = {layerScratch.getChannel(0), layerScratch.getChannel(1)};
    soloReaders.fetch_add(1);
    DvkLayer* solo = soloLayer.load(std::memory_order_acquire);
    const bool soloing = soloCount.load(std::memory_order_relaxed) != 0;
    forEachCandidateLayer(layers, solo, [&](DvkLayer* layer) {
        if (layer->isOff())
            return;
        const bool muted = solo != nullptr ? layer->isBypassed() : layer->isBypassed() || (soloing && !layer->isSoloed());
        if (muted && dontRenderBypassedLayers)
            return;
        if (layer->isIdle() && dontRenderIdleLayers)
            return;
        if (layer->getLayerSettings().dontMixIntoOutput) {
            layer->processVoices(inputs, scratch, 0, count);
            rendered = true;
            return;
        }
        DvkLayer::MixGains gains;
        layer->processVoicesForMix(inputs, scratch, count, gains);
        rendered = true;
        if (layer->isIdle() && dontRenderIdleLayers)
            return;
        if (gains.deferred) {
            Halvern::Dsp::addScaled(outputs[0] + offset, scratch[0], count, gains.left);
            Halvern::Dsp::addScaled(outputs[1] + offset, scratch[1], count, gains.right);
            return;
        }
        for (int32_t c = 0; c < 2; ++c)
            addInto(outputs[c] + offset, scratch[c], count);
    });
    soloReaders.fetch_sub(1);
    if (!rendered && haveInputs && !isSynth)
        for (int32_t c = 0; c < 2; ++c)
            std::copy(inputs[c] + offset, inputs[c] + offset + count, outputs[c] + offset);

    effects.forEachChild([&](DvkEffect* effect) {
        if (!effect->isBypassed())
            effect->processVoices(outputs, outputs, offset, count);
        else if (effect->processesWhenBypassed())
            effect->processBypassed(outputs, outputs, offset, count);
    });
}

void DvkInstrument::applyOutputStage(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    SmoothedValue* gains[2] = {&gainLeft, &gainRight};
    const float targets[2] = {levelGain * panGainLeft, levelGain * panGainRight};
    // Every slice: the tick snaps a side to its target once it is within the threshold.
    for (int32_t side = 0; side < 2; ++side) {
        SmoothedValue& g = *gains[side];
        g.target = targets[side];
        g.settleThreshold = std::max(std::fabs(g.target - g.current) * 0.002f, 1e-6f);
        g.settled = g.target == g.current;
    }
    const bool haveInputs = inputs != nullptr && inputs[0] != nullptr && inputs[1] != nullptr;
    const bool fade = !isPrimary && (noLayerTicked || alwaysPlayingLayerTicked);
    const bool steadyLeft = gainLeft.current == gainLeft.target;
    const bool steadyRight = gainRight.current == gainRight.target;
    const bool steadyWet = wet.settled || wet.current == wet.target;
    float* l = outputs[0] + offset;
    float* r = outputs[1] + offset;
    if (isSynth && !fade && steadyLeft && steadyRight) {
        // The usual block of an instrument: two settled gains, nothing to mix in.
        scaleInPlace(l, count, gainLeft.target);
        scaleInPlace(r, count, gainRight.target);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const float gl = steadyLeft ? gainLeft.target
                                    : (gainLeft.current = (gainLeft.current - gainLeft.target) * gainLeft.coefficient +
                                                          gainLeft.target);
        const float gr = steadyRight ? gainRight.target
                                     : (gainRight.current = (gainRight.current - gainRight.target) *
                                                                gainRight.coefficient +
                                                            gainRight.target);
        float w = 1.0f;
        if (!isSynth)
            w = steadyWet ? wet.target : (wet.current = (wet.current - wet.target) * wet.coefficient + wet.target);
        const float inL = haveInputs ? inputs[0][offset + i] : 0.0f;
        const float inR = haveInputs ? inputs[1][offset + i] : 0.0f;
        if (fade) {
            const float f = demotionFade.next();
            if (isSynth) {
                l[i] *= gl * f;
                r[i] *= gr * f;
            } else {
                l[i] = (inL + w * (l[i] - inL)) * gl * f;
                r[i] = (inR + w * (r[i] - inR)) * gr * f;
            }
        } else if (isSynth) {
            l[i] *= gl;
            r[i] *= gr;
        } else if (dryWetIsMixLevel) {
            l[i] = (l[i] * w + inL) * gl;
            r[i] = (r[i] * w + inR) * gr;
        } else {
            l[i] = (inL + w * (l[i] - inL)) * gl;
            r[i] = (inR + w * (r[i] - inR)) * gr;
        }
    }
}

// ---- control tick ----------------------------------------------------------------------------

void DvkInstrument::tick() noexcept {
    if (!isSynth)
        smoothOnce(wet);
    smoothOnce(gainLeft);
    smoothOnce(gainRight);
    dispatchParameterChanges();
    auto refresh = [](DvkPlugin* module) { module->refresh(); };
    if (!modulators.isLoading())
        modulators.forEachChild(refresh);
    if (!midiPlayers.isLoading())
        midiPlayers.forEachChild(refresh);
    if (!utilities.isLoading())
        utilities.forEachChild(refresh);
    bool anyFull = false;
    bool alwaysPlayingFull = false;
    soloReaders.fetch_add(1);
    DvkLayer* solo = soloLayer.load(std::memory_order_acquire);
    const bool soloing = soloCount.load(std::memory_order_relaxed) != 0;
    forEachCandidateLayer(layers, solo, [&](DvkLayer* layer) {
        bool reduced = false;
        if (solo != nullptr) {
            reduced = layer->isOff() || (dontProcessModsOnBypassedLayers && layer->isBypassed()) ||
                      (dontProcessModsOnIdleLayers && layer->isIdle());
        } else {
            if (layer->isOff())
                return;
            if (!layer->wasParameterSetSinceTick())
                reduced = (dontProcessModsOnBypassedLayers && layer->isBypassed()) ||
                          (dontProcessModsOnIdleLayers && layer->isIdle());
            if (soloing && !layer->isSoloed())
                reduced = true;
        }
        if (forceFullTick)
            reduced = false;
        if (reduced) {
            layer->tickGlobalParameters();
            return;
        }
        layer->refresh();
        anyFull = true;
        alwaysPlayingFull = alwaysPlayingFull || layer->getLayerSettings().alwaysPlaying;
    });
    soloReaders.fetch_sub(1);
    noLayerTicked = !anyFull;
    alwaysPlayingLayerTicked = alwaysPlayingFull;
    if (!effects.isLoading())
        effects.forEachChild([](DvkEffect* effect) { effect->refresh(); });
    // The plug-in object clears its tempo-changed mark itself at every block start; the
    // parameter list's host notifications move on here.
    if (engineParameters != nullptr)
        engineParameters->onControlTick();
    // Cleared only when set: the store is a locked instruction (and a request that comes after
    // the look stays for the next tick).
    if (forceFullTick.load(std::memory_order_relaxed))
        forceFullTick = false;
}

void DvkInstrument::onTransportStart() noexcept {
    Halvern::InternalPlugin::onTransportStart();
    effects.forEachChild([](DvkEffect* effect) { effect->onTransportStart(); });
}

void DvkInstrument::onTransportStop() noexcept {
    Halvern::InternalPlugin::onTransportStop();
    effects.forEachChild([](DvkEffect* effect) { effect->onTransportStop(); });
}

} // namespace Dvk
