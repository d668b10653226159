// DvkLayer on the audio thread: MIDI through the players to the voices and the MIDI-listening
// modules, pitch-bend glides, block rendering in spans cut at the players' scheduled events,
// the fast-stealing tail, the smoothed level and pan stage between the layer-wide effects, and
// the control tick. Nothing here allocates, locks or throws.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/project/ProjectServices.h"
#include "framework/core/IVoiceOwner.h"

namespace Dvk {

namespace {
constexpr float kTwoPi = 6.2831853f;
} // namespace

template <typename F>
void DvkLayer::withVoiceManager(F&& f) noexcept {
    Halvern::ScopedVoiceReader reader(*this);
    if (Halvern::IVoiceManager* manager = reader.manager())
        f(static_cast<LayerVoiceManager&>(*manager));
}

// The modules that want MIDI among the per-voice modulators, the layer-wide modulators and the
// effects, in that order.
template <typename F>
void DvkLayer::forEachMidiListener(F&& f) noexcept {
    auto visit = [&](DvkPlugin* module) {
        if (module->receivesMidiEvents() && !module->isBypassed())
            f(*module);
    };
    voiceMods.forEachChild(visit);
    layerMods.forEachChild(visit);
    fxs.forEachChild(visit);
}

void DvkLayer::resetProcessingState() noexcept {
    heldNoteCount = 0;
    noteOnCount = 0;
    tail = Tail{};
    quietFrames = kLongQuiet;
    effectsFed = false;
    gainsPrimed = false;
    // The pitch-bend glides persist: a wheel held while the rate changes keeps its bend.
}

void DvkLayer::processMidiEvent(const uint8_t* bytes) noexcept {
    const VstMidiEvent event = Halvern::makeVstMidiEvent(bytes[0], bytes[1], bytes[2], 0);
    processEvent(event, true);
}

void DvkLayer::processEvent(const VstMidiEvent& original, bool throughPlayers) noexcept {
    // The layer's players may rewrite the event (a pad remaps its note).
    VstMidiEvent event = original;
    if (throughPlayers) {
        bool scheduled = false;
        if (!midiPlayers.passEvent(event, 0, &scheduled)) {
            active = active || scheduled;
            if (!active && !layerSettings->alwaysPlaying)
                outputMeter.reset(false);
            return;
        }
    }
    const uint8_t status = Halvern::midiByte(event, 0);
    const uint8_t kind = status & 0xF0;
    const int32_t channel = status & 0x0F;
    const uint8_t data1 = Halvern::midiByte(event, 1) & 0x7F;
    const uint8_t data2 = Halvern::midiByte(event, 2) & 0x7F;
    if (kind == 0xB0 && (data1 == 123 || data1 == 120)) {
        heldNoteCount = 0;
    } else if (kind == 0x90 && data2 != 0) {
        if (heldNoteCount == 0) {
            BendGlide& glide = bendGlide[channel];
            glide.current = glide.target;
            glide.remaining = 0;
            glide.step = 0.0f;
        }
        ++heldNoteCount;
        ++noteOnCount;
    } else if ((kind == 0x90 || kind == 0x80) && heldNoteCount > 0) {
        --heldNoteCount;
    }
    active = true;

    const uint8_t bytes[3] = {status, data1, data2};
    if (layerSettings->passMidiToGlobalEffects) {
        auto pass = [&](DvkEffect* effect) {
            if (!effect->isBypassed() && effect->receivesMidiEvents())
                effect->processMidiEvent(bytes);
        };
        preLevelFxs.forEachChild(pass);
        postLevelFxs.forEachChild(pass);
    }
    if (layerSettings->passMidiToGlobalModulators)
        layerMods.forEachChild([&](DvkModulator* modulator) {
            if (!modulator->isBypassed() && modulator->receivesMidiEvents())
                modulator->processMidiEvent(bytes);
        });
    Halvern::MidiEventsProcessor::processMidiEvent(bytes);
}

void DvkLayer::noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept {
    withVoiceManager([&](LayerVoiceManager& manager) {
        if (layerSettings->stealRepeatedVoices)
            for (int32_t i = 0; i < manager.getNumActiveVoices(); ++i) {
                LayerVoice* voice = manager.getActiveVoiceAs(i);
                if (voice->note == note && !voice->isFadingOut())
                    voice->startFadeOut(voice->defaultFadeStep);
            }
        manager.noteOn(note, velocity, channel, nullptr);
    });
}

void DvkLayer::allNotesOff(int32_t channel) noexcept {
    allNotesOffInProgress = true;
    DvkPlugin::allNotesOff(channel);
    allNotesOffInProgress = false;
}

void DvkLayer::pitchBend(int32_t channel, float value) noexcept {
    if (channel < 0 || channel >= kNumMidiChannels)
        return;
    DvkInstrument* instrument = getOwnerInstrument();
    const int32_t up = instrument != nullptr ? instrument->getBendUp() : 3;
    const int32_t down = instrument != nullptr ? instrument->getBendDown() : 3;
    const int32_t steps = instrument != nullptr ? instrument->getBendSteps() : 0;
    BendGlide& glide = bendGlide[channel];
    glide.ticks = steps;
    glide.inverse = steps != 0 ? 1.0f / static_cast<float>(steps) : 0.0f;
    glide.remaining = steps;
    glide.target = static_cast<float>(value > 0.5f ? up : down) * (2.0f * value - 1.0f);
    if (steps != 0) {
        glide.step = glide.inverse * (glide.target - glide.current);
    } else {
        glide.current = glide.target;
        glide.step = 0.0f;
        withVoiceManager([&](LayerVoiceManager& manager) {
            for (int32_t i = 0; i < manager.getNumActiveVoices(); ++i)
                if (LayerVoice* voice = manager.getActiveVoiceAs(i); voice->channel == channel)
                    voice->pitchBendSources(glide.current);
        });
    }
    forEachMidiListener([&](DvkPlugin& module) { module.pitchBend(channel, value); });
}

void DvkLayer::controlChange(int32_t channel, int32_t controller, int32_t value) noexcept {
    Halvern::MidiEventsProcessor::controlChange(channel, controller, value);
    forEachMidiListener([&](DvkPlugin& module) { module.controlChange(channel, controller, value); });
}

void DvkLayer::polyPressure(int32_t channel, int32_t note, int32_t value) noexcept {
    forEachMidiListener([&](DvkPlugin& module) { module.polyPressure(channel, note, value); });
}

void DvkLayer::channelPressure(int32_t channel, int32_t value) noexcept {
    forEachMidiListener([&](DvkPlugin& module) { module.channelPressure(channel, value); });
}

void DvkLayer::handOverToTail(float left, float right, float step) noexcept {
    tail.left = tail.left * tail.gain + left;
    tail.right = tail.right * tail.gain + right;
    // A step of 0 would hold the tail's value for ever: it ends at once instead.
    if (step <= 0.0f) {
        tail = Tail{};
        return;
    }
    tail.gain = 1.0f;
    tail.step = -step;
}

void DvkLayer::recomputeGains(bool jump) noexcept {
    const float level = modulationProcessor != nullptr ? modulationProcessor->getModulationValue(kLevel) : 0.0f;
    const float pan = modulationProcessor != nullptr ? modulationProcessor->getModulationValue(kPan) : 0.5f;
    const ProjectServices* project = getProject();
    const float compensation = project != nullptr ? project->getPanCenterGainCompensation() : 1.0f;
    const std::pair<float, float> factors = panMemo.gains(pan, compensation);
    const float targets[2] = {level * factors.first, level * factors.second};
    const float time = layerSettings->levelDezipperTimeMs;
    const float coefficient =
        jump ? (time > 0.0f ? std::exp(-kTwoPi / (getSampleRate() * time * 0.001f)) : 0.0f) : outputGains[0].coefficient;
    for (int32_t side = 0; side < 2; ++side) {
        OutputGain& g = outputGains[side];
        g.target = targets[side];
        if (jump) {
            g.coefficient = coefficient;
            g.current = g.target;
        }
        g.threshold = std::max(0.002f * std::fabs(g.target - g.current), 1e-6f);
        g.settled = g.target == g.current;
    }
}

bool DvkLayer::processVoicesAccumulating(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    return processVoices(inputs, outputs, offset, count);
}

bool DvkLayer::processVoicesForMix(float** inputs, float** outputs, int32_t count, MixGains& gains) noexcept {
    mixBlockFrames = count;
    mixGains = MixGains{};
    const bool sounded = processVoices(inputs, outputs, 0, count);
    mixBlockFrames = -1;
    gains = mixGains;
    mixGains = MixGains{};
    return sounded;
}

bool DvkLayer::postMidiInput(uint32_t message) noexcept {
    return midiInput.push(message).stored;
}

void DvkLayer::drainMidiInput() noexcept {
    uint32_t message = 0;
    while (midiInput.pop(message)) {
        const VstMidiEvent event =
            Halvern::makeVstMidiEvent(static_cast<uint8_t>(message & 0xFF), static_cast<uint8_t>((message >> 8) & 0xFF),
                                      static_cast<uint8_t>((message >> 16) & 0xFF), 0);
        processEvent(event, true);
    }
}

bool DvkLayer::processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    const LayerSettings& s = *layerSettings;
    if (!midiInput.empty())
        drainMidiInput();
    if (s.autoTriggerNoteNum >= 0) {
        bool idle = false;
        withVoiceManager([&](LayerVoiceManager& manager) { idle = manager.getNumActiveVoices() == 0; });
        if (idle) {
            // The channel's low four bits only: OR-ing a larger stored number into the status
            // would make the note another kind of message.
            const VstMidiEvent event = Halvern::makeVstMidiEvent(
                static_cast<uint8_t>(0x90 | (s.autoTriggerNoteNumChannel & 0x0F)),
                static_cast<uint8_t>(s.autoTriggerNoteNum & 0x7F), 127, 0);
            processEvent(event, !s.autoTriggerNoteNumSkipMidiPlayers);
        }
    }
    bool busy = false;
    midiPlayers.forEachChild([&](DvkMidiPlayer* player) {
        if (!player->isBypassed()) {
            player->processVoicesAccumulating(inputs, outputs, offset, count);
            busy = busy || player->hasEvents();
        }
    });
    bool activity = busy || s.alwaysPlaying;

