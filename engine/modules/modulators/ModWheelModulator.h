#pragma once
// Dvk::DvkModWheel ("nMWheel", "Mod Wheel"): a MIDI value modulator whose voices take the
// modulation wheel (controller 1) of their channel, mapped through the MIDI-modulator base, so a
// preset links the wheel to whatever it should move (vibrato depth, cutoff, a wave position).
// The module keeps the last wheel value of each channel: a note starts from the wheel where it
// stands, and a wheel move reaches every sounding voice of that channel at once. "Reset all
// controllers" (121) returns the channel's wheel to 0.
//
// Threading: the controller handlers and the voices run on the audio thread; the stored wheel
// values are written and read there only (inside block processing), and the active voices are
// visited under the voice manager's reader count; see VelocityModulatorBase.h.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/modulators/VelocityModulatorBase.h"

namespace Dvk::Mod {

class DvkModWheel : public DvkMidiModulator {
public:
    static constexpr int32_t kChannels = 16;

    class Voice : public DvkMidiModulator::Voice {
    public:
        explicit Voice(DvkModWheel* owner) : DvkMidiModulator::Voice(owner), wheel(owner) {}
        // The base's note-on, then the channel's wheel value.
        void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
        // Takes a new wheel value in 0..1.
        void takeWheel(float value) noexcept { setInput(value); }

    private:
        DvkModWheel* wheel;
    };

    static constexpr std::string_view kTypeId = "nMWheel";
    DvkModWheel(InstrumentServices* instrument, const std::string& uid) : DvkMidiModulator(instrument, uid) {}
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkModWheel>(); }

    // 121 (reset all controllers) sets the channel's wheel to 0; the rest as the base decodes it.
    void controlChange(int32_t channel, int32_t controller, int32_t value) noexcept override;
    // Stores the channel's wheel and hands it to every active voice of that channel.
    void modWheel(int32_t channel, float value) noexcept override;
    // The last wheel value of a channel (0..1; 0 before any arrived or for a channel out of range).
    float wheelValue(int32_t channel) const noexcept;

protected:
    std::unique_ptr<Halvern::IVoiceManager> makeVoiceManager(int32_t voices) override;

private:
    std::array<float, kChannels> wheels{};
};

} // namespace Dvk::Mod
