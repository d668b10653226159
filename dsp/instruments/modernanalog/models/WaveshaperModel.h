#pragma once
// ModernAnalogV2's "Waveshaper" oscillator model: a variable-width triangle shaped by a blend of
// five curves (table position), driven through a saturation table, low-passed, driven through a
// folding table and mixed with a sine. High key frequencies fade the drive and move the table
// position to the identity curve. Controls are smoothed every 4 samples.
//
// Threading: a plain value owned by one oscillator on the rendering thread; the tables are
// built once on first use and read-only afterwards.

#include "dsp/instruments/modernanalog/models/OscModelHelpers.h"

#include <cstdint>

namespace Vantor::Q6Z::ModernAnalog {

struct WaveshaperTables {
    static constexpr int kCurvePoints = 258; // 257 values and a guard
    static constexpr int kTablePoints = 515;
    int16_t curves[6][kCurvePoints] = {};
    float t1[kTablePoints] = {};
    float t2[kTablePoints] = {};
    // Curve c at v in −1..1 (the stored 16-bit value / 32768).
    float curve(int c, float v) const noexcept;
    // Table t1/t2 at index 0..512 (input −0.5..0.5), linearly interpolated.
    static float read(const float* table, float index) noexcept;
};
const WaveshaperTables& waveshaperTables() noexcept;

class WaveshaperModel {
public:
    void init(float rate, float startPhase) noexcept;
    void update(bool reset, const float* p, float keyFrequency) noexcept;
    float render(float frequency) noexcept;

    float tablePosition() const noexcept { return position.target; }
    float drive1() const noexcept { return driveA.target; }
    float drive2() const noexcept { return driveB.target; }

private:
    struct Smoothed {
        float target = 0.0f, current = 0.0f;
    };
    float variableTriangle(float a, float w) noexcept;

    float rate = 44100.0f;
    float smoothing = 0.0f;
    int countdown = 1;
    Smoothed position, driveA, driveB, mix, width, lowPass;
    float lowPassState = 0.0f;
    // The variable triangle and the plain corner triangle.
    float phase = 0.0f, pending = 0.0f;
    bool low = true;
    CornerTriangle triangle;
};

} // namespace Vantor::Q6Z::ModernAnalog
