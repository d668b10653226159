#pragma once
// Vantor::Q6Z::PitchAnalysis: the "PitA" metadata record of a sample: its pitch period every 256
// frames (frames / 256 + 2 entries), computed from a mono signal by autocorrelation or restored
// from a stored record. A confidence whose sign bit is set marks a pitch jump after its entry,
// across which periodAt does not interpolate.
//
// Threading: built on the loading thread; afterwards read-only (periodAt, confidenceAt) from
// any thread.

#include "dsp/parts/content/Sample.h"

namespace Vantor::Q6Z {

class PitchAnalysis : public Sample::Metadata {
public:
    struct Entry {
        float period;
        float confidence;
    };

    // Restores a stored record (pairs of 32-bit floats, each swapped when `swap`); valid only
    // when it holds exactly frames / 256 + 2 entries.
    PitchAnalysis(const void* data, int size, bool swap, Sample::Metadata* next, int frames);
    // Analyses `count` mono values at `sampleRate`.
    PitchAnalysis(const float* values, int count, Sample::Metadata* next, float sampleRate);
    ~PitchAnalysis() override;

    bool isValid() const noexcept { return entries != nullptr; }
    int entryCount() const noexcept { return entries != nullptr ? lastIndex + 1 : 0; }
    const Entry* entryData() const noexcept { return entries; }

    const void* serialize(int* keyOut, int* sizeOut) const override;
    // The period at `frame`, interpolated towards the next entry unless the entry marks a jump;
    // entry 0's period outside the analysed range.
    float periodAt(double frame) const noexcept;
    float confidenceAt(double frame) const noexcept;

private:
    void analyseLowRate(const float* values, int count, float sampleRate);
    void analyseHighRate(const float* values, int count, float sampleRate);
    // The previous entry's pitch-jump mark against the entry just computed.
    void markJump(int index) noexcept;
    void fillRemaining(int computed) noexcept;

    Entry* entries = nullptr; // owned
    int lastIndex = 0;
};

} // namespace Vantor::Q6Z
