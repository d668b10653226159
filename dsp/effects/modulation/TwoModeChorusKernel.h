#pragma once
// Vantor::Q6Z::TwoModeChorusKernel: the signal path of the two-mode chorus. A mono input
// passes a soft saturation and two 20 kHz one-poles into a short line; a rounded-triangle LFO
// sweeps two taps in opposite directions between the mode's shortest and longest delay; each
// tap passes two more one-poles and is blended with the input under a gain compensation.
// Mode 0 (both switches off) keeps the LFO and the line running and, once the wet level has
// faded to 0, writes no output.
//
// Threading: owned by one effect; prepare runs while it is not processing, everything else on
// the audio thread. Nothing here locks or allocates outside prepare.

#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {

class TwoModeChorusKernel {
public:
    // An empty line (before prepare, or at a rate below 1 Hz) makes process a no-op.
    void prepare(float sampleRate, float inverseRate);
    // mode: bit 0 Chorus I, bit 1 Chorus II. Mode 0 keeps rate, depth and delays.
    void setMode(int32_t mode) noexcept;
    void setWetTarget(float wet) noexcept { targetWet = wet; }
    int32_t getMode() const noexcept { return mode; }
    bool hasLine() const noexcept { return !line.empty(); }
    int32_t lineLength() const noexcept { return static_cast<int32_t>(line.size()); }

    // `input` may be `left`. With `noise`, each input sample gains noise[i] x level.
    void process(const float* input, float* left, float* right, int frames, const float* noise = nullptr,
                 float level = 0.0f) noexcept;
    // The input is silent: only the hiss through the chorus (nothing while mode is 0).
    void processNoiseOnly(float* left, float* right, int frames, const float* noise, float level) noexcept;
    // The input is silent and there is no hiss: the line takes zeros.
    void feedSilence(int frames) noexcept;

    // Tap delays (samples) and wet level after the last processed frame.
    float leftDelay() const noexcept { return lastLeft; }
    float rightDelay() const noexcept { return lastRight; }
    float wetLevel() const noexcept { return wet; }

private:
    struct Taps {
        float left;
        float right;
    };
    float advanceLfo() noexcept;
    void writeInput(float x) noexcept;
    Taps readTaps(float s) noexcept;
    void glideDelays(float k) noexcept;
    float settledWet() const noexcept { return targetWet * on; }

    int32_t mode = 0;
    float phase = 0.0f;
    float increment = 0.0f;
    float depth = 0.0f, targetDepth = 0.0f;
    float inverseRate = 1.0f / 44100.0f, rate = 44100.0f;
    float c = 0.0f;
    float stage1 = 0.0f, stage2 = 0.0f;
    float stage3[2] = {0.0f, 0.0f}, stage4[2] = {0.0f, 0.0f};
    std::vector<float> line;
    int32_t writeIndex = 0;
    float wet = 0.5f, targetWet = 0.5f, on = 1.0f;
    float shortest = 0.0f, longest = 0.0f, targetShortest = 0.0f, targetLongest = 0.0f;
    float lastLeft = 0.0f, lastRight = 0.0f;
};

} // namespace Vantor::Q6Z
