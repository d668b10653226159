#pragma once
// Dvk::Fx::GranularShifterEffect::Voice: the octave-up delay of one note (or the shared one).
//
// A buffer of one second of stereo frames at the processing rate, of which the first D frames
// ("Delay Size") form the circular delay. Per frame the input is written at the write position
// and each head reads two consecutive frames, moving two frames while the write position moves
// one; a head's gain is its circular distance from the write position over the fade length
// (D x fade share), 1 beyond it. Four heads sit D/4 apart and are averaged; with two, heads 0
// and 2 (D/2 apart) sound and heads 1 and 3 keep moving silently. A "Delay Size" change puts the
// write position at D - 1 and the heads at 0, D/4, D/2, 3D/4 without clearing the buffer.
//
// Threading: audio thread (render, parameter changes, reset); the buffer is sized at
// construction (main thread) and in applyAllParameters (rate change, processing held).

#include <array>
#include <cstdint>
#include <vector>

#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/time/GranularShifterEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

class GranularShifterEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(GranularShifterEffect* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    // Fits the buffer to the new rate, then the base's re-application (which re-clamps D).
    void applyAllParameters() noexcept override;
    // Silences the buffer; positions and D stay.
    void updateVoice() noexcept override;

    int32_t getDelayFrames() const noexcept { return delayFrames; }
    uint64_t getWritePosition() const noexcept { return writePos; }
    uint64_t getHead(int32_t index) const noexcept { return heads[static_cast<size_t>(index)]; }
    size_t getBufferFrames() const noexcept { return buffer.size() / 2; }
    float getFadeShare() const noexcept { return fadeShare; }

private:
    void fitBuffer() noexcept;
    void restartHeads() noexcept;

    uint64_t writePos = 0;
    std::vector<float> buffer;  // interleaved left, right
    std::array<uint64_t, 4> heads{};
    float fadeShare = 0.125f;
    int32_t delayFrames = 1;
};

} // namespace Dvk::Fx
