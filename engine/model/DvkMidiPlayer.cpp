/*
 * Runs MIDI events through a chain of players, each of which may swallow, rewrite or schedule
 * events. Live events enter through passEvent; scheduled ones are pulled out by
 * popNextScheduledEvent and continue through the players after their owner. Both walks check each
 * player's bypass state on the way, which is also what empties a stale schedule.
 */
#include "engine/model/DvkMidiPlayer.h"

#include <iterator>

namespace Dvk {

DvkMidiPlayer::DvkMidiPlayer(InstrumentServices* instrument, const std::string& uid)
    : DvkPlugin(instrument, uid), Halvern::MidiEventsScheduler(kScheduleCapacity) {
    setProcessingLevelRaw(1);
}

DvkMidiPlayer::~DvkMidiPlayer() = default;

namespace {
constexpr ParameterSpec kMidiPlayerSpecs[] = {
    ParameterSpec::percent("unused", 0.0f),
    ParameterSpec::percent("unused", 0.0f),
};
} // namespace

static_assert(DvkPlugin::kFirstKindParameter + std::size(kMidiPlayerSpecs) == DvkMidiPlayer::kNumPlayerParameters);
const ParameterTable DvkMidiPlayer::kParameterTable =
    ParameterTable::of(DvkPlugin::kFirstKindParameter, kMidiPlayerSpecs, &DvkPlugin::kParameterTable);

bool DvkMidiPlayer::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                                  int32_t /*count*/) noexcept {
    syncBypassState();
    return true;
}

bool DvkMidiPlayer::syncBypassState() noexcept {
    const bool bypassedNow = isBypassed();
    // The exchange stores the new state and yields the previous one, so a change from bypassed to
    // running clears the schedule once, not on each later call.
    const bool before = bypassSeen.exchange(bypassedNow, std::memory_order_relaxed);
    if (before && !bypassedNow)
        clear();
    return bypassedNow;
}

bool DvkMidiPlayer::filterMidiEvent(VstMidiEvent& event) noexcept {
    // The reader stays in scope for the whole call because the voice is used through the manager
    // it gives out.
    Halvern::ScopedVoiceReader reader(*this);
    Halvern::IVoiceManager* manager = reader.manager();
    if (manager == nullptr || manager->getNumActiveVoices() < 1)
        return true;
    auto* voice = dynamic_cast<Voice*>(manager->getActiveVoice(0));
    return voice == nullptr || voice->filterMidiEvent(event);
}

bool DvkMidiPlayer::processMidiEvent(const VstMidiEvent& event) noexcept {
    VstMidiEvent copy = event;
    return filterMidiEvent(copy);
}

// ---- rack -----------------------------------------------------------------------------------

bool DvkMidiPlayersStack::passEvent(VstMidiEvent& event, int32_t first,
                                    bool* hasScheduled) noexcept {
    bool passed = true;
    bool scheduled = false;
    int32_t index = 0;
    forEachChild([&](DvkMidiPlayer* player) {
        // Counted before any return, so skipped players keep their place and indices match the
        // rack's order.
        const int32_t i = index++;
        if (i < first || player->syncBypassState())
            return;
        // After a swallow the walk goes on without filtering, so hasScheduled still covers the
        // remaining players.
        if (passed && !player->filterMidiEvent(event))
            passed = false;
        if (player->hasEvents())
            scheduled = true;
    });
    if (hasScheduled != nullptr)
        *hasScheduled = scheduled;
    return passed;
}

bool DvkMidiPlayersStack::popNextScheduledEvent(VstMidiEvent& out, int32_t& owner,
                                                int32_t limit) noexcept {
    owner = -1;
    DvkMidiPlayer* from = nullptr;
    int32_t index = 0;
    forEachChild([&](DvkMidiPlayer* player) {
        const int32_t i = index++;
        if (player->syncBypassState())
            return;
        const VstMidiEvent* next = player->peek();
        // Strictly below: among equal frames the lower index keeps the event.
        if (next != nullptr && next->deltaFrames < limit) {
            out = *next;
            owner = i;
            from = player;
            // Lowering the limit makes this a minimum search: with limit 64 and next events at
            // frames 30, 10 and 10, it drops to 30, then 10, and index 1 wins.
            limit = next->deltaFrames;
        }
    });
    if (owner < 0)
        return false;
    bool found = false;
    bool passed = true;
    index = 0;
    forEachChild([&](DvkMidiPlayer* player) {
        const int32_t i = index++;
        if (i == owner) {
            // The list may have been replaced between the two walks: only the same player
            // gives its event up.
            if (player == from) {
                player->pop();
                found = true;
            }
            return;
        }
        if (!found || i < owner || player->syncBypassState())
            return;
        if (passed && !player->filterMidiEvent(out))
            passed = false;
    });
    // False with owner at 0 or above means the event was swallowed or its player was replaced;
    // owner -1 means none was due.
    return found && passed;
}

void DvkMidiPlayersStack::advanceSchedules(int32_t frames) noexcept {
    // Bypassed players advance too.
    forEachChild([frames](DvkMidiPlayer* player) { player->advance(frames); });
}

} // namespace Dvk
