#pragma once
// Vantor::Q6Z::Midi::MidiProcessorHandler: the note sink through which the library's note
// generators (arpeggiator, multi-track step sequencer) hand notes, with their sample offsets in
// the current block, to the instrument that owns them.
//
// Threading: called on the owner's audio thread only; implementations must not allocate, lock
// or block.

#include "dsp/core/base/Q6StreamInfo.h"

namespace Vantor::Q6Z::Midi {

class MidiProcessorHandler {
public:
    MidiProcessorHandler() noexcept = default;
    virtual ~MidiProcessorHandler() = default;
    MidiProcessorHandler(const MidiProcessorHandler&) = delete;
    MidiProcessorHandler& operator=(const MidiProcessorHandler&) = delete;

    // `value` is the generator's step value (the arpeggiator's pattern value); owners may ignore it.
    virtual void noteOn(int note, int velocity, int sampleOffset, float value) noexcept = 0;
    virtual void noteOff(int note, int sampleOffset) noexcept = 0;
    // The owner's stream (song position, tempo, transport), or null.
    virtual xrStreamInfo* getStreamInfo() noexcept = 0;
};

} // namespace Vantor::Q6Z::Midi
