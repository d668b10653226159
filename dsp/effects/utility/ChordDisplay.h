#pragma once
// Vantor::Q6Z::ChordDisplay: passes stereo audio through unchanged and names the chord that is
// sounding. The mono mix is low-passed and decimated to about 8 kHz; every 1024 decimated
// samples one of two half-overlapping 2048-sample frames is complete, and a frame whose peak
// exceeds 0.001 is analysed: a Hann-windowed FFT folded into a 12-class Chromagram, matched
// against triad templates. The result is one text line (twelve digits 0..9, the class
// strengths, then a blank and the chord's name, such as "C" or "Am") printed through the
// library's debug print at level 0 from `idle`. No parameters. Factory name "ChordDisplay".
//
// Threading: prepare while not processing; process on the audio thread (analysis included,
// no allocation); idle on the main thread. Lines travel from process to idle through a
// lock-free ring (a full ring drops the newest line), so the audio thread never prints.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/AllpassCrossover.h"
#include "dsp/core/helpers/SpscRing.h"
#include "dsp/effects/utility/Chromagram.h"

namespace Vantor::Q6Z {

class ChordDisplay : public Q6Effect {
public:
    static constexpr int kFrameSize = 2048;
    static constexpr int kBins = 820;
    struct Line {
        std::array<char, 32> text{};
    };

    ChordDisplay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ChordDisplay() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    // Prints the lines the analyses made since the last call (oldest first).
    void idle() override;
    // Analyses one complete frame (0 A, 1 B) and queues its line.
    void analyseFrame(int which) noexcept;

    static const char* pitchClassName(int pc) noexcept;
    int getDecimation() const noexcept { return decimation; }
    float getAnalysisRate() const noexcept { return analysisRate; }
    float getBinHz() const noexcept { return analysisRate / static_cast<float>(kFrameSize); }
    int getFirstBin() const noexcept;
    // Frames analysed since prepare.
    int64_t getAnalysisCount() const noexcept { return analyses; }
    const Chromagram& getChromagram() const noexcept { return chromagram; }

private:
    void pushSample(float y) noexcept;

    AllpassCrossover lowpass;
    int32_t decimation = 1;
    int32_t countdown = 1;
    std::array<int32_t, 2> framePos{};
    float analysisRate = 8000.0f;
    std::array<float, 2> framePeak{};
    std::array<float, kFrameSize> window{};
    std::array<std::array<float, 2 * kFrameSize>, 2> frame{};
    Chromagram chromagram{12};
    int64_t analyses = 0;
    SpscRing<Line, 16> lines;
};

} // namespace Vantor::Q6Z
