#pragma once
// Dvk::CompressorSettings: the "pluginSettings" of the compressor and the sidechain compressor
// (the same fields, keys and rules for both).
//
//   "minAttack"/"maxAttack" (0/150 ms), "minRelease"/"maxRelease" (10/300 ms),
//   "minWindow"/"maxWindow" (1/10 ms): the ranges of "Attack", "Release" and "Window";
//   "minRatio"/"maxRatio" (1/4): the ratio range, kept as slopes 1/ratio;
//   "minMakeupGain"/"maxMakeupGain" (0.5/1): the makeup factor at those ends;
//   "minThreshold" (-36 dB): the threshold at "Threshold" 1; "gainScale" (0 dB): added to the
//   automatic makeup gain; "autogainDezipper"/"ratioDezipper" (0 ms): smoothing times;
//   "legacyRatio" (false): reverses the ratio law; "minRange"/"maxRange" (-100/-30 dB): the gain
//   floor range and the scale of "Gain Reduction"; "maxKneeDb" (30); "rmsQmodScale" (1);
//   "uiLowRange"/"uiHighRange" (-90/1 dB): both axes of the curve display.
//
// Reading restores every default first. A state without "legacyRatio" was saved before the
// flag existed and reads with it set. Values that would divide by zero keep their defaults: a
// ratio at or below 0, equal range ends, equal display ends (the laws divide by these
// differences); a negative smoothing time reads as 0. Left to this implementation: a value that
// is not a finite number keeps its default, and a "legacyRatio" that is not a boolean reads as
// an absent one (set).
//
// Threading: written on the main thread (state loading), read by voices on the audio thread
// and by displays on the main thread; every field is a relaxed atomic read on its own.

#include <picojson.h>

#include <atomic>

#include "engine/model/DvkPlugin.h"

namespace Dvk {

class CompressorSettings : public DvkPlugin::Settings {
public:
    std::atomic<bool> legacyRatio{false};
    std::atomic<float> minAttack{0.0f};
    std::atomic<float> maxAttack{150.0f};
    std::atomic<float> minRelease{10.0f};
    std::atomic<float> maxRelease{300.0f};
    std::atomic<float> minWindow{1.0f};
    std::atomic<float> maxWindow{10.0f};
    std::atomic<float> minThreshold{-36.0f};
    std::atomic<float> gainScale{0.0f};
    std::atomic<float> autogainDezipper{0.0f};
    std::atomic<float> ratioDezipper{0.0f};
    std::atomic<float> minRatio{1.0f};
    std::atomic<float> maxRatio{4.0f};
    std::atomic<float> minSlope{1.0f};    // 1 / minRatio, derived
    std::atomic<float> maxSlope{0.25f};   // 1 / maxRatio, derived
    std::atomic<float> minMakeupGain{0.5f};
    std::atomic<float> maxMakeupGain{1.0f};
    std::atomic<float> minRange{-100.0f};
    std::atomic<float> maxRange{-30.0f};
    std::atomic<float> maxKneeDb{30.0f};
    std::atomic<float> rmsQmodScale{1.0f};
    std::atomic<float> uiLowRange{-90.0f};
    std::atomic<float> uiHighRange{1.0f};

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk
