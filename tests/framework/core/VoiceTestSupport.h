/*
 * Lets a test steer a voice through plain fields and read back what a manager did to it. Start and
 * note-off run the IVoiceWithFadeout code first, so gate, stamps and fades behave as in any such
 * voice, and then leave their trace in counters and vectors. Tests set the level and the remaining
 * renders before a block is processed.
 */
#pragma once
// A voice for manager tests: renders a constant per channel, records what it is told, and ends
// after a chosen number of renders.

#include <atomic>
#include <vector>

#include "framework/core/IVoiceWithFadeout.h"

namespace zorv::test {

struct TestVoice : Halvern::IVoiceWithFadeout {
    static inline std::atomic<int> alive{0};

    explicit TestVoice(Halvern::IVoiceOwner* owner, int channels_ = 1)
        : IVoiceWithFadeout(owner), channels(channels_) {
        ++alive;
    }
    ~TestVoice() override { --alive; }

    int32_t getNumChannels() const noexcept override { return channels; }
    // Adds to the buffers instead of overwriting them, so the sum of several voices can be
    // checked; the caller has to zero the range first.
    bool render(float**, float** outputs, int32_t offset, int32_t count) noexcept override {
        ++renders;
        if (outputs != nullptr) {
            for (int c = 0; c < channels; ++c)
                for (int32_t i = 0; i < count; ++i)
                    outputs[c][offset + i] += level + static_cast<float>(c);
        }
        if (releaseSelfOnRender)
            release();
        // False tells the manager the voice has ended: with 3 left the results are true, true,
        // false. start() does not reset the count.
        return rendersLeft < 0 || --rendersLeft > 0;
    }
    void start() noexcept override {
        IVoiceWithFadeout::start();
        ++starts;
        renders = 0;
    }
    void noteOff(int32_t ch, int32_t n, int32_t v) noexcept override {
        IVoiceWithFadeout::noteOff(ch, n, v);
        noteOffs.push_back(v);
        lastNoteOffChannel = ch;
    }
    void pitchBend(int32_t, float v) noexcept override { bend = v; }
    void handleParameterChange(int32_t index, float) noexcept override { lastParameter = index; }
    void refreshVoice() noexcept override { ++refreshes; }
    void onChildStarted(IVoice* c) noexcept override { childEvents.push_back({'s', c}); }
    void onChildFreed(IVoice* c) noexcept override { childEvents.push_back({'f', c}); }
    void onChildDestroyed(IVoice* c) noexcept override { childEvents.push_back({'d', c}); }

    struct ChildEvent {
        char kind;
        IVoice* child;
    };

    int channels = 1;
    float level = 1.0f;
    int rendersLeft = -1; // < 0: renders for ever
    bool releaseSelfOnRender = false;
    int renders = 0;
    int starts = 0;
    int refreshes = 0;
    int lastParameter = -1;
    // Starts at -99 because -1 is a real argument, passed when all channels are released.
    int lastNoteOffChannel = -99;
    float bend = -1.0f;
    std::vector<int> noteOffs; // reserved by tests that must not allocate
    std::vector<ChildEvent> childEvents;
};

} // namespace zorv::test
