/*
 * Collects what a render plays in two lists kept in the order of adding, and hands out
 * time-ordered copies when asked. The adding methods check times before storing them, so no NaN
 * reaches the sorts, whose comparisons need a strict order. Events of MIDI files pass through the
 * same check one by one, and the files' ends are tracked apart from the events because a file can
 * outlast its last one.
 */
#include "tools/testhost/RenderScore.h"

#include "tools/testhost/MidiFileReader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zorv::testhost {

namespace {

bool validTime(double t) { return std::isfinite(t) && t >= 0.0; }

} // namespace

void RenderScore::addNote(const Note& n) {
    if (n.key < 0 || n.key > 127)
        throw std::invalid_argument("note key must be 0-127");
    if (n.velocity < 1 || n.velocity > 127)
        throw std::invalid_argument("note velocity must be 1-127");
    if (n.channel < 1 || n.channel > 16)
        throw std::invalid_argument("MIDI channel must be 1-16");
    if (!validTime(n.start) || !validTime(n.length) || n.length <= 0.0)
        throw std::invalid_argument("note start must be >= 0 and its length > 0");
    // Both halves are stored at once: a note at 1.0 s lasting 0.5 s becomes a note-on at 1.0 s and
    // a note-off at 1.5 s, which is how endTime comes to include the note's length.
    midi.push_back({n.start, juce::MidiMessage::noteOn(n.channel, n.key, static_cast<juce::uint8>(n.velocity))});
    midi.push_back({n.start + n.length, juce::MidiMessage::noteOff(n.channel, n.key)});
}

void RenderScore::addMidiFile(const std::string& path, double offsetSeconds) {
    MidiFileScore file;
    try {
        file = readMidiFile(path);
    } catch (const MidiFileError& e) {
        throw std::runtime_error("cannot read the MIDI file " + path + ": " + e.what());
    }
    for (const TimedMidi& event : file.events)
        addMidi(offsetSeconds + event.time, event.message);
    midiFilesEnd = std::max(midiFilesEnd, offsetSeconds + file.endSeconds);
}

void RenderScore::addMidi(double time, const juce::MidiMessage& message) {
    if (!validTime(time))
        throw std::invalid_argument("event time must be >= 0");
    midi.push_back({time, message});
}

void RenderScore::addParameterChange(const ParameterChange& change) {
    if (!validTime(change.time))
        throw std::invalid_argument("parameter time must be >= 0");
    // The negated range also rejects NaN, which fails both comparisons.
    if (!change.isText && !(change.value >= 0.0f && change.value <= 1.0f))
        throw std::invalid_argument("parameter value must be normalised (0..1)");
    parameters.push_back(change);
}

std::vector<TimedMidi> RenderScore::sortedMidi() const {
    auto sorted = midi;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TimedMidi& a, const TimedMidi& b) {
        if (a.time != b.time)
            return a.time < b.time;
        // True only for a note-off against something else, which keeps the order strict: two
        // note-offs at one time count as equal and stay in the order added.
        return a.message.isNoteOff() && !b.message.isNoteOff();
    });
    return sorted;
}

std::vector<ParameterChange> RenderScore::sortedParameterChanges() const {
    auto sorted = parameters;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ParameterChange& a, const ParameterChange& b) { return a.time < b.time; });
    return sorted;
}

double RenderScore::endTime() const {
    double end = midiFilesEnd;
    for (const auto& m : midi)
        end = std::max(end, m.time);
    for (const auto& p : parameters)
        end = std::max(end, p.time);
    return end;
}

} // namespace zorv::testhost
