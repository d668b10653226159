#pragma once
// Vantor::Q6Z::Q6Voice: the header of one voice of a patch's voice pool: the fields the voice
// manager, its users and the patch keep on it (state, steal level, priority, list links, mute
// group, last output pair), then the instrument's own state. Every pooled voice is a constructed
// object: a Q6Voice (or a class derived from it, built by the instrument's constructor function)
// followed by a zero-filled payload up to the pool's voice size.
//
// Threading: a voice is touched only by the thread that processes its patch's audio.

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

class Q6VoiceUser;

class Q6Voice {
public:
    // The level a freshly handed-out voice carries: above any real level, so the pool's steal
    // search passes it over while a sounding voice exists.
    static constexpr float kFreshLevel = 999999.875f;

    Q6Voice() noexcept = default;
    virtual ~Q6Voice();
    Q6Voice(const Q6Voice&) = delete;
    Q6Voice& operator=(const Q6Voice&) = delete;

    virtual float getLastOutputLeft() const noexcept { return lastOutputLeft; }
    virtual float getLastOutputRight() const noexcept { return lastOutputRight; }

    // The instrument's bytes that follow the header in the voice's block (zero when handed out
    // the first time); `payloadSize` bytes of the pool's voice size.
    unsigned char* payload() noexcept { return reinterpret_cast<unsigned char*>(this) + kHeaderSize; }

    int32_t note = 0;
    int32_t state = 0; // 4 when handed out; above 0 while sounding
    float level = 0.0f;
    float priority = 0.0f;
    Q6Voice* nextInUser = nullptr;
    Q6Voice* nextInPatch = nullptr;
    Q6VoiceUser* owner = nullptr;
    int32_t index = 0;
    float lastOutputLeft = 0.0f;
    float lastOutputRight = 0.0f;
    int32_t keyGroup = 0;
    float gain = 0.0f;
    int32_t cost = 0;
    int32_t voiceNumber = 0;
    int32_t eventId = 0;
    bool pending = false;

    // The header's size rounded up to the pool's 32-byte grain: where the payload starts.
    static const std::size_t kHeaderSize;
};

} // namespace Vantor::Q6Z
