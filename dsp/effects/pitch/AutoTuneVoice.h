#pragma once
// Vantor::Q6Z::AutoTuneVoice: one pitch-tracking, pitch-shifting voice. It reads the
// owner's input history (PitchInputFrontEnd), finds the input's period at analysis points that
// follow the signal's own periodicity, asks its owner (AutoTuneVoiceUser) which frequency to
// produce, and renders it by looping one-period grains cut from the history, resampled and
// crossfaded from one analysis point to the next. Until a period has been stable for ten
// analyses the voice passes its input through at ratio 1, delayed by `latency()` samples
// (2 × rate / lowest frequency + 10).
//
// Threading: prepare(true, ...) may allocate and runs while the owner is not processing;
// everything else runs on the owner's audio thread, allocates nothing and takes no lock.

#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {

// The owner of pitch-correction voices: decides the frequency a voice produces.
class AutoTuneVoiceUser {
public:
    virtual ~AutoTuneVoiceUser();
    // Called once per analysis. `frequency` is the detected frequency (−1 when unvoiced),
    // `periodMs` the analysed period's length. The result is ignored when unvoiced.
    virtual float correctPitch(int voiceIndex, bool voiced, float frequency, float periodMs) noexcept = 0;
};

class AutoTuneVoice {
public:
    AutoTuneVoice() = default;
    virtual ~AutoTuneVoice();
    AutoTuneVoice(const AutoTuneVoice&) = delete;
    AutoTuneVoice& operator=(const AutoTuneVoice&) = delete;

    // With `allocate` sizes the grains and the score table for the rate; always resets the
    // playback state. modulationPeriod (seconds, 0 = none) is the humanising sawtooth's period.
    void prepare(bool allocate, float sampleRate, float modulationPeriod);
    void attach(int voiceIndex, AutoTuneVoiceUser* user, float* inputRing, float* decimatedRing, int inputLength,
                int decimatedLength) noexcept;
    void setRange(float lowestHz, float highestHz) noexcept;
    // Levels 0..4; others are ignored.
    void setDetection(int level) noexcept;
    void setFormantMode(bool on) noexcept { formantMode = on; }
    void setFormantShift(float ratio) noexcept { formantShift = ratio; }
    void setRefinement(bool on) noexcept { refinement = on; }
    void setTimingDepth(float x) noexcept { timingDepth = x; }
    void setTuningDepth(float x) noexcept { tuningDepth = 0.04f * x; }
    // One output sample, after the owner has written the matching input sample.
    float process(int inputIndex, int decimatedIndex) noexcept;

    float latency() const noexcept { return baseDelay; }
    bool isStable() const noexcept { return stableThreshold > 0 && stableCount == stableThreshold; }
    int analysisCount() const noexcept { return analyses; }
    float searchMinimum() const noexcept { return searchMin; }
    float searchMaximum() const noexcept { return searchMax; }
    float minimumLag() const noexcept { return minLag; }
    float maximumLag() const noexcept { return maxLag; }
    float currentRatio() const noexcept { return grains[currentGrain].ratio; }
    float currentStep() const noexcept { return grains[currentGrain].step; }
    int currentLength() const noexcept { return grains[currentGrain].length; }
    // The step the formant rule gives for a ratio (used when formant mode is on).
    float formantStep(float ratio) const noexcept;

    struct Detection {
        int lag;
        float confidence;
    };
    // The period search on the decimated ring at a cut `cut` samples back; hint ≤ 0 for none.
    Detection detectPeriod(float cut, int hint) noexcept;

private:
    struct Grain {
        int length = 0;
        int capacity = 0;
        float position = 0.0f;
        float ratio = 1.0f;
        float step = 1.0f;
        float grainFrequency = 0.0f;
        bool voiced = false;
        int seamFade = 0;
        bool wrapped = false;
        std::vector<float> samples;
    };
    struct Score {
        float score;
        bool peak;
    };

    float next(Grain& grain) noexcept;
    void analyse() noexcept;
    void cutGrain(Grain& grain, int period) noexcept;
    void retune(Grain& grain, float ratio) noexcept;
    float periodicity(int lag, int hint, float cut) const noexcept;
    struct Refined {
        int period;
        float factor;
    };
    Refined refinePeriod(float cut, int period) const noexcept;
    // The steps of an analysis, in order.
    struct PeriodEstimate {
        int period;           // samples, clamped to what a grain slot holds
        float measuredFactor; // the input's period to a fraction of a sample, relative to `period`
        bool unvoiced;
    };
    // Moves the cut by what the grain consumed beyond real time and back towards the target
    // delay; true when it jumped by a grain.
    bool keepCutNearTarget(const Grain& current) noexcept;
    PeriodEstimate estimatePeriod(const Detection& found, const Grain& current) const noexcept;
    // True when the cut jumped by a period to stay inside the ring.
    bool keepCutInsideRing(const PeriodEstimate& estimate) noexcept;
    // The stable-count after a detection; answers the voiced count (0 when not voiced).
    int updateStability(bool unvoiced, float confidence) noexcept;
    // The search range follows the voice; answers the frequency the owner asks for.
    float followPitch(bool voiced, const PeriodEstimate& estimate) noexcept;
    // Cuts the next grain, retunes both and makes it current; answers its ratio.
    float startGrain(bool voiced, const PeriodEstimate& estimate, float target) noexcept;
    void scheduleNextAnalysis(const PeriodEstimate& estimate, float freshRatio, bool wasStable, bool nowVoiced,
                              bool jumped) noexcept;
    float scoreAt(int lag) const noexcept;
    Score* scoreSlot(int lag) noexcept;
    float ring(int k) const noexcept;
    float decimatedAt(int k) const noexcept;

    int voiceIndex = 0;
    Grain grains[2];
    AutoTuneVoiceUser* user = nullptr;
    float* inputRing = nullptr;
    float* decimatedRing = nullptr;
    int inputLength = 0;
    int decimatedLength = 0;
    int inputIndex = 0;
    int decimatedIndex = 0;
    float sampleRate = 0.0f;
    std::vector<Score> scores;
    int stableCount = 0;
    int stableThreshold = 0;
    int fadeSamples = 0;
    float baseDelay = 0.0f;
    float targetDelay = 0.0f;
    float cutDelay = 0.0f;
    float maxTimingOffset = 0.0f;
    int currentGrain = 0;
    int otherGrain = 1;
    float fade = 1.0f;
    float fadeIncrement = 0.0f;
    int countdown = 0;
    int lastInterval = 0;
    float periodFactor = 1.0f;
    int lagStep100 = 0, lagStep75 = 0, lagStep50 = 0, lagStep25 = 0, lagStep15 = 0;
    float detectLow = 0.0f;
    float detectHigh = 0.0f;
    float maxLag = 0.0f;
    float minLag = 0.0f;
    float searchMax = 0.0f;
    float searchMin = 0.0f;
    bool formantMode = false;
    float formantFade = 0.5f;
    float formantShift = 1.0f;
    bool refinement = true;
    float modPhase = 0.0f;
    float modIncrement = 0.0f;
    float timingDepth = 0.0f;
    float tuningDepth = 0.0f;
    int analyses = 0;
};

} // namespace Vantor::Q6Z
