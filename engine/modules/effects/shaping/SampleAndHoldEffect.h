#pragma once
// Dvk::Fx::SampleAndHoldEffect ("@SampleAndHoldFX", "Sample And Hold"): lowers the effective
// sample rate of a stereo signal by holding one captured frame per hold period. The hold rate
// is musical: base frequency (the fractional note 127 "Base", or the played note with
// "followNotesPitch") x 2^((coarse + fine + shift) / 12) x the "Sub" factor, optionally x the
// pitch-bend ratio of the voice's MIDI channel ("followPitchBend"). Per voice (one per note at
// processing level 0), so every note of a layer holds at its own rate.
//
// Parameters after the effect base's: 5 "Sub" (0; factor 1, 1/2, 1/4, 1/8 at trunc(3v + 0.5),
// shown "0".."-3"), 6 "Base" (0.5; note 127 v, shown as the note trunc(127 v + 0.5)), 7 "Coarse"
// (0.5, bipolar; trunc(48 v + 0.5) - 24 semitones, shown rint(24 v) - 12), 8 "Fine" (0.5,
// bipolar; v - 0.5 semitones, shown as cents rint(100 v) - 50), 9 "Shift" (0.5, bipolar; 48 v -
// 24 semitones, shown with six decimals). A "Sub" value outside 0..1 (NaN too) takes the nearest
// of the four entries.
//
// Settings ("pluginSettings"): "oversample" (capture on quarter samples and decimate twice),
// "followNotesPitch", "followPitchBend", "useGlobalTuningScale" (the instrument's tuning scale
// instead of the default one); all false. A member that is no JSON boolean reads as false.
//
// Pitch bend per MIDI channel: a bend event records range x (2 v - 1) semitones (the
// instrument's up range above the centre, its down range otherwise); inside a layer, each
// control block then takes the layer's smoothed bend instead. The ratio 2^(bend / 12) is
// computed once per change and shared by all voices.
//
// Threading: the per-channel bends are plain floats written and read inside the processing
// chain on the audio thread (pitchBend, refresh, the voices' ratio look-up). The settings are
// relaxed atomics written on the main thread while applying a state and read by the voices at
// each use.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Fx {

class SampleAndHoldEffect : public DvkEffect {
public:
    class Voice;

    class SampleAndHoldSettings : public DvkPlugin::Settings {
    public:
        std::atomic<bool> oversample{false};
        std::atomic<bool> followNotesPitch{false};
        std::atomic<bool> followPitchBend{false};
        std::atomic<bool> useGlobalTuningScale{false};

        using Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;
        void reset() override;
    };

    enum Parameter : int32_t { kSub = 5, kBase = 6, kCoarse = 7, kFine = 8, kShift = 9, kNumParameters = 10 };
    static constexpr int32_t kNumMidiChannels = 16;
    static constexpr float kSubFactors[4] = {1.0f, 0.5f, 0.25f, 0.125f};

    static constexpr std::string_view kTypeId = "@SampleAndHoldFX";
    static const ParameterTable kParameterTable;

    SampleAndHoldEffect(InstrumentServices* instrument, const std::string& uid);
    ~SampleAndHoldEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<SampleAndHoldEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // Records the channel's bend (see the file comment), then passes the event to the voices.
    void pitchBend(int32_t channel, float value) noexcept override;
    // Takes the layer's smoothed bends of the channels that changed, then the base's refresh.
    void refresh() noexcept override;
    // 2^(bend / 12) of the channel (0..15; others give 1), computed on first use after a change.
    float getPitchBendRatio(int32_t channel) noexcept;
    float getPitchBendSemitones(int32_t channel) const noexcept;

    // The "Sub" entry of a value: trunc(3 v + 0.5) taken into 0..3 (NaN: 0).
    static int32_t subIndex(float value) noexcept;

    SampleAndHoldSettings& getHoldSettings() noexcept { return *holdSettings; }
    const SampleAndHoldSettings& getHoldSettings() const noexcept { return *holdSettings; }

private:
    std::unique_ptr<SampleAndHoldSettings> holdSettings;
    float pitchBendRatios[kNumMidiChannels];
    float pitchBendSemitones[kNumMidiChannels];
};

} // namespace Dvk::Fx
