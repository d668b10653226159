#pragma once
// Vantor::Q6Z::ModulatorParams: the parameter block of one LFO of the library's synthesizer and
// patch. The waveform is a breakpoint shape of 2..33 points (x ascending over one cycle, y in
// −1..1) with a loop region, played as ramps or steps. Ten parameters (on, mode, sync, rate,
// key trigger, delay, fade, random rate, depth and start) become per-tick rates; the block keeps
// a free-running and a song-synchronised phase and saves its shape as a byte record:
// version (1), byte order (non-zero: values byte-swapped), capacity (33), point count, loop
// start, loop end, random-start steps, reserved, then count × (x, y) 32-bit floats.
// A record shorter than 24 bytes or of another version restores the default shape; so does one
// that would have the voice read outside the record (a count outside 0..33, fewer bytes than its
// count needs, a loop index outside the 33 point slots) or play a value that is not a number.
// Any other record is taken as it stands.
//
// Threading: owned by one synthesizer; every call runs on its processing thread (setState and
// getState included: they neither allocate nor lock).

#include <cstdint>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6ParameterTypeNamed.h"
#include "dsp/core/base/Q6StreamInfo.h"

namespace Vantor::Q6Z {

class ModulatorParams {
public:
    static constexpr int kCapacity = 33;
    static constexpr int kHeaderBytes = 8;
    static constexpr int kRecordBytes = kHeaderBytes + kCapacity * 8;
    enum Parameter {
        kOn,
        kMode,
        kSync,
        kRate,
        kKeyTrigger,
        kDelay,
        kFade,
        kRandomRate,
        kRandomDepth,
        kRandomStart,
        kNumParameters
    };
    enum KeyTrigger { kTriggerOff = 0, kTriggerFirst = 1, kTriggerOn = 2 };

    ModulatorParams() noexcept;
    virtual ~ModulatorParams();

    void reset() noexcept;
    // Stores the tick rate (ticks per second) and the stream (tempo source; may be null).
    void prepare(xrStreamInfo* stream, float ticksPerSecond) noexcept;
    void setParameter(int index, float x) noexcept;
    const xrParameterType& getRateParameterType() const noexcept;
    // 0x20: the tempo changed (acts only while synced).
    void update(int flags) noexcept;
    void advancePosition(double songPositionBeats, int frames) noexcept;
    double startPhase(bool firstNote) noexcept;
    // The shape record and its size (8 + 8 × points).
    const uint8_t* getState(int& size) const noexcept;
    void setState(const void* data, int size) noexcept;

    int32_t changes() const noexcept { return changeCounter; }
    int pointCount() const noexcept { return static_cast<int8_t>(record[3]); }
    int loopStart() const noexcept { return static_cast<int8_t>(record[4]); }
    int loopEnd() const noexcept { return static_cast<int8_t>(record[5]); }
    int randomStartSteps() const noexcept { return static_cast<int8_t>(record[6]); }
    float pointX(int i) const noexcept;
    float pointY(int i) const noexcept;
    // The segment i with x_i ≤ phase ≤ x_(i+1).
    int segmentOf(double phase) const noexcept;

    bool isOn() const noexcept { return on; }
    bool isStep() const noexcept { return step; }
    bool isSynced() const noexcept { return sync; }
    float delayTicks() const noexcept { return delay; }
    float fadeStep() const noexcept { return fadeIncrement; }
    float randomRate() const noexcept { return randomRateAmount; }
    float randomDepth() const noexcept { return randomDepthAmount; }
    float randomStart() const noexcept { return randomStartAmount; }
    int keyTrigger() const noexcept { return trigger; }
    double ratePerTick() const noexcept { return cyclesPerTick; }
    double ratePerSample() const noexcept { return cyclesPerSample; }
    double freePhase() const noexcept { return freeRunning; }
    double syncedPhase() const noexcept { return songPhase; }

    static const xrParameterTypeLfoRate& hertzType() noexcept;
    static const xrParameterTypeLfoRate& secondsType() noexcept;
    static const xrParameterTypeString& divisionType() noexcept;
    // The owners' option lists of an LFO: "Ramp|Step", "Off|1st|On" and the shape presets.
    static const xrParameterTypeString& modeType() noexcept;
    static const xrParameterTypeString& keyTriggerType() noexcept;
    static const xrParameterTypeString& shapeType() noexcept;

private:
    void setDefaultShape() noexcept;
    void setRateEntry() noexcept;
    void setTimes() noexcept;
    double tempo() const noexcept;

    int32_t changeCounter = 1;
    float ticksPerSample = 0.0f;
    float tickRate = 0.0f;
    float tickPeriod = 0.0f;
    float samplePeriod = 0.0f;
    alignas(4) uint8_t record[kRecordBytes] = {};
    bool on = true;
    bool step = false;
    bool sync = false;
    float rate = 0.5f;
    float delay = 0.0f;
    float fadeIncrement = 1.0f;
    float randomRateAmount = 0.0f;
    float randomDepthAmount = 0.0f;
    float randomStartAmount = 0.0f;
    int32_t trigger = kTriggerOn;
    xrStreamInfo* stream = nullptr;
    double freeRunning = 0.0;
    double freeStep = 0.0;
    double cyclesPerTick = 0.0;
    double cyclesPerSample = 0.0;
    double songPhase = 0.0;
    double cyclesPerBeat = 1.0;
    // The normalised "delay" and "fade" values, from which prepare computes the tick counts
    // again for a new tick rate.
    float delayValue = 0.0f;
    float fadeValue = 0.0f;
};

} // namespace Vantor::Q6Z
