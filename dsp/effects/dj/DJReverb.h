#pragma once
// Vantor::Q6Z::DJReverb: the library's performance reverb for DJ use ("DJReverb"), ten modes
// ("Classic 1", "Classic 2", "Chopped", "Pumping", "LFO", "Reverse", "Ducking", "Drop", "Rise",
// "TR Drop"), engaged by "On", crossfaded from dry to wet by "Depth", voiced per mode by "Param1"
// and "Param2", with the DJ filter ("LP/HP") on the wet signal and a "Fader" on the input. Every
// rhythm follows the stream's tempo and song position: the chop gate, the pump, the reverse
// segments, the half-beat echo of the drop modes and the beat-quantised start of "Drop" and
// "Rise". Engines: the reverb alone (the classic, chopped, pumping and ducking modes), swept by a
// low-pass (LFO), read backwards in beat segments (Reverse), a tape-stop replay of the tail
// (Drop, TR Drop) and a build-up that is recorded and replayed at double speed (Rise).
//
// Positions are wrapped into their period without regard to sign (negative song positions read
// like positive ones); every read of the reverse and echo buffers stays inside them (distances
// are held to the buffer's length − 1); a call longer than the prepared block is processed in
// slices of it; a stream without a valid tempo counts 0 samples per beat.
//
// Implementation files: DJReverb.cpp (parameters, the per-mode set-up, prepare),
// DJReverbProcess.cpp (the block, the send, the mode engines and the output).
//
// Threading: prepare runs while the effect is not processing; process, setParameter and update
// run on the audio thread; getParameterInfo may run on any thread (it reads the shown mode, an
// atomic, and answers from constant rows).

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/helpers/DjFilter.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/dj/DJReverbParameters.h"
#include "dsp/effects/dj/DJReverbTank.h"

namespace Vantor::Q6Z {

class DJReverb : public Q6Effect {
public:
    using Parameter = DJReverbParameters::Parameter;
    using Mode = DJReverbParameters::Mode;

    DJReverb(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DJReverb() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // Observers (tests).
    int runningMode() const noexcept { return mode; }
    bool isActive() const noexcept { return active; }
    bool isWaitingForBeat() const noexcept { return waitingForBeat; }
    bool isFinished() const noexcept { return finished; }
    bool isPlayingBack() const noexcept { return playback; }
    float dryTargetNow() const noexcept { return dry.target; }
    float wetTargetNow() const noexcept { return wetTarget * wetScale; }
    float pumpOffsetNow() const noexcept { return pumpOffset; }
    float dropSamplesNow() const noexcept { return dropSamples; }
    float speedNow() const noexcept { return speed; }
    float speedFactorDeltaNow() const noexcept { return speedFactorDelta; }
    float levelNow() const noexcept { return level; }
    float levelDecayNow() const noexcept { return levelDecay; }
    float gateTargetNow() const noexcept { return gateTarget; }
    float crossfadeNow() const noexcept { return crossfade; }
    float segmentBeatsNow() const noexcept { return segmentBeats; }
    int32_t readDistanceNow() const noexcept { return readDistance; }
    int32_t writeCountNow() const noexcept { return writeCount; }
    int32_t reverseLengthNow() const noexcept { return reverseLength; }
    const DJReverbTank& tank() const noexcept { return reverb; }

private:
    struct Pair {
        float left = 0.0f, right = 0.0f;
    };

    // setParameter's parts.
    void setMode(float x) noexcept;
    void setOn(float x) noexcept;
    void setParam1(float v) noexcept;
    void setParam2(float w) noexcept;
    void adoptRequestedMode() noexcept;
    void modeSetup(bool immediate) noexcept;
    void setModeFilters() noexcept;
    void restartDrop() noexcept;
    void readTempo() noexcept;
    void voiceReverb() noexcept;
    bool isDropMode(int m) const noexcept {
        return m == DJReverbParameters::kDrop || m == DJReverbParameters::kRise || m == DJReverbParameters::kTrDrop;
    }

    // DJReverbProcess.cpp.
    void processSlice(float** inputs, float** outputs, int frames, int offset, double position) noexcept;
    void aimSmoothed() noexcept;
    void engageOnBeat(double pos) noexcept;
    float pumpTarget(double pos) const noexcept;
    void stepGate(double pos) noexcept;
    Pair defaultEngine(Pair x) noexcept;
    Pair lfoEngine(Pair x) noexcept;
    Pair reverseEngine(Pair x, double pos) noexcept;
    void updateReadDistances(double pos) noexcept;
    Pair dropEngine(Pair x) noexcept;
    Pair riseEngine(Pair x, float& width) noexcept;
    Pair nextTail(int form, float morph) noexcept;
    Pair echo(Pair x) noexcept;
    float reverseAt(const std::vector<float>& buffer, int32_t distance) const noexcept;

    int mode = -1;
    int requestedMode = -1;
    std::atomic<int> shownMode{0};
    double tempo = 120.0;
    double samplesPerBeat = 0.0, beatsPerSample = 0.0;
    int32_t halfBeatSamples = 0;
    SmoothedBiquad highPass, lfoFilter, sendShelf, sendLowPass;
    DJReverbTank reverb;
    DjFilter djFilter;
    std::vector<float> wetLeft, wetRight, dryLeft, dryRight;
    int32_t blockFrames = 0;
    BlockGlide send, dry, wet, input, echoLevel, echoFeedback;
    float fadeTarget = 1.0f, fade = 1.0f, fadeCoefficient = 0.0f;
    float wetTarget = 0.0f, wetScale = 1.0f;
    float depth = 0.0f, fader = 1.0f, param1 = 0.5f;
    bool active = false, initialising = false, waitingForBeat = false;
    float lastBeatPhase = -1.0f;
    float size = -1.0f;
    float chopLength = 0.0f;
    bool chopEnabled = false;
    float chopRise = 0.0f, chopFall = 0.0f, gateTarget = 1.0f, gate = 1.0f, chopTimeConstant = 0.2f;
    bool pumpEnabled = false;
    float pumpOn = 0.0f, pumpLength = 1.0f, pumpOffset = 0.0f, pumpDepth = 0.0f, pumpCurve = 1.0f, pumpBlend = 0.0f;
    float pumpGain = 1.0f, pumpCoefficient = 0.0f;
    int32_t lfoCounter = 1, lfoTick = 1;
    float lfoPhase = 0.0f, lfoIncrement = 0.0f, lfoDepth = 1.0f, lfoQ = 0.5f;
    float lfoHighPassFrequency = 250.0f, lfoHighPassGain = 1.0f, hpFactor = 1.0f, pumpAmount = 0.0f;
    std::vector<float> reverseLeft, reverseRight;
    int32_t reverseLength = 0, writeCount = 0, readDistance = 0, oldReadDistance = 0;
    float segmentSamples = 0.0f, segmentBeats = 1.0f, requestedSegmentBeats = 1.0f, crossfade = 1.0f;
    bool crossfading = false;
    int32_t reverseDelay = 0, delayOffset = 0;
    float dropBeats = 0.7f, dropSamples = 1.0f, speed = 1.0f, speedFactorBase = 1.0f, speedFactorStep = 0.0f;
    float speedFactorDelta = 0.0f, phase = 1.0f;
    Pair previousTail, currentTail;
    float level = 1.0f, levelDecay = 1.0f, decayFast = 1.0f, decaySlow = 1.0f;
    bool finished = false, playback = false;
    int32_t recordedLength = 0;
    std::vector<float> echoLeft, echoRight;
    int32_t echoLength = 0, echoIndex = 0, echoDelay = 0;
};

} // namespace Vantor::Q6Z
