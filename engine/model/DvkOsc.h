#pragma once
// Dvk::DvkOsc: the base of every sound source of a layer (oscillators, the sampler, the layer's
// oscillator-wide module). It adds the parameters every source shares: 2 "Fadein", 3 "Level",
// 4 "Pan", 5 "Pitch", 6 "Tune", 7 "Pitch Shift", 8 "Portamento", 9 "Keytrack low",
// 10 "Keytrack hi"; the options object OscSettings with the ranges behind them; and the voice
// base OscVoice, which turns parameters, note, the layer's and instrument's transposition and
// the portamento glide into what a concrete render reads: frequency ratios, a glide offset, a
// fade-in ramp, level and pan gains and a key-tracked note.
//
// Threading: every voice operation runs on the audio thread; the settings are read there and
// changed on the main thread through the module's settings interface. `lastNote` is the
// module's (a new note glides from the previous note of any voice) and is written by voices on
// the audio thread only (and by start on the main thread, before voices run).

#include <picojson.h>

#include <cstdint>
#include <string>
#include <utility>

#include "engine/model/DvkPlugin.h"
#include "engine/model/ModuleValueHelpers.h"

namespace Dvk {

class LayerVoiceServices;

class DvkOsc : public DvkPlugin {
public:
    class OscSettings;
    class OscVoice;

    enum Parameter : int32_t {
        kFadeIn = 2,
        kLevel = 3,
        kPan = 4,
        kPitch = 5,
        kTune = 6,
        kPitchShift = 7,
        kPortamento = 8,
        kKeytrackLow = 9,
        kKeytrackHigh = 10,
        kNumOscParameters = 11
    };
    // The number of oscillator parameters after index 2, saved as "ncop".
    static constexpr int64_t kNumOwnParameters = 8;

    DvkOsc(InstrumentServices* instrument, const std::string& uid);
    ~DvkOsc() override;

    void start() override;

    int32_t getNumInputs() const override { return 0; }
    int32_t getNumOutputs() const override { return 2; }
    // "Bypass", "Tempo sync" (shown as percentages), "Fadein" .. "Keytrack hi" (2 .. 10).
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // "Pitch", "Pitch Shift" (when the settings quantise it) and the key-track limits snap.
    void filterParameterValue(int32_t index, float& value) noexcept override;
    // The parameters that snap are integer ranges: as many values as they snap to.
    int32_t getParameterValueCount(int32_t index) const override;
    // "Level" shows its own text as it stands, a minus zero included ("-0.0 dB" just below
    // 0 dB); every other text as the table gives it.
    std::string getParameterDisplay(int32_t index, float value) const override;
    // Every source takes a custom feedback effect, whatever its registration flags say.
    bool acceptsFeedbackPlugin() const override { return true; }

    bool setProgramState(const picojson::value& value, bool fullState) override;
    void getProgramState(picojson::value& object, bool forState) override;
    bool needsParameterConversion(const picojson::value& state) const override;
    void convertParameterValues(picojson::value& values, const picojson::value& state) const override;

    // Capability queries of concrete sources (the single-cycle oscillator answers true to the
    // second and the third).
    virtual bool isSampleBased() const { return false; }
    virtual bool isSingleCycle() const { return false; }
    virtual bool providesWavetable() const { return false; }

    OscSettings& getOscSettings() noexcept { return *oscSettings; }
    const OscSettings& getOscSettings() const noexcept { return *oscSettings; }

