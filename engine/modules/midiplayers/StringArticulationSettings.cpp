/*
 * Keeps the strings as main-thread fields, reads and writes them as JSON, and hands the audio
 * thread copies. setState and reset fill the fields and then call publish, which swaps in a new
 * copy and frees the old one. A direct change to the fields reaches a Reader only after the next
 * publish.
 */
#include "engine/modules/midiplayers/StringArticulationSettings.h"

#include "framework/core/JsonHelpers.h"

namespace Dvk::Midi {

namespace {

const MidiStringArticulationSettings::Strings& defaults() {
    static const MidiStringArticulationSettings::Strings value{{28, 33, 38, 43}, {"E", "A", "D", "G"}, 750};
    return value;
}

// Collects into a local list and replaces the target only when every element was accepted, so [28,
// "x"] leaves the defaults. An empty array is accepted; chooseString then finds no string and
// swallows each note-on it gets.
bool readNotes(const picojson::value& member, std::vector<int64_t>& out) {
    if (!member.is<picojson::array>())
        return false;
    std::vector<int64_t> notes;
    for (const picojson::value& element : member.get<picojson::array>()) {
        int64_t note = 0;
        if (Halvern::jsonKind(element) != Halvern::JsonKind::Integer || !Halvern::jsonReadInt64(element, note))
            return false;
        notes.push_back(note);
    }
    out = std::move(notes);
    return true;
}

bool readNames(const picojson::value& member, std::vector<std::string>& out) {
    if (!member.is<picojson::array>())
        return false;
    std::vector<std::string> names;
    for (const picojson::value& element : member.get<picojson::array>()) {
        if (!element.is<std::string>())
            return false;
        names.push_back(element.get<std::string>());
    }
    out = std::move(names);
    return true;
}

} // namespace

MidiStringArticulationSettings::MidiStringArticulationSettings() { reset(); }

MidiStringArticulationSettings::~MidiStringArticulationSettings() {
    // Frees the last copy without waiting for readers, so no Reader may be open by then.
    delete published.exchange(nullptr);
}

void MidiStringArticulationSettings::reset() {
    strings = defaults();
    publish();
}

void MidiStringArticulationSettings::publish() {
    const Strings* previous = published.exchange(new Strings(strings), std::memory_order_acq_rel);
    // The swap must come first: readers entering after it get the new copy, and the wait covers
    // those that may still hold the old one.
    readers.waitForReaders();
    delete previous;
}

void MidiStringArticulationSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    // Other keys already in the object are kept.
    picojson::object& o = value.get<picojson::object>();
    picojson::array names;
    for (const std::string& name : strings.names)
        names.emplace_back(name);
    picojson::array notes;
    for (int64_t note : strings.notes)
        notes.emplace_back(note);
    o["articulation"] = picojson::value(std::move(names));
    o["notes"] = picojson::value(std::move(notes));
    o["resetMs"] = picojson::value(strings.resetMs);
}

bool MidiStringArticulationSettings::setState(const picojson::value& value) {
    // Starting from the defaults means a missing key resets its field instead of keeping the
    // earlier value.
    strings = defaults();
    if (value.is<picojson::object>()) {
        if (const picojson::value* m = Halvern::jsonMember(value, "notes"))
            readNotes(*m, strings.notes);
        if (const picojson::value* m = Halvern::jsonMember(value, "articulation"))
            readNames(*m, strings.names);
        int64_t ms = 0;
        if (const picojson::value* m = Halvern::jsonMember(value, "resetMs"); m != nullptr && Halvern::jsonReadInt64(*m, ms))
            strings.resetMs = ms;
    }
    publish();
    return value.is<picojson::object>();
}

} // namespace Dvk::Midi
