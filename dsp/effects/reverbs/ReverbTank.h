#pragma once
// Vantor::Q6Z::ReverbTank: the late reverberation of a stereo signal. Four diffusion stages (six
// allpass sections each) are cross-coupled through a four-signal feedback network whose gain is
// split into three bands by first-order low and high crossovers (decay time, decay low, decay
// high). The left input feeds stages 0 and 2, the right input stages 1 and 3; the output blends
// the stages' mid taps and outputs (the ambience).
//
// Density (the allpass gains) and room size (the delays) never change the running lines
// directly once the owner has prepared the tank: in deferred mode a change is counted, and at the
// end of the next block the tank fades its network out over about 20 ms (to 1e-5), applies the
// latest requested values together, and fades back in (TankChangeFade). Requests made during a
// fade-in start another cycle after it. Outside deferred mode (while the owner re-applies its
// parameters after setSampleRate) they apply at once.
//
// Outside a fade, a block runs in chunks no longer than the shortest section delay (so that no
// section reads what the chunk itself writes), each in three passes (TankChunkPasses.h): the
// read pass takes each stage's output for a silent input (its reads through its chain) along
// time, eight or four samples a vector; the network then runs sample by sample with the four
// stages side by side (one lane each), a stage's output being that plus the product of its gains
// times its input; the write pass runs the sections on those inputs along time again and writes
// the lines. A stage's output so is the sum of its chain's two parts where one sample at a time
// runs the chain through: the same value but for the rounding of the last places. A fading block
// runs sample by sample.
//
// The stages, their delays and gains follow the shared tank layout (core/helpers/TankLayout.h).
//
// Threading: owned by one effect; setSampleRate allocates and runs while it is not processing;
// the setters, clear and process run on its processing thread and allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/core/helpers/DiffusionStage.h"
#include "dsp/core/helpers/TankChangeFade.h"
#include "dsp/core/helpers/TankLayout.h"
#include "dsp/effects/reverbs/TankChunkPasses.h"

namespace Vantor::Q6Z {

class ReverbTank {
public:
    static constexpr int kStages = TankLayout::kStages;

    ReverbTank();
    ReverbTank(const ReverbTank&) = delete;
    ReverbTank& operator=(const ReverbTank&) = delete;

    // Sizes and clears the lines and the crossover states for max(rate, 32000) and loads every
    // default; deferred mode on.
    void setSampleRate(float rate);

    // Normalised 0..1; deferred in deferred mode.
    void setDensity(float x) noexcept;
    void setRoomSize(float x) noexcept;
    // Normalised 0..1; at once.
    void setAmbience(float x) noexcept;
    void setDecayTime(float x) noexcept;
    void setDecayLow(float x) noexcept;
    void setDecayHigh(float x) noexcept;
    // x: the crossover frequency as a fraction of the Nyquist frequency.
    void setLowCrossover(float x) noexcept;
    void setHighCrossover(float x) noexcept;
    void setDeferred(bool on) noexcept { change.setDeferred(on); }
    // The chunks' passes eight samples a vector (the processor's choice; false: four), for tests
    // that hold the two forms side by side.
    void setWidePasses(bool on) noexcept { wide = on && TankChunkPasses::wideAvailable(); }

    // Zeroes the lines, write indices, the network's last outputs, the crossover states and the
    // fade gain; settings and fade flags stay.
    void clear() noexcept;
    // Renders in place: the buffers carry the input on entry and the output on return. A block of
    // 0 frames still runs the end-of-block fade and denormal logic. With inputRuns (both set),
    // the input is read from them instead, backwards in time (sample frames - 1 - j at
    // inputRuns[c][j]), and left and right receive the output.
    void process(float* left, float* right, int64_t frames, const float* const* inputRuns = nullptr) noexcept;

