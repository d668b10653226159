#pragma once
// A MidiProcessorHandler that records every note-on and note-off (note, sample offset, value),
// and answers a stream the test owns.
#include "dsp/parts/midi/MidiProcessorHandler.h"

#include <vector>

namespace zorv::test {

class NoteRecordingHandler : public Vantor::Q6Z::Midi::MidiProcessorHandler {
public:
    struct Note {
        bool on;
        int note;
        int velocity;
        int64_t time; // sample offset plus the block start the test sets
        float value;
    };
    NoteRecordingHandler() { notes.reserve(8192); }
    void noteOn(int note, int velocity, int offset, float value) noexcept override {
        notes.push_back({true, note, velocity, blockStart + offset, value});
    }
    void noteOff(int note, int offset) noexcept override {
        notes.push_back({false, note, 0, blockStart + offset, 0.0f});
    }
    Vantor::Q6Z::xrStreamInfo* getStreamInfo() noexcept override { return streamPresent ? &stream : nullptr; }
    std::vector<int> noteOns() const {
        std::vector<int> out;
        for (const Note& n : notes)
            if (n.on)
                out.push_back(n.note);
        return out;
    }
    std::vector<Note> notes;
    Vantor::Q6Z::xrStreamInfo stream{};
    bool streamPresent = true;
    int64_t blockStart = 0;
};

} // namespace zorv::test
