#pragma once
// Dvk::Conv::ConvolverSettings: the convolver's options, saved under "pluginSettings" in the
// order the fields are listed (booleans as JSON booleans, the sizes and percentages as JSON
// integers, the times and the trim as numbers).
//
// The reader restores every default first, then takes each key present with a usable value.
// A key of another JSON type keeps its default; a number given for an integer key is
// truncated. Values are stored as read (and written back so); where they are used, the block
// sizes are held to 0 .. 65536 (`holdBlockSizes`): a negative size has no block at all and a
// huge one would allocate gigabytes per voice from a damaged preset.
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
    static constexpr int64_t kMaxBlockSize = 65536;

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

    // The block sizes as the voices use them: each held to 0 .. kMaxBlockSize.
    static void holdBlockSizes(int64_t& shortSize, int64_t& longSize) noexcept;
    // The latency block of a held short size: the largest power of two not above it (1 for 0).
    static int64_t latencyBlockFor(int64_t shortSize) noexcept;
};

} // namespace Dvk::Conv
