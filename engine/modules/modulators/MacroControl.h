#pragma once
// Dvk::Mod::DvkMacroControl ("lMAC", "Macro"): four macro controls, parameters 7 .. 10, passed
// on as four outputs "V1" .. "V4" (or the names given to the outputs, which also name the
// parameters). Per control the settings (MacroControlSettings.h) choose a type (switches take
// values as 0 or 1, bipolar controls show and link as bipolar), display values, a smoothing
// time and a script that runs on the main thread each time the control goes above one half.
// In linked mode, while control 1 is on, control 2 also moves control 3 (and switching control
// 1 on copies control 2's output to control 3); with "disconnectKnob2InLinkedMode" control 3
// ignores its own changes meanwhile.
//
// A control's text is, in this order: the text its first enabled link gives its target ("dt");
// another module's parameter text ("dtu"/"dtp", when that module exists); the display value
// nearest to the value (ties to the even index; a value outside 0 .. 1 takes the nearest end);
// the generic text.
//
// Scripts read the control types and set them ("controlTypes", which resets every voice's
// smoothing) and read the steps of each control ("controlSteps").
//
// Threading: module operations and the script members on the main thread; parameter filtering
// may run on the audio thread (host automation) and reads the types' atomics. Voices run on the
// audio thread (MacroControlVoice.cpp); a control's script is handed to the main thread through
// the module's MainThreadHandOver (no allocation, lock or wait there), and the hand-over drops
// it when the module is gone by then.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/DvkModulator.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/modulators/MacroControlSettings.h"
#include "framework/core/MainThreadHandOver.h"

namespace Dvk::Mod {

class DvkMacroControl : public DvkModulator {
public:
    class Voice;

    enum Parameter : int32_t { kControl1 = 7, kControl2, kControl3, kControl4, kNumParameters };
    static constexpr int32_t kNumControls = DvkMacroControlSettings::kControls;
    static constexpr std::string_view kTypeId = "lMAC";

    DvkMacroControl(InstrumentServices* instrument, const std::string& uid);
    ~DvkMacroControl() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkMacroControl>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // Controls take the custom name of their output when it has one.
    std::string getParameterName(int32_t index) const override;
    bool isParameterBipolar(int32_t index) const override;
    // The base's, then switch controls take 0 (at most 0.5) or 1.
    void filterParameterValue(int32_t index, float& value) noexcept override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    int32_t getNumModulationOutputs() const noexcept override { return kNumControls; }
    std::string getDefaultOutputName(int32_t output) const override;
    bool usesCustomOutputNames() const override { return true; }

    DvkMacroControlSettings& getMacroSettings() noexcept { return *settings; }
    const DvkMacroControlSettings& getMacroSettings() const noexcept { return *settings; }

    // The text of control k (0 .. 3) at a value.
    std::string controlDisplay(int32_t k, float value) const;

    // Script members.
    std::vector<int32_t> getControlTypes() const;
    // Takes the first (at most four) entries as the types of controls 1 ..; resets the voices'
    // smoothing.
    void setControlTypes(std::vector<int32_t> types);
    std::vector<int32_t> getControlSteps() const;

    // Audio thread: asks for control k's script on the main thread (nothing without a script).
    void requestControlScript(int32_t k) const noexcept;

private:
    // Main thread: runs control `k`'s script in the engine's script context.
    static void runControlScript(void* owner, uint64_t k);

    std::unique_ptr<DvkMacroControlSettings> settings;
    Halvern::MainThreadHandOver handOver;
};

// One smoothed value per control. Audio thread.
class DvkMacroControl::Voice : public DvkModulator::ModulatorVoice {
public:
    struct Smoother {
        float coefficient = 0.0f;  // per-tick pole; 0: no smoothing
        float current = 0.0f;
        float target = 0.0f;
        float epsilon = 0.0f;      // the glide snaps once closer than this
        bool settled = true;
    };

    explicit Voice(DvkMacroControl* owner) : ModulatorVoice(owner), macro(owner) {}

    void start() noexcept override;
    void onSettingsChanged() noexcept override { resetSmoothers(); }
    void handleParameterChange(int32_t index, float value) noexcept override;
    void updateOutputs() noexcept override { computeOutput(); }
    float getOutput(int32_t output) noexcept override;

    // One control tick of the four glides.
    void computeOutput() noexcept;
    // Takes the smoothing times anew; every output jumps to its target.
    void resetSmoothers() noexcept;

    const Smoother& getSmoother(int32_t k) const noexcept { return smoothers[static_cast<size_t>(k)]; }

private:
    void setControl(int32_t k, float value) noexcept;

    DvkMacroControl* macro;
    std::array<float, kNumControls> outputs{};
    std::array<Smoother, kNumControls> smoothers{};
};

} // namespace Dvk::Mod