    int32_t position = offset;
    int32_t left = count;
    int32_t previousTime = 0;
    VstMidiEvent event{};
    int32_t owner = -1;
    while (left > 0) {
        if (!midiPlayers.popNextScheduledEvent(event, owner, count)) {
            if (owner < 0) {
                activity = renderSpan(outputs, position, left) || activity;
                break;
            }
            continue; // an event a later player swallowed: look for the next one
        }
        const int32_t at = std::clamp(event.deltaFrames, previousTime, count);
        const int32_t n = std::min(at - previousTime, left);
        previousTime = at;
        if (n > 0)
            activity = renderSpan(outputs, position, n) || activity;
        processEvent(event, false);
        position += n;
        left -= n;
    }
    midiPlayers.advanceSchedules(count);
    outputMeter.process(outputs, offset, count);
    active = activity;
    if (!activity) {
        outputMeter.reset(false);
        // Going idle: what the layer-wide effects still hold (a delay line's or a reverb's
        // content below the audible floor) is forgotten, or the next event that wakes the layer
        // (a note, a controller, all-notes-off) would play it back, however long after.
        if (effectsFed) {
            effectsFed = false;
            for (const Effects* rack : {&preLevelFxs, &postLevelFxs})
                rack->forEachChild([](DvkEffect* effect) { effect->clearSignalState(); });
        }
    }
    return activity;
}

