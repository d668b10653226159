#pragma once
// Vantor::Q6Z::HalfSpeed: plays its stereo input back slowed down in loops that restart on a
// tempo grid. The input is recorded into a capture ring of about 14.9 s; at each loop boundary
// (counted on the stream's song position) a read head restarts at the newest input and falls
// behind the writer at "*1.5", "*2" or "*4" slower speed, the jump cross-faded. A high-pass and
// a low-pass band limit the slowed signal; with "Band" off the dry spectrum they remove is put
// back in its place. "On" fades the effect in and out, hard, softly or over a tempo time.
//
// Threading: the constructor and prepare run while the effect is not processing (prepare may
// allocate the rings); process, update and setParameter run on the audio thread and allocate,
// lock and throw nothing.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/EqBand.h"

namespace Vantor::Q6Z {

class HalfSpeed : public Q6Effect {
public:
    enum Parameter { kOn, kLoopLength, kMode, kFadeIn, kFadeOut, kSmooth, kHpf, kLpf, kBand, kMix, kNumParameters };
    // The largest block process takes in one pass; longer calls are processed in slices of it.
    static constexpr int kWorkFrames = 4096;
    // The lowest tempo the loop grid works at: below it the tempo is doubled until it is not.
    static constexpr double kLowestTempo = 50.0;

    // "HPF": "Off" (no unit) at exactly 0, else the exponential 20 .. 20,000 Hz text.
    class xrParameterTypeFilterHP_withOff : public xrParameterTypeExp {
    public:
        xrParameterTypeFilterHP_withOff() noexcept;
        ~xrParameterTypeFilterHP_withOff() override;
        void valueText(char* buffer, std::size_t size, float x) const override;
        void unitText(char* buffer, std::size_t size, float x) const override;
    };
    // "LPF": the same, "Off" at exactly 1.
    class xrParameterTypeFilterLP_withOff : public xrParameterTypeExp {
    public:
        xrParameterTypeFilterLP_withOff() noexcept;
        ~xrParameterTypeFilterLP_withOff() override;
        void valueText(char* buffer, std::size_t size, float x) const override;
        void unitText(char* buffer, std::size_t size, float x) const override;
    };

    HalfSpeed(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~HalfSpeed() override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // Observers for tests.
    int captureLength() const noexcept { return captureFrames; }
    double workingTempo() const noexcept { return tempo; }
    double tempoMultiplier() const noexcept { return multiplier; }
    float readOffset() const noexcept { return readAt; }
    float fadeLevel() const noexcept { return onLevel; }
    float loopCrossfadeIncrement() const noexcept { return crossfadeIncrement; }

private:
    double positionAt(int frame) const noexcept;
    int countdownAt(int frame) noexcept;
    float fadeTime(int option) const noexcept;
    float filterFraction(float x) const noexcept;
    void applyReturns() noexcept;
    void restartLoop(int frame) noexcept;
    void processSlice(float** inputs, float** outputs, int frames, int offset) noexcept;

    int captureFrames = 0; // N: the rings hold N + 1 frames plus two guard floats
    std::vector<float> ringLeft, ringRight;
    int writeIndex = 0;
    float readAt = 0.0f; // frames behind the write index
    float previousReadAt = 0.0f;
    float readStep = 0.5f;
    float loopBeats = 4.0f;
    double samplesPerBeat = 22050.0;
    double tempo = 120.0;          // the working tempo (doubled below kLowestTempo)
    double lastValidTempo = 120.0; // what a tempo that is not a finite number above 0 keeps
    double multiplier = 1.0;
    int countdown = 0;
    bool justRestarted = false;
    bool restartMissed = false;
    bool resyncRequest = false;
    float crossfade = 1.0f;
    float crossfadeIncrement = 0.0f;
    float loopFadeIncrement = 0.0f;
    float halfLoopIncrement = 0.0f;
    bool on = true;
    float onLevel = 1.0f;
    float onIncrement = 0.0f;
    float fadeInIncrement = 0.0f;
    float fadeOutIncrement = 0.0f;
    float wet = 0.5f, dry = 0.0f, smoothWet = 0.5f, smoothDry = 0.0f;
    float hpfReturn = 0.0f, lpfReturn = 0.0f, smoothHpfReturn = 0.0f, smoothLpfReturn = 0.0f;
    EqBand wetHighPass, wetLowPass, upperDryHighPass, lowerDryLowPass;
    std::vector<float> work; // six buffers of kWorkFrames: wet, upper dry, lower dry (L, R each)
};

} // namespace Vantor::Q6Z
