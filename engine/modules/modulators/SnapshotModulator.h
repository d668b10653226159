#pragma once
// Dvk::Mod::DvkSnapshotModulator ("lSNAP", "Snapshots"): eight values "Input1" .. "Input8"
// (12 .. 19), passed on as outputs V1 .. V8, that can be stored as snapshots in the cells of a
// grid (SnapshotSettings.h) and recalled by moving "X" (7) and "Y" (8): a voice then morphs
// bilinearly between the four cells around the position and writes the result back into the
// inputs. A voice that sees "Snapshot" (9) become exactly 1 stores its inputs in the cell
// nearest to its position. "Select X" (10) and "Select Y" (11) also set "X" and "Y".
//
// After a module state was applied with "ignoreXYAfterSettingsState" on, the voices drop the
// pending morph and ignore "X"/"Y" changes for 16 control ticks, so the restored inputs stay.
// Positions outside 0 .. 1 are taken to the grid's edges.
//
// Threading: module operations on the main thread, except setParameter (also the audio thread:
// the morph writes the inputs) and the voice work (audio thread: ticks, storing, morphing,
// which read and write the settings' grid without a lock). Displays read the settings on the
// main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkModulator.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/modulators/SnapshotSettings.h"

namespace Dvk::Mod {

class DvkSnapshotModulator : public DvkModulator {
public:
    class Voice;

    enum Parameter : int32_t { kX = 7, kY, kSnapshot, kSelectX, kSelectY, kFirstInput, kNumParameters = kFirstInput + 8 };
    static constexpr int32_t kIgnoreTicks = 16;
    static constexpr std::string_view kTypeId = "lSNAP";

    DvkSnapshotModulator(InstrumentServices* instrument, const std::string& uid);
    ~DvkSnapshotModulator() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkSnapshotModulator>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The module's; "Select X" / "Select Y" also set "X" / "Y".
    void setParameter(int32_t index, float value) noexcept override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    int32_t getNumModulationOutputs() const noexcept override { return 8; }
    std::string getDefaultOutputName(int32_t output) const override;
    bool usesCustomOutputNames() const override { return true; }

    DvkSnapshotModulatorSettings& getSnapshotSettings() noexcept { return *settings; }
    const DvkSnapshotModulatorSettings& getSnapshotSettings() const noexcept { return *settings; }

    // Sets the inputs to the bilinear blend of the cells around (x, y).
    void morphToPosition(float x, float y) noexcept;
    // The text of input k at a value (see the display rules in the .cpp).
    std::string inputDisplay(int32_t k, float value) const;

private:
    std::unique_ptr<DvkSnapshotModulatorSettings> settings;
};

class DvkSnapshotModulator::Voice : public DvkModulator::ModulatorVoice {
public:
    explicit Voice(DvkSnapshotModulator* owner) : ModulatorVoice(owner), snapshots(owner) {}

    void start() noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void onSettingsChanged() noexcept override { dirty = true; }
    // After a state: with "ignoreXYAfterSettingsState", no morph for the next 16 ticks.
    void resetVoice() noexcept override;
    void updateOutputs() noexcept override { computeOutput(); }
    float getOutput(int32_t output) noexcept override;

    // The tick: counts the ignore ticks down and morphs when due.
    void computeOutput() noexcept;
    // Stores the voice's inputs in the cell nearest to its position.
    void storeSnapshot() noexcept;

    bool isDirty() const noexcept { return dirty; }
    int32_t getIgnoreTicks() const noexcept { return ignoreTicks; }

private:
    float value(int32_t index) const noexcept;

    DvkSnapshotModulator* snapshots;
    bool dirty = true;
    int32_t ignoreTicks = 0;
};

} // namespace Dvk::Mod
