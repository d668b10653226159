#pragma once
// Vantor::Q6Z::VocalHarmonizer: adds up to four harmony voices to a monophonic vocal. Four
// AutoTuneVoices track the input at their own cut points; each produces the input shifted
// by its interval: an interval of the chosen key and scale ("Scale"), a fixed number of
// semitones ("Chroma") or one fixed note ("Fixed"), gliding to a new interval with the Smooth
// time. Each voice has its own level, pan, formant shift and delay (free or in tempo divisions);
// the two humanize settings drift the voices' cut points and tunings apart along sawtooths of 2,
// 3, 4 and 1.5 s. The voices pass an optional three-band equaliser and are mixed with the dry
// input. A chord recogniser fed by MIDI events names the chord ('gTxt'); 'tune' reports twice
// the last voice's deviation from its interval, clamped to ±1.
//
// Rows 19..22 (Note i) take the type of voice i's mode and rows 35..38 (Delay i) that of Delay
// Sync; getParameterInfo answers them from this instance.
//
// Threading: prepare runs while the effect is not processing; process, setParameter, update,
// processEvent and the voices' correctPitch run on the audio thread; getParameterInfo may run on
// another thread meanwhile (it reads atomics only).

#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/CrossfadeDelay.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/pitch/AutoTuneVoice.h"
#include "dsp/effects/pitch/PitchInputFrontEnd.h"
#include "dsp/effects/pitch/VocalHarmonizerRows.h"
#include "dsp/parts/midi/CurrentOrLastTriad.h"

namespace Vantor::Q6Z {

class VocalHarmonizer : public Q6Effect, public AutoTuneVoiceUser {
public:
    enum Parameter {
        kRange,
        kKey,
        kScale,
        kTimeHumanize,
        kTuneHumanize,
        kSmooth,
        kReference,
        kSync,
        kRootSplit,
        kLeadVol,
        kHarmVol,
        kOn1,
        kMode1 = kOn1 + 4,
        kNote1 = kMode1 + 4,
        kVol1 = kNote1 + 4,
        kPan1 = kVol1 + 4,
        kFormant1 = kPan1 + 4,
        kDelay1 = kFormant1 + 4,
        kEqOn = kDelay1 + 4,
        kEqHigh,
        kEqHighF,
        kEqMid,
        kEqMidF,
        kEqLow,
        kEqLowF,
        kNumParameters
    };
    static constexpr int32_t kChordProperty = fourCharCode("gTxt");
    static constexpr int32_t kTuneProperty = fourCharCode("tune");
    static constexpr float kMaxDelaySeconds = 3.0f;

    VocalHarmonizer(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~VocalHarmonizer() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    bool processEvent(const void* event) override;
    void idle() override {}
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    float correctPitch(int voiceIndex, bool voiced, float frequency, float periodMs) noexcept override;

    float delaySamples(int voice) const noexcept { return voices[voice].delaySamples; }
    float leftGain(int voice) const noexcept { return voices[voice].left; }
    float rightGain(int voice) const noexcept { return voices[voice].right; }
    int interval(int voice) const noexcept { return voices[voice].interval; }
    float currentInterval(int voice) const noexcept { return voices[voice].currentInterval; }
    int mode(int voice) const noexcept { return voices[voice].mode.load(std::memory_order_relaxed); }
    const CurrentOrLastTriad& chords() const noexcept { return triad; }

private:
    struct Voice {
        AutoTuneVoice tracker;
        CrossfadeDelay line;
        std::atomic<int> mode{0};
        int interval = 0;
        float currentInterval = 0.0f;
        float elapsedMs = 0.0f;
        float delaySamples = 0.0f;
        float left = 0.0f;
        float right = 0.0f;
    };
    struct Ramp {
        float target = 0.0f;
        float current = 0.0f;
        float increment = 0.0f;
        void start(float smoothing) noexcept;
        void jump() noexcept {
            current = target;
            increment = 0.0f;
        }
    };
    struct EqBandState {
        SmoothedBiquad section; // left and right memories, shared coefficients
        float gainTarget = 1.0f, gain = 1.0f;
        float frequencyTarget = 1000.0f, frequency = 1000.0f;
        void design(bool reset, float rate) noexcept;
    };

    void updateGains(int voice) noexcept;
    void updateDelay(int voice) noexcept;
    void stepEqualiser() noexcept;
    void tellRowChanged(int64_t index) noexcept;

    Voice voices[kHarmonyVoices];
    CurrentOrLastTriad triad;
    float smoothMs = 31.6f;
    float lateSmoothMs = 80.0f;
    float maxStep = 2.0f;
    int rangeIndex = 2;
    bool rangeChanged = true;
    int keyIndex = 7;
    int scaleIndex = 1;
    float referenceHz = 440.0f;
    int rootSplit = 7;
    Ramp harmVol, leadVol, eqMix;
    std::atomic<bool> synced{true};
    double samplesPerBeat = 0.0;
    EqBandState bands[3]; // high, mid, low
    int eqCountdown = 1;
    int eqInterval = 1;
    PitchInputFrontEnd frontEnd;
    float tuneDeviation = 0.0f;
    float tuneProperty = 0.0f;
    int chordCode = 0;
    char chordText[16] = {};
};

// Samples of a voice delay: free milliseconds or beats × samples per beat, halved until it fits
// maxSeconds (at most 64 halvings); a negative or non-finite result counts as 0.
float harmonyDelaySamples(double beatsOrMs, bool synced, double samplesPerBeat, float sampleRate,
                          float maxSeconds) noexcept;

} // namespace Vantor::Q6Z
