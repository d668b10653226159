#pragma once
// Dvk::Mod::DvkLFOExt ("lLFX", "LFO (extended)"): the general-purpose LFO. One modulation
// output, Min + (Max - Min) x the shape value, from a Halvern::Dsp::ExtendedLfo per voice
// stepped once per control tick. A configurable shape list, free or tempo-synchronised rates
// with a multiplier, a phase curve ("Shape Control"), random or fixed start phases, retriggers
// from a parameter, from note-ons (global use) and from legato note changes, a one-shot mode,
// a fade-in of the modulation amount, and a curve display (LfoCurveProvider.h).
//
// Timing. A modulated module takes a tick's value over the following control block (it glides
// there), so each tick gives the LFO's value at the end of that block, the time its targets
// reach it, as the per-note envelopes do: the kernel (which answers the shape before its step)
// stands two steps past the phase of the tick's own time. A retrigger sets the start phase (the
// value a note's targets take at once is the start phase's) and leaves the steps that catch up
// to the next tick, which takes them with the rate it has then: one more step when the retrigger
// came between ticks (a note's start, a legato key, a note-on of the global voice: the next tick
// is a control block later), none when it came within a tick (a "Retrigger" change handed over
// by the module's tick or a link, the tick's own step follows at once). The fade-in gains and
// the one-shot's budget follow the same times: a fade-in reaches full depth at its time and a
// one-shot cycle ends at its period, at every sample rate and block size. As a layer's own
// envelope the layer ticks the voice once as its note starts: that tick is the note's first.
//
// Parameters after the modulator base's 0 .. 6: 7 "Shape", 8 "Min", 9 "Max", 10 "Speed",
// 11 "Speed x", 12 "Random Phase", 13 "Retrigger", 14 "Shape Control" (bipolar), 15 "OneShot",
// 16 "FadeIn", 17 "TrueLegato Retrig", 18 "NoteOn Retrig".
//
// Threading: module operations on the main thread, except noteOn and refresh (audio thread:
// noteOn retriggers the global voice, with the voice manager's reader count raised; refresh
// marks its own run so that voices tell a retrigger within a tick) and setParameter (any thread
// that sets parameters; `waveformVersion` is bumped there without a lock, displays only poll
// it). Voices run on the audio thread; they read the settings (LfoExtSettings.h) without a
// lock and draw from the engine's shared random state.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dsp/core/kernels/ExtendedLfo.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/modulators/LfoExtSettings.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk::Mod {

class DvkLFOExt : public DvkModulator, public Halvern::ISampleDataProviderInterface {
public:
    class Voice;

    enum Parameter : int32_t {
        kShape = 7,
        kMin,
        kMax,
        kSpeed,
        kSpeedX,
        kRandomPhase,
        kRetrigger,
        kShapeControl,
        kOneShot,
        kFadeIn,
        kTrueLegatoRetrig,
        kNoteOnRetrig,
        kNumParameters
    };

    static constexpr std::string_view kTypeId = "lLFX";
    static const std::string_view kShapeNames[DvkLfoSettingsX::kNumShapes];

    DvkLFOExt(InstrumentServices* instrument, const std::string& uid);
    ~DvkLFOExt() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkLFOExt>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    int32_t getParameterType(int32_t index) const override;
    // "Shape Control" is bipolar; the rest as the modulator's.
    bool isParameterBipolar(int32_t index) const override;

    // The modulator's, then the curve display's version moves on for Shape, Min, Max and
    // Shape Control.
    void setParameter(int32_t index, float value) noexcept override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    // Global use with "NoteOn Retrig" on: every active voice retriggers. Nothing else; note-offs
    // and controller messages are ignored.
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void noteOff(int32_t /*channel*/, int32_t /*note*/, int32_t /*velocity*/) noexcept override {}
    // Controller messages (the sustain pedal, all notes off among them) are not the LFO's.
    void controlChange(int32_t /*channel*/, int32_t /*controller*/, int32_t /*value*/) noexcept override {}
    // The module's tick, marked as running (isTicking).
    void refresh() noexcept override;
    // True while the module's tick runs: a voice retriggered now takes its own step of this tick
    // at once.
    bool isTicking() const noexcept { return ticking; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    DvkLfoSettingsX& getLfoSettings() noexcept { return *settings; }
    const DvkLfoSettingsX& getLfoSettings() const noexcept { return *settings; }

    // ---- curve display ----------------------------------------------------------------------
    int32_t getNumWaveforms() override { return DvkLfoSettingsX::kNumShapes; }
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width, int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;

    // The kernel curve of a "Shape Control" value: c = 30 (2v - 1)^3 (no warp near 0.5).
    static void applyShapeControl(Halvern::Dsp::ExtendedLfo<float>& lfo, float value) noexcept;
    // The kernel rate factor of a shape: 0.5 for RND1 (two values per rate period), else 1.
    static float rateFactorOf(int32_t shape) noexcept;

private:
    std::unique_ptr<DvkLfoSettingsX> settings;
    bool ticking = false;
};

class DvkLFOExt::Voice : public DvkModulator::ModulatorVoice {
public:
    explicit Voice(DvkLFOExt* owner);

    // Modulator start, then retrigger(true).
    void start() noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void setNote(int32_t note, int32_t velocity) noexcept override { setLegatoNote(note, velocity, false); }
    // Legato: "TrueLegato Retrig" 1 retriggers unless restored, 2 always.
    void setLegatoNote(int32_t note, int32_t velocity, bool restored) noexcept override;
    void setTempo(float bpm) noexcept override;
    void setTempoSync(bool on) noexcept override;
    // As the layer's envelope: the layer's tick as the note starts is the note's first tick
    // (the layer follows the ticks: answers false).
    bool startAmplitude() noexcept override;
    // "Mod amount" (or the bypass amount) times the fade-in gain.
    float getDepth() noexcept override;
    void updateOutputs() noexcept override { computeOutput(); }
    float getOutput(int32_t output) noexcept override;

    // One control tick: the kernel's step (after a retrigger, first the steps it left).
    void computeOutput() noexcept;
    // Restarts at the start phase now (see the timing note above).
    void retrigger(bool restartFade) noexcept;

    const Halvern::Dsp::ExtendedLfo<float>& getKernel() const noexcept { return lfo; }
    float getFadeGain() const noexcept { return fadeGain; }
    float getShapeValue() const noexcept { return output; }
    bool isOneShotActive() const noexcept { return oneShotActive; }

private:
    // Inline: the outputs' reads of the range (every moving link, every tick) take it without a call.
    float value(int32_t index) const noexcept {
        return index < getNumModulationValues() ? getModulationValue(index) : 0.0f;
    }
    void updateRate() noexcept;
    void onOneShotDisabled() noexcept;
    // One step of the kernel into `output`; false (nothing moves) once a one-shot cycle is over.
    bool stepKernel() noexcept;
    // The first tick after a retrigger: the steps it left, then the tick's own step.
    void catchUp() noexcept;

    DvkLFOExt* lfoModule;
    Halvern::Dsp::ExtendedLfo<float> lfo;
    float fadeGain = 0.0f;
    float fadeStep = 1.0f;
    float output = 0.0f;
    float oneShotBudget = 0.0f;
    bool oneShotActive = false;
    // The control blocks from the last retrigger to the next tick (1 between ticks, 0 within a
    // tick), or -1 when no retrigger came since the last tick; and the fade-in's (0 unless the
    // retrigger restarted the fade between ticks).
    int8_t retriggerLead = -1;
    int8_t fadeLead = 0;
};

} // namespace Dvk::Mod
