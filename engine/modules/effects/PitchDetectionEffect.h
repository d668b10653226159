#pragma once
// Dvk::PitchDetectionEffect ("@XTRHPS", "Pitch Detection"): publishes the fundamental of the
// signal as "Pitch", the note of the default tuning scale divided by 127 (0 .. 1), found by the
// wavelet pitch detector on fixed blocks of the signal (AnalysisEffect.h). Parameter 5 "Unused".
// Settings: "sourceSelection" (0 left, 1 right, 2 left + right; another value re-analyses the
// previous block's samples) and "latency" (4096: the block is the largest power of two not above
// it). A block without a pitch keeps the last published value.
//
// "latency" is kept as read and saved so; the block length takes it held to 1 .. 16384 samples
// (below 1 a block of one sample; the ceiling keeps a damaged preset from asking for gigabytes
// of buffers per voice). Blocks shorter than the detector's minimum find no pitch. A change
// that alters the block length rebuilds the voices (which allocate their buffers when they are
// built, never while rendering or in a reset).
//
// Threading: see AnalysisEffect.h; each voice has its own detector (no shared tracker state).

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/AnalysisEffect.h"

namespace Dvk {

class PitchDetectionEffect : public AnalysisEffect {
public:
    class Voice;
    class PitchDetectionEffectSettings;

    enum Parameter : int32_t { kUnused = 5, kNumParameters = 6 };
    static constexpr std::string_view kTypeId = "@XTRHPS";
    static const ParameterTable kParameterTable;
    static constexpr int64_t kMinLatency = 1;
    static constexpr int64_t kMaxLatency = 16384;

    PitchDetectionEffect(InstrumentServices* instrument, const std::string& uid);
    ~PitchDetectionEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<PitchDetectionEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    // The base's, then new voices when the analysis block length changed.
    bool setProgramState(const picojson::value& value, bool fullState) override;

    // The analysis block length of the settings: the largest power of two not above the held
    // latency.
    int32_t blockLength() const noexcept;
    PitchDetectionEffectSettings& getPitchSettings() noexcept { return *pitchSettings; }
    const PitchDetectionEffectSettings& getPitchSettings() const noexcept { return *pitchSettings; }

private:
    std::unique_ptr<PitchDetectionEffectSettings> pitchSettings;
};

class PitchDetectionEffect::PitchDetectionEffectSettings : public AnalysisSettings {
public:
    std::atomic<int64_t> latency{4096};

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk
