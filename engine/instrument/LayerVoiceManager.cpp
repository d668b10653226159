#include "engine/instrument/LayerVoiceManager.h"

#include <algorithm>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/instrument/LayerSourceGroups.h"
#include "framework/core/IBlockSizeBuffers.h"

namespace Dvk {

LayerVoiceManager::LayerVoiceManager(DvkLayer* layer, int32_t numChannels, int32_t poolSize_)
    : Halvern::VoiceManager<LayerVoice>(layer, numChannels, poolSize_),
      poolSize(getCapacity()),
      polyphonyLimit(getCapacity()),
      parked(new LayerVoice*[static_cast<size_t>(std::max(getCapacity(), 1))]()),
      ownerLayer(layer) {
    if (layer != nullptr) {
        // Starting a voice never grows a child list while the racks stay within these sizes
        // (the layer rebuilds its voices when a rack outgrows them).
        const auto sources = static_cast<int32_t>(layer->getOscs().size());
        const auto effects = static_cast<int32_t>(layer->getVoiceFxs().size());
        const auto modulators = static_cast<int32_t>(layer->getVoiceMods().size());
        for (int32_t i = 0; i < getCapacity(); ++i)
            getPooledVoiceAs(i)->reserveChildLists(sources, effects, modulators);
        if (getCapacity() > 0)
            for (int32_t list = 0; list < MacroVoiceBase::kNumLists; ++list)
                childCapacity[static_cast<size_t>(list)] =
                    getPooledVoiceAs(0)->getChildCapacity(static_cast<MacroVoiceBase::List>(list));
        const LayerSettings& s = layer->getLayerSettings();
        setPolyphonyLimit(s.polyphony);
        setMonoMode(s.monoBehavior, s.trueLegato);
    }
}

void LayerVoiceManager::requestPolyphonyLimit(int64_t limit) noexcept {
    limit = std::max<int64_t>(limit, 0);
    if (limit == 1)
        pendingMonoFade.store(true, std::memory_order_release);
    pendingLimit.store(limit, std::memory_order_release);
}

void LayerVoiceManager::requestMonoMode(bool mono, bool legato) noexcept {
    pendingMono.store((mono ? 1 : 0) | (legato ? 2 : 0), std::memory_order_release);
}

void LayerVoiceManager::applyPendingChanges() noexcept {
    // Each request is looked at before it is taken: the exchange is a locked instruction, paid
    // only when a request is pending (one stored after the look is taken at the next call).
    if (pendingLimit.load(std::memory_order_relaxed) >= 0) {
        const int64_t limit = pendingLimit.exchange(-1, std::memory_order_acq_rel);
        if (limit >= 0)
            setPolyphonyLimit(limit);
        if (pendingMonoFade.exchange(false, std::memory_order_acq_rel))
            fadeOutActiveVoices();
    }
    if (pendingMono.load(std::memory_order_relaxed) >= 0) {
        const int32_t mono = pendingMono.exchange(-1, std::memory_order_acq_rel);
        if (mono >= 0)
            setMonoMode((mono & 1) != 0, (mono & 2) != 0);
    }
}

void LayerVoiceManager::setPolyphonyLimit(int64_t limit) noexcept {
    limit = std::max<int64_t>(limit, 0);
    if (limit == polyphonyLimit)
        return;
    polyphonyLimit = std::min(limit, poolSize);
    if (polyphonyLimit != 1) {
        if (trueLegato)
            heldCount = 0;
        else
            freeParkedVoices();
    }
}

void LayerVoiceManager::setMonoMode(bool mono, bool legato) noexcept {
    monoBehavior = mono;
    if (legato != trueLegato) {
        if (legato)
            freeParkedVoices();
        else
            heldCount = 0;
    }
    trueLegato = legato;
}

int32_t LayerVoiceManager::getPolyphonyLimit() const noexcept {
    return static_cast<int32_t>(polyphonyLimit);
}

void LayerVoiceManager::onPolyphonyExceeded(Halvern::IVoice* newVoice) noexcept {
    auto pick = [&](bool firstPass) -> LayerVoice* {
        LayerVoice* best = nullptr;
        uint32_t bestRank = 0;
        for (int32_t i = 0; i < activeCount; ++i) {
            auto* voice = static_cast<LayerVoice*>(activeVoices[i]);
            if (voice == newVoice || voice->isFadingOut())
                continue;
            if (firstPass && (voice->gate || voice->deferredReleaseVelocity != 0))
                continue;
            // A voice on the new note ranks before every other. (Stamps start at 1: a rank of 1
            // for the same note would tie with the oldest voice and lose to it by list order.)
            const uint32_t rank =
                voice->note == newVoice->note ? 0u : (firstPass ? voice->releaseStamp : voice->startStamp);
            if (best == nullptr || rank < bestRank) {
                best = voice;
                bestRank = rank;
            }
        }
        return best;
    };
    LayerVoice* victim = pick(true);
    if (victim == nullptr)
        victim = pick(false);
    if (victim != nullptr)
        victim->startFadeOut(victim->defaultFadeStep);
}

void LayerVoiceManager::fadeOutActiveVoices() noexcept {
    for (int32_t i = 0; i < activeCount; ++i) {
        auto* voice = static_cast<LayerVoice*>(activeVoices[i]);
        if (!voice->isFadingOut() && !voice->isFinished())
            voice->startFadeOut(voice->defaultFadeStep);
    }
}

void LayerVoiceManager::pushHeld(int32_t note, int32_t velocity) noexcept {
    if (heldCount < kMaxHeldNotes)
        held[static_cast<size_t>(heldCount++)] = {static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
}

Halvern::IVoice* LayerVoiceManager::noteOn(int32_t note, int32_t velocity, int32_t channel,
                                           Halvern::IVoice* container) noexcept {
    applyPendingChanges();
    removeFinishedVoices();
    if (!isMono())
        return Halvern::VoiceManager<LayerVoice>::noteOn(note, velocity, channel, container);

    const bool keyFree = monoVoice == nullptr || !monoVoice->gate;
    if (trueLegato)
        pushHeld(note, velocity);
    if (trueLegato && !keyFree) {
        monoVoice->setNote(note, velocity, false);
        return monoVoice;
    }
    fadeOutActiveVoices();
    Halvern::IVoice* voice = Halvern::VoiceManager<LayerVoice>::noteOn(note, velocity, channel, container);
    monoVoice = static_cast<LayerVoice*>(voice);
    return voice;
}

void LayerVoiceManager::noteOff(int32_t note, int32_t velocity, int32_t channel) noexcept {
    applyPendingChanges();
    const bool playsThis = monoVoice != nullptr && monoVoice->note == note && monoVoice->channel == channel;
    if (trueLegato && isMono()) {
        int32_t kept = 0;
        for (int32_t i = 0; i < heldCount; ++i)
            if (held[static_cast<size_t>(i)].note != note)
                held[static_cast<size_t>(kept++)] = held[static_cast<size_t>(i)];
        heldCount = kept;
        if (!playsThis)
            return;
        if (heldCount > 0) {
            const HeldNote last = held[static_cast<size_t>(heldCount - 1)];
            monoVoice->setNote(last.note, last.velocity, true);
            return;
        }
        monoVoice = nullptr;
        Halvern::VoiceManager<LayerVoice>::noteOff(note, velocity, channel);
        return;
    }

    Halvern::VoiceManager<LayerVoice>::noteOff(note, velocity, channel);
    if (!isMono())
        return;
    for (int32_t i = 0; i < parkedCount;) {
        if (parked[i]->note == note && parked[i]->channel == channel)
            freeParkedAt(i);
        else
            ++i;
    }
    if (!playsThis)
        return;
    if (parkedCount == 0) {
        monoVoice = nullptr;
        return;
    }
    LayerVoice* restored = parked[--parkedCount];
    parked[parkedCount] = nullptr;
    restored->resetFade();
    addActiveVoice(restored, false);
    // The released voice hands over at the rate the restored one fades in (at once without).
    const float step = restored->isFadingIn() ? -restored->fadeStep : 0.0f;
    monoVoice->startFadeOut(step);
    monoVoice = restored;
}

void LayerVoiceManager::freeParkedAt(int32_t index) noexcept {
    LayerVoice* voice = parked[index];
    for (int32_t j = index + 1; j < parkedCount; ++j)
        parked[j - 1] = parked[j];
    parked[--parkedCount] = nullptr;
    Halvern::VoiceManager<LayerVoice>::freeVoice(voice);
}

void LayerVoiceManager::freeParkedVoices() noexcept {
    while (parkedCount > 0)
        freeParkedAt(parkedCount - 1);
}

void LayerVoiceManager::freeVoice(Halvern::IVoice* voice) noexcept {
    if (voice == nullptr)
        return;
    auto* layerVoice = static_cast<LayerVoice*>(voice);
    if (!trueLegato && isMono() && monoBehavior && layerVoice->isFinished() && layerVoice->gate &&
        parkedCount < poolSize) {
        parked[parkedCount++] = layerVoice;
    } else {
        Halvern::VoiceManager<LayerVoice>::freeVoice(voice);
    }
    if (voice == monoVoice)
        monoVoice = nullptr;
}

void LayerVoiceManager::allNotesOff(int32_t channel) noexcept {
    Halvern::VoiceManager<LayerVoice>::allNotesOff(channel);
    if (trueLegato)
        heldCount = 0;
    else
        freeParkedVoices();
}

void LayerVoiceManager::releaseSustainedNotes(int32_t channel) noexcept {
    Halvern::VoiceManager<LayerVoice>::releaseSustainedNotes(channel);
    if (trueLegato)
        return;
    for (int32_t i = 0; i < parkedCount;) {
        if (parked[i]->channel == channel && parked[i]->deferredReleaseVelocity != 0)
            freeParkedAt(i);
        else
            ++i;
    }
}

void LayerVoiceManager::suspend() noexcept {
    Halvern::VoiceManager<LayerVoice>::suspend();
    for (int32_t i = 0; i < parkedCount; ++i)
        parked[i]->suspend();
}

void LayerVoiceManager::stopAllVoices(bool deferred) noexcept {
    if (deferred) {
        fadeOutActiveVoices();
    } else {
        // Freed at once and never parked: the mono state is cleared below anyway.
        while (activeCount > 0) {
            Halvern::IVoice* voice = activeVoices[activeCount - 1];
            Halvern::VoiceManager<LayerVoice>::freeVoice(voice);
            const int32_t j = findActive(voice);
            if (j >= 0)
                removeActiveAt(j);
        }
    }
    if (trueLegato)
        heldCount = 0;
    else
        freeParkedVoices();
    monoVoice = nullptr;
}

bool LayerVoiceManager::process(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    applyPendingChanges();
    return Halvern::VoiceManager<LayerVoice>::process(inputs, outputs, offset, count);
}

// ---- notes in groups ----------------------------------------------------------------------------
//
// A note's block is: its sources into a mix, its effect children in place on the mix, the mix
// through the note's gain into the layer's output. The effects of different notes do not
// depend on each other, and an effect kind may render several of its voices at once
// (DvkVoice::renderGroup: the OTA filter runs notes' recursions side by side in vectors). So the
// manager walks the voices exactly as the base does (same order, same frees, same sums into
// the output), but when it reaches a voice that can go this way it renders ahead the first
// half of up to kMaxGroup voices (that one and the next ones that can), each into its own pair
// of the instrument's group buffers, and runs their effect children, position by position,
// handing the children of one group key to renderGroup together; their sources render first,
// those of one kind side by side where they can (LayerSourceGroups.h). Each prepared voice adds its
// mix to the output when the walk reaches it, so the output is summed in the base's order.
// A voice the walk reaches that was not prepared (one moved into a freed place) renders whole.

bool LayerVoiceManager::startsGroup(int32_t at, int32_t frames, int32_t room) const noexcept {
    auto* voice = static_cast<LayerVoice*>(activeVoices[at]);
    if (voice->stopRequested || !voice->canRenderInGroup(frames, room))
        return false;
    for (int32_t e = 0; e < voice->getNumEffects(); ++e)
        if (voice->getChild(MacroVoiceBase::kEffects, e)->getGroupKey() != nullptr)
            return true;
    return voice->soleGroupSource() != nullptr; // its source renders with other notes' (LayerSourceGroups.h)
}

int32_t LayerVoiceManager::prepareGroup(int32_t at, int32_t frames, Halvern::IBlockSizeBuffers& buffers,
                                        Prepared* prepared) noexcept {
    float** channels = buffers.getChannelPointers();
    int32_t count = 0;
    int32_t maxEffects = 0;
    for (int32_t i = at; i < activeCount && count < kMaxGroup; ++i) {
        auto* voice = static_cast<LayerVoice*>(activeVoices[i]);
        if (voice->stopRequested || !voice->canRenderInGroup(frames, buffers.getBlockSize()))
            continue;
        prepared[count] = {voice, count};
        maxEffects = std::max(maxEffects, voice->getNumEffects());
        ++count;
    }
    if (count < 2)
        return 0; // alone: it renders whole
    LayerVoice* notes[kMaxGroup] = {};
    float* const* mixes[kMaxGroup] = {};
    for (int32_t k = 0; k < count; ++k) {
        notes[k] = prepared[k].voice;
        mixes[k] = channels + 2 * k;
    }
    renderLayerSources(notes, mixes, count, frames);

    for (int32_t e = 0; e < maxEffects; ++e) {
        bool done[kMaxGroup] = {};
        for (int32_t k = 0; k < count; ++k) {
            if (done[k] || e >= prepared[k].voice->getNumEffects())
                continue;
            DvkPlugin::DvkVoice* first = prepared[k].voice->getChild(MacroVoiceBase::kEffects, e);
            const void* key = first->getGroupKey();
            done[k] = true;
            if (key == nullptr) {
                // An effect kind that renders alone (most): no group lists to fill.
                float* own[2] = {channels[2 * k], channels[2 * k + 1]};
                first->render(own, own, 0, frames);
                continue;
            }
            // Only entries 0 .. n - 1 are written and read.
            DvkPlugin::DvkVoice* members[kMaxGroup];
            float* const* io[kMaxGroup];
            members[0] = first;
            io[0] = channels + 2 * k;
            int32_t n = 1;
            for (int32_t j = k + 1; j < count; ++j) {
                if (done[j] || e >= prepared[j].voice->getNumEffects())
                    continue;
                DvkPlugin::DvkVoice* other = prepared[j].voice->getChild(MacroVoiceBase::kEffects, e);
                if (other->getGroupKey() != key)
                    continue;
                members[n] = other;
                io[n] = channels + 2 * j;
                ++n;
                done[j] = true;
            }
            if (n > 1) {
                first->renderGroup(members, io, n, frames);
            } else {
                float* own[2] = {io[0][0], io[0][1]};
                first->render(own, own, 0, frames);
            }
        }
    }
    return count;
}

bool LayerVoiceManager::processAccumulating(float** inputs, float** outputs, int32_t offset,
                                            int32_t count) noexcept {
    DvkInstrument* instrument = ownerLayer != nullptr ? ownerLayer->getOwnerInstrument() : nullptr;
    Halvern::IBlockSizeBuffers* buffers = instrument != nullptr ? &instrument->getVoiceGroupScratch() : nullptr;
    if (buffers == nullptr || buffers->getNumChannels() < 2 * kMaxGroup || buffers->getBlockSize() < count ||
        outputs == nullptr || count <= 0 || activeCount < 2)
        return Halvern::VoiceManager<LayerVoice>::processAccumulating(inputs, outputs, offset, count);

    Prepared prepared[kMaxGroup] = {};
    int32_t pending = 0;
    float** channels = buffers->getChannelPointers();
    int64_t fading = 0;
    int32_t lastChannels = 0;
    for (int32_t i = 0; i < activeCount;) {
        if (pending == 0 && startsGroup(i, count, buffers->getBlockSize()))
            pending = prepareGroup(i, count, *buffers, prepared);
        Halvern::IVoice* voice = activeVoices[i];
        if (voice->isFadingOut())
            ++fading;
        lastChannels = voice->getNumChannels();
        int32_t slot = -1;
        for (int32_t k = 0; k < pending; ++k)
            if (prepared[k].voice == voice) {
                slot = prepared[k].slot;
                prepared[k] = prepared[--pending];
                break;
            }
        bool keep = false;
        if (slot >= 0) {
            const float* mix[2] = {channels[2 * slot], channels[2 * slot + 1]};
            keep = !voice->stopRequested &&
                   static_cast<LayerVoice*>(voice)->finishGroupRender(mix, outputs, offset, count);
        } else {
            keep = !voice->stopRequested && voice->render(inputs, outputs, offset, count);
        }
        i = settleRenderedVoice(i, voice, keep);
    }
    fadingVoices = fading;
    fillMissingChannels(outputs, offset, count, lastChannels);
    return activeCount > 0;
}

} // namespace Dvk
