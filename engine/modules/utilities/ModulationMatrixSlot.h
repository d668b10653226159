#pragma once
// Dvk::Util::DvkModulationMatrixSlot ("@ModMatrixSlot", "Mod Matrix Slot"): one row of a
// modulation matrix as an ordinary modulation link. The data pack's
// "modulationMatrixConfig.json" lists the sources ({"uid", "output"}: a modulator's output) and
// targets ({"uid", "param"}: a module's parameter) a row may choose; "Source" (3) and "Target"
// (4) pick an entry (i = int(v x N + 0.5); 0 is none, i the entry i - 1), and the other
// parameters set the link's mapping mode, range, amount, switch and shape. Choosing another
// source or target removes the slot's link and asks the instrument for a new one on the chosen
// modulator (at the end of its links); the other parameters edit the link in place.
//
// The slot saves only its link's index ("linkNumber"); the link itself is saved with the
// modulator, and after a load the slot adopts it again (re-synchronising with the restored
// parameters). Removing an earlier link of the same modulator moves the slot's index down;
// removing the slot's own link clears the slot.
//
// Checked input: an entry naming no module, a module of the wrong kind, an output outside the
// modulator's outputs or a parameter outside the module's resolves to none; a "linkNumber"
// outside the modulator's links means no link; values outside 0 .. 1 take the nearest end;
// entries of another JSON shape (no string "uid", "output"/"param" no number) resolve to none.
//
// Threading: parameter changes reach the slot on the audio thread (the voice hands them on):
// link edits (5 .. 11) are single relaxed fields of one link and run there; re-choosing the
// link (3, 4) is handed to the main thread through the module's MainThreadHandOver (at once
// while the instrument reads a state, or on the main thread). The source pointer and the link
// index are atomics the audio thread reads; everything else is the main thread's.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkModulator.h"
#include "engine/model/DvkUtility.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/MainThreadHandOver.h"

namespace Dvk::Util {

class DvkModulationMatrixSlot : public DvkUtility {
public:
    class Voice;

    enum Parameter : int32_t {
        kSource = 3,
        kTarget,
        kMode,
        kMin,
        kMax,
        kAmount,
        kEnabled,
        kShape,
        kShaperAmount,
        kNumParameters
    };
    static constexpr std::string_view kTypeId = "@ModMatrixSlot";
    static constexpr const char* kConfigFile = "modulationMatrixConfig.json";

    DvkModulationMatrixSlot(InstrumentServices* instrument, const std::string& uid);
    ~DvkModulationMatrixSlot() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkModulationMatrixSlot>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The kind's start, then the link-removal subscription.
    void start() override;
    using DvkPlugin::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void syncModulatedValues(bool keepVoices) override;

    // Audio thread (from the voice): a changed parameter.
    void handleSlotParameterChange(int32_t index, float value) noexcept;

    // "None", the modulator's name (with ":" and the output's name when it has several), or the
    // module's name, ":" and the parameter's name.
    std::string sourceDisplay(float value) const;
    std::string targetDisplay(float value) const;

    // Re-chooses the link from the current "Source" and "Target" (main thread).
    void rebuildLink();

    DvkModulator* getSource() const noexcept { return source.load(std::memory_order_acquire); }
    int32_t getSourceOutput() const noexcept { return sourceOutput; }
    DvkPlugin* getTarget() const noexcept { return target; }
    int32_t getTargetParameter() const noexcept { return targetParameter; }
    int64_t getLinkIndex() const noexcept { return linkIndex.load(std::memory_order_acquire); }
    const picojson::value& getConfiguration() const noexcept { return configuration; }

private:
    struct SourceChoice {
        DvkModulator* modulator = nullptr;
        int32_t output = 0;
    };
    struct TargetChoice {
        DvkPlugin* module = nullptr;
        int32_t parameter = 0;
    };

    SourceChoice chooseSource(float value) const;
    TargetChoice chooseTarget(float value) const;
    // The entry of `list` ("sources" / "targets") chosen by the value, or null for none.
    const picojson::value* chooseEntry(const char* list, float value) const;
    void clearLink() noexcept;
    static void onMainThread(void* owner, uint64_t message);

    std::atomic<DvkModulator*> source{nullptr};
    int32_t sourceOutput = 0;
    DvkPlugin* target = nullptr;
    int32_t targetParameter = 0;
    std::atomic<int64_t> linkIndex{-1};
    picojson::value configuration{picojson::object()};
    bool restoring = false;
    Halvern::MainThreadHandOver handOver;
};

class DvkModulationMatrixSlot::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(DvkModulationMatrixSlot* owner) : DvkVoice(owner), slot(owner) {}
    int32_t getNumChannels() const noexcept override { return 0; }
    bool render(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t /*count*/) noexcept override {
        return true;
    }
    void handleParameterChange(int32_t index, float value) noexcept override {
        slot->handleSlotParameterChange(index, value);
    }

private:
    DvkModulationMatrixSlot* slot;
};

} // namespace Dvk::Util
