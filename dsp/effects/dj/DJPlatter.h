#pragma once
// Vantor::Q6Z::DJPlatter: a turntable being stopped or spun back. The stereo input is recorded
// without pause into an 18.5 s ring of 16-bit samples (full scale ±10); while "On", the ring is
// played back at a speed that "Stop" runs from 1 down to standstill along 1 − t^c over a
// tempo-synced number of beats, and that "Backspin" first pulls from +1 to −"StartSpeed"
// within the spin-up time and then runs back to 0 the same way. The playback is high-passed at
// "HP" and crossfaded (5 ms) with the live input; at the end of the run it fades out (100 Hz).
// Factory name "DJPlatter".
//
// Parameters: 0 "On", 1 "Mode" (Backspin|Stop), 2 "Beats" (1/4 … 8), 3 "Spinup" (Slow|Mid|Fast:
// 0.7, 0.3, 0.1 s); unlisted: 4 "Curve" (−100..100 %, set by Mode), 5 "StartSpeed"
// (100..800 %, shown "--" in Stop mode), 6 "HP" (20..80 Hz).
//
// Threading: prepare while not processing (it sizes the ring); process, setParameter and
// update on the audio thread; getParameterInfo from any thread (reads the mode value only).

#include <cstdint>
#include <memory>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/SmoothedBiquad.h"

namespace Vantor::Q6Z {

class DJPlatter : public Q6Effect {
public:
    enum Parameter {
        kOn,
        kMode,
        kBeats,
        kSpinup,
        kNumEntries,
        kCurve = kNumEntries,
        kStartSpeed,
        kHighPass,
        kNumValues
    };
    enum Mode { kBackspin, kStop };

    DJPlatter(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DJPlatter() override;

    bool prepare(xrStreamInfo* stream) override;
    // Recomputes the beat time from the stream's tempo, whatever the flags.
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    // Row 5 of this instance reads "--" while its mode is Stop.
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    float getSpeed() const noexcept { return speed; }
    float getTargetSpeed() const noexcept { return targetSpeed; }
    float getPhase() const noexcept { return phase; }
    float getPhaseStep() const noexcept { return phaseStep; }
    float getCurveExponent() const noexcept { return curveExponent; }
    double getReadPosition() const noexcept { return readPosition; }
    int32_t getWriteIndex() const noexcept { return writeIndex; }
    int32_t getRingLength() const noexcept { return ringLength; }
    // Moves both ring positions (a test reaches the ring's ends without 18.5 s of audio).
    void setRingPositions(int32_t write, double read) noexcept;

    // The 16-bit value a sample is stored as: x × 3276.8 truncated towards zero, saturated at
    // the 16-bit range (input beyond ±10 stays at full scale instead of wrapping around).
    static int16_t toRingValue(float x) noexcept;

private:
    void applyBeats() noexcept;
    void applySpinup() noexcept;
    void restart() noexcept;
    void advanceSpeedProgramme() noexcept;
    float readRing(const int16_t* ring, int32_t index, int32_t next, float fraction) const noexcept;

    SmoothedBiquad highPass;
    std::unique_ptr<int16_t[]> ringLeft;
    std::unique_ptr<int16_t[]> ringRight;
    int32_t writeIndex = 0;
    int32_t ringLength = 0;
    // Double, not float: 18.5 s of samples need 20 bits of index, and a float position would
    // keep only a few bits of fraction near the end of the ring, where the rounding of every
    // step would bend the playback speed by several per cent.
    double readPosition = 0.0;
    float wetLevel = 0.0f;
    float wetStep = 0.0f;
    float fadeRate = 0.0f;
    bool on = false;
    bool restartPending = false;
    float smoothing = 0.0f;
    float targetSpeed = 1.0f;
    float speed = 1.0f;
    float startSpeed = 2.0f;
    float speedScale = 1.0f;
    bool spinningUp = false;
    float spinUpSpeed = 1.0f;
    float beatSeconds = 1.0f;
    float phaseStep = 0.0f;
    int mode = kBackspin;
    int beatsIndex = 0;
    float phase = 0.0f;
    float curveExponent = 1.0f;
    float highPassFrequency = 50.0f;
    float spinUpStep = 0.0f;
    float targetLevel = 1.0f;
    float level = 1.0f;
    DenormalGuard denormalGuard;
    // Row 5 with the one-item "--" type, returned in Stop mode.
    xrParameterEntry stopStartSpeedRow{};
};

} // namespace Vantor::Q6Z
