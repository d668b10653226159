/*
 * Serves voices from blocks built once in the constructor, each tracked by a node on either the
 * free or the active list. A user asks through allocateVoice; when no free voice may be used, the
 * pool calls the current holder's removeVoice and passes the same node on. Freeing finds the node
 * through the voice's index. Both lists share the nodes' next links, so a node must leave one list
 * before it joins the other.
 */
#include "dsp/parts/voice/Q6VoiceManager.h"

#include "dsp/parts/voice/Q6VoiceUser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Vantor::Q6Z {

namespace {

constexpr std::align_val_t kPoolVoiceAlignment{32};

Q6Voice* constructPoolVoice(void* block) {
    return new (block) Q6Voice();
}

} // namespace

// Sizes above the header round up to whole 32-byte steps: 200 bytes become (200 + 31) / 32 * 32 =
// 224.
Q6VoiceManager::Q6VoiceManager(std::size_t voiceSize_, std::size_t count_, VoiceConstructor construct)
    : voiceSize((std::max(voiceSize_, Q6Voice::kHeaderSize) + 31) / 32 * 32),
      count(std::min(count_, kMaxVoices)) {
    if (construct == nullptr)
        construct = constructPoolVoice;
    for (std::size_t i = 0; i < count; ++i) {
        void* block = ::operator new(voiceSize, kPoolVoiceAlignment);
        std::memset(block, 0, voiceSize);
        Q6Voice* voice = nullptr;
        try {
            // The function must return the block's own address, because the destructor deletes the
            // block through the voice pointer.
            voice = construct(block);
        } catch (...) {
            ::operator delete(block, kPoolVoiceAlignment);
            count = i;
            throw;
        }
        voice->index = static_cast<int32_t>(i);
        nodes[i].voice = voice;
        nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
    }
    freeHead = count > 0 ? &nodes[0] : nullptr;
    const auto n = static_cast<int32_t>(count);
    maxVoices = requestedVoices = hardLimit = n;
}

Q6VoiceManager::~Q6VoiceManager() {
    for (std::size_t i = 0; i < count; ++i) {
        Q6Voice* voice = nodes[i].voice;
        voice->~Q6Voice();
        ::operator delete(static_cast<void*>(voice), kPoolVoiceAlignment);
    }
}

// A negative value counts as 0. Lowering the limit stops no voice: those already active go on, and
// allocateVoice reuses them instead of taking free ones while the count is at or above the limit.
void Q6VoiceManager::setMaxVoices(int value) noexcept {
    requestedVoices = std::min(static_cast<int32_t>(count), static_cast<int32_t>(std::max(value, 0)));
    maxVoices = std::min(requestedVoices, hardLimit);
}

// The strict comparison keeps the node nearest the head on a tie. An empty list gives null, so
// callers check activeHead first.
Q6VoiceManager::Node* Q6VoiceManager::quietestActive() const noexcept {
    Node* pick = activeHead;
    for (Node* node = activeHead; node != nullptr; node = node->next)
        if (node->voice->level < pick->voice->level)
            pick = node;
    return pick;
}

Q6Voice* Q6VoiceManager::allocateVoice(Q6VoiceUser* user) noexcept {
    Node* node = nullptr;
    if (activeCount < maxVoices && freeHead != nullptr) {
        ++activeCount;
        node = freeHead;
        freeHead = node->next;
        node->prev = nullptr;
        node->next = activeHead;
        if (activeHead != nullptr)
            activeHead->prev = node;
        activeHead = node;
        node->voice->owner = user;
    } else {
        if (activeHead == nullptr)
            return nullptr;
        // One voice replaces another, so the node keeps its place in the active list and
        // activeCount stays as it is. The old user must drop the voice first, or two users' lists
        // would share its nextInUser link.
        node = quietestActive();
        Q6Voice* voice = node->voice;
        if (voice->owner != nullptr)
            voice->owner->removeVoice(voice, nullptr);
        voice->owner = user;
    }
    node->owner = user;
    node->voice->level = Q6Voice::kFreshLevel;
    return node->voice;
}

void Q6VoiceManager::releaseNode(Node* node) noexcept {
    node->voice->owner = nullptr;
    node->owner = nullptr;
    --activeCount;
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        activeHead = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = freeHead;
    freeHead = node;
}

void Q6VoiceManager::freeVoice(Q6Voice* voice) noexcept {
    if (voice == nullptr || voice->index < 0 || static_cast<std::size_t>(voice->index) >= count)
        return;
    Node* node = &nodes[voice->index];
    // A voice already on the free list stays there once (freed twice, its node would be linked
    // into the free list twice and the active count would fall below the voices in use).
    if (node->owner == nullptr && voice->owner == nullptr)
        return;
    releaseNode(node);
}

void Q6VoiceManager::stealQuietestVoice(bool stopOnly) noexcept {
    if (activeHead == nullptr)
        return;
    Node* node = quietestActive();
    Q6Voice* voice = node->voice;
    Q6VoiceUser* owner = voice->owner;
    // Stopping leaves the release to the owner, whose stopVoice frees the voice through its
    // manager. The other path needs releaseNode here, because removeVoice only takes the voice off
    // the user and patch.
    if (stopOnly) {
        if (owner != nullptr)
            owner->stopVoice(voice, nullptr);
        return;
    }
    if (owner != nullptr)
        owner->removeVoice(voice, nullptr);
    releaseNode(node);
}

Q6Voice* Q6VoiceManager::findVoiceToSteal(Q6Voice* first, bool byPatchList) const noexcept {
    if (first == nullptr)
        return nullptr;
    Q6Voice* best = first;
    float score = first->level;
    float bonus = 1.0f;
    for (Q6Voice* voice = byPatchList ? first->nextInPatch : first->nextInUser; voice != nullptr;
         voice = byPatchList ? voice->nextInPatch : voice->nextInUser) {
        // By patch list, later voices need a clearly lower level to win. With levels 0.95, 0 and
        // 0, the second scores 0 + 1 and loses to 0.95, while the third scores 0 + 0.9 and is
        // picked. Equal scores go to the later voice.
        const float candidate = byPatchList ? voice->level + bonus : voice->level;
        if (byPatchList)
            bonus *= 0.9f;
        if (voice->state > 0 && candidate <= score) {
            best = voice;
            score = candidate;
        }
    }
    return best;
}

} // namespace Vantor::Q6Z