    uint8_t lastNote = 255;

private:
    std::unique_ptr<OscSettings> oscSettings;
};

class DvkOsc::OscSettings : public DvkPlugin::Settings {
public:
    int64_t transposeMin = -12;
    int64_t transposeMax = 12;
    int64_t pitchMin = -48;
    int64_t pitchMax = 48;
    float maxPortaTime = 400.0f;  // ms
    bool fixedRatePortamento = false;
    // The largest boost or cut a state may set, in dB: a boost is a level correction (the
    // factory presets use 12 dB for four quiet lanes), and no real preset asks for more than
    // this. A damaged or hostile preset's boost of 700 dB played its notes at +694 dBFS (a
    // factor of 1e35, finite but no level any output allows); held here it plays at most 48 dB
    // above the source, and the held value is what is saved again.
    static constexpr float kMaxGainBoostDb = 48.0f;
    float gainBoost = 0.0f;  // dB
    float gainBoostFactor = 1.0f;
    bool skipRenderingIfZeroLevel = false;
    bool quantizeKeyTrack = true;
    bool quantizePitch = false;
    Settings* extraSettings = nullptr;  // not owned

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
    // A hook for concrete sources.
    virtual void onReset() {}
};

class DvkOsc::OscVoice : public DvkPlugin::DvkVoice {
public:
    explicit OscVoice(DvkOsc* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    void controlTick() noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    // A voice that ends drops what is left of its glide: its next note glides from the module's
    // last note, not from a pitch left over from an unrelated earlier one.
    void onFreed() noexcept override;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void setNote(int32_t note, int32_t velocity) noexcept override { setNote(note, velocity, false); }
    void setNote(int32_t note, int32_t velocity, bool restored) noexcept;
    void resetFade() noexcept override;
    void onChannelValueStep() noexcept override { pitchDirty = true; }
    virtual void onTuningChanged() noexcept { pitchDirty = true; }
    virtual void onPitchBendChanged() noexcept { pitchDirty = true; }
    // The concrete source takes the key-tracked note.
    virtual void setTrackedNote(float note) noexcept = 0;

    void computeLevelAndPan(float& left, float& right) const noexcept;
    float getChannelControllerValue() const noexcept;
    float computeKeytrack(float note) const noexcept;
    // A bypassed source, or one at level 0 whose settings skip it. Inline: the container asks
    // it of every source at every block.
    bool canSkipRendering() const noexcept {
        if (osc->isBypassed())
            return true;
        return value(DvkOsc::kLevel) == 0.0f && osc->getOscSettings().skipRenderingIfZeroLevel;
    }
    void updatePitch() noexcept;
    void updatePitchShift() noexcept;
    void startGlide(int32_t note, bool forced) noexcept;
    // The glide time for an interval, in control ticks.
    int32_t glideTicksFor(float interval) const noexcept;

    DvkOsc& getOsc() const noexcept { return *osc; }

    // The fade-in's gain for this sample (1 once it has run out), stepped to the next: the
    // ramp's last sample gives way to its target exactly.
    [[gnu::always_inline]] float nextFadeInGain() noexcept {
        float gain = 1.0f;
        if (fadeInRemaining > 0) {
            gain = fadeInGain;
            if (--fadeInRemaining == 0)
                fadeInGain = fadeInTarget;
            else
                fadeInGain += fadeInStep;
        }
        return gain;
    }

    int32_t glideTicks = 0;
    float glideTarget = 0.0f;
    float glideStep = 0.0f;
    float glideOffset = 0.0f;
    int32_t glideRemaining = 0;
    int32_t glideRampLength = 64;
    float glideRampInverse = 1.0f / 64.0f;
    float fadeInTarget = 0.0f;
    float fadeInStep = 0.0f;
    float fadeInGain = 0.0f;
    int32_t fadeInRemaining = 0;
    int32_t fadeInRampLength = 64;
    float fadeInRampInverse = 1.0f / 64.0f;
    bool pitchDirty = true;
    float pitchRatio = 1.0f;
    float pitchShiftRatio = 1.0f;
    float frequencyFactor = 1.0f;
    float totalRatio = 1.0f;

protected:
    float value(int32_t index, float missing = 0.0f) const noexcept {
        return getNumModulationValues() > index ? getModulationValue(index) : missing;
    }
    // The layer's monophonic state and whether the container voice fades out.
    bool layerIsMonophonic() const noexcept;
    bool containerFadingOut() const noexcept;

private:
    // The container as a layer voice (null when it is none), looked up once for each container
    // the voice is given (pitch and channel controllers ask at every control tick): the lookup
    // is kept with the container it was made for and taken again when that changes or the voice
    // is freed.
    const LayerVoiceServices* layerVoice() const noexcept;

    DvkOsc* osc;
    mutable const Halvern::IVoice* layerVoiceContainer = nullptr;
    mutable const LayerVoiceServices* layerVoiceOfContainer = nullptr;
    // computeLevelAndPan's pan gains, worked out again only when the pan or the centre
    // compensation changes (nearly every block of every note holds its pan).
    mutable ModuleValueHelpers::PanGainMemo panGains;
};

} // namespace Dvk
