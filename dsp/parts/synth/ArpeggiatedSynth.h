#pragma once
// Vantor::Q6Z::ArpeggiatedSynth<N, U>: the template synths with an arpeggiator of their own
// (SH101, J106, OBSynth). It holds the glue they share between keys, arpeggiator, sustain pedal
// and momentary buttons:
// - keys: every key goes to the arpeggiator (it keeps the held keys whether it runs or not);
//   while it runs, keys reach the voices only through it. A key-down may be taken by the
//   instrument first (onKeyDown: recording it into a pattern, transposing one) and then does not
//   reach the voices either. A note-on of velocity 0 is a key-up for the arpeggiator too.
// - generated notes: the arpeggiator's (and a step sequencer's) notes come back through the
//   MidiProcessorHandler side into the template's queue of generated notes.
// - the sustain pedal writes the instrument's hold row; that row latches the arpeggiator's keys
//   and sustains the voices, which hold only while the arpeggiator is off.
// - momentary buttons: idle returns the rows the instrument names to 0.
// - prepare applies every stored row again with `reapplying` set, so that buttons the rows
//   name (clear, shift, record a tie) act only when pressed, not when a state is restored.
//
// Threading: processEvent, the clock (clockArpeggiator, called from beginBlock), the generated
// notes and setParameter on the processing thread (the arpeggiator is fed and clocked there
// without a lock); idle on the main thread, where it only resets the momentary buttons through
// setParameter (which the template defers while a state change is pending).

#include "dsp/parts/midi/Arp.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/midi/MidiProcessorHandler.h"
#include "dsp/parts/synth/Q6KrxSynth.h"

#include <algorithm>
#include <cstddef>

namespace Vantor::Q6Z {

template <std::size_t N, std::size_t U>
class ArpeggiatedSynth : public Q6KrxSynth<N, U>, public Midi::MidiProcessorHandler {
public:
    using SynthBase = Q6KrxSynth<N, U>;

    // `holdRow`: the row the sustain pedal writes (the arpeggiator's hold).
    ArpeggiatedSynth(xrDSP_Parent* parent, xrStreamInfo* stream, int voiceCost, int holdRow_) noexcept
        : SynthBase(parent, stream, voiceCost),
          arp(this),
          holdRow(holdRow_) {
        // The arpeggio plays at once when its first key goes down, every step a note.
        arp.startOnBeat = false;
        arp.patternIndex = 0;
        arp.patternValue = 1.0f;
    }

    bool processEvent(const void* event) override {
        if (event == nullptr)
            return false;
        const LibraryEvent decoded = LibraryEvent::decode(event);
        const MidiEventRecord& record = decoded.record;
        if (decoded.kind == LibraryEvent::NoteOff) {
            arp.noteOff(record.data1);
            return arpOn || SynthBase::processEvent(event);
        }
        if (decoded.kind == LibraryEvent::NoteOn) {
            const bool taken = onKeyDown(record);
            arp.noteOn(record.data1, record.data2, std::max(record.sampleOffset, 0));
            if (taken || arpOn)
                return true;
        }
        return SynthBase::processEvent(event);
    }

    void idle() override {
        SynthBase::idle();
        for (int i = 0; i < momentaryCount; ++i)
            if (this->getParameter(momentaryRows[i]) > 0.5f)
                setOwnParameter(momentaryRows[i], 0.0f);
    }

    // Notes of the arpeggiator and of a step sequencer (MidiProcessorHandler).
    void noteOn(int note, int velocity, int offset, float) noexcept override {
        this->queueGeneratedNoteOn(note, velocity, offset);
        onGeneratedNoteOn();
    }
    void noteOff(int note, int offset) noexcept override { this->queueGeneratedNoteOff(note, offset); }
    xrStreamInfo* getStreamInfo() noexcept override { return &this->streamCopy; }

    // State for owners and tests.
    const Midi::Arp& getArp() const noexcept { return arp; }
    bool isArpeggiatorOn() const noexcept { return arpOn; }

protected:
    // A key-down before the arpeggiator takes it; true when the instrument took the key itself
    // (it then does not reach the voices).
    virtual bool onKeyDown(const MidiEventRecord&) noexcept { return false; }
    // After a generated note-on was queued.
    virtual void onGeneratedNoteOn() noexcept {}

    bool isSustainOn() const noexcept override { return this->sustainPedal && !arpOn; }
    void setSustain(bool on) noexcept override { setOwnParameter(holdRow, on ? 1.0f : 0.0f); }
    void onAllSoundOff() noexcept override { arp.reset(); }
    void onAllNotesOff() noexcept override { arp.reset(); }

    // A row the synth writes itself: the pending store while a state change is pending, else
    // stored and applied.
    void setOwnParameter(int index, float value) noexcept { SynthBase::setParameter(index, value); }
    // The rows idle returns to 0, in order (the instrument's static table).
    void setMomentaryButtons(const int* rows, int count) noexcept {
        momentaryRows = rows;
        momentaryCount = count;
    }
    // The hold row's value: the arpeggiator latches released keys, the voices sustain.
    void applyHold(bool on) noexcept {
        arp.setHold(on);
        SynthBase::setSustain(on);
    }
    // The arpeggiator on or off; it starts at the first step of its mode when it comes on. With
    // `stopHeldKeys`, the keys held so far stop at once when it comes on (from then on notes
    // sound only through it).
    void switchArpeggiator(bool on, bool stopHeldKeys) noexcept {
        if (on && !arpOn)
            arp.restart();
        arpOn = on;
        arp.enabled = on;
        if (!on || !stopHeldKeys)
            return;
        this->heldNotes.clear();
        this->killUnreleasedVoices();
    }
    // The block's arpeggiator clock: it runs while on; while off, a note it still sounds ends at
    // once. Answers whether it is on.
    bool clockArpeggiator(int frames) noexcept {
        if (arpOn) {
            arp.process(frames);
            return true;
        }
        arp.endSounding(0);
        return false;
    }
    // Applies each of the first `count` rows again from its stored value (prepare), unless a
    // state change is pending (its resume applies the rows); `reapplying` is set meanwhile.
    void reapplyParameters(int count) noexcept {
        reapplying = true;
        if (!this->parametersDeferred.load(std::memory_order_acquire))
            for (int i = 0; i < count; ++i) {
                const float v = this->getParameter(i);
                this->storeParameter(i, v);
                this->onParameterChanged(i, v);
            }
        reapplying = false;
    }
    // A gate row's value as the share of a step a note sounds (1 % to 99 %).
    static constexpr float gateOf(float x) noexcept { return 0.98f * x + 0.01f; }

    Midi::Arp arp;
    bool arpOn = false;
    bool reapplying = false; // prepare is applying every row again: the pattern buttons do not act

private:
    int holdRow;
    const int* momentaryRows = nullptr;
    int momentaryCount = 0;
};

} // namespace Vantor::Q6Z
