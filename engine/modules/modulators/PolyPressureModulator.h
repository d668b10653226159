#pragma once
// Dvk::DvkPolyPressure ("nPAft", "Poly Pressure"): a MIDI value modulator whose voices take the
// polyphonic key pressure of their own channel and key, mapped through the MIDI-modulator base.
// With the setting "mMono" channel pressure reaches every sounding voice as its own key
// pressure; without it channel pressure does nothing. A new note starts from mapValue (0)
// until pressure arrives.
//
// Threading: the pressure handlers run on the audio thread and visit the active voices under
// the voice manager's reader count; see VelocityModulatorBase.h.

#include <picojson.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/modulators/VelocityModulatorBase.h"

namespace Dvk::Mod {

class DvkPolyPressure : public DvkMidiModulator {
public:
    // "mMono" (boolean, default false), in the MIDI-modulator settings' object.
    class PolyPressureSettings : public DvkPlugin::Settings {
    public:
        bool mono = false;
        using Settings::setState;
        void getState(picojson::value& value) override;
        bool setState(const picojson::value& value) override;
        void reset() override { mono = false; }
    };

    class Voice : public DvkMidiModulator::Voice {
    public:
        explicit Voice(DvkPolyPressure* owner) : DvkMidiModulator::Voice(owner) {}
        // inputValue = value / 127, mapped.
        void polyPressure(int32_t channel, int32_t key, int32_t value) noexcept override;
    };

    static constexpr std::string_view kTypeId = "nPAft";
    DvkPolyPressure(InstrumentServices* instrument, const std::string& uid);
    ~DvkPolyPressure() override;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkPolyPressure>(); }

    // To every active voice of that channel and key.
    void polyPressure(int32_t channel, int32_t key, int32_t value) noexcept override;
    // With "mMono": to every active voice as pressure on its own key; otherwise nothing.
    void channelPressure(int32_t channel, int32_t value) noexcept override;

    PolyPressureSettings& getPolyPressureSettings() const noexcept { return *polySettings; }

protected:
    std::unique_ptr<Halvern::IVoiceManager> makeVoiceManager(int32_t voices) override;

private:
    std::unique_ptr<PolyPressureSettings> polySettings;
};

} // namespace Dvk::Mod
