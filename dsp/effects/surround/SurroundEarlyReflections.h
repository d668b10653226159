#pragma once
// Vantor::Q6Z::SurroundEarlyReflections: the front end of the surround reverb. For each of five
// channels one half-second line (the library's ReflectionLine) gives (a) the input delayed by the
// pre-delay plus the direct delay, which the owner feeds to the tank, and (b) eight weighted taps
// read behind the pre-delay, the early reflections, laid out by one of fifteen room models
// (SurroundRoomModels.h) and stretched by the size (1 % of the model's times at size 0).
// Positions beyond the line read its oldest sample.
//
// Once the owner has set the rate, every change goes through a fade cycle (ChangeFadeCycle): the
// outputs fade to silence over about 20 ms, the new positions are applied at the silent point and
// the outputs fade back in. A model outside 1..15 switches the reflections off at that point:
// from then on the reflection buffers are not written and the delayed path keeps working. Until
// such a fade (from setSampleRate on, also when the setters apply at once) the reflections stay
// on, and a model of 0 writes zero reflections.
//
// Threading: setSampleRate allocates and runs while the owner is not processing. The setters write
// the channels' requested values and run on the owner's processing thread, between blocks (the
// request counter and writing flag are atomics of the shared fade cycle); process runs there too
// and allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/core/helpers/EarlyReflections.h"
#include "dsp/effects/surround/ChangeFadeCycle.h"

namespace Vantor::Q6Z {

class SurroundEarlyReflections {
public:
    static constexpr int kChannels = 5;
    // A delay setting of 1 is 249 ms.
    static constexpr float kLongestDelaySeconds = EarlyReflections::kLongestDelaySeconds;

    SurroundEarlyReflections();
    SurroundEarlyReflections(const SurroundEarlyReflections&) = delete;
    SurroundEarlyReflections& operator=(const SurroundEarlyReflections&) = delete;

    // Sizes the lines (half a second at max(rate, 32000), plus 2 samples), clears them and loads
    // the defaults (no delays, size 1, no model); from its return on, every setter is deferred.
    void setSampleRate(float rate);
    // x 0..1 → int(rate × 0.249 × x) samples, within 0..the line's last index.
    void setPreDelay(float x) noexcept;
    void setDirectDelay(float x) noexcept;
    void setSize(float x) noexcept;
    void setRoomModel(int model) noexcept;
    // Off: the setters apply at once (the owner re-applying its settings after setSampleRate).
    void setDeferred(bool on) noexcept { deferChanges = on; }

    // `io` carry the input on entry and the delayed signal on return; `reflections` receive the
    // reflections while they are on and are left as passed while they are off.
    void process(float* const* io, float* const* reflections, int64_t count) noexcept;

    // ---- state, for the owner and tests -------------------------------------------------------
    bool reflectionsOn() const noexcept { return active; }
    bool hasPendingChange() const noexcept { return fadeCycle.hasPendingChange(); }
    const ChangeFadeCycle& cycle() const noexcept { return fadeCycle; }
    float getSampleRate() const noexcept { return sampleRate; }
    float getSize() const noexcept { return size; }
    int getRoomModel() const noexcept { return roomModel; }
    const ReflectionLine& channel(int c) const noexcept { return channels[static_cast<std::size_t>(c)]; }

private:
    // Runs `change` on the requested values, then counts the request (deferred) or applies every
    // channel at once.
    template <class Change>
    void request(Change change) noexcept;
    void applyRoomModel() noexcept;
    int32_t delaySamples(float x) const noexcept;
    template <bool Faded>
    void run(float* const* io, float* const* reflections, int64_t count) noexcept;

    float sampleRate = 44100.0f;
    float size = 1.0f;
    int roomModel = 0;
    bool active = true;
    bool deferChanges = false;
    ChangeFadeCycle fadeCycle;
    std::array<ReflectionLine, kChannels> channels;
};

} // namespace Vantor::Q6Z
