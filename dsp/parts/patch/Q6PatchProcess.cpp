// Q6Patch: processing. prepare, update and process walk the part tree; renderPart switches a part
// in and out with a short crossfade when it is muted, soloed or bypassed; idle resets the parts
// that faded out.

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/parts/synth/Q6KRXVoiceManagedInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z {

namespace {

constexpr uint64_t kProcessInputSilent = 1;
constexpr uint64_t kProcessOutputSilent = 2;
constexpr uint64_t kProcessNotWritten = 4;
constexpr uint64_t kProcessAddCentre = 0x40;
constexpr uint64_t kProcessLayoutBits = 0xF00000;
constexpr int32_t kProcessSettingsProperty = fourCharCode("Q6ps");
constexpr int kProcessLfoPan = 6;
constexpr int kProcessLfoAmp = 5;

int processChannels(uint64_t flags) noexcept {
    if ((flags & 0x800000) != 0)
        return 8;
    if ((flags & 0x400000) != 0)
        return 6;
    if ((flags & 0x200000) != 0)
        return 5;
    if ((flags & 0x100000) != 0)
        return 4;
    return 2;
}

uint64_t layoutBitsFor(int channels) noexcept {
    if (channels <= 2)
        return 0;
    if (channels <= 4)
        return 0x100000;
    if (channels == 5)
        return 0x300000;
    if (channels == 6)
        return 0x700000;
    return kProcessLayoutBits;
}

// The step from one entry to the next at the same level (a negative count is no children).
int processStepOver(const Q6PartListEntry& entry) noexcept {
    return 1 + (entry.childCount > 0 ? entry.childCount : 0);
}

void clearSilentOutput(uint64_t* flags) noexcept {
    if ((*flags & kProcessInputSilent) == 0)
        *flags &= ~kProcessOutputSilent;
}

} // namespace

bool Q6Patch::prepare(xrStreamInfo* stream_) {
    xrDSP::prepare(stream_);
    heldNotes.clear();
    bypassEffectsNow = bypassEffects;
    const float rate = stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
    lfo1.prepare(stream, rate / 32.0f);
    lfo2.prepare(stream, rate / 32.0f);
    // Every setting is made again from the values; smart knobs do not drive their assignments
    // during this pass.
    play.prepared = false;
    for (int i = 0; i < Q6PatchParameters::kValues; ++i)
        setParameter(i, i < Q6PatchParameters::kVisible ? ownSlot.rows[i].value : values[i]);
    play.prepared = true;
    if (newestParts != nullptr)
        for (int i = 0; i < newestParts->size(); ++i) {
            Q6PartSlot* slot = (*newestParts)[i].slot;
            if (slot == nullptr || slot->module == nullptr)
                break;
            slot->module->prepare(stream);
            const bool off = slot->mute || slot->solo != play.partSoloed;
            slot->fade = off ? 1.0f : 0.0f;
            slot->state.store(off ? kQ6PartOff : kQ6PartPlaying, std::memory_order_release);
        }
    fadeFinished.store(false, std::memory_order_release);
    stackedAboveFrames = stream != nullptr ? std::max(stream->blockSize, 0) : 0;
    stackedAbove.assign(static_cast<std::size_t>(stackedAboveFrames) * Q6StreamManager::kChannels, 0.0f);
    fadeStep = 32.0f / rate;
    if (stream != nullptr && stream->blockSize > 0 && 32.0f * static_cast<float>(stream->blockSize) / rate > 1.0f)
        fadeStep = 1.0f / static_cast<float>(stream->blockSize);
    mixer.attach(streamManager, nullptr, fadeStep);
    std::fill(std::begin(meterPeaks), std::end(meterPeaks), 0.0f);
    std::fill(std::begin(meterOut), std::end(meterOut), 0.0f);
    auxGain = play.auxGainTarget;
    std::fill(std::begin(channelNote), std::end(channelNote), -1);
    return true;
}

void Q6Patch::update(int flags, double value) {
    installParts();
    if (parts != nullptr)
        for (int i = 0; i < parts->size(); ++i) {
            const Q6PartSlot* slot = (*parts)[i].slot;
            if (slot == nullptr || slot->module == nullptr)
                break;
            slot->module->update(flags, value);
        }
    lfo1.update(flags);
    lfo2.update(flags);
}

// The buffers the parts render into, by render mode; `flags` gets the bus's channel layout.
float** Q6Patch::workingBuffers(float** outputs, int frames, uint64_t& flags) noexcept {
    if (play.renderMode == 0 || streamManager == nullptr) {
        if (stream != nullptr) {
            lfo1.advancePosition(stream->songPosition - stream->positionOffset, frames);
            lfo2.advancePosition(stream->songPosition - stream->positionOffset, frames);
        }
        return outputs;
    }
    if (play.renderMode == 1) {
        float** bus = streamManager->getOutputStream(0, 0);
        const int n = streamManager->getMainMixChannels();
        if (n != 0)
            flags = 6 | (n >= 1 && n <= 8 ? layoutBitsFor(n) : 0);
        return bus;
    }
    const int k = play.renderMode - 2;
    float** bus = streamManager->getSendBus(k, 0);
    if (bus == nullptr)
        return nullptr;
    const int n = std::min(k == stereoSendBus ? 2 : streamManager->getSendBusChannels(k), Q6StreamManager::kChannels);
    // The global send level scales what the bus holds; at a steady 1.0 the bus is left alone.
    const float target = play.auxGainTarget;
    if (!(auxGain == target && auxGain == 1.0f)) {
        if (std::abs(target - auxGain) < 0.001f) {
            auxGain = target;
            for (int c = 0; c < n; ++c)
                if (bus[c] != nullptr)
                    for (int j = 0; j < frames; ++j)
                        bus[c][j] *= auxGain;
        } else {
            const float step = (target - auxGain) * fadeStep;
            for (int c = 0; c < n; ++c)
                if (bus[c] != nullptr)
                    for (int j = 0; j < frames; ++j)
                        bus[c][j] *= auxGain + static_cast<float>(j) * step;
            auxGain += step * static_cast<float>(frames);
        }
    }
    if (n >= 1 && n <= 8)
        flags = 6 | layoutBitsFor(n);
    return bus;
}

void Q6Patch::process(float**, float** outputs, int frames, uint64_t*, int offset) noexcept {
    installParts();
    if (frames <= 0)
        return;
    uint64_t flags = kProcessInputSilent | kProcessOutputSilent | kProcessNotWritten;
    bypassEffectsNow = bypassEffects || (play.renderMode != 0 && play.silenced);
    float** buffers = workingBuffers(outputs, frames, flags);
    if (buffers == nullptr)
        return;
    partSoloSeen = false;
    if (parts != nullptr)
        for (int i = 0; i < parts->size(); i += processStepOver((*parts)[i])) {
            const Q6PartListEntry& entry = (*parts)[i];
            if (entry.slot == nullptr || entry.slot->module == nullptr)
                break;
            renderPart(buffers, frames, &flags, offset, &entry);
        }
    // No built-in part asks for the centre channel to be folded into left and right.
    if ((flags & kProcessAddCentre) != 0 && buffers[0] != nullptr && buffers[1] != nullptr && buffers[2] != nullptr)
        for (int j = offset; j < offset + frames; ++j) {
            buffers[0][j] += buffers[2][j];
            buffers[1][j] += buffers[2][j];
        }
    play.partSoloed = partSoloSeen;
    if ((flags & kProcessOutputSilent) != 0) {
        mixer.mix(buffers, frames, offset, 0, nullptr);
        return;
    }
    const int n = processChannels(flags);
    mixer.mix(buffers, frames, offset, n, nullptr);
    static constexpr int kPeakOf[8] = {0, 1, 0, 1, 2, 2, 0, 1}; // left, right, centre
    for (int c = 0; c < n; ++c) {
        if (buffers[c] == nullptr)
            continue;
        Q6SendAndOutput::meterPeak(buffers[c] + offset, frames, meterPeaks[kPeakOf[c]]);
        std::fill(buffers[c] + offset, buffers[c] + offset + frames, 0.0f);
    }
}

void Q6Patch::renderPart(float** buffers, int frames, uint64_t* flags, int offset,
                         const Q6PartListEntry* entry) noexcept {
    if (entry == nullptr || entry->slot == nullptr || entry->slot->module == nullptr || flags == nullptr)
        return;
    // Instruments add what they play to what the parts above left. The outputs the host hands
    // over are not written yet (they may hold anything): the patch clears them before the first
    // instrument, rather than leave that to the instrument (some clear them, some do not; one
    // that does, after one that does not, wiped the notes above it). An instrument after it
    // renders into cleared buffers too, and what was there is added back: several instruments
    // run their output stage (a chorus, filters, a mono copy) over the whole buffer, which
    // changed the instruments above them.
    if (entry->slot->category != kQ6CategoryInstrument) {
        renderPartInPlace(buffers, frames, flags, offset, entry);
        return;
    }
    const int channels = processChannels(*flags);
    const bool first = (*flags & kProcessNotWritten) != 0;
    const bool kept = !first && frames <= stackedAboveFrames;
    for (int c = 0; c < channels; ++c) {
        if (buffers[c] == nullptr)
            continue;
        if (kept)
            std::copy_n(buffers[c] + offset, frames,
                        stackedAbove.data() + static_cast<std::ptrdiff_t>(c) * stackedAboveFrames);
        if (first || kept)
            std::fill(buffers[c] + offset, buffers[c] + offset + frames, 0.0f);
    }
    *flags &= ~kProcessNotWritten;
    const bool aboveSounds = (*flags & kProcessOutputSilent) == 0;
    renderPartInPlace(buffers, frames, flags, offset, entry);
    if (!kept)
        return;
    for (int c = 0; c < channels; ++c)
        if (buffers[c] != nullptr) {
            const float* above = stackedAbove.data() + static_cast<std::ptrdiff_t>(c) * stackedAboveFrames;
            float* out = buffers[c] + offset;
            for (int j = 0; j < frames; ++j)
                out[j] += above[j];
        }
    if (aboveSounds)
        *flags &= ~kProcessOutputSilent;
}

void Q6Patch::renderPartInPlace(float** buffers, int frames, uint64_t* flags, int offset,
                                const Q6PartListEntry* entry) noexcept {
    Q6PartSlot* slot = entry->slot;
    bool sounds = !slot->mute;
    if (slot->category == kQ6CategoryInstrument) {
        if (slot->solo) {
            play.partSoloed = true;
            partSoloSeen = true;
        } else if (play.partSoloed) {
            sounds = false;
        }
    } else if (slot->category == kQ6CategoryEffect && bypassEffectsNow) {
        sounds = false;
    }
    const int32_t state = slot->state.load(std::memory_order_acquire);
    if (state == kQ6PartPlaying || state == kQ6PartFading || (state == kQ6PartOff && sounds)) {
        // Voice-managed instruments run their per-block work before the block: their owner is to
        // call updateVoices (the template retires finished voices there) and the arpeggiated and
        // sequenced synths clock their patterns there; the patch is that owner, once a block.
        if (slot->category == kQ6CategoryInstrument)
            if (auto* managed = dynamic_cast<Q6KRXVoiceManagedInterface*>(slot->module))
                managed->beginBlock(frames);
    }
    if (state == kQ6PartPlaying && sounds) {
        slot->module->process(buffers, buffers, frames, flags, offset);
    } else if (state == kQ6PartPlaying || state == kQ6PartFading) {
        if (state == kQ6PartPlaying) {
            slot->fade = 0.0f;
            slot->state.store(kQ6PartFading, std::memory_order_release);
        }
        stepCrossfade(slot, buffers, frames, flags, offset, !sounds);
    } else if (state == kQ6PartOff && sounds) {
        slot->fade = slot->category == kQ6CategoryMidiPart ? 0.0f : 1.0f;
        slot->state.store(kQ6PartFading, std::memory_order_release);
        stepCrossfade(slot, buffers, frames, flags, offset, false);
    } else {
        // Faded, resetting or off: the module is not processed (the idle thread may be resetting
        // it). A silent group still shows its soloed members; a silent MIDI part's children
        // play on.
        clearSilentOutput(flags);
        if (!sounds && parts != nullptr && entry >= &(*parts)[0] && entry < &(*parts)[0] + parts->size()) {
            const int first = static_cast<int>(entry - &(*parts)[0]) + 1;
            const int end = std::min(parts->size(), first - 1 + processStepOver(*entry));
            if (slot->category == kQ6CategoryPatch) {
                for (int i = first; i < end; ++i)
                    if ((*parts)[i].slot != nullptr && (*parts)[i].slot->solo)
                        partSoloSeen = true;
            } else if (slot->category == kQ6CategoryMidiPart) {
                for (int i = first; i < end; i += processStepOver((*parts)[i])) {
                    if ((*parts)[i].slot == nullptr || (*parts)[i].slot->module == nullptr)
                        break;
                    renderPart(buffers, frames, flags, offset, &(*parts)[i]);
                }
            }
        }
    }
    if ((*flags & kProcessOutputSilent) == 0)
        *flags &= ~kProcessInputSilent;
}

// One block of a switch crossfade: the dry input is kept in mix bus 1 of the stream manager
// (no buffer of the audio thread's own), the module renders in place, and the two are mixed by
// the dry share `fade`, which moves by the fade step per sample.
void Q6Patch::stepCrossfade(Q6PartSlot* slot, float** buffers, int frames, uint64_t* flags, int offset,
                            bool out) noexcept {
    const int n = processChannels(*flags);
    float** dry = streamManager != nullptr ? streamManager->getMixBus(1) : nullptr;
    if (dry != nullptr)
        for (int c = 0; c < n; ++c)
            if (dry[c] != nullptr && buffers[c] != nullptr)
                std::memcpy(dry[c] + offset, buffers[c] + offset, sizeof(float) * static_cast<std::size_t>(frames));
    slot->module->process(buffers, buffers, frames, flags, offset);
    if (slot->category == kQ6CategoryMidiPart) {
        slot->fade = out ? 1.0f : 0.0f;
    } else {
        const float g0 = slot->fade;
        const auto count = static_cast<float>(frames);
        float s = out ? fadeStep : -fadeStep;
        if (out && g0 + s * count >= 1.0f)
            s = (1.0f - g0) / count;
        else if (!out && g0 - fadeStep * count <= 0.0f)
            s = -g0 / count;
        for (int c = 0; c < n; ++c) {
            float* wet = buffers[c];
            if (wet == nullptr)
                continue;
            const float* d = dry != nullptr ? dry[c] : nullptr;
            for (int j = 0; j < frames; ++j) {
                const float x = wet[offset + j];
                const float source = d != nullptr ? d[offset + j] : 0.0f;
                wet[offset + j] = x + (source - x) * (g0 + static_cast<float>(j) * s);
            }
        }
        // Channels the module added have no dry signal: they fade with the wet share.
        const int m = processChannels(*flags);
        for (int c = n; c < m; ++c)
            if (buffers[c] != nullptr)
                for (int j = 0; j < frames; ++j)
                    buffers[c][offset + j] *= (1.0f - g0) - static_cast<float>(j) * s;
        slot->fade = g0 + s * count;
    }
    if (out && slot->fade > 0.999f) {
        slot->state.store(kQ6PartFaded, std::memory_order_release);
        fadeFinished.store(true, std::memory_order_release);
    } else if (!out && slot->fade < 0.001f) {
        slot->state.store(kQ6PartPlaying, std::memory_order_release);
    }
}

void Q6Patch::publishSettings() noexcept {
    const auto lfoPan = [this](int32_t destination, int amount, int depth) {
        if (destination != kProcessLfoPan || values[amount] <= 0.5f)
            return 0.0f;
        return (0.5f - values[depth]) * 2.0f * (values[amount] - 0.5f);
    };
    settings.panOffset = lfoPan(settings.lfo1Destination, 57, 59) + lfoPan(settings.lfo2Destination, 70, 72);
    settings.lfo1AmpSource = settings.lfo1Destination != kProcessLfoAmp ? 0 : (settings.lfo1SourceA == 10 ? 4 : 3);
    settings.lfo2AmpSource = settings.lfo2Destination != kProcessLfoAmp ? 0 : (settings.lfo2SourceA == 8 ? 4 : 3);
    if (parts == nullptr)
        return;
    for (int i = 0; i < parts->size(); ++i) {
        const Q6PartSlot* slot = (*parts)[i].slot;
        if (slot == nullptr || slot->module == nullptr)
            break;
        slot->module->setProperty(static_cast<uint64_t>(kProcessSettingsProperty), &settings, sizeof settings);
    }
}

// Idle thread: a faded part is held in the resetting state while its module is reset, so the
// audio thread (which skips states 2 and 4) never renders it or hands it an event meanwhile.
void Q6Patch::resetFadedParts() {
    for (int i = 0; i < newestParts->size(); ++i) {
        Q6PartSlot* slot = (*newestParts)[i].slot;
        if (slot == nullptr || slot->module == nullptr)
            break;
        int32_t faded = kQ6PartFaded;
        if (slot->state.compare_exchange_strong(faded, kQ6PartResetting, std::memory_order_acq_rel)) {
            slot->module->prepare(nullptr);
            slot->state.store(kQ6PartOff, std::memory_order_release);
        }
    }
}

void Q6Patch::idle() {
    delete retiredParts.exchange(nullptr, std::memory_order_acq_rel);
    {
        const std::lock_guard<std::mutex> walking(idleWalkLock);
        if (newestParts != nullptr) {
            if (fadeFinished.exchange(false, std::memory_order_acq_rel))
                resetFadedParts();
            for (int i = 0; i < newestParts->size(); ++i) {
                const Q6PartSlot* slot = (*newestParts)[i].slot;
                if (slot == nullptr || slot->module == nullptr)
                    break;
                slot->module->idle();
            }
        }
    }
    nameLearnedController();
    if (contentCache != nullptr)
        contentCache->idle();
    xrDSP::idle();
}

} // namespace Vantor::Q6Z
