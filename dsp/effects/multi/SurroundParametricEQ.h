#pragma once
// Vantor::Q6Z::SurroundParametricEQ: equalises the five main channels of a 5.1 signal (L, R, Ls,
// Rs, C) with one shared setting: the stereo ParametricEQ's table (its section switches read
// "Out|In" here), sections and response curve
// (a low and a high cut of 6 to 24 dB per octave, shelf-or-bell low and high bands, two bell mid
// bands and an output gain). It runs one ParametricEQ per channel pair (L/R, Ls/Rs, and C beside
// a silent partner), all set alike, so their crossfades run in step. The LFE output is not
// touched. Properties 26 (curve point count, 1..512) and 27 (the response curve in dB) are the
// pair equaliser's. Factory name "SurroundParametricEQ".
//
// Streams of fewer than six channels read their missing inputs as silence and leave their missing
// outputs unwritten.
//
// Threading: prepare on the main thread while not processing; process and setParameter on the
// audio thread; the property queries and getParameterInfo on the owner's setting thread, never
// concurrently with setParameter (a band type switch changes the rows the pairs show).

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/helpers/SurroundChannelSet.h"
#include "dsp/effects/eq_tone_distortion/ParametricEQ.h"

namespace Vantor::Q6Z {

class SurroundParametricEQ : public Q6Effect {
public:
    using Parameter = ParametricEQ::Parameter;
    static constexpr int kNumParameters = ParametricEQ::kNumParameters;
    static constexpr int kPairs = 3;

    SurroundParametricEQ(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SurroundParametricEQ() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // No change waiting and no crossfade running in any section or the gain stage.
    bool isIdle() const noexcept;

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;

    std::array<ParametricEQ, kPairs> pairs;
    SurroundChannelSet channels;
    // The centre's partner channel: what the third pair renders beside C.
    std::vector<float> partner;
};

} // namespace Vantor::Q6Z
