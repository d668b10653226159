#pragma once
// Dvk::Mod::DvkSmoother ("@SMO", "Smoother"): follows its "Amount" (7: "Time", 8: "Amount")
// with a one-pole glide evaluated once per control tick and offers the glided value as its
// one output. The glide time is minDelayTime + (maxDelayTime - minDelayTime) x Time^3 ms; the
// per-tick factor is exp(-2 pi / (T x 0.001 x ticks per second)), 0 for a time of 0 or less.
// A glide ends (snaps to the target) once the remaining distance is below 0.2 % of the jump
// (at least 1e-6). With both limits equal, "Time" has no effect: the glide uses the factor of
// that time, computed when a module state is applied (0, no smoothing, before that).
//
// Threading: module operations on the main thread; voices on the audio thread, where they
// read the settings' floats and `fixedCoefficient` without a lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkModulator.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Mod {

class DvkSmoother : public DvkModulator {
public:
    class Voice;

    enum Parameter : int32_t { kTime = 7, kAmount, kNumParameters };

    class SmootherSettings : public DvkPlugin::Settings {
    public:
        SmootherSettings() { reset(); }
        void reset() override;
        using DvkPlugin::Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;

        float minDelayTime = 1.0f;
        float maxDelayTime = 1000.0f;
        bool displayFromTarget = false;
    };

    static constexpr std::string_view kTypeId = "@SMO";

    DvkSmoother(InstrumentServices* instrument, const std::string& uid);
    ~DvkSmoother() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkSmoother>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    bool isParameterBipolar(int32_t /*index*/) const override { return false; }
    // The module's, then the fixed coefficient (both limits equal) is recomputed.
    bool setProgramState(const picojson::value& value, bool fullState) override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    SmootherSettings& getSmootherSettings() noexcept { return *settings; }
    const SmootherSettings& getSmootherSettings() const noexcept { return *settings; }

    // The glide time in milliseconds of a "Time" value.
    float timeFromValue(float value) const noexcept;
    // The per-tick factor of a glide time in milliseconds (0 for 0 or less).
    float coefficientForTime(float milliseconds) const noexcept;
    float coefficientForValue(float value) const noexcept { return coefficientForTime(timeFromValue(value)); }
    void updateFixedCoefficient() noexcept;
    float getFixedCoefficient() const noexcept { return fixedCoefficient.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<SmootherSettings> settings;
    std::atomic<float> fixedCoefficient{0.0f};
};

class DvkSmoother::Voice : public DvkModulator::ModulatorVoice {
public:
    explicit Voice(DvkSmoother* owner) : ModulatorVoice(owner), smoother(owner) {}

    // Modulator start, then the glide sits on the voice's "Amount".
    void start() noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void updateOutputs() noexcept override { computeOutput(); }
    float getOutput(int32_t /*output*/) noexcept override { return output; }

    // One glide step.
    void computeOutput() noexcept;

    float getCoefficient() const noexcept { return coefficient; }
    bool isSettled() const noexcept { return settled; }

private:
    DvkSmoother* smoother;
    float coefficient = 0.0f;
    float current = 0.0f;
    float target = 0.0f;
    float threshold = 0.000001f;
    bool settled = true;
    float output = 0.0f;
};

} // namespace Dvk::Mod
