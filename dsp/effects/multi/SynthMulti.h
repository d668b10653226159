#pragma once
// Vantor::Q6Z::SynthMulti: a stereo channel strip for a synthesizer bus. Input → distortion →
// modulation 1 (wow/flutter or tremolo/auto-pan) → modulation 2 (chorus, multi-chorus, phaser or
// flanger) gives the dry signal; a pitch-shifted copy can join the delay's input; the delay has
// three taps (Single, Dual, Cross) and a feedback path of low-pass, LFO-swept resonance,
// high-pass, soft clip and limiter with an onset-triggered auto-clear; a small reverb with
// pre-delay follows; the returns pass a compressor (routings "Sidechain", "Del+Rev"), a return
// equaliser, width and balance, then mix with the dry signal (an envelope follower can move the
// mix), the compressor in routing "Mix", output width and gain, a final equaliser (manual or one
// of 31 profiles) and an output limiter.
//
// Rows: 80 values, 72 published; rows 72..79 are the hidden feedback rows that "Fdbk Setup"
// writes. SynthMultiV2 is this class with another row layout (Layout) and a few differences.
// Rows whose displayed type follows a mode (getParameterInfo) are kept in a copy of the table
// per instance, so that two strips in different modes each answer their own.
//
// Properties: 'imtl', 'imtr', 'omtl', 'omtr' meters (held peak, halved per read); 'envF' the
// envelope follower; 'trig' 1.0 for five reads after an auto-clear onset; setProperty 81 and the
// all-sound-off controller on the first channel clear the delay and pre-delay lines.
//
// Values outside 0..1 (a damaged preset) are stored as given and applied clamped to 0..1.
//
// Implementation files: SynthMulti.cpp (construction, display types, properties, events, idle),
// SynthMultiRows.cpp (the table), SynthMultiParameters.cpp (conversions, delay times),
// SynthMultiPrepare.cpp, SynthMultiDelay.cpp (block start, insert chain, pitch send, delay),
// SynthMultiReturns.cpp (reverb, returns, mix, compressor, output, limiter).
//
// Threading: construction and prepare with a stream run while the strip is not processing (they
// allocate); process (noexcept; the base's real-time entry point), setParameter and the property
// calls run on the audio thread and allocate nothing; idle runs on the main thread and reaches
// the pitch shifter and the distortion, whose idle tolerates a running process. The meters, the
// envelope value and the trigger are read by a display thread while the audio thread writes
// them: relaxed atomics (a read may miss the block being written). getParameterInfo may run on
// any thread: a row that follows a mode answers one of the entries built for it at construction,
// chosen by an atomic index the audio thread sets on a mode change (the entries never change).

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Meters.h"
#include "dsp/core/dynamics/Compressor.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/eq_tone_distortion/EffectSlot.h"
#include "dsp/effects/multi/SynthMultiGlide.h"
#include "dsp/effects/reverbs/ReverbTank.h"

