#pragma once
// Dvk::Conv::ConvolverSettings: the convolver's options, saved under "pluginSettings" in the
// order the fields are listed (booleans as JSON booleans, the sizes and percentages as JSON
// integers, the times and the trim as numbers).
//
// The reader restores every default first, then takes each key present with a usable value.
// A key of another JSON type keeps its default; a number given for an integer key is
// truncated. Values are held where the engines and the impulse processing can use them:
//   - "shortFFtSize" and "longFFtSize" to powers of two (the next one up) with
//     16 <= short <= long <= 65536 (a short size of 0 has no block, a huge one would allocate
//     gigabytes per voice);
//   - "maxStretch" to 100 .. 1000 % (0 would make every impulse infinitely long);
//   - the five maximum times to 0 .. 60 s (not finite: the default).
// The older key "gainBeforeEnvelope", when present, overrides "normalizeMode" (true 2,
// false 1); it is never written.
//
// Threading: read and written on the main thread (states, impulse processing). The voices
// read "forceMonoProcessing" and "preserveStereo" on the audio thread: those two are relaxed
// atomics; the block sizes reach voices only in onSettingsChanged, with processing held.

#include <picojson.h>

#include <atomic>
#include <cstdint>

#include "engine/model/DvkPlugin.h"

namespace Dvk::Conv {

class ConvolverSettings : public DvkPlugin::Settings {
public:
    static constexpr int64_t kMinBlockSize = 16;
    static constexpr int64_t kMaxBlockSize = 65536;
    static constexpr int64_t kMinStretchPercent = 100;
    static constexpr int64_t kMaxStretchPercent = 1000;
    static constexpr double kMaxTimeSeconds = 60.0;

    enum Time : int32_t { kHoldTime, kAttackTime, kDecayTime, kSustainTime, kReleaseTime, kNumTimes };

    std::atomic<bool> forceMonoProcessing{false};
    bool useEnvelope = false;
    bool autofitEnvelope = true;
    bool displayDbWaveform = false;
    bool useTwoStagesConvolver = true;
    bool useBackgroundThread = true;
    bool useDirectConvolver = false;
    int64_t shortFFtSize = 128;
    int64_t longFFtSize = 8192;
    bool pitchPreservingStretch = false;
    bool alsoDelayDrySignal = false;
    int64_t maxStretch = 400;
    bool linearStretch = false;
    std::atomic<bool> preserveStereo{false};
    int64_t normalizeMode = 1;
    bool rmsNormalization = true;
    // hold, attack, decay, sustain, release: seconds at parameter value 1.
    double maxTimes[kNumTimes] = {10.0, 10.0, 10.0, 10.0, 10.0};
    double trimValueDB = 0.0;
    bool clearOnTransportStop = false;
    bool clearOnTransportStart = false;

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;

    // The size rules above, for a pair read from anywhere.
    static void holdBlockSizes(int64_t& shortSize, int64_t& longSize) noexcept;
};

} // namespace Dvk::Conv
