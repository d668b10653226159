#pragma once
// Dvk::AnalysisEffect: what the analysis effects share (envelope follower, RMS estimation,
// zero-crossing extractor): an effect that also is a modulation source with exactly one output
// (index 0, initial 0), published by its voices after each block; the voices never write their
// output channels, so the audio passes unchanged and "Dry/Wet" has no audible effect. One voice
// when the module runs at a processing level other than per note, else the module's voice count.
// Their settings hold "sourceSelection" (0 left, 1 right, 2 both combined as each module says;
// another value skips the analysis).
//
// Threading: voices publish on the audio thread; the output is a relaxed atomic float read by
// modulation consumers and scripts on any thread. Settings are written on the main thread and
// read by the voices (relaxed atomics).

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/model/DvkEffect.h"
#include "engine/model/DvkQmodSource.h"

namespace Dvk {

class AnalysisEffect : public DvkEffect, public DvkQmodSource {
public:
    AnalysisEffect(InstrumentServices* instrument, const std::string& uid, const std::string& outputName);

    // The voice count of the voice manager.
    int32_t analysisVoiceCount() const noexcept { return getProcessingLevel() != 0 ? 1 : getNumVoices(); }
    // Writes output 0 (when there is one). Audio thread.
    void publish(float value) noexcept;

    // The time-constant coefficient of `ms` at `rate`: n = trunc(rate ms / 1000), at least 1;
    // f = -1 / n; the fourth-order Taylor polynomial of e^f (0 ms gives 0.375).
    static float timeConstant(float ms, float rate) noexcept;
};

// The settings key every analysis effect has.
class AnalysisSettings : public DvkPlugin::Settings {
public:
    std::atomic<int64_t> sourceSelection{0};

protected:
    // "sourceSelection" into / from a settings object (an integer; another JSON type keeps 0).
    void writeSource(picojson::object& members) const;
    void readSource(const picojson::value& value);
};

} // namespace Dvk