namespace Vantor::Q6Z {

class SynthMulti : public Q6Effect {
public:
    // The first version's rows; SynthMultiV2 maps each to its own index.
    enum Parameter {
        kDriveOn,
        kDistModel,
        kDistMasterDrive,
        kDistMix,
        kDistSplitHP,
        kDistSplitLP,
        kDistSmooth,
        kMod1On,
        kMod1Mode,
        kMod1Rate,
        kMod1Drift,
        kMod1Stereo,
        kMod1Depth,
        kMod2On,
        kMod2Mode,
        kMod2Rate,
        kMod2Mix,
        kMod2Stereo,
        kMod2Fdbk,
        kMod2Depth,
        kPitchOn,
        kPitchInterval,
        kPitchMode,
        kPitchDepth,
        kPitchPosition,
        kDelOn,
        kTapMode,
        kSync,
        kTime,
        kTime2,
        kTapWidth,
        kFeedback,
        kFdbkSetup,
        kFdbkResetOn,
        kFdbkResetThresh,
        kRevOn,
        kSpaceMode,
        kSpaceTime,
        kSpaceDamp,
        kSpacePreDel,
        kEnvFdbkOn,
        kEnvFdbk,
        kEnvMixOn,
        kEnvMix,
        kWetEQOn,
        kLow,
        kHigh,
        kHP,
        kLP,
        kBalance,
        kWidth,
        kCompOn,
        kCompAttack,
        kCompRelease,
        kCompDepth,
        kCompRouting,
        kDelOutMix,
        kRevOutMix,
        kCombinedMix,
        kEQOn,
        kEQMode,
        kEQDepth,
        kEQLowGain,
        kEQLowFreq,
        kEQMidGain,
        kEQMidFreq,
        kEQMidQ,
        kEQHighGain,
        kEQHighFreq,
        kOutWidth,
        kOutGain,
        kOutLimit,
        kFdbkHP,
        kFdbkLP,
        kFdbkFilterReso,
        kFdbkResoFreq,
        kFdbkLFO,
        kFdbkLFORate,
        kFdbkDist,
        kFdbkComp,
        kNumValues,
        kNumEntries = kFdbkHP
    };
    enum Slot {
        kDistortionSlot,
        kVibratoSlot,
        kTremoloSlot,
        kChorusSlot,
        kMultiChorusSlot,
        kPhaserSlot,
        kFlangerSlot,
        kProfiledEqSlot,
        kManualEqSlot,
        kNumSlots
    };
    enum TapMode { kSingle, kDual, kCross };
    enum Routing { kRouteMix, kRouteSidechain, kRouteDelRev };
    enum Tap { kFeedbackTap, kTapA, kTapB, kNumTaps };
    static constexpr uint64_t kClearProperty = 81;
    // A row of the manual final equaliser: this layout's row, the equaliser's parameter, whether
    // it is a gain (scaled by "EQ Depth") and its type in "MANUAL" mode.
    struct ManualEqRow {
        int32_t row;
        int32_t embedded;
        bool gain;
        const xrParameterType* type;
    };
    // Where a version keeps its rows and what it has in addition.
    struct Layout {
        const xrParameterEntry* rows;
        int32_t entries;
        int32_t values;
        std::array<int32_t, kNumValues> ownIndex; // first-version row → this layout's row
        const ManualEqRow* manualEq;
        int32_t manualEqCount;
        int32_t makeUpRow;      // −1: no make-up gain
        bool fourBandEq;        // slot 8 holds a FourBandEQ (else a ThreeBandEQ)
        bool meters;            // input and output meters
        bool tailBeforeFinalEq; // the end-of-block tail check reads the output before the final equaliser
    };

    SynthMulti(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SynthMulti() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    bool processEvent(const void* event) override;
    void idle() override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // ---- state for tests and the owner -------------------------------------------------------
    xrDSP& embedded(Slot slot) noexcept { return *effects[static_cast<std::size_t>(slot)]; }
    const EffectSlot& slot(Slot s) const noexcept { return slots[static_cast<std::size_t>(s)]; }
    xrDSP& pitchShifter() noexcept { return *shifter; }
    int32_t tapTarget(Tap tap) const noexcept { return taps[static_cast<std::size_t>(tap)].target; }
    float tapGainTarget(int which) const noexcept { return tapGains[static_cast<std::size_t>(which & 3)].target; }
    int32_t delayLineLength() const noexcept { return static_cast<int32_t>(lineLeft.size()); }
    float feedbackTarget() const noexcept { return feedback.target; }
    // The loop gain of the delay's feedback for an amount fb: 0.001 below 0, at most 1.5.
    static float feedbackGain(float fb) noexcept { return fb < 0.0f ? 0.001f : std::min(fb, 1.499f) + 0.001f; }
    float clearThreshold() const noexcept { return clearThresholdValue; }
    float delayThroughTarget() const noexcept { return delayThrough.target; }
    float delayTapsTarget() const noexcept { return delayTaps.target; }
    float reverbThroughTarget() const noexcept { return reverbThrough.target; }
    float reverbWetTarget() const noexcept { return reverbWet.target; }
    float compressorPreGain() const noexcept { return preGain; }
    float compressorPostGain() const noexcept { return postGain; }
    // The compensation the smoothed value moves to (make-up gain included).
    float compensationTarget() const noexcept { return compensation.target; }
    float balanceTarget(int channel) const noexcept { return (channel == 0 ? balanceLeft : balanceRight).target; }
    float limiterThresholdLinear() const noexcept { return limiterThreshold; }
    float limiterEnvelope() const noexcept { return limiterEnvelopeValue; }
    // The envelope follower's value at the end of the last block.
    float envelope() const noexcept { return envelopeShown.load(std::memory_order_relaxed); }

protected:
    SynthMulti(xrDSP_Parent* parent, xrStreamInfo* stream, const Layout& layout);

    int32_t row(Parameter p) const noexcept { return layout.ownIndex[static_cast<std::size_t>(p)]; }
    // The stored value of a row as it is applied: within 0..1.
    float value(Parameter p) const noexcept { return std::clamp(values[row(p)], 0.0f, 1.0f); }
    void reapply(Parameter p) noexcept { setParameter(row(p), values[row(p)]); }
    // Rows of a derived layout that the first version has not; the base ignores them.
    virtual void applyExtraRow(int64_t index, float x) noexcept;
    void raiseClear() noexcept { clearRequest = true; }
    // The trigger value with its read count: 1.0 for five reads after an onset.
    const void* readTrigger(int64_t& size) noexcept;
    const void* answerFloat(float v, int64_t& size) noexcept {
        propertyValue = v;
        size = 4;
        return &propertyValue;
    }

    // The compensation is the compressor's target times the make-up gain.
    void setMakeUpGain(float gain) noexcept;

    float makeUpGain = 1.0f;
    float compressorOn = 0.0f;

    // The first version's layout (its rows are the base of the second version's table).
    static const Layout& firstLayout() noexcept;

private:
    void applyRow(Parameter p, float x) noexcept;
    void applyDelayRow(Parameter p, float x) noexcept;
    void applyReturnRow(Parameter p, float x) noexcept;
    void applyManualEq(const ManualEqRow& r, float x) noexcept;
    const ManualEqRow* findManualEq(int64_t index) const noexcept;
    void applyFeedbackSetup(int setup) noexcept;
    void updateCompressorGains() noexcept;
    void updateDisplayTypes() noexcept;
    // Builds row `index`'s entries, one for each type its modes show (construction only).
    void addDisplayVariants(int64_t index, std::initializer_list<const xrParameterType*> types);
    // Shows row `index` with `type`, one of its variants (audio thread).
    void showType(int64_t index, const xrParameterType* type) noexcept;
    void computeDelayTimes() noexcept;
    int32_t unsyncedLength(float t) const noexcept;
    double syncedLength(float t) const noexcept;
    void prepareSections() noexcept;
    void settleSmoothed() noexcept;
    void settleGlides() noexcept;
    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }

