/*
 * Decodes raw channel messages into typed handler calls. A VST record is cut to its first three
 * bytes, and the status byte then picks one virtual handler and the channel. Control changes take
 * a second step through controlChange, which scales the value or turns it into a switch.
 */
#include "framework/core/MidiEventsProcessor.h"

namespace Halvern {

float pitchBendValue(uint8_t lsb, uint8_t msb) noexcept {
    // Seven bits come from each byte: lsb 0x00 and msb 0x40 give 64 << 7 = 8192, the centre.
    const int32_t v = ((msb & 0x7F) << 7) | (lsb & 0x7F);
    return v <= 8192 ? static_cast<float>(v) / 16384.0f : static_cast<float>(v) / 16383.0f;
}

void MidiEventsProcessor::processVstMidiEvent(const VstMidiEvent& event) noexcept {
    const uint8_t bytes[3] = {midiByte(event, 0), midiByte(event, 1), midiByte(event, 2)};
    processMidiEvent(bytes);
}

void MidiEventsProcessor::processMidiEvent(const uint8_t* bytes) noexcept {
    const uint8_t status = bytes[0];
    if (status < 0x80 || status >= 0xF0)
        return;
    const int32_t channel = status & 0x0F;
    const int32_t data1 = bytes[1] & 0x7F;
    const int32_t data2 = bytes[2] & 0x7F;
    switch (status & 0xF0) {
    case 0x80: noteOff(channel, data1, data2); break;
    case 0x90:
        // In MIDI a note-on with velocity 0 means note-off, so it goes to noteOff and noteOn gets
        // 1 to 127 from here.
        if (data2 > 0)
            noteOn(channel, data1, data2);
        else
            noteOff(channel, data1, 0);
        break;
    case 0xA0: polyPressure(channel, data1, data2); break;
    case 0xB0: controlChange(channel, data1, data2); break;
    case 0xC0: programChange(channel, data1); break;
    case 0xD0: channelPressure(channel, data1); break;
    case 0xE0: pitchBend(channel, pitchBendValue(bytes[1], bytes[2])); break;
    default: break;
    }
}

void MidiEventsProcessor::controlChange(int32_t channel, int32_t controller, int32_t value) noexcept {
    switch (controller) {
    case 1: modWheel(channel, static_cast<float>(value) / 127.0f); break;
    case 7: volume(channel, static_cast<float>(value) / 127.0f); break;
    case 10: pan(channel, static_cast<float>(value) / 127.0f); break;
    // The pedal has two states: 63 is still off, 64 is on.
    case 64: sustain(channel, value > 63); break;
    case 120: // all sound off
    case 123: // all notes off
        allNotesOff(channel);
        break;
    default: break;
    }
}

} // namespace Halvern
