/*
 * Turns a pad's trigger into notes and tests the events that pass the pad. A change of the trigger
 * reaches the voice, whose handleParameterChange calls playTrigger; incoming events go from the
 * voice to filterPadEvent, which updates the three outputs, learns notes and may rewrite the note.
 * Both read the voice's parameter values, not the module's. Work for the interface is packed into
 * one integer, posted through handOver and unpacked in onMainThread.
 */
#include "engine/modules/midiplayers/MidiPadPlayer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "engine/model/PluginEvents.h"
#include "framework/core/EventHub.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Midi {

namespace {

// The cast is unchecked: it holds because the text functions that use it are named only in this
// class's parameter table.
const MidiPadPlayer& padOf(const Halvern::InternalPlugin& owner) { return static_cast<const MidiPadPlayer&>(owner); }

std::string noteText(const Halvern::InternalPlugin& owner, float value) {
    std::string text;
    padOf(owner).formatMidiNote(MidiPadPlayer::noteOf(value), text);
    return text;
}

// Values outside 0 .. 1 (typed or automated texts) take the nearest end.
float midiPadPlayerUnit(float value) noexcept { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

// Rounds as playTrigger does, so the text shows the velocity that is sent: 0.5 gives 64.
std::string velocityText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return fmt::format("{}", static_cast<int32_t>(midiPadPlayerUnit(value) * 127.0f + 0.5f));
}

std::string offOnText(const Halvern::InternalPlugin& /*owner*/, float value) { return value <= 0.5f ? "Off" : "On"; }

constexpr std::string_view kMidiPadPlayerModes[] = {"Top+Automate", "Top", "Downstream"};

// The order must match the Parameter enum from kNote on; the assertion below checks the number of
// entries, not their order.
constexpr ParameterSpec kMidiPadPlayerSpecs[] = {
    ParameterSpec::custom("Note", 0.5f, &noteText),
    ParameterSpec::custom("Trigger", 0.0f, &velocityText),
    ParameterSpec::custom("Filter Enabled", 0.0f, &offOnText),
    ParameterSpec::custom("Learn", 0.0f, &offOnText),
    ParameterSpec::choice("Mode", 0.0f, kMidiPadPlayerModes),
    ParameterSpec::custom("Remap Enabled", 0.0f, &offOnText),
    ParameterSpec::custom("Output Note", 0.5f, &noteText),
    ParameterSpec::custom("Remap Learn", 0.0f, &offOnText),
};

// Bits 0 to 7 hold the kind, 8 to 15 the note, 16 to 23 the velocity and bit 24 the host flag;
// onMainThread takes them apart again. Note 60 at velocity 100 for the host gives 0x1643C01.
uint64_t packNote(uint64_t kind, uint8_t note, uint8_t velocity, bool toHost) noexcept {
    return kind | static_cast<uint64_t>(note) << 8 | static_cast<uint64_t>(velocity) << 16 |
           static_cast<uint64_t>(toHost ? 1 : 0) << 24;
}

} // namespace

static_assert(DvkMidiPlayer::kNumPlayerParameters + std::size(kMidiPadPlayerSpecs) == MidiPadPlayer::kNumParameters);
const ParameterTable MidiPadPlayer::kParameterTable =
    ParameterTable::of(DvkMidiPlayer::kNumPlayerParameters, kMidiPadPlayerSpecs, &DvkMidiPlayer::kParameterTable);

MidiPadPlayer::MidiPadPlayer(InstrumentServices* instrument, const std::string& uid)
    : DvkMidiPlayer(instrument, uid), handOver(this, &MidiPadPlayer::onMainThread) {
    addOutput("Hold", 0.0f);
    addOutput("Toggle", 0.0f);
    addOutput("Aftertouch", 0.0f);
}

MidiPadPlayer::~MidiPadPlayer() = default;

uint8_t MidiPadPlayer::noteOf(float value) noexcept {
    return static_cast<uint8_t>(static_cast<int32_t>(midiPadPlayerUnit(value) * 127.0f + 0.5f));
}

void MidiPadPlayer::start() {
    DvkMidiPlayer::start();
    if (PluginEvents* events = PluginEvents::from(getEvents())) {
        // A pad that does not match leaves the answer untouched, so another pad's reply survives.
        addCallback(events->findPadByNote, [this](char note, std::string& answer) {
            if (static_cast<int8_t>(noteOf(getParameter(kNote))) == static_cast<int8_t>(note))
                answer = getUid();
        });
    }
}

void MidiPadPlayer::filterParameterValue(int32_t index, float& value) noexcept {
    if (index == kNote || index == kOutputNote)
        value = static_cast<float>(static_cast<int32_t>(value * 127.0f + 0.5f)) / 127.0f;
    else if (index == kMode)
        value = static_cast<float>(static_cast<int32_t>(value * 2.0f + 0.5f)) * 0.5f;
    else
        DvkMidiPlayer::filterParameterValue(index, value);
}

bool MidiPadPlayer::setProgramState(const picojson::value& value, bool fullState) {
    const bool result = DvkMidiPlayer::setProgramState(value, fullState);
    // Comes after the base has read the state, which may hold a learn switch that was saved on.
    setParameter(kLearn, 0.0f);
    setParameter(kRemapLearn, 0.0f);
    return result;
}

std::unique_ptr<Halvern::IVoiceManager> MidiPadPlayer::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

