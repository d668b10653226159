#pragma once
// Dvk::ZeroCrossingExtractorEffect ("@ZCEXT", "Zero Crossing Extractor"): publishes the
// polarity of the first sample of each rendered block as "ZeroCrossings" (1 when above 0, else
// 0; "sourceSelection" 2 takes left + right), so the output toggles at the block rate as the
// signal crosses zero (AnalysisEffect.h). No parameter of its own.
//
// Threading: see AnalysisEffect.h.

#include <picojson.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/AnalysisEffect.h"

namespace Dvk {

class ZeroCrossingExtractorEffect : public AnalysisEffect {
public:
    class Voice;
    class ZeroCrossingExtractorSettings;

    static constexpr std::string_view kTypeId = "@ZCEXT";

    ZeroCrossingExtractorEffect(InstrumentServices* instrument, const std::string& uid);
    ~ZeroCrossingExtractorEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<ZeroCrossingExtractorEffect>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    ZeroCrossingExtractorSettings& getZeroCrossingSettings() noexcept { return *zeroCrossingSettings; }

private:
    std::unique_ptr<ZeroCrossingExtractorSettings> zeroCrossingSettings;
};

class ZeroCrossingExtractorEffect::ZeroCrossingExtractorSettings : public AnalysisSettings {
public:
    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override { sourceSelection = 0; }
};

} // namespace Dvk
