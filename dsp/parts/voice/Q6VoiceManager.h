#pragma once
// Vantor::Q6Z::Q6VoiceManager: the preallocated voice pool of one patch, shared by every
// instrument of it. Voices sit on a free list or on the active list (newest first); when the
// pool is exhausted an allocation takes the active voice with the lowest level (ties: the
// newest) from its current user. findVoiceToSteal serves the per-user and patch-wide limits.
//
// Threading: constructed and destroyed off the audio thread; every other call comes from the
// thread that processes the patch's audio. No locks, no allocation after construction.

#include "dsp/parts/voice/Q6Voice.h"

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

class Q6VoiceUser;

class Q6VoiceManager {
public:
    static constexpr std::size_t kMaxVoices = 64;
    // Builds the voice object of one block (placement construction of a Q6Voice or a class
    // derived from it); the bytes after it are zero. The pool constructs its voices rather than
    // install a table into zeroed memory: only a constructed object may have its virtual
    // functions called, and an instrument's voice class may override them.
    using VoiceConstructor = Q6Voice* (*)(void* block);

    // `voiceSize` bytes a voice (at least a Q6Voice header, rounded up to 32 bytes), `count`
    // voices (at most 64). Without a constructor function every voice is a plain Q6Voice with
    // a zero-filled payload.
    Q6VoiceManager(std::size_t voiceSize, std::size_t count, VoiceConstructor construct = nullptr);
    virtual ~Q6VoiceManager();
    Q6VoiceManager(const Q6VoiceManager&) = delete;
    Q6VoiceManager& operator=(const Q6VoiceManager&) = delete;

    // The limit becomes min(count, value, hard limit).
    void setMaxVoices(int value) noexcept;
    int getMaxVoices() const noexcept { return maxVoices; }
    int getNumActiveVoices() const noexcept { return activeCount; }
    std::size_t getCount() const noexcept { return count; }
    std::size_t getVoiceSize() const noexcept { return voiceSize; }
    Q6Voice* getVoice(std::size_t index) const noexcept { return index < count ? nodes[index].voice : nullptr; }

    // A free voice for `user`, or the quietest active voice taken from its user; null when the
    // limit allows no voice at all. Called by Q6VoiceUser::allocateVoice.
    Q6Voice* allocateVoice(Q6VoiceUser* user) noexcept;
    void freeVoice(Q6Voice* voice) noexcept;
    // Stops (stopOnly) or takes away and frees the active voice with the lowest level.
    void stealQuietestVoice(bool stopOnly) noexcept;
    // The victim among `first` and the sounding voices after it in a user's list (or, by patch
    // list, with a growing bonus 1, 0.9, 0.81... for older voices); null for a null `first`.
    Q6Voice* findVoiceToSteal(Q6Voice* first, bool byPatchList) const noexcept;

private:
    struct Node {
        Q6Voice* voice = nullptr;
        Q6VoiceUser* owner = nullptr;
        Node* next = nullptr;
        Node* prev = nullptr;
    };

    Node* quietestActive() const noexcept;
    void releaseNode(Node* node) noexcept;

    std::size_t voiceSize;
    std::size_t count;
    Node nodes[kMaxVoices];
    Node* freeHead = nullptr;
    Node* activeHead = nullptr;
    int32_t activeCount = 0;
    int32_t maxVoices;
    int32_t requestedVoices;
    int32_t hardLimit;
};

} // namespace Vantor::Q6Z
