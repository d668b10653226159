#pragma once
// Vantor::Q6Z::SurroundReverb: a five-channel room reverb for 5.1 material (factory name
// "SurroundReverb"). The main channels (L, R, Ls, Rs, C; the LFE is not touched) are cross-mixed
// by the input width into five sends, which pass the early reflections (pre-delay, fifteen room
// models, SurroundEarlyReflections) and the late-reverb tank (SurroundReverbTank); the ER/tail
// balance, a first-order output low-pass, the output width and the dry/wet mix follow.
//
// Room size, density, the delays, the room model and its length reach the kernels through their
// fade cycles (about 20 ms out, switch, 20 ms in); the decays, crossovers, ambience and the gains
// act at once (the gains over per-block glides).
//
// Channels: the call carries as many pointers as the stream has channels; inputs beyond them read
// as silence, outputs beyond them are never written, and the flags for the rear pair (bit 20) and
// the centre (bit 21) are set only for outputs the stream has. A call longer than the prepared
// block renders in slices of the prepared block.
//
// Properties: 'Q6zz' limits the decays (main as for 0.7, low and high as for 0.5) while the
// stored values stay.
//
// Threading: prepare (which sizes the ten scratch buffers) runs while the effect is not
// processing; process and setParameter run on the audio thread and allocate nothing.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/ReverbControls.h"
#include "dsp/core/helpers/SurroundStreamChannels.h"
#include "dsp/effects/surround/SurroundEarlyReflections.h"
#include "dsp/effects/surround/SurroundReverbTank.h"

namespace Vantor::Q6Z {

class SurroundReverb : public Q6Effect {
public:
    enum Parameter {
        kPreDelay,
        kERGain,
        kRoomSize,
        kTime,
        kTimeHigh,
        kFreqHigh,
        kHighCut,
        kMix,
        kInWidth,
        kERType,
        kERSpread,
        kReverbDelay,
        kDensity,
        kAmbience,
        kTimeLow,
        kFreqLow,
        kOutWidth,
        kNumValues
    };
    static constexpr int kVisibleEntries = 8;
    static constexpr int kChannels = 5;
    // Process flags: the rear pair and the centre carry signal (SurroundChannelSet.h's bits).
    static constexpr uint64_t kRearPresent = kRearPairPresent;
    static constexpr uint64_t kCentrePresent = Vantor::Q6Z::kCentrePresent;

    // "Rev Time": (0.45 + x) / (1 − x) seconds, "+inf" above 0.99 (the stereo reverb's type).
    using xrParameterTypeW5RevT = xrParameterTypeReverbTime;

    struct InputWidth {
        float own;
        float neighbour;
        float common;
    };
    static InputWidth inputWidth(float x) noexcept;

    SurroundReverb(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SurroundReverb() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // ---- state, for tests ---------------------------------------------------------------------
    const SurroundReverbTank& getTank() const noexcept { return tank; }
    const SurroundEarlyReflections& getReflections() const noexcept { return reflections; }
    float getDryGain() const noexcept { return dry.value; }
    float getWetGain() const noexcept { return wet.value; }
    float getERGain() const noexcept { return er.value; }
    float getTailGain() const noexcept { return tail.value; }
    InputWidth getInputWidth() const noexcept { return widthIn; }
    int getCapacity() const noexcept { return capacity; }

private:
    struct Glide {
        float target = 0.0f;
        float value = 0.0f;
    };

    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    void render(float** inputs, float** outputs, int frames, int offset, SurroundStreamChannels io) noexcept;
    void mixInput(float** inputs, int frames, int offset, SurroundStreamChannels io) noexcept;
    void mixOutput(float** inputs, float** outputs, int frames, int offset, SurroundStreamChannels io) noexcept;
    float plain(int64_t index) const noexcept;

    SurroundEarlyReflections reflections;
    SurroundReverbTank tank;
    // 0..4 the sends (L, R, C, Ls, Rs), 5..9 the reflections, one prepared block (+ 1) each.
    std::array<std::vector<float>, 2 * kChannels> buffers;
    int capacity = 0;
    std::array<float, kChannels> lowPassInput{};
    std::array<float, kChannels> lowPassOutput{};
    float lowPassCoefficient = 0.0f;
    float lowPassGain = 0.0f;
    Glide dry;
    Glide wet;
    Glide er;
    Glide tail;
    InputWidth widthIn{1.0f, 0.0f, 0.0f};
    ReverbWidthGains widthOut{1.0f, 0.0f};
    float widthGain = 1.0f;
};

} // namespace Vantor::Q6Z
