#pragma once
// Dvk::Mod::DvkDiscreteValueMapper ("nValueMapper", "Value Mapper"): turns its "Value" (7) into
// one entry of a step table, the nearest one or ("interpolate") a blend of the two around it.
// The table comes from the "mapping" setting, a JSON array of whole numbers each divided by
// "nsteps"; a mapping that is not such an array of at least two whole numbers falls back to
// "[ 1, 2, 3, 4 ]" with "interpolate" off. An "nsteps" of 0 reads as 4.
//
// The output is computed afresh at every read (no control-tick state), so "Freeze" does not
// hold it.
//
// Threading: the settings are written on the main thread (states). The step table is read by
// the voices on the audio thread whenever a link reads the output; it is published as a whole
// new table (an atomic pointer behind a reader hand-over) and the previous one is freed only
// after every reader has left it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/DvkModulator.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/ReaderHandOver.h"

namespace Dvk::Mod {

class DvkDiscreteValueMapper : public DvkModulator {
public:
    class Voice;

    static constexpr int32_t kValue = 7;
    static constexpr int32_t kNumParameters = 8;

    class DvkDiscreteValueMapperSettings : public DvkPlugin::Settings {
    public:
        static constexpr const char* kDefaultMapping = "[ 1, 2, 3, 4 ]";

        DvkDiscreteValueMapperSettings();
        ~DvkDiscreteValueMapperSettings() override;

        void reset() override;
        using DvkPlugin::Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;

        // Rebuilds the step table from "mapping" (or falls back, see the header note).
        void parseMapping();
        // The table's value at x in 0 .. 1 (any thread; no allocation).
        float mapInput(float x) const noexcept;
        // A copy of the current table (main thread, tests).
        std::vector<float> getStepTable() const;

        int64_t nsteps = 4;
        std::string mapping = kDefaultMapping;
        std::atomic<bool> interpolate{false};

    private:
        void publish(std::vector<float> entries);

        std::atomic<const std::vector<float>*> table{nullptr};
        mutable Halvern::ReaderHandOver readers;
    };

    static constexpr std::string_view kTypeId = "nValueMapper";

    DvkDiscreteValueMapper(InstrumentServices* instrument, const std::string& uid);
    ~DvkDiscreteValueMapper() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkDiscreteValueMapper>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    bool usesCustomOutputNames() const override { return true; }

    DvkDiscreteValueMapperSettings& getMapperSettings() noexcept { return *settings; }
    const DvkDiscreteValueMapperSettings& getMapperSettings() const noexcept { return *settings; }

private:
    std::unique_ptr<DvkDiscreteValueMapperSettings> settings;
};

class DvkDiscreteValueMapper::Voice : public DvkModulator::ModulatorVoice {
public:
    explicit Voice(DvkDiscreteValueMapper* owner) : ModulatorVoice(owner), mapper(owner) {}

    float getOutput(int32_t /*output*/) noexcept override { return computeOutput(); }
    float computeOutput() const noexcept;

private:
    DvkDiscreteValueMapper* mapper;
};

} // namespace Dvk::Mod
