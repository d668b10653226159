#pragma once
// Dvk::RmsEstimationEffect ("@RMSEST", "RMS Estimation"): publishes the running RMS level of the
// signal, an exponentially weighted mean square over "Window" (5; ms between "minWindow" 1 and
// "maxWindow" 10, shown as a time), as "RMS", limited to 1 (AnalysisEffect.h). A single channel
// is doubled so that a full-scale sine reads 1 whichever source is chosen. A settings value that
// is not a finite number keeps its default.
//
// Threading: see AnalysisEffect.h.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/AnalysisEffect.h"

namespace Dvk {

class RmsEstimationEffect : public AnalysisEffect {
public:
    class Voice;
    class RmsEstimationSettings;

    enum Parameter : int32_t { kWindow = 5, kNumParameters = 6 };
    static constexpr std::string_view kTypeId = "@RMSEST";
    static const ParameterTable kParameterTable;

    RmsEstimationEffect(InstrumentServices* instrument, const std::string& uid);
    ~RmsEstimationEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<RmsEstimationEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    float windowMs(float value) const noexcept;
    RmsEstimationSettings& getRmsSettings() noexcept { return *rmsSettings; }
    const RmsEstimationSettings& getRmsSettings() const noexcept { return *rmsSettings; }

private:
    std::unique_ptr<RmsEstimationSettings> rmsSettings;
};

class RmsEstimationEffect::RmsEstimationSettings : public AnalysisSettings {
public:
    std::atomic<float> minWindow{1.0f};
    std::atomic<float> maxWindow{10.0f};

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk
