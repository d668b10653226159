#pragma once
// Receiver of MIDI messages: turns the three bytes of a channel message into a call of a typed
// handler. Every engine object that takes MIDI (the module root, every voice) is one; they
// override the handlers they care about, the base handlers do nothing.
//
// Channels are 0..15; notes, velocities, controllers and values 0..127 unless stated.
//
// Threading: audio thread, inside block processing. Dispatch neither allocates nor locks.

#include <cstdint>

#include "framework/core/MidiEventRecords.h"
#include "framework/core/Realtime.h"

namespace Halvern {

class MidiEventsProcessor {
public:
    virtual ~MidiEventsProcessor() = default;

    // Dispatches a channel message; running-status data bytes and system messages are ignored.
    virtual void processMidiEvent(const uint8_t* bytes) noexcept ZORV_NONBLOCKING;
    void processVstMidiEvent(const VstMidiEvent& event) noexcept;

    // Base: 1 mod wheel, 7 volume, 10 pan, 64 sustain, 120 and 123 all notes off; others ignored.
    virtual void controlChange(int32_t channel, int32_t controller, int32_t value) noexcept;
    virtual void noteOn(int32_t /*channel*/, int32_t /*note*/, int32_t /*velocity*/) noexcept {}
    virtual void noteOff(int32_t /*channel*/, int32_t /*note*/, int32_t /*velocity*/) noexcept {}
    virtual void allNotesOff(int32_t /*channel*/) noexcept {}
    virtual void programChange(int32_t /*channel*/, int32_t /*program*/) noexcept {}
    virtual void modWheel(int32_t /*channel*/, float /*value*/) noexcept {}
    virtual void sustain(int32_t /*channel*/, bool /*on*/) noexcept {}
    virtual void volume(int32_t /*channel*/, float /*value*/) noexcept {}
    virtual void pan(int32_t /*channel*/, float /*value*/) noexcept {}
    // 0..1 with the centre (0x2000) at exactly 0.5.
    virtual void pitchBend(int32_t /*channel*/, float /*value*/) noexcept {}
    virtual void polyPressure(int32_t /*channel*/, int32_t /*note*/, int32_t /*value*/) noexcept {}
    virtual void channelPressure(int32_t /*channel*/, int32_t /*value*/) noexcept {}
};

// The 14-bit pitch-bend value (lsb, msb) as 0..1: v / 16384 up to the centre 8192, v / 16383
// above it, so 0 gives 0, 8192 exactly 0.5 and 16383 exactly 1.
float pitchBendValue(uint8_t lsb, uint8_t msb) noexcept;

} // namespace Halvern
