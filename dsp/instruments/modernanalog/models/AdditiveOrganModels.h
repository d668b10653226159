#pragma once
// Two of ModernAnalogV2's oscillator models built from near-sine partials, recomputed every 8
// samples: "Additive" (eight partials with spacing, harmonic mix, roll-off, detune and glide,
// stereo extra outputs) and "Organ" (a fundamental and seven drawbar harmonics with a
// percussion on the second or third harmonic).
//
// Threading: plain values owned by one oscillator on the rendering thread.

namespace Vantor::Q6Z::ModernAnalog {

class AdditiveModel {
public:
    void init(float rate) noexcept;
    void update(bool reset, const float* p) noexcept;
    float render(float frequency, float& extraLeft, float& extraRight) noexcept;

    float increment(int k) const noexcept { return inc[k]; }
    float amplitude(int k) const noexcept { return amp[k]; }

private:
    float rate = 44100.0f;
    int countdown = 1;
    bool first = true;
    int lowest = 0;
    float spacing = 1.0f, harmonic = 1.0f, mix = 0.0f, rolloff = 1.0f, detune = 0.0f, glide = 1.0f;
    float phase[8] = {}, inc[8] = {}, amp[8] = {};
};

class OrganModel {
public:
    void init(float rate) noexcept;
    void update(bool reset, const float* p) noexcept;
    float render(float frequency) noexcept;

    float harmonicLevel(int i) const noexcept { return level[i + 1]; }
    float fundamentalLevel() const noexcept { return level[0]; }

private:
    float rate = 44100.0f;
    float smoothing = 1.0f, decay = 1.0f;
    int countdown = 1;
    bool first = true;
    float fundamental = 0.0f, drawbar[3] = {}, upper = 7.5f, lower = 7.5f, percussion = 0.0f, compensation = 1.0f;
    int percussionHarmonic = 1;
    float upperSmoothed = 7.5f, lowerSmoothed = 7.5f, envelope = 1.0f;
    float phase[8] = {}, inc[8] = {}, level[8] = {};
};

} // namespace Vantor::Q6Z::ModernAnalog
