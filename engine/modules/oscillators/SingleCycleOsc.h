#pragma once
// Dvk::Osc::SingleCycleOsc ("@SCycle", "Additive Osc"): the oscillator whose sound is one
// cycle described by a spectrum of 128 harmonic bins, held in a WavetableDefinition with
// 2048-sample tables. Voices (SingleCycleVoice.h) read the table for their note, through one
// lane or four unison lanes, with a sub-octave factor, a smoothed phase offset, phase
// feedback, detune and random start phases.
//
// The spectrum comes from the saved state ("levels" and "phases"), from a sample file a script
// imports ("importSample"), from a waveform deformer the user drags in the editor ("Pwm",
// "Sync", "Clip"; the deformed cycle is analysed again), or from a copy made when a change is
// announced to the module as the definition's observer. `baseWaveform` is the cycle the
// deformers work on and the editor shows; a drag previews at most every 100 ms (throttled on
// the main timer) and commits into `baseWaveform` when it ends.
//
// Publication: every change builds a complete new definition on the main thread and
// publishes it through the WavetableDefinitionSlot (exchange, spin until the readers have
// left, delete the old one). Voices read the published definition under the slot's reader
// count only.
//
// Threading:
// - main thread: construction, states, settings, the deformer workflow, importSample, the
//   throttled preview, publication, destruction;
// - audio thread: the voices; they read the published definition (under the reader count),
//   the settings' "hu", "interpolationMode" and "phaseDezipperTime" (relaxed atomics) and the
//   module's "Random Phase" value (an atomic parameter store). Nothing there locks,
//   allocates or throws.
// - `baseWaveform`, the deformer and the other settings are touched on the main thread only.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkOsc.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/CurveDeformers.h"
#include "dsp/core/kernels/Wavetable.h"
#include "engine/modules/oscillators/WavetableDefinition.h"
#include "engine/modules/oscillators/WavetableDefinitionSlot.h"
#include "framework/core/SampleDataProviderInterface.h"
#include "framework/core/ThrottledAction.h"

namespace Dvk::Osc {

// A module that plays from a published wavetable definition and offers it to the editor.
class WavetableProvider {
public:
    virtual ~WavetableProvider() = default;
    virtual Halvern::ISampleDataProviderInterface* getSampleDataProvider() = 0;
    // The published definition (main thread).
    virtual WavetableDefinition* getWavetableDefinition() = 0;
    virtual WavetableDefinition* getEditableWavetableDefinition() = 0;

