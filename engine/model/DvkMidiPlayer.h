#pragma once
// Dvk::DvkMidiPlayer: the base of the modules in the MIDI path of an instrument or a layer. A
// player sees every incoming MIDI event before the sound modules do: its voice lets the event
// pass or swallows it, and may schedule new events for coming frames in the player's own
// schedule (a Halvern::MidiEventsScheduler of 64 events). Dvk::DvkMidiPlayersStack holds the
// players of one instrument or layer, passes events through them in order and merges their
// scheduled events into the block being rendered.
//
// Parameters: the module base's 0-2, then 3 and 4 "unused"; a concrete player's own start at 5.
// No audio inputs or outputs. The constructor sets processing level 1 (one shared voice).
//
// Un-bypassing a player discards what it had scheduled. The module base's bypass path is not
// a hook of the kind, so the player notices the change on the audio thread: every use of the
// player by its rack (and its processVoices) compares the bypass state with the one it saw
// last and empties the schedule when the player runs again after a bypass.
//
// Threading: passEvent, popNextScheduledEvent, processMidiEvent and the schedule run on the
// audio thread without allocating or locking (the rack's child list under its reader count, the
// player's voice manager under its voiceReaders). Construction, createPlugin and state on the
// main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/DvkPlugin.h"
#include "engine/model/ModuleRack.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/MidiEventsScheduler.h"
#include "framework/core/Realtime.h"

namespace Dvk {

class DvkMidiPlayer : public DvkPlugin, public Halvern::MidiEventsScheduler {
public:
    class Voice;

    static constexpr int32_t kNumPlayerParameters = 5;
    static constexpr int32_t kFirstPlayerParameter = kNumPlayerParameters;
    static constexpr int32_t kScheduleCapacity = 64;

    DvkMidiPlayer(InstrumentServices* instrument, const std::string& uid);
    ~DvkMidiPlayer() override;

    int32_t getNumInputs() const override { return 0; }
    int32_t getNumOutputs() const override { return 0; }
    // "unused", "unused" (3, 4) over the module base's.
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }

    // Renders nothing; answers true.
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;

    using DvkPlugin::processMidiEvent;
    // Hands the event to the first active voice; true lets it go on, false swallows it. A
    // player without an active voice lets the event pass. The voice may rewrite `event`.
    bool filterMidiEvent(VstMidiEvent& event) noexcept ZORV_NONBLOCKING;
    // filterMidiEvent on a copy (what the voice rewrites goes nowhere).
    virtual bool processMidiEvent(const VstMidiEvent& event) noexcept ZORV_NONBLOCKING;

    // Empties the schedule when the player runs again after a bypass (see the file comment);
    // answers whether the player is bypassed now. Audio thread.
    bool syncBypassState() noexcept;

private:
    std::atomic<bool> bypassSeen{false};
};

// The voice of a MIDI player; concrete players implement processMidiEvent.
class DvkMidiPlayer::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(DvkMidiPlayer* owner) : DvkVoice(owner), player(owner) {}
    DvkMidiPlayer& getPlayer() const noexcept { return *player; }

    int32_t getNumChannels() const noexcept override { return 1; }
    bool render(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t /*count*/) noexcept override {
        return true;
    }
    // The player's bypass is not forwarded to its voice.
    void setBypassed(bool /*bypass*/) noexcept override {}

    using DvkVoice::processMidiEvent;
    // True: the event goes on; false: it is swallowed.
    virtual bool processMidiEvent(const VstMidiEvent& event) noexcept ZORV_NONBLOCKING = 0;
    // The same test for players that rewrite the event they pass on; by default the event
    // passes as it is.
    virtual bool filterMidiEvent(VstMidiEvent& event) noexcept ZORV_NONBLOCKING { return processMidiEvent(event); }

private:
    DvkMidiPlayer* player;
};

// The MIDI-player rack of an instrument or a layer.
class DvkMidiPlayersStack : public DvkPluginRack<DvkMidiPlayer> {
public:
    using DvkPluginRack<DvkMidiPlayer>::DvkPluginRack;

    // Passes the event through the players from index `first` on (bypassed ones skipped);
    // true when none swallowed it. With `hasScheduled`, reports whether a non-bypassed player
    // from `first` on holds scheduled events.
    // The event as the last player left it (players may rewrite it).
    bool passEvent(VstMidiEvent& event, int32_t first, bool* hasScheduled) noexcept;
    bool passEvent(const VstMidiEvent& event, int32_t first, bool* hasScheduled) noexcept {
        VstMidiEvent copy = event;
        return passEvent(copy, first, hasScheduled);
    }
    // Takes the earliest scheduled event before frame `limit` from all non-bypassed players
    // (the lower index wins on equal frames), removes it from its player's schedule and passes
    // it through the players after that one. `owner` is the player's index, or -1 when no
    // event was found. True when an event came through.
    bool popNextScheduledEvent(VstMidiEvent& out, int32_t& owner, int32_t limit) noexcept;
    // Moves every player's schedule `frames` earlier (once per rendered block).
    void advanceSchedules(int32_t frames) noexcept;
};

} // namespace Dvk
