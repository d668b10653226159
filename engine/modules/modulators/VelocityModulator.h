#pragma once
// Dvk::DvkNoteVelocity ("nVel", "Velocity") and Dvk::DvkNoteOffVelocity ("nOffVel", "Release
// Velocity"): modulators whose output 0, one value per voice, is the note-on velocity or the
// note-off velocity (divided by 127) mapped through the MIDI-modulator base (input window,
// shape curve, "Min".."Max"). The velocity voice takes a legato key's velocity too; the
// release-velocity voice reports mapValue (0) from the note-on until the note-off (with the
// sustain pedal down, until the pedal releases the note with the stored velocity).
//
// Threading: voice operations on the audio thread; see VelocityModulatorBase.h.

#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/modulators/VelocityModulatorBase.h"

namespace Dvk::Mod {

class DvkNoteVelocity : public DvkMidiModulator {
public:
    class Voice : public DvkMidiModulator::Voice {
    public:
        explicit Voice(DvkNoteVelocity* owner) : DvkMidiModulator::Voice(owner) {}
        void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
        void setNote(int32_t note, int32_t velocity) noexcept override;
    };

    static constexpr std::string_view kTypeId = "nVel";
    DvkNoteVelocity(InstrumentServices* instrument, const std::string& uid) : DvkMidiModulator(instrument, uid) {}
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkNoteVelocity>(); }

protected:
    std::unique_ptr<Halvern::IVoiceManager> makeVoiceManager(int32_t voices) override;
};

class DvkNoteOffVelocity : public DvkMidiModulator {
public:
    class Voice : public DvkMidiModulator::Voice {
    public:
        explicit Voice(DvkNoteOffVelocity* owner) : DvkMidiModulator::Voice(owner) {}
        void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
        void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    };

    static constexpr std::string_view kTypeId = "nOffVel";
    DvkNoteOffVelocity(InstrumentServices* instrument, const std::string& uid) : DvkMidiModulator(instrument, uid) {}
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkNoteOffVelocity>(); }

protected:
    std::unique_ptr<Halvern::IVoiceManager> makeVoiceManager(int32_t voices) override;
};

} // namespace Dvk::Mod
