#include "engine/instrument/LayerVoiceManager.h"

#include <algorithm>

#include "engine/instrument/DvkLayer.h"

namespace Dvk {

LayerVoiceManager::LayerVoiceManager(DvkLayer* layer, int32_t numChannels, int32_t poolSize_)
    : Halvern::VoiceManager<LayerVoice>(layer, numChannels, poolSize_),
      poolSize(getCapacity()),
      polyphonyLimit(getCapacity()),
      parked(new LayerVoice*[static_cast<size_t>(std::max(getCapacity(), 1))]()) {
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
    pendingLimit.store(std::max<int64_t>(limit, 0), std::memory_order_release);
}

void LayerVoiceManager::requestMonoMode(bool mono, bool legato) noexcept {
    pendingMono.store((mono ? 1 : 0) | (legato ? 2 : 0), std::memory_order_release);
}

void LayerVoiceManager::applyPendingChanges() noexcept {
    const int64_t limit = pendingLimit.exchange(-1, std::memory_order_acq_rel);
    if (limit >= 0)
        setPolyphonyLimit(limit);
    const int32_t mono = pendingMono.exchange(-1, std::memory_order_acq_rel);
    if (mono >= 0)
        setMonoMode((mono & 1) != 0, (mono & 2) != 0);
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

} // namespace Dvk
