#pragma once
// Vantor::Q6Z::AmpSimulator: a guitar or bass amplifier. Two driven preamp stages with a bias
// control and a presence band (Top Boost) between them, a power stage with hard and cubic soft
// clipping, a tone stack (bass, mid with sweepable frequency, treble) and a cabinet voicing
// (mid band, two combs, high band, low cut) chosen from eleven models. Both channels run
// together as the lanes of one vector; in mono mode the left input feeds both.
//
// Rows 11 .. 22 are the cabinet voicing values; choosing a model (row 9) writes them all and
// sets the output gain at once, while Output and Trim ramp it.
//
// Threading: prepare runs while the effect is not processing (it sizes the comb ring); process
// and setParameter run on the audio thread.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/kernels/FloatLanes.h"

namespace Vantor::Q6Z {

class AmpSimulator : public Q6Effect {
public:
    enum Parameter {
        kDrive,
        kSoftClip,
        kTopBoost,
        kBias,
        kBass,
        kMid,
        kMidFreq,
        kTreble,
        kOutput,
        kCabModel,
        kStereo,
        kNumEntries,
        kLowF = kNumEntries,
        kLowQ,
        kCabMidF,
        kCabMidQ,
        kCabMidG,
        kMidShelf,
        kComb1,
        kComb2,
        kCombMix,
        kHighF,
        kHighQ,
        kTrim,
        kNumValues
    };
    static constexpr int kNumModels = 11;

    AmpSimulator(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~AmpSimulator() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // The twelve voicing values (rows 11 .. 22) of model `model`.
    static const float* cabinetModel(int model) noexcept;

    float getPreampGain() const noexcept { return ramps.current[kG]; }
    float getPreampGainTarget() const noexcept { return ramps.target[kG]; }
    float getMakeup() const noexcept { return makeup; }
    float getClipCeiling() const noexcept { return ceiling; }
    float getPowerCurveTarget() const noexcept { return ramps.target[kK]; }
    float getOutputGain() const noexcept { return ramps.current[kV]; }
    float getOutputGainTarget() const noexcept { return ramps.target[kV]; }
    float getBassGain() const noexcept { return bassGain; }
    float getBassCoefficient() const noexcept { return bassCoefficient; }
    int getRingFrames() const noexcept { return static_cast<int>(ring.size()); }
    int getCombDelay1() const noexcept { return delay1; }
    int getCombDelay2() const noexcept { return delay2; }

private:
    using Lanes = Halvern::Dsp::FloatLanes;
    // The six ramped values: preamp gain, top boost, power gain, power curve, output, preamp
    // low-pass coefficient.
    enum Ramp { kG, kT, kP, kK, kV, kA, kNumRamps };
    struct Ramps {
        float target[kNumRamps] = {};
        float current[kNumRamps] = {};
        float step[kNumRamps] = {};
    };
    // A state-variable section's two states per lane.
    struct Section {
        Lanes band{};
        Lanes low{};
        void clear() noexcept { band = low = Lanes{}; }
    };
    // The per-channel state, one lane per channel; kept on 32-byte boundaries so that the
    // vector loads never straddle a cache line.
    struct alignas(32) ChannelState {
        Lanes b1{}, b2{}, s1{}, s2{}, b3{}, bass{}, previousCab{};
        Section presence, mid, treble, cabMid, cabHigh, cabLow;
    };

    void applyDriveAndSoftClip() noexcept;
    void applyComb() noexcept;
    void startRamps() noexcept;
    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    // The coefficient of a state-variable section tuned to `hz` with damping q.
    float tunedCoefficient(float hz, float q) const noexcept;

    ChannelState state;
    Ramps ramps;
    float biasTarget = 0.1f;
    float bias = 0.1f;
    float makeup = 1.0f;
    float c60 = 0.0f;
    float c5500 = 0.0f;
    float ceiling = 10000.0f;
    float bassGain = -1.0f, bassCoefficient = 0.0f;
    float midGain = 0.0f, midCoefficient = 0.0f;
    float trebleCoefficient = 0.0f;
    float lowCoefficient = 0.0f, lowDamping = 1.0f;
    float cabMidCoefficient = 0.0f, cabMidDamping = 1.0f;
    float cabMidGain = 0.0f, midShelfGain = 0.0f, combMix = 0.0f;
    float highCoefficient = 0.0f, highDamping = 1.0f;
    bool changed = false;
    bool stereo = true;
    // The comb ring: one vector per frame, written at a countdown index.
    std::vector<Lanes> ring;
    int write = 0;
    int writeMax = 0;
    int delay1 = 1, delay2 = 1;
};

} // namespace Vantor::Q6Z
