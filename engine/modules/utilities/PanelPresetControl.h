#pragma once
// Dvk::Util::DvkPanelPresetControl ("lppres", "Panel Preset"): makes the choice of another
// module's panel preset automatable. It points at a target module by uid ("targetPlugin"),
// lists that module's panel presets in the main data pack, and its "Preset" parameter (3)
// picks one: names[int(v x (n - 1) + 0.5)], values outside 0 .. 1 taking the nearest end.
// Every setting of "Preset" while a target is resolved applies the chosen preset to it: at
// once while the instrument reads a state or on the main thread, otherwise handed to the main
// thread, which applies it when the target is still resolved then.
//
// The target is resolved after a state was read (syncModulatedValues(true)); until then, and
// when no target is set, "Preset" only stores its value. A renamed target keeps the link, a
// removed one clears it (and the list). Only a resolved control saves "targetPlugin".
//
// Threading: "Preset" may be set on any thread (host automation on the audio thread): off the
// main thread the value travels to the main thread through the module's MainThreadHandOver
// (no allocation, lock or wait), and a control removed meanwhile is never touched. The target
// pointer is an atomic that the setting thread reads; it is written, and the uid and the
// preset list are used, on the main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/DvkUtility.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/MainThreadHandOver.h"

namespace Dvk::Util {

class DvkPanelPresetControl : public DvkUtility {
public:
    class Voice;

    enum Parameter : int32_t { kPreset = 3, kNumParameters };
    static constexpr std::string_view kTypeId = "lppres";

    DvkPanelPresetControl(InstrumentServices* instrument, const std::string& uid);
    ~DvkPanelPresetControl() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkPanelPresetControl>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The kind's start, then the rename and removal subscriptions.
    void start() override;
    // Applies the preset the value chooses, then stores the value.
    void setParameter(int32_t index, float value) noexcept override;
    using DvkPlugin::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void syncModulatedValues(bool keepVoices) override;

    // The preset name a value chooses; empty without presets.
    std::string presetName(float value) const;

    const std::string& getTargetUid() const noexcept { return targetUid; }
    DvkPlugin* getTarget() const noexcept { return target.load(std::memory_order_acquire); }
    const std::vector<std::string>& getPresetNames() const noexcept { return presetNames; }

private:
    // Main thread: applies the preset of `value` to the target.
    void applyPreset(float value);
    static void onMainThread(void* owner, uint64_t valueBits);

    std::string targetUid;
    // Read on the thread that sets "Preset" (nothing is handed on without a target).
    std::atomic<DvkPlugin*> target{nullptr};
    std::vector<std::string> presetNames;
    Halvern::MainThreadHandOver handOver;
};

class DvkPanelPresetControl::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(DvkPanelPresetControl* owner) : DvkVoice(owner) {}
    int32_t getNumChannels() const noexcept override { return 0; }
    bool render(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t /*count*/) noexcept override {
        return true;
    }
    void handleParameterChange(int32_t /*index*/, float /*value*/) noexcept override {}
};

} // namespace Dvk::Util
