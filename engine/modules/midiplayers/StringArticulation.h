#pragma once
// Dvk::Midi::MidiStringArticulation ("@MidiStringArticulation", "String Articulation"): decides
// for every played note the string of a fretted instrument it is played on and publishes that
// string's name as the layer-group value (MidiLayerGroupSource.h), so that group filters in the
// layers let only that string's layers sound.
//
// Each string covers frets 0 .. 23 above its open note. Of the strings a note lies on, the one
// whose fret is nearest to the previous note's fret wins (the lower string on a tie); with no
// previous note the hand is placed at fret 12. A note on no string is swallowed. After
// "resetMs" x the sample rate frames without a note-on (750 s for the default 750: the key's
// name says milliseconds, the count has always been seconds) the hand position is forgotten.
// A note-on with
// velocity 0 passes untouched. With fewer names than notes, a string without a name changes
// the hand position but not the group value.
//
// Threading: the event test and the reset timer run on the audio thread and read the settings
// through their published copy (StringArticulationSettings.h); the hand position and the group
// value are the audio thread's (start resets them on the main thread before voices run).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/midiplayers/MidiLayerGroupSource.h"
#include "engine/modules/midiplayers/StringArticulationSettings.h"

namespace Dvk::Midi {

class MidiStringArticulation : public DvkMidiPlayer, public MidiLayerGroupSource {
public:
    class Voice;

    enum Parameter : int32_t { kUnused = 5, kNumParameters };
    static constexpr int32_t kFrets = 24;
    static constexpr std::string_view kTypeId = "@MidiStringArticulation";

    MidiStringArticulation(InstrumentServices* instrument, const std::string& uid);
    ~MidiStringArticulation() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<MidiStringArticulation>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    void start() override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    MidiStringArticulationSettings& getStringSettings() noexcept { return *settings; }

    // Audio thread: chooses the string of a note-on; false swallows the event.
    bool chooseString(const VstMidiEvent& event) noexcept;
    // Audio thread: counts rendered frames; forgets the hand position after the reset time.
    void advanceResetTimer(int64_t& counter, int32_t frames) noexcept;
    // Forgets the hand position.
    void forgetPosition() noexcept;

    int32_t getLastFret() const noexcept { return lastFret; }
    int32_t getCurrentString() const noexcept { return currentString; }

private:
    std::unique_ptr<MidiStringArticulationSettings> settings;
    int32_t lastFret = -1;
    int32_t currentString = -1;
};

class MidiStringArticulation::Voice : public DvkMidiPlayer::Voice {
public:
    explicit Voice(MidiStringArticulation* owner) : DvkMidiPlayer::Voice(owner), strings(owner) {}
    int32_t getNumChannels() const noexcept override { return 2; }
    void start() noexcept override;
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;
    bool processMidiEvent(const VstMidiEvent& event) noexcept override;

    int64_t getFrameCounter() const noexcept { return frameCounter; }

private:
    MidiStringArticulation* strings;
    int64_t frameCounter = 0;
};

} // namespace Dvk::Midi
