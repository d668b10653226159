#pragma once
// Dvk::Osc::MemorySamplePlayerSettings: the memory sample player's options, written into and
// read from the oscillator settings' JSON object ("pluginSettings"), in this order:
//   "octaveSamples" (bool, false)      build octave-shifted versions of each loaded sample
//   "noteOffFadeMs" (integer, 0)       fade-out at note-off in ms; 0: none
//   "pitchDetection" (integer, 0)      pitch mode of "Sample" loads: 0 detect, 1 keep, 2 copy
//   "sampleParameterSelection" (bool, false)  "Sample" picks from the main content's samples
//   "hasCustomBaseKey" (bool, true)    the pitch reference is the module's base key and fine tune
//   "replaceCustomBaseKeyWhenLoadingSamples" (bool, true)  loads copy root and cents into them
//   "applyLoopPointsFromSample" (bool, false)  loads and voices use the sample's first loop
//   "dragToImportSamples" (bool, true) files on disk are imported into the user content
//   "levelSmoothingTimeMs" (number, 0) gain smoothing time constant of the voices; 0: none
// Reading resets to the defaults and takes each key that is present in its JSON type.
//
// Threading: written on the main thread. The options voices read, and the one a parameter change
// on another thread reads, are relaxed atomics.

#include <picojson.h>

#include <atomic>
#include <cstdint>

#include "engine/model/DvkPlugin.h"

namespace Dvk::Osc {

class MemorySamplePlayerSettings : public DvkPlugin::Settings {
public:
    bool octaveSamples = false;
    std::atomic<int64_t> noteOffFadeMs{0};
    int64_t pitchDetection = 0;
    std::atomic<bool> sampleParameterSelection{false};  // read by setParameter on any thread
    std::atomic<bool> hasCustomBaseKey{true};
    bool replaceCustomBaseKeyWhenLoadingSamples = true;
    std::atomic<bool> applyLoopPointsFromSample{false};
    bool dragToImportSamples = true;
    std::atomic<float> levelSmoothingTimeMs{0.0f};

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk::Osc