bool DvkLayer::renderSpan(float** outputs, int32_t position, int32_t frames) noexcept {
    layerMods.forEachChild([&](DvkModulator* modulator) {
        if (!modulator->isBypassed())
            modulator->processVoicesAccumulating(outputs, outputs, position, frames);
    });
    bool voicesLeft = false;
    {
        Halvern::ScopedVoiceReader reader(*this);
        if (Halvern::IVoiceManager* manager = reader.manager()) {
            voicesLeft = manager->process(nullptr, outputs, position, frames);
        } else {
            std::fill(outputs[0] + position, outputs[0] + position + frames, 0.0f);
            std::fill(outputs[1] + position, outputs[1] + position + frames, 0.0f);
        }
    }
    bool tailSounded = false;
    if (layerSettings->fastVoiceStealing && tail.gain != 0.0f) {
        float* l = outputs[0] + position;
        float* r = outputs[1] + position;
        for (int32_t i = 0; i < frames; ++i) {
            const float g = tail.gain;
            const float g3 = g * g * g;
            l[i] += tail.left * g3;
            r[i] += tail.right * g3;
            tail.gain += tail.step;
            if (tail.gain <= 0.0f) {
                tail = Tail{};
                break;
            }
        }
        // The span in which the tail ends counts as sounding too, so that the level and pan
        // stage also scales its last samples.
        tailSounded = true;
    }
    const bool fed = voicesLeft || tailSounded;

    // Layer-wide effects. An effect may still ring after the last voice and the tail ended (a
    // reverb's or a delay's decay): a span in which one ran counts as sounding, so the level and
    // pan stage applies, and the layer's output decides below whether the layer sounded.
    bool effectRan = false;
    int64_t tailFrames = 0;
    auto runEffect = [&](DvkEffect* effect) {
        if (!effect->isBypassed()) {
            effect->processVoices(outputs, outputs, position, frames);
        } else if (effect->processesWhenBypassed()) {
            effect->processBypassed(outputs, outputs, position, frames);
        } else {
            return;
        }
        effectRan = true;
        tailFrames = std::max(tailFrames, effect->getTailFrames());
    };
    preLevelFxs.forEachChild(runEffect);
    const bool preRan = effectRan;

    if (fed || preRan) {
        // Settings applied since the last span (a new "levelDezipperTimeMs") start the gains
        // afresh: coefficient recomputed, current = target.
        if (gainsRecomputeWanted.load(std::memory_order_relaxed) && gainsRecomputeWanted.exchange(false))
            gainsPrimed = false;
        recomputeGains(!gainsPrimed);
        gainsPrimed = true;
        float* l = outputs[0] + position;
        float* r = outputs[1] + position;
        float* channels[2] = {l, r};
        // The whole block of a mix caller in one span with the voices sounding: the caller
        // applies settled gains in its add, when nothing after this stage reads the output.
        if (fed && position == 0 && frames == mixBlockFrames && outputGains[0].settled && outputGains[1].settled &&
            postLevelFxs.empty() && !outputMeter.isActive()) {
            mixGains = MixGains{true, outputGains[0].target, outputGains[1].target};
            quietFrames = 0;
            effectsFed = effectsFed || effectRan;
            return true;
        }
        for (int32_t side = 0; side < 2; ++side) {
            OutputGain& g = outputGains[side];
            float* x = channels[side];
            if (g.settled) {
                for (int32_t i = 0; i < frames; ++i)
                    x[i] *= g.target;
            } else {
                for (int32_t i = 0; i < frames; ++i) {
                    g.current = (g.current - g.target) * g.coefficient + g.target;
                    x[i] *= g.current;
                }
            }
        }
    }
    postLevelFxs.forEachChild(runEffect);

    if (fed) {
        quietFrames = 0;
        effectsFed = effectsFed || effectRan;
        return true;
    }
    if (!effectRan)
        return false; // no voice, no tail, no effect: the span holds the voice manager's zeros
    // Only the effects sound: the whole span's output is measured, never a handful of samples,
    // and the layer stays on through the quiet gaps its effects' tails allow.
    const float* l = outputs[0] + position;
    const float* r = outputs[1] + position;
    for (int32_t i = 0; i < frames; ++i) {
        // Written so that a NaN counts as sounding (the instrument clears it).
        if (!(std::fabs(l[i]) < kAudibleFloor) || !(std::fabs(r[i]) < kAudibleFloor)) {
            quietFrames = 0;
            return true;
        }
    }
    if (quietFrames < kLongQuiet)
        quietFrames += frames;
    const auto window = static_cast<int64_t>(kQuietSeconds * getSampleRate());
    return quietFrames < std::max(window, tailFrames);
}