    // The published definition and its reader count.
    WavetableDefinitionSlot definition;
};

class SingleCycleOsc : public DvkOsc,
                       public Halvern::ISampleDataProviderInterface,
                       public Halvern::ThrottledAction,
                       public WavetableObserver,
                       public WavetableProvider {
public:
    class Voice;
    class SingleCycleOscExtraSettings;

    static constexpr uint64_t kTableSize = 2048;
    static constexpr uint64_t kNumBins = 128;
    static constexpr uint32_t kPreviewIntervalMs = 100;

    enum Parameter : int32_t {
        kSub = 11,
        kPhase = 12,
        kFeedback = 13,
        kUnisonMode = 14,
        kUnisonDetune = 15,
        kRandomPhase = 16,
        kNumParameters = 17
    };
    enum DeformerKind : int32_t { kPwm = 0, kSync = 1, kClip = 2, kNumDeformerKinds = 3 };

    static constexpr std::string_view kTypeId = "@SCycle";
    static const DvkPluginInfo& info() { return registeredInfo<SingleCycleOsc>(); }
    // "Sub" .. "Random Phase" (11 .. 16) over the oscillator base's.
    static const ParameterTable kParameterTable;

    SingleCycleOsc(InstrumentServices* instrument, const std::string& uid);
    ~SingleCycleOsc() override;

    // ---- module -----------------------------------------------------------------------------
    // Type id and display name come from the registration record.
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    bool setProgramState(const picojson::value& value, bool fullState) override;
    void getProgramState(picojson::value& object, bool forState) override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    const DvkPluginInfo& getPluginInfo() const override { return info(); }
    bool isSingleCycle() const override { return true; }
    // The oscillator capability query: this module offers a wavetable.
    bool providesWavetable() const override { return true; }

    // ---- wavetable provider -----------------------------------------------------------------
    Halvern::ISampleDataProviderInterface* getSampleDataProvider() override { return this; }
    WavetableDefinition* getWavetableDefinition() override { return definition.get(); }
    WavetableDefinition* getEditableWavetableDefinition() override { return definition.get(); }

    // ---- waveform display and deformers (main thread) ---------------------------------------
    int32_t getNumWaveforms() override { return 1; }
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width,
                                                                 int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;
    int32_t getNumDeformers() override { return kNumDeformerKinds; }
    std::string getDeformerName(int32_t kind) override;
    void selectDeformer(int32_t kind) override;
    int32_t getSelectedDeformer() override { return selectedDeformer; }
    bool createDeformer() override;
    void releaseDeformer() override;
    void applyDeformer() override;
    bool beginDeformDrag(float x, float y) override;
    bool dragDeformer(float x, float y) override;
    bool endDeformDrag() override;
    bool isDeformPreviewActive() override { return deformer != nullptr && deformPreviewActive; }
    float evaluateDeformer(const WaveformFunction& function, float x) override;

    // ---- spectrum sources (main thread) -----------------------------------------------------
    // Replaces the spectrum with the analysis of a WAV file and publishes it. A file that
    // cannot be read publishes a silent definition.
    void importSample(const std::string& path);
    // A definition announced a change: when it is the published one, a rebuilt copy replaces
    // it (the announced one is deleted) and `waveformVersion` rises.
    void onWavetableChanged(WavetableDefinition* changed) override;

    // ---- settings accessors -----------------------------------------------------------------
    SingleCycleOscExtraSettings& getExtraSettings() noexcept { return *extraSettings; }
    const SingleCycleOscExtraSettings& getExtraSettings() const noexcept { return *extraSettings; }
    int32_t getTablesPerOctaveValue() const noexcept;
    bool isUnisonEnabled() const noexcept;
    float getPhaseDezipperTime() const noexcept;
    int32_t getInterpolationMode() const noexcept;

    // How many definitions were published since construction (main thread; diagnostics).
    uint64_t getNumPublished() const noexcept { return numPublished; }

    // The cycle the deformers work on (2048 samples).
    const Halvern::Dsp::Wavetable<float>& getBaseWaveform() const noexcept { return baseWaveform; }

protected:
    // The throttled preview of a running drag.
    void run() override;

private:
    std::unique_ptr<WavetableDefinition> makeDefinition();
    // Applies the tables-per-octave, fixed-size, anti-aliasing options and builds.
    void buildWithOptions(WavetableDefinition& next) const;
    void publishDefinition(std::unique_ptr<WavetableDefinition> next);
    void copyRichestTable(const WavetableDefinition& from);
    void applyDeformerInternal(bool commit);

    std::unique_ptr<SingleCycleOscExtraSettings> extraSettings;
    Halvern::Dsp::Wavetable<float> baseWaveform{kTableSize};
    int32_t selectedDeformer = kPwm;
    std::unique_ptr<Halvern::ICurveDisplayer::Deformer> deformer;
    bool deformPreviewActive = false;
    uint64_t numPublished = 0;
};

// The module's own options, written into and read from the oscillator settings' JSON object.
// The three the voices read are relaxed atomics (written on the main thread, read on the
// audio thread).
class SingleCycleOsc::SingleCycleOscExtraSettings : public DvkPlugin::Settings {
public:
    static constexpr float kDefaultPhaseDezipperTime = 20.0f;
    static constexpr int64_t kDefaultInterpolationMode = 1;
    static constexpr int64_t kDefaultTablesPerOctave = 5;
    // Tables per octave by "tablesPerOctave" index.
    static constexpr int32_t kTablesPerOctave[6] = {1, 2, 3, 4, 6, 12};

    std::atomic<float> phaseDezipperTime{kDefaultPhaseDezipperTime};  // ms
    std::atomic<int32_t> interpolationMode{static_cast<int32_t>(kDefaultInterpolationMode)};
    int64_t tablesPerOctave = kDefaultTablesPerOctave;  // index 0..5
    bool fixedTableSize = true;
    bool antiAliased = false;        // "aa"
    std::atomic<bool> unison{false}; // "hu"
    bool rr = false;
    bool dc = true;

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;

    int32_t tablesPerOctaveValue() const noexcept;
};

} // namespace Dvk::Osc
