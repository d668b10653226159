#pragma once
// Vantor::Q6Z::Maximizer: a look-ahead peak limiter with input drive, an output ceiling, a hard
// or soft knee, a release that restarts at zero crossings and a low-frequency mono stage. The
// input is delayed by the look-ahead; gain reduction is planned in segments of an eighth of it
// and ramped in along a smoothstep so it is complete when the peak leaves the delay. Very short
// look-ahead settings use a block mode over a backward peak envelope of each block.
//
// In maximizer mode the delay rings hold twice the channel level (sum plus difference), so
// below the limit the output is 2 × input gain × ceiling; 'limt' switches to limiter mode for
// good (other threshold and ceiling ranges, unity rings).
//
// Threading: process, setParameter and setProperty on the audio thread (or wherever parameter
// changes are allowed); prepare (which sizes the rings) while not processing; meter properties
// are read (and reset) by one display reader.

#include <cstdint>
#include <memory>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6MeterMath.h"

namespace Vantor::Q6Z {

class Maximizer : public Q6Effect {
public:
    enum Parameter { kThreshold, kCeiling, kLookAhead, kRelease, kKnee, kLowMono, kNumParameters };

    Maximizer(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Maximizer() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    // Longer calls than the stream's block are processed a block at a time.
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    int32_t getLatency() const noexcept { return latency; }
    float getGain() const noexcept { return gain; }

private:
    void applyParameter(int64_t index, float x) noexcept;
    void applyLevels() noexcept;
    void processPart(float** inputs, float** outputs, int frames, int offset) noexcept;
    void inputStage(float** inputs, int frames, int offset) noexcept;
    // Steps shared by both output modes: ceiling, delayed read, meters, positions.
    void writeOutput(float** outputs, int frame, float ceilingStep) noexcept;
    void clearWindows() noexcept;

    xrParameterEntry rowCopies[2];
    float kneeShape[8];
    float queue[8] = {};
    std::unique_ptr<float[]> ringA, ringB;
    bool blockMode = true;
    float lfCoefficient = 0.0f, lfState1 = 0.0f, lfState2 = 0.0f;
    int32_t ringLength = 0, writeIndex = 0, segmentCounter = 0, segmentLength = 1, latency = 8, readH = 8, readG = 8;
    float segmentTarget = 1.0f, segmentStep = 0.0f, gain = 1.0f, releaseParameter = 0.0f, release = 0.0f;
    float segmentPeak = 0.0f, previousSum = 0.0f, fraction = 0.0f;
    float inputGainTarget = 1.0f, inputGain = 1.0f, ceilingTarget = 1.0f, ceiling = 1.0f;
    float kneeOffset = 0.0f, decay = 0.0f;
    DynamicsMeters meters;
    int32_t latencyValue = 8;
    bool latencyFixed = false;
    bool maximizerMode = true;
    std::unique_ptr<float[]> outputWindow, inputWindow;
    int32_t windowLength = 0, outputWindowPosition = 0, inputWindowPosition = 0;
    float outputSum = 0.0f, inputSum = 0.0f;
    int32_t maxFrames = 0;
};

} // namespace Vantor::Q6Z
