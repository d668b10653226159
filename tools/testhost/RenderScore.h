#pragma once
// What a test host render plays: notes, the events of MIDI files and parameter changes, each
// at a time in seconds from the start of the render.
#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace zorv::testhost {

struct Note {
    int key = 60;          // 0-127
    int velocity = 100;    // 1-127
    double start = 0.0;    // seconds
    double length = 1.0;   // seconds
    int channel = 1;       // 1-16
};

// A parameter change: the parameter is named by its id or its name; the value is normalised
// (0..1) unless `text` is set, in which case the plug-in converts the text.
struct ParameterChange {
    std::string parameter;
    float value = 0.0f;
    bool isText = false;
    std::string text;
    double time = 0.0;
};

struct TimedMidi {
    double time = 0.0; // seconds
    juce::MidiMessage message;
};

class RenderScore {
public:
    // Throws std::invalid_argument for a key, velocity, channel or time out of range.
    void addNote(const Note& note);
    // Adds every channel message of a standard MIDI file, read as players read it
    // (MidiFileReader.h), and the file's end: the score lasts at least until the file's last track
    // ends, as players play it, however long that is after its last note. Throws
    // std::runtime_error naming the file and the reason when it cannot be read.
    void addMidiFile(const std::string& path, double offsetSeconds = 0.0);
    void addMidi(double time, const juce::MidiMessage& message);
    void addParameterChange(const ParameterChange& change);

    // MIDI events sorted by time; at equal times note-offs come before note-ons, so a note
    // that ends where the next one on the same key starts is not cut short.
    std::vector<TimedMidi> sortedMidi() const;
    // Parameter changes sorted by time (stable: equal times keep their order).
    std::vector<ParameterChange> sortedParameterChanges() const;
    // Time of the last event (note end, MIDI event or parameter change) or of the latest end of a
    // MIDI file added; 0 when there is none.
    double endTime() const;
    bool empty() const { return midi.empty() && parameters.empty(); }

private:
    std::vector<TimedMidi> midi;
    std::vector<ParameterChange> parameters;
    double midiFilesEnd = 0.0; // the latest end of a MIDI file added (its offset included)
};

} // namespace zorv::testhost