    void renderSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    void beginSmoothing() noexcept;
    void runDelayPass(float** inputs, int frames, int offset) noexcept;
    void controlTick() noexcept;
    void processFeedbackPair(float& left, float& right) noexcept;
    void runReturnPass(float** outputs, int frames, int offset) noexcept;
    void runLimiter(float** outputs, int frames, int offset) noexcept;
    void finishBlock(float** outputs, int frames, uint64_t* flags, uint64_t callerFlags, int offset) noexcept;
    void clearLines() noexcept;

    const Layout& layout;
    std::vector<xrParameterEntry> rowCopy; // this instance's table (display types per instance)
    std::vector<int32_t> roleOf;           // this layout's row → first-version row, −1 for own rows
    // The entries of the rows that follow a mode (by row), and which one each shows (−1: the row
    // follows none and answers rowCopy's entry).
    static constexpr int kDisplayVariants = 4;
    std::vector<std::array<xrParameterEntry, kDisplayVariants>> displayRows;
    std::unique_ptr<std::atomic<int8_t>[]> displayChoice;

    // Embedded effects (slot order); the typed views and the compressors, the pitch shifter.
    std::array<std::unique_ptr<xrDSP>, kNumSlots> effects;
    std::array<EffectSlot, kNumSlots> slots;
    std::unique_ptr<Compressor> feedbackLimiter, mainCompressor;
    std::unique_ptr<xrDSP> shifter;
    ReverbTank tank;

    // Lines and block buffers.
    std::vector<float> lineLeft, lineRight, preLeft, preRight;
    std::vector<float> blockStore; // thirteen block arrays, back to back
    int32_t blockSize = 0;
    float* insertPair[2] = {nullptr, nullptr};
    float* pitchPair[2] = {nullptr, nullptr};
    float* slotPair[2] = {nullptr, nullptr};
    float* reverbPair[2] = {nullptr, nullptr};
    float* delayOut[2] = {nullptr, nullptr};
    float* throughOut[2] = {nullptr, nullptr};
    float* envelopeBlock = nullptr;
    int32_t writeIndex = 0, preWriteIndex = 0;
    bool clearRequest = false;

    // Insert chain and pitch send.
    int32_t mod1Mode = 0, mod2Mode = 0;
    float pitchOnGain = 0.0f, pitchDepth = 0.0f, pitchDry = 1.0f;
    bool pitchIntoDelay = false;

