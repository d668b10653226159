#pragma once
// Dvk::Mod::DvkCurveInterpolator ("lInterp", "Interpolator"): looks its "Input" (7) up on a
// curve through up to 16 level points ("Level1" .. "Level16", 8 .. 23) and offers the curve's
// value as its one output, per voice with the voice's modulated values. Between the points the
// curve is linear ("interpolationMode" 0) or a Catmull-Rom spline with the end points repeated
// (1) or mirrored (any other mode), cut to 0 .. 1.
//
// "npts" counts the level points in use from "Level1"; values outside 1 .. 16 are taken as the
// nearest of them (one point gives Level1 everywhere). The input is taken into 0 .. 1.
//
// Threading: module operations on the main thread; voices on the audio thread, where they read
// the settings' integers without a lock at every evaluation.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkModulator.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Mod {

class DvkCurveInterpolator : public DvkModulator {
public:
    class Voice;

    static constexpr int32_t kInput = 7;
    static constexpr int32_t kFirstLevel = 8;
    static constexpr int32_t kMaxPoints = 16;
    static constexpr int32_t kNumParameters = kFirstLevel + kMaxPoints;

    class DvkCurveInterpolatorSettings : public DvkPlugin::Settings {
    public:
        DvkCurveInterpolatorSettings() { reset(); }
        void reset() override;
        using DvkPlugin::Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;

        int64_t interpolationMode = 0;
        int64_t npts = 16;
        bool dt = false;
    };

    static constexpr std::string_view kTypeId = "lInterp";

    DvkCurveInterpolator(InstrumentServices* instrument, const std::string& uid);
    ~DvkCurveInterpolator() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkCurveInterpolator>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    DvkCurveInterpolatorSettings& getInterpolatorSettings() noexcept { return *settings; }
    const DvkCurveInterpolatorSettings& getInterpolatorSettings() const noexcept { return *settings; }

    // The curve through levels[0 .. 15] at x, with the settings' mode and point count.
    float evaluateCurve(const float* levels, float x) const noexcept;
    // The same with the module's own level parameters.
    float evaluateModuleCurve(float x) const noexcept;

private:
    std::unique_ptr<DvkCurveInterpolatorSettings> settings;
};

class DvkCurveInterpolator::Voice : public DvkModulator::ModulatorVoice {
public:
    explicit Voice(DvkCurveInterpolator* owner) : ModulatorVoice(owner), interpolator(owner) {}

    void updateOutputs() noexcept override { computeOutput(); }
    float getOutput(int32_t /*output*/) noexcept override { return output; }
    void computeOutput() noexcept;

private:
    DvkCurveInterpolator* interpolator;
    float output = 0.0f;
};

} // namespace Dvk::Mod
