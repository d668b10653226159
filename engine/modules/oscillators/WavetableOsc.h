#pragma once
// Dvk::Osc::WavetableOsc ("@WTOSC", "Wavetable Osc"): the oscillator module that plays one
// wavetable set through four detuned sub-oscillators per voice, mixed into a stereo pair with a
// level, a pan position and a phase offset per sub-oscillator. "Index" chooses the row that
// sounds (a change crossfades over "XFade"); the set comes from the module's saved state (key
// "sample") or from "WavetableSelect", which picks one of the data pack's system wavetables.
//
// Parameters 0 to 10 are the oscillator base's; the module's own (normalised 0 .. 1):
//   11 "Index" (row rint((rows - 1) x v) shown), 12-15 "Detune1".."Detune4" (bipolar),
//   16-19 "Pan1".."Pan4" (bipolar), 20-23 "Volume1".."Volume4" (gain v / 4), 24 "XFade"
//   (max(1 ms, v^2 x 100 ms)), 25 "WavetableSelect" (module only), 26-29 "Phase1".."Phase4"
//   (phase offsets in cycles).
//
// Loading: WavetableFileLoader (system list, files, the shared registry, publication to the
// voices through its WavetableSetHolder), synchronous on the main thread. The set a state or
// preset names (the initial preset's included) is built while that state is read, so the first
// block after the read plays it. A "WavetableSelect" change loads through the throttled
// WavetableChanger, 100 ms after the last change of a burst, or at once while the instrument
// reads a state. The voices (WavetableOscVoice.h) read the set on the audio thread under the
// holder's reader count, held across each voice call that uses the rows.
//
// What a layer must do for the voices to sound (the module is driven like every oscillator):
// start voices through the module's voice manager, call each voice's applyInitialModulation
// after all module voices of a note have started, and before a voice renders, whenever its
// pitchDirty mark is set, clear it and call setTrackedNote(computeKeytrack(note)).
//
// Threading: parameters, state, settings, loading, the changer and the waveform provider run on
// the main thread. setParameter may also come from the audio thread (host automation): there a
// "WavetableSelect" change only raises a flag that a main-timer call turns into a throttled
// load, so nothing is loaded, allocated or locked on the audio thread. Voices reach the module
// through getSetHolder (reader count), getScratch (the module's voices render one after the
// other on one audio thread) and the settings.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/DvkOsc.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/oscillators/WavetableFileLoader.h"
#include "engine/modules/oscillators/WavetableOscPlayer.h"
#include "engine/modules/oscillators/WavetableOscSettings.h"
#include "framework/core/IBlockSizeBuffers.h"
#include "framework/core/MainTimer.h"
#include "framework/core/SampleDataProviderInterface.h"
#include "framework/core/ThrottledAction.h"

namespace Dvk::Osc {

class WavetableOsc : public DvkOsc, public Halvern::ISampleDataProviderInterface {
public:
    class Voice;
    class WavetableChanger;
    using TablePlayer = WavetableTablePlayer;
    using Dezipper = WavetableDezipper;
    using MemorySamplePlayerSettings = WavetableOscSettings;

    enum Parameter : int32_t {
        kIndex = 11,
        kDetune1 = 12,
        kPan1 = 16,
        kVolume1 = 20,
        kXFade = 24,
        kWavetableSelect = 25,
        kPhase1 = 26,
        kNumParameters = 30
    };
    static constexpr int32_t kNumLanes = 4;
    static constexpr uint32_t kSelectDelayMs = 100;
    static constexpr const char* kNoWavetable = "---";

    WavetableOsc(InstrumentServices* instrument, const std::string& uid);
    ~WavetableOsc() override;
    WavetableOsc(const WavetableOsc&) = delete;
    WavetableOsc& operator=(const WavetableOsc&) = delete;