    // Delay times and taps.
    struct TapLength {
        int32_t target = 0, current = 0, previous = 0;
    };
    int32_t tapMode = kSingle;
    bool sync = false, recompute = true;
    double samplesPerBeat = 0.0;
    std::array<TapLength, kNumTaps> taps{};
    int32_t mainLength = 0;
    std::array<SynthMultiGlide, 4> tapGains{}; // A left, A right, B left, B right
    float tapFade = 0.0f, tapFadeIncrement = 0.0f;

    // Feedback path.
    int32_t feedbackSetup = 0;
    SynthMultiGlide feedback;
    float lowPassCoefficient = 1.0f, lowPassBlend = 1.0f, lowPassState[2] = {0.0f, 0.0f};
    SmoothedBiquad resonance, feedbackHighPass;
    float clipThreshold = 4.0f, clipA = -0.25f, clipB = 1.0f, clipC = 0.0f, clipKnee = 1.0f, limitScale = 4.0f;
    double lfoPhase = 0.0, lfoIncrement = 0.0, lfoSignedIncrement = 0.0;
    float lfoDepth = 0.0f, resonanceNormalised = 0.5f, resonanceAmount = 1.0f;
    float designedFrequency = -1.0f, designedAmount = -1.0f;
    int32_t controlCountdown = 1, controlInterval = 1;
    float fadeIn = 0.0f, fadeInStep = 0.0f;

    // Auto-clear.
    bool autoClear = false;
    float clearThresholdValue = 3.0f;
    SmoothedBiquad clearHighPass;
    float peak = 1.0f, fastFollower = 0.0f, slowFollower = 0.0f;
    float fastCoefficient = 0.0f, slowCoefficient = 0.0f, peakFall = 0.0f;
    float gateTarget = 1.0f, gate = 1.0f, gateCoefficient = 0.0f;
    int32_t gateCountdown = 0;
    std::atomic<float> triggerValue{0.0f};
    std::atomic<int32_t> triggerReads{0};

    // Envelope follower.
    float envelopeHeld = 0.0f, envelopeOutput = 0.0f, envelopeRise = 0.0f, envelopeFall = 0.0f;
    float envFeedbackOn = 0.0f, envToFeedback = 0.0f, envMixOn = 0.0f, envToMix = 0.0f;

    // Delay and reverb mix.
    float delayOnGain = 0.0f, reverbOnGain = 0.0f;
    SynthMultiGlide delayThrough, delayTaps, reverbThrough, reverbWet;

    // Reverb and pre-delay.
    int32_t reverbModeIndex = 0;
    float reverbTime = 0.6f;
    int32_t preDelayTarget = 0, preDelayCurrent = 0, preDelayPrevious = 0;
    float preFade = 0.0f;

    // Return equaliser and image.
    SynthMultiGlide wetEqOn, lowShelfA, highShelfA, lowPassFrequency, returnWidth, balanceLeft, balanceRight;
    float highPassFrequency = 20.0f;
    SmoothedBiquad lowShelf, highShelf, oldHighPass, newHighPass, returnLowPass;
    float highPassFade = 0.0f, highPassFadeIncrement = 0.0f;

    // Mix.
    float mixAmount = 0.5f;
    float dryTarget = 1.0f, dryGain = 1.0f, wetTarget = 0.0f, wetGain = 0.0f, mixCoefficient = 0.0f;

    // Compressor.
    float compressorDepth = 0.0f;
    int32_t routing = kRouteMix;
    float preGain = 1.0f, postGain = 1.0f;
    SynthMultiGlide compensation;
    float compensationRaw = 1.0f;
    float sidechainEnvelope = 0.0f, sidechainRise = 0.0f, sidechainFall = 0.0f;

    // Output.
    SynthMultiGlide outWidth, outGain;
    bool limiterOn = false;
    float limiterThreshold = 1.0f, limiterEnvelopeValue = 0.0f, limiterRelease = 0.0f;
    int32_t eqMode = 0;
    float eqDepth = 1.0f;

    // Meters and properties.
    enum Meter { kInputLeft, kInputRight, kOutputLeft, kOutputRight, kNumMeters };
    std::array<LevelMeter, kNumMeters> meters;
    std::atomic<float> envelopeShown{0.0f};
    void clearMeters() noexcept {
        for (LevelMeter& m : meters)
            m.clear();
    }
    float propertyValue = 0.0f;
};

} // namespace Vantor::Q6Z
