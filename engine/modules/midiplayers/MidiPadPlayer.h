#pragma once
// Dvk::Midi::MidiPadPlayer ("@MidiPadPlayer", "Midi Pad"): one pad of a drum-pad interface, tied
// to a MIDI note ("Note").
// - "Trigger" plays the note (velocity = the value x 127): "Downstream" schedules it on the
//   player's own schedule, so it enters the MIDI chain right after the pad; "Top+Automate" and
//   "Top" hand it to the main thread, which puts it into the next block's MIDI input through
//   the instance's uiNoteOn (the first also sends it to the host's MIDI output). Setting the
//   trigger to its current value sends nothing (only changes reach the voice).
// - It publishes "Hold" (its note is held), "Toggle" (flipped by each of its note-ons) and
//   "Aftertouch" (its polyphonic pressure / 127) as named outputs (DvkQmodSource.h).
// - "Filter Enabled" lets only its own note-ons through; "Remap Enabled" rewrites its note to
//   "Output Note" in note-ons, note-offs and aftertouch.
// - "Learn" takes the note of every note-on as "Note" and tells the interface (padLearned, once
//   per note-on) until it is switched off; "Remap Learn" takes the next note-on as
//   "Output Note" and switches itself off. A loaded state and a voice start switch learning off.
// - The on-screen keyboard's findPadByNote query is answered with the uid of the pad of a note.
//
// Threading: the event test and the trigger run on the audio thread (the voice); they write the
// outputs and the schedule there and hand main-thread work (uiNoteOn, padLearned) to the
// module's MainThreadHandOver: no allocation, lock or wait. Queued work for a pad removed
// meanwhile is dropped. Scripts use the script members on the main thread; the query is
// answered on the thread that raises it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/DvkQmodSource.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/MainThreadHandOver.h"

namespace Dvk::Midi {

class MidiPadPlayer : public DvkMidiPlayer, public DvkQmodSource {
public:
    class Voice;

    enum Parameter : int32_t {
        kNote = 5,
        kTrigger,
        kFilterEnabled,
        kLearn,
        kMode,
        kRemapEnabled,
        kOutputNote,
        kRemapLearn,
        kNumParameters
    };
    enum Output : int32_t { kHold = 0, kToggle, kAftertouch };
    enum Mode : int32_t { kTopAndAutomate = 0, kTop, kDownstream };
    static constexpr std::string_view kTypeId = "@MidiPadPlayer";

    MidiPadPlayer(InstrumentServices* instrument, const std::string& uid);
    ~MidiPadPlayer() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<MidiPadPlayer>(); }
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The kind's start, then the answer to the keyboard's findPadByNote query.
    void start() override;
    // Notes to multiples of 1/127, "Mode" to multiples of 0.5.
    void filterParameterValue(int32_t index, float& value) noexcept override;
    // The kind's, then both learn modes off.
    bool setProgramState(const picojson::value& value, bool fullState) override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // The note a 0 .. 1 value stands for (values outside take the nearest end).
    static uint8_t noteOf(float value) noexcept;

    // Script members.
    char getTriggerNote() const;
    void setTriggerNote(char note);
    void trigger(char velocity);
    float scriptGetQmodValue(int32_t index) { return getQmodValue(index); }
    void scriptSetQmodValue(int32_t index, float value) { setQmodValue(index, value); }

    // Audio thread: plays the note with the trigger value `t` (voice values in `voice`).
    void playTrigger(const Voice& voice, float t) noexcept;
    // Audio thread: the event test; may rewrite the event's note. False swallows it.
    bool filterPadEvent(const Voice& voice, VstMidiEvent& event) noexcept;

private:
    enum Message : uint64_t { kNoteToInterface = 1, kLearned = 2 };
    static void onMainThread(void* owner, uint64_t message);

    Halvern::MainThreadHandOver handOver;
};

class MidiPadPlayer::Voice : public DvkMidiPlayer::Voice {
public:
    explicit Voice(MidiPadPlayer* owner) : DvkMidiPlayer::Voice(owner), pad(owner) {}
    int32_t getNumChannels() const noexcept override { return 2; }
    void start() noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    bool processMidiEvent(const VstMidiEvent& event) noexcept override;
    bool filterMidiEvent(VstMidiEvent& event) noexcept override { return pad->filterPadEvent(*this, event); }

    // The voice's copy of a parameter (0 when it has none).
    float value(int32_t index) const noexcept;

private:
    MidiPadPlayer* pad;
    bool starting = false;
};

} // namespace Dvk::Midi