    // ---- module ---------------------------------------------------------------------------
    static constexpr std::string_view kTypeId = "@WTOSC";
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<WavetableOsc>(); }
    // "Index" .. "Phase4" (11 .. 29) over the oscillator base's.
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    void setParameter(int32_t index, float value) noexcept override;
    // "WavetableSelect": one value per wavetable of the packs (see getSystemWavetableName).
    int32_t getParameterValueCount(int32_t index) const override;
    void getProgramState(picojson::value& object, bool forState) override;
    bool setProgramState(const picojson::value& value, bool fullState) override;
    void start() override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;

    // ---- waveform display (main thread) -----------------------------------------------------
    int32_t getNumWaveforms() override { return 1; }
    // Samples: wavetableLength; sample i is the first (full) table of the row "Index" selects,
    // at min(i, length - 1); 0 while no set is loaded.
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width,
                                                                 int32_t cycles) override;
    std::string getWaveformName(int32_t index) override { return getPresetName(); }

    // ---- wavetables (main thread) -----------------------------------------------------------
    void reloadSystemWavetables() { loader->reloadSystemWavetables(); }
    // Makes the named wavetable current now.
    void loadWavetable(const std::string& name);
    // i / (count - 1) for the first entry equal to `name` (0 with one entry); -1 when absent.
    float getSystemWavetablePosition(const std::string& name) const;
    // The entry at rint(v x (count - 1)) (v taken into 0 .. 1); "---" for an empty list.
    std::string getSystemWavetableName(float value) const;
    const std::vector<std::string>& getSystemWavetables() const noexcept { return loader->getSystemWavetables(); }
    // The name last asked for.
    const std::string& getWavetableName() const noexcept { return loader->getWavetableName(); }
    WavetableFileLoader& getLoader() noexcept { return *loader; }
    // The changer's action: loads "wavetables/" + the selected system wavetable's name.
    void loadSelectedWavetable();
    // True while a throttled "WavetableSelect" load waits.
    bool isSelectPending() const noexcept;

    // ---- what the voices use ----------------------------------------------------------------
    const WavetableSetHolder& getSetHolder() const noexcept { return loader->getHolder(); }
    WavetableOscSettings& getWavetableSettings() noexcept { return *wavetableSettings; }
    const WavetableOscSettings& getWavetableSettings() const noexcept { return *wavetableSettings; }
    Halvern::IBlockSizeBuffers& getScratch() noexcept { return scratch; }

private:
    class FileContext;

    // The "WavetableSelect" reaction on the main thread.
    void onWavetableSelectChanged();
    // Main-timer call: turns a "WavetableSelect" change from another thread into a load.
    bool pollSelectRequests(void*& userData);
    void createChanger();
    Halvern::MainTimer* mainTimer() const noexcept;

    std::unique_ptr<WavetableOscSettings> wavetableSettings;
    std::unique_ptr<FileContext> fileContext;
    std::unique_ptr<WavetableFileLoader> loader;
    std::unique_ptr<WavetableChanger> changer;
    Halvern::IBlockSizeBuffers scratch{4, 0};
    bool applyingState = false;
    std::atomic<bool> selectRequested{false};
    // A "WavetableSelect" choice the throttled changer has yet to load (set on the main thread,
    // read by a state written on any thread).
    std::atomic<bool> choiceWaiting{false};
    std::atomic<bool> indexChanged{false};
    Halvern::MainTimer::CallID selectPoll;
};

// Loads the selected system wavetable on the main timer, once after a burst of changes.
class WavetableOsc::WavetableChanger : public Halvern::ThrottledAction {
public:
    WavetableChanger(Halvern::MainTimer* timer, WavetableOsc& module) : ThrottledAction(timer), module(module) {}
    // Runs the action now (the state being read asks for the load at once).
    void runNow() { run(); }

protected:
    void run() override { module.loadSelectedWavetable(); }

private:
    WavetableOsc& module;
};

// The module registry's creator: (instrument handle, uid) -> a new module owned by the caller.
// `Instrument` must convert to InstrumentServices (the registry passes its DvkInstrument).
template <typename Instrument>
DvkOsc* createWavetableOsc(Instrument* instrument, const std::string& uid) {
    return new WavetableOsc(instrument, uid);
}

} // namespace Dvk::Osc