    // ---- state, for the owner and tests -----------------------------------------------------------
    bool isFading() const noexcept { return change.isFading(); }
    // A change has been requested or is being faded in or out.
    bool hasPendingChange() const noexcept { return change.isFading() || change.isWaiting(); }
    float fadeLevel() const noexcept { return change.level(); }
    float fadeGain() const noexcept { return change.gain(); }
    float density() const noexcept { return densityCurrent; }
    float roomSize() const noexcept { return sizeCurrent; }
    float mainGain() const noexcept { return gainMain; }
    float lowOffset() const noexcept { return offsetLow; }
    float highOffset() const noexcept { return offsetHigh; }
    float midTapGain() const noexcept { return tapGain; }
    float outputGain() const noexcept { return outGain; }
    float lowCrossover() const noexcept { return cLow; }
    float highCrossover() const noexcept { return cHigh; }
    float sampleRate() const noexcept { return rate; }
    const DiffusionStage& stage(int index) const noexcept { return stages[static_cast<std::size_t>(index & 3)]; }
    // The crossover outputs of feedback signal k (0..3).
    float lowState(int k) const noexcept { return crossover[static_cast<std::size_t>(k & 3)].low; }
    float highState(int k) const noexcept { return crossover[static_cast<std::size_t>(k & 3)].high; }

private:
    struct CrossoverState {
        float previous = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
    };

    void updateGains() noexcept;
    void updateDelays() noexcept;
    void updateDecays() noexcept;
    void endBlock() noexcept;
    void processSamples(float* left, float* right, int64_t frames) noexcept;
    void processChunks(float* left, float* right, int64_t frames, const float* const* inputRuns) noexcept;
    // The chunk's reads and writes: in place, or through the chunk's own arrays where a run
    // crosses the start of its line.
    void mapRuns(TankChunkPasses::Run& run) noexcept;
    // The next chunk maps every run afresh (the lines were moved or changed another way).
    void forgetRuns() noexcept { lowestIndex.fill(-1); }
    void copyWrappedWrites(const TankChunkPasses::Run& run) noexcept;
    // The n reads of section k of stage s from `first` (below 0: from the end of the line).
    const float* wrappedRun(const float* line, int32_t length, int32_t first, int n, size_t s, int k) noexcept;
    // The longest chunk the current delays allow (at least 1, at most kChunk); kept in
    // chunkMaximum whenever the delays change.
    int chunkLimit() const noexcept;

    static constexpr int kChunk = TankChunkPasses::kMostFrames;

    float rate = 44100.0f;
    float densityCurrent = 1.0f;
    float densityRequested = 1.0f;
    float sizeCurrent = 1.0f;
    float sizeRequested = 1.0f;
    float decayMain = 0.5f;
    float decayLow = 0.5f;
    float decayHigh = 0.5f;
    float gainMain = 0.35f;
    float offsetLow = 0.0f;
    float offsetHigh = 0.0f;
    float tapGain = 0.70625f;
    float outGain = 0.70625f;
    TankChangeFade change;
    std::array<DiffusionStage, kStages> stages;
    std::array<CrossoverState, kStages> crossover{};
    float cLow = 0.0f;
    float aLow = 0.0f;
    float cHigh = 0.0f;
    float aHigh = 0.0f;
    int chunkMaximum = 1;
    std::array<float, kStages> outputs{};
    bool wide = false;
    // The chunks' gains, work arrays and the runs that cross the start of a line.
    TankChunkPasses::Gains chunkGains;
    // The last chunk's runs, and per stage the lowest of its indices at the next chunk's start
    // where all its runs were in place (else -1).
    TankChunkPasses::Run chunkRuns;
    std::array<int32_t, kStages> lowestIndex{-1, -1, -1, -1};
    TankChunkPasses::Scratch chunk;
    alignas(32) float wrappedReads[kStages][DiffusionStage::kSections][kChunk]{};
    alignas(32) float wrappedWrites[kStages][DiffusionStage::kSections][kChunk]{};
};

} // namespace Vantor::Q6Z