void DvkLayer::refresh() noexcept {
    if (globalOscParameters != nullptr)
        globalOscParameters->refresh();
    for (OutputGain& g : outputGains) {
        if (g.settled)
            continue;
        if (g.threshold > std::fabs(g.target - g.current)) {
            g.current = g.target;
            g.settled = true;
        } else {
            g.current = g.current + 1e-24f - 1e-24f;
        }
    }
    bool moved[kNumMidiChannels] = {};
    bool anyMoved = false;
    for (int32_t c = 0; c < kNumMidiChannels; ++c) {
        BendGlide& glide = bendGlide[c];
        if (glide.remaining > 0) {
            --glide.remaining;
            glide.current = glide.target - static_cast<float>(glide.remaining) * glide.step;
            moved[c] = true;
            anyMoved = true;
        }
    }
    if (anyMoved)
        withVoiceManager([&](LayerVoiceManager& manager) {
            for (int32_t i = 0; i < manager.getNumActiveVoices(); ++i) {
                LayerVoice* voice = manager.getActiveVoiceAs(i);
                const int32_t c = voice->channel & 15;
                if (moved[c])
                    voice->pitchBendSources(bendGlide[c].current);
            }
        });
    auto tick = [](DvkPlugin* module) { module->refresh(); };
    layerMods.forEachChild(tick);
    preLevelFxs.forEachChild(tick);
    postLevelFxs.forEachChild(tick);
    midiPlayers.forEachChild(tick);
    voiceMods.forEachChild(tick);
    oscs.forEachChild(tick);
    voiceFxs.forEachChild(tick);
    DvkPlugin::refresh();
    parameterSetSinceTick.store(false, std::memory_order_relaxed);
    if (modulationProcessor != nullptr)
        modulationProcessor->computeModulations();
}

void DvkLayer::tickGlobalParameters() noexcept {
    if (globalOscParameters != nullptr)
        globalOscParameters->refresh();
    if (modulationProcessor != nullptr)
        modulationProcessor->computeModulations();
}

} // namespace Dvk
