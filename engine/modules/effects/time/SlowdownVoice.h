#pragma once
// Dvk::Fx::SlowdownEffect::Voice: one pair of rings, written every sample; while engaged a
// read position behind the write index plays them back at the "Speed" rate.
//
// Writing comes before reading within a sample and a voice that was not engaged has its read
// position on its write index, so the first engaged sample is the current input itself. The
// lag grows by 1 - r samples per sample; once it passes the ring length the read position has
// lapped the write index and playback continues from the live input.
//
// A reset (voice start) puts both positions at slot 0 and leaves the rings as they are: at
// rates up to 1 no slot is heard before it has been written again.
//
// Threading: audio thread (render, reset); the rings are sized in the constructor (main
// thread, before the manager is published) and in applyAllParameters (rate change, processing
// held).

#include <cstdint>
#include <vector>

#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/time/SlowdownEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

class SlowdownEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(SlowdownEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    // Resizes the rings for the module's rate, then the base's re-application.
    void applyAllParameters() noexcept override;
    void updateVoice() noexcept override;

    size_t getRingLength() const noexcept { return left.size(); }
    uint64_t getWriteIndex() const noexcept { return writeIndex; }
    float getReadPosition() const noexcept { return readPosition; }

private:
    void fitRings() noexcept;

    SlowdownEffect& slowdown;
    std::vector<float> left;
    std::vector<float> right;
    uint64_t writeIndex = 0;
    float readPosition = 0.0f;
};

} // namespace Dvk::Fx
