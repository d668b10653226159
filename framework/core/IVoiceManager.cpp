/*
 * Keeps the list of sounding voices in step with the pool they come from. A note-on takes a voice
 * from the pool, starts it and lists it; rendering walks the list, adds each voice to the outputs
 * and gives ended voices back. Giving back (`freeVoice`) and unlisting (`removeActiveAt`) are
 * separate steps that the callers here pair up, in that order. Because voices can release
 * themselves or others while the list is being walked, the loops compare or look up pointers again
 * instead of relying on an old index.
 */
#include "framework/core/IVoiceManager.h"

#include <algorithm>

namespace Halvern {

namespace {
bool isChannel(int32_t channel) {
    return channel >= 0 && channel < IVoiceManager::kNumMidiChannels;
}
} // namespace

// The trailing () fills every slot with null. Counts of zero or below give an empty list or no
// channels.
IVoiceManager::IVoiceManager(int32_t numChannels_, int32_t numVoices)
    : numChannels(numChannels_ > 0 ? numChannels_ : 0),
      activeVoices(new IVoice*[numVoices > 0 ? static_cast<size_t>(numVoices) : 0]()),
      pool(numVoices) {}

IVoiceManager::~IVoiceManager() {
    // The base steps only: a subclass is already gone at this point.
    for (int32_t i = 0; i < activeCount; ++i) {
        IVoice* voice = activeVoices[i];
        voice->onFreed();
        pool.giveBack(voice);
    }
    activeCount = 0;
    newestStartKnown = false;
    // The pool deletes every voice.
}

// Calls f on every active voice. f may free the voice it is given (the voice moved into its
// place is visited next).
template <class F>
static void forEachActive(IVoice* const* list, const int32_t& count, F&& f) {
    // `count` refers to the live `activeCount`, so a removal inside f shortens the walk at once.
    // With A, B, C listed and f removing A, C moves to index 0; it differs from A, so i stays 0
    // and C is visited next.
    for (int32_t i = 0; i < count;) {
        IVoice* voice = list[i];
        f(voice);
        if (i < count && list[i] == voice)
            ++i;
    }
}

bool IVoiceManager::process(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    // Clearing happens once, before any voice runs, because voices add into the buffers. Null
    // channels are skipped.
    if (outputs != nullptr && count > 0) {
        for (int32_t c = 0; c < numChannels; ++c) {
            if (outputs[c] != nullptr)
                std::fill(outputs[c] + offset, outputs[c] + offset + count, 0.0f);
        }
    }
    return processAccumulating(inputs, outputs, offset, count);
}

bool IVoiceManager::processAccumulating(float** inputs, float** outputs, int32_t offset,
                                        int32_t count) noexcept {
    int64_t fading = 0;
    int32_t lastChannels = 0;
    for (int32_t i = 0; i < activeCount;) {
        IVoice* voice = activeVoices[i];
        // Counted before rendering, so a voice whose fade ends within this block is still
        // included.
        if (voice->isFadingOut())
            ++fading;
        lastChannels = voice->getNumChannels();
        // A voice asked to stop is not rendered again: the short circuit makes keep false and it
        // is freed below.
        const bool keep = !voice->stopRequested && voice->render(inputs, outputs, offset, count);
        i = settleRenderedVoice(i, voice, keep);
    }
    fadingVoices = fading;
    fillMissingChannels(outputs, offset, count, lastChannels);
    return activeCount > 0;
}

int32_t IVoiceManager::settleRenderedVoice(int32_t index, IVoice* voice, bool keep) noexcept {
    // With A, B, C listed and B ending at index 1, C moves to 1 and 1 is returned, so C renders
    // next.
    if (index < activeCount && activeVoices[index] == voice) {
        if (keep)
            return index + 1;
        freeVoice(voice);
        removeActiveAt(index);
        return index;
    }
    if (!keep) {
        // The voice left its place during its own render. If it is no longer listed it has already
        // been released, and freeing it here would put it into the pool twice.
        const int32_t j = findActive(voice);
        if (j >= 0) {
            freeVoice(voice);
            removeActiveAt(j);
        }
    }
    return index;
}

void IVoiceManager::fillMissingChannels(float** outputs, int32_t offset, int32_t count,
                                        int32_t voiceChannels) const noexcept {
    // With no voice rendered `voiceChannels` is 0; returning here also keeps the modulo below from
    // dividing by zero.
    if (outputs == nullptr || count <= 0 || voiceChannels <= 0 || voiceChannels >= numChannels)
        return;
    for (int32_t c = voiceChannels; c < numChannels; ++c) {
        // Two voice channels on six outputs give 2 from 0, 3 from 1, 4 from 0 and 5 from 1. The
        // copy replaces what the target held.
        const float* source = outputs[c % voiceChannels];
        float* target = outputs[c];
        if (source != nullptr && target != nullptr && source != target)
            std::copy(source + offset, source + offset + count, target + offset);
    }
}

IVoice* IVoiceManager::stealVoice(int32_t, int32_t, int32_t, IVoice*) noexcept {
    return nullptr;
}

int32_t IVoiceManager::getPolyphonyLimit() const noexcept {
    const int32_t capacity = pool.getCapacity();
    // A capacity of 16 gives 8. Halving 1 would give 0, and every note would then count as
    // exceeding the limit.
    return capacity == 1 ? 1 : capacity / 2;
}

void IVoiceManager::refreshVoices() noexcept {
    forEachActive(activeVoices.get(), activeCount, [](IVoice* v) { v->refreshVoice(); });
    const int32_t numFree = pool.getNumFree();
    for (int32_t i = 0; i < numFree; ++i)
        pool.getItem(i)->refreshVoice();
}

void IVoiceManager::handleParameterChange(int32_t index, float value) noexcept {
    forEachActive(activeVoices.get(), activeCount,
                  [&](IVoice* v) { v->handleParameterChange(index, value); });
}

IVoice* IVoiceManager::noteOn(int32_t note, int32_t velocity, int32_t channel,
                              IVoice* container) noexcept {
    IVoice* voice = pool.take();
    const bool stolen = voice == nullptr;
    if (stolen) {
        voice = stealVoice(note, velocity, channel, container);
        if (voice == nullptr)
            return nullptr; // the note is dropped
    }
    voice->container = container;
    if (container != nullptr)
        container->onChildStarted(voice);
    // Note, velocity and channel are set before `start`, so that a voice's start code can already
    // read them.
    voice->note = static_cast<uint8_t>(note);
    voice->velocity = static_cast<uint8_t>(velocity);
    voice->channel = static_cast<int8_t>(channel);
    voice->start();

    // 100 stays 100 and plays; 0 starts the voice and sends a note-off with velocity 0; 200 wraps
    // to -56 and sends a note-off with velocity 56.
    const auto signedVelocity = static_cast<int8_t>(velocity);
    if (signedVelocity < 1)
        voice->noteOff(channel, note, -static_cast<int32_t>(signedVelocity));
    else
        voice->noteOn(channel, note, signedVelocity);

    // Checked before the new voice is listed: with a limit of 8, the call comes when 8 are active
    // and a ninth starts. A subclass may change the list in this call, so the lookup below has to
    // follow it.
    if (getNumActiveVoices() >= getPolyphonyLimit())
        onPolyphonyExceeded(voice);
    // A stolen voice may still be listed; never list a voice twice. (A pooled voice is free, so
    // it cannot be listed.)
    if (activeCount < pool.getCapacity() && (!stolen || findActive(voice) < 0)) {
        activeVoices[activeCount++] = voice;
        newestStartKnown = false;
    }
    return voice;
}

void IVoiceManager::noteOff(int32_t note, int32_t velocity, int32_t channel) noexcept {
    // The range check comes first, so a channel outside 0..15 does not index `sustain` and counts
    // as not held.
    const bool held = isChannel(channel) && sustain[channel];
    forEachActive(activeVoices.get(), activeCount, [&](IVoice* v) {
        if (v->channel != channel || v->note != note)
            return;
        if (held)
            v->deferNoteOff(velocity);
        else if (v->gate)
            v->noteOff(channel, note, velocity);
    });
}

void IVoiceManager::allNotesOff(int32_t channel) noexcept {
    forEachActive(activeVoices.get(), activeCount, [&](IVoice* v) {
        // Neither the gate nor the pedal is consulted. The voice receives the caller's channel, so
        // with -1 it is passed -1 rather than its own.
        if (channel == -1 || v->channel == channel)
            v->noteOff(channel, v->note, 127);
    });
}

void IVoiceManager::pitchBend(int32_t channel, float value) noexcept {
    forEachActive(activeVoices.get(), activeCount, [&](IVoice* v) {
        if (v->channel == channel)
            v->pitchBend(channel, value);
    });
}

void IVoiceManager::setSustain(int32_t channel, bool on) noexcept {
    if (!isChannel(channel) || sustain[channel] == on)
        return;
    // Stored before the release, so code run by the note-offs already sees the pedal up.
    sustain[channel] = on;
    if (!on)
        releaseSustainedNotes(channel);
}

bool IVoiceManager::isSustained(int32_t channel) const noexcept {
    return isChannel(channel) && sustain[channel];
}

void IVoiceManager::releaseSustainedNotes(int32_t channel) noexcept {
    forEachActive(activeVoices.get(), activeCount, [&](IVoice* v) {
        if (v->channel == channel && v->deferredReleaseVelocity != 0)
            v->noteOff(channel, v->note, v->deferredReleaseVelocity);
    });
}

void IVoiceManager::stopAllVoices(bool deferred) noexcept {
    // The two flags have opposite meanings, hence the negation.
    stopVoices(!deferred);
}

void IVoiceManager::stopVoices(bool immediate) noexcept {
    if (!immediate) {
        for (int32_t i = 0; i < activeCount; ++i)
            activeVoices[i]->stopRequested = true;
        return;
    }
    while (activeCount > 0) {
        // The last entry is read afresh each round, since freeing one voice may remove others too.
        IVoice* voice = activeVoices[activeCount - 1];
        freeVoice(voice);
        // freeVoice may have changed the list (a container freeing its children).
        const int32_t j = findActive(voice);
        if (j >= 0)
            removeActiveAt(j);
    }
}

void IVoiceManager::suspend() noexcept {
    forEachActive(activeVoices.get(), activeCount, [](IVoice* v) { v->suspend(); });
}

void IVoiceManager::resume() noexcept {
    forEachActive(activeVoices.get(), activeCount, [](IVoice* v) { v->resume(); });
}

void IVoiceManager::freeVoice(IVoice* voice) noexcept {
    if (voice == nullptr)
        return;
    // `onFreed` runs while the voice is still out of the pool; once given back it can be taken for
    // another note.
    voice->onFreed();
    pool.giveBack(voice);
}

void IVoiceManager::removeFinishedVoices() noexcept {
    for (int32_t i = 0; i < activeCount;) {
        IVoice* voice = activeVoices[i];
        if (!voice->isFinished()) {
            ++i;
            continue;
        }
        freeVoice(voice);
        // The index is looked up again because `freeVoice` may have reordered the list. i stays
        // put, as another voice may now stand there.
        const int32_t j = findActive(voice);
        if (j >= 0)
            removeActiveAt(j);
    }
}

void IVoiceManager::addActiveVoice(IVoice* voice, bool check) noexcept {
    if (voice == nullptr)
        return;
    if (check && getNumActiveVoices() >= getPolyphonyLimit())
        onPolyphonyExceeded(voice);
    // The list has room for exactly the pool's capacity, and a voice listed twice would be
    // rendered and freed twice.
    if (activeCount < pool.getCapacity() && findActive(voice) < 0) {
        activeVoices[activeCount++] = voice;
        newestStartKnown = false;
    }
}

bool IVoiceManager::releaseActiveVoice(IVoice* voice) noexcept {
    // Guards against a second release: a voice that is not listed is left alone.
    if (findActive(voice) < 0)
        return false;
    freeVoice(voice);
    const int32_t j = findActive(voice);
    if (j >= 0)
        removeActiveAt(j);
    return true;
}

IVoice* IVoiceManager::getLastActiveVoice() const noexcept {
    return activeCount > 0 ? activeVoices[activeCount - 1] : nullptr;
}

void IVoiceManager::removeActiveAt(int32_t index) noexcept {
    if (index < 0 || index >= activeCount)
        return;
    // Removing index 1 from A, B, C, D leaves A, D, C. For the last index this is a
    // self-assignment, and the next line clears the slot.
    activeVoices[index] = activeVoices[activeCount - 1];
    activeVoices[activeCount - 1] = nullptr;
    --activeCount;
    newestStartKnown = false;
}

uint32_t IVoiceManager::getNewestActiveStartStamp() const noexcept {
    if (!newestStartKnown) {
        // `nextStamp` counts up from 1, so 0 is left as the answer for an empty list.
        uint32_t newest = 0;
        for (int32_t i = 0; i < activeCount; ++i)
            newest = std::max(newest, activeVoices[i]->startStamp);
        newestStart = newest;
        newestStartKnown = true;
    }
    return newestStart;
}

int32_t IVoiceManager::findActive(const IVoice* voice) const noexcept {
    for (int32_t i = 0; i < activeCount; ++i) {
        if (activeVoices[i] == voice)
            return i;
    }
    return -1;
}

} // namespace Halvern
