#pragma once
// Dvk::Sampler::SamplerSettings: the sampler module's options, written into and read from the
// oscillator settings' JSON object ("pluginSettings"), in this order:
//   "maxSamplerVoices" (integer, 16)             region voices in the module's pool (1 .. 1024)
//   "maxSimultaneousRegionsPerVoice" (integer, 1) region-voice slots each note reserves (1 .. 1024)
//   "midiZoneSelection" (bool, true)             saved and restored only
//   "streaming" (bool, false)                    region voices stream from disk (stored only here)
//   "sampleStartRangeMs" (number, 50)            milliseconds reached by "Sample Start" at 1
//   "sampleParameterSelection" (bool, false)     "Sample Select" chooses the multisample
//   "sampleParameterFolder" (string, "")         prefix of the names "Sample Select" offers
//   "midiOctaveShiftRange" (integer, 3)          octaves of "Midi Octave Shift" at either end
//   "levelDezipperTime" (number, 50)             ms of the note's output-gain smoothing
// Reading resets to the defaults, takes each key that is present in its JSON type (others are
// not converted) and then calls `onChange`. The two voice counts are held to 1 .. 1024 so that
// a damaged state can neither empty the pool nor reserve without bound; a negative
// "levelDezipperTime" counts as 0 (no smoothing) because its coefficient would never settle.
//
// Threading: written on the main thread. The values that voices and parameter changes on
// other threads read are relaxed atomics.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/model/DvkPlugin.h"

namespace Dvk::Sampler {

class SamplerSettings : public DvkPlugin::Settings {
public:
    static constexpr int64_t kMaxVoices = 1024;

    std::atomic<int64_t> maxSamplerVoices{16};
    std::atomic<int64_t> maxSimultaneousRegionsPerVoice{1};
    bool midiZoneSelection = true;
    std::atomic<bool> streaming{false};
    std::atomic<float> sampleStartRangeMs{50.0f};
    std::atomic<bool> sampleParameterSelection{false};
    std::string sampleParameterFolder;
    std::atomic<int64_t> midiOctaveShiftRange{3};
    std::atomic<float> levelDezipperTime{50.0f};
    std::function<void()> onChange;

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;

    int64_t getMaxSamplerVoices() const noexcept { return maxSamplerVoices.load(std::memory_order_relaxed); }
    int64_t getRegionsPerVoice() const noexcept {
        return maxSimultaneousRegionsPerVoice.load(std::memory_order_relaxed);
    }
    // The smoothing time in ms, never below 0.
    float getLevelDezipperTime() const noexcept;
};

} // namespace Dvk::Sampler
