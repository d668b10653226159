#pragma once
// Vantor::Q6Z::GraphicEQ: a ten-band graphic equaliser with an output gain, built as a bank of
// ten parallel two-pole resonators an octave apart plus a one-pole low path, whose weighted sum
// is the output. A band's weight follows its slider and is pulled down when a neighbour is cut.
// Weights glide one per sample in a fixed cycle (output gain, then bands 9 down to 0). Set flat,
// the bank's sum ripples between about -2.4 and +0.9 dB (its deepest dip between the top two
// bands).
//
// Threading: process and setParameter on the audio thread; prepare while not processing.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class GraphicEQ : public Q6Effect {
public:
    static constexpr int kNumBands = 10;
    static constexpr int kNumWeights = kNumBands + 1; // the bands, then the output gain
    enum Parameter { kOutput = kNumBands, kNumParameters };

    GraphicEQ(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~GraphicEQ() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // Weight k of the left channel (k = 10: the output gain).
    float currentWeight(int k) const noexcept { return channels[0].weights[static_cast<size_t>(k)]; }
    float targetWeight(int k) const noexcept { return channels[0].targets[static_cast<size_t>(k)]; }
    float normalisation(int k) const noexcept { return channels[0].norms[static_cast<size_t>(k)]; }
    // The rate-table row the last design used.
    int rateRow() const noexcept { return designRow; }

private:
    struct Channel {
        float x1 = 0.0f, x2 = 0.0f;
        float lowState = 0.0f, lowCoefficient = 0.0f, lowGain = 0.0f;
        std::array<float, kNumBands> d{}, e{}, y1{}, y2{};
        std::array<float, kNumWeights> weights{}, targets{}, norms{};
        float smoothing = 0.0f;
    };
    void design(Channel& c) noexcept;
    void applyWeight(int k) noexcept;
    void run(const float* in, float* out, int frames, Channel& c) noexcept;

    std::array<Channel, 2> channels{};
    bool settled = true;
    int designRow = 0;
};

} // namespace Vantor::Q6Z