char MidiPadPlayer::getTriggerNote() const { return static_cast<char>(noteOf(getParameter(kNote))); }

void MidiPadPlayer::setTriggerNote(char note) {
    setParameter(kNote, std::min(static_cast<float>(note) / 127.0f, 1.0f));
}

// Works through the parameter: 100 is set as 100/127, comes back through the voice's
// handleParameterChange and is turned into 100 again by playTrigger.
void MidiPadPlayer::trigger(char velocity) {
    setParameter(kTrigger, std::min(static_cast<float>(velocity) / 127.0f, 1.0f));
}

void MidiPadPlayer::playTrigger(const Voice& voice, float t) noexcept {
    const uint8_t note = noteOf(voice.value(voice.value(kRemapEnabled) > 0.5f ? kOutputNote : kNote));
    // A trigger of 0 is sent too, as a note-on with velocity 0, which MIDI treats as a note-off.
    const auto velocity = static_cast<uint8_t>(static_cast<int32_t>(t * 127.0f + 0.5f) & 0xFF);
    // Mode values 0, 0.5 and 1 give 0, 1 and 2; the added 0.5 rounds before the cast cuts off the
    // fraction.
    const auto mode = static_cast<int32_t>(voice.value(kMode) * 2.0f + 0.5f);
    if (mode == kDownstream) {
        schedule(0x90, note, velocity, 0, 0);  // lost when the schedule is full
        return;
    }
    handOver.post(getEvents(), packNote(kNoteToInterface, note, velocity, mode == kTopAndAutomate), true);
}

bool MidiPadPlayer::filterPadEvent(const Voice& voice, VstMidiEvent& event) noexcept {
    const uint8_t kind = Halvern::midiByte(event, 0) & 0xF0;
    const uint8_t note = Halvern::midiByte(event, 1) & 0x7F;
    const uint8_t padNote = noteOf(voice.value(kNote));
    const bool remap = voice.value(kRemapEnabled) > 0.5f;
    const auto outputNote = static_cast<char>(noteOf(voice.value(kOutputNote)));
    // Note-offs pass even with the filter on, so a note that began before it was switched on can
    // still end.
    if (kind == 0x80) {
        if (note == padNote) {
            writeQmodValue(kHold, 0.0f);
            if (remap)
                event.midiData[1] = outputNote;
        }
        return true;
    }
    if (kind == 0xA0) {
        if (note == padNote) {
            if (remap)
                event.midiData[1] = outputNote;
            setQmodValue(kAftertouch, static_cast<float>(Halvern::midiByte(event, 2) & 0x7F) / 127.0f);
        }
        return true;
    }
    if (kind != 0x90)
        return true;
    // Learning comes before the filter and the remap: the event passes unchanged and the outputs
    // stay as they are. With both learn switches on, only this one acts.
    if (voice.value(kLearn) != 0.0f) {
        setParameter(kNote, static_cast<float>(note) / 127.0f);
        handOver.post(getEvents(), kLearned);
        return true;
    }
    if (voice.value(kRemapLearn) != 0.0f) {
        setParameter(kOutputNote, static_cast<float>(note) / 127.0f);
        setParameter(kRemapLearn, 0.0f);
        return true;
    }
    const bool passes = voice.value(kFilterEnabled) > 0.5f ? note == padNote : true;
    // A note-on of another note changes neither the outputs nor the event, whether it passes or
    // not.
    if (note == padNote) {
        writeQmodValue(kHold, 1.0f);
        setQmodValue(kToggle, 1.0f - getQmodValue(kToggle));
        if (remap)
            event.midiData[1] = outputNote;
    }
    return passes;
}

void MidiPadPlayer::onMainThread(void* owner, uint64_t message) {
    auto& self = *static_cast<MidiPadPlayer*>(owner);
    Halvern::LocalEvents* events = self.getEvents();
    if (events == nullptr)
        return;
    if ((message & 0xFF) == kNoteToInterface) {
        events->uiNoteOn.raise(static_cast<uint8_t>(message >> 8), static_cast<uint8_t>(message >> 16), 255,
                               ((message >> 24) & 1) != 0);
    } else if ((message & 0xFF) == kLearned) {
        if (PluginEvents* hub = PluginEvents::from(events))
            hub->padLearned.raise(self.getUid());
    }
}

// ---- voice ----------------------------------------------------------------------------------

float MidiPadPlayer::Voice::value(int32_t index) const noexcept {
    return index < getNumModulationValues() ? getModulationValue(index) : 0.0f;
}

void MidiPadPlayer::Voice::start() noexcept {
    // The base hands every parameter to the voice: that is no change of "Trigger" and must not
    // play the note (a rebuilt or restarted pad would play it otherwise).
    starting = true;
    DvkMidiPlayer::Voice::start();
    starting = false;
    pad->setParameter(kLearn, 0.0f);
}

void MidiPadPlayer::Voice::handleParameterChange(int32_t index, float v) noexcept {
    if (index == kTrigger && !starting)
        pad->playTrigger(*this, v);
}

// The event is const here, so the test works on a copy: outputs and learning take effect, while a
// remapped note is dropped with the copy. filterMidiEvent is the path that keeps it.
bool MidiPadPlayer::Voice::processMidiEvent(const VstMidiEvent& event) noexcept {
    VstMidiEvent copy = event;
    return pad->filterPadEvent(*this, copy);
}

} // namespace Dvk::Midi
