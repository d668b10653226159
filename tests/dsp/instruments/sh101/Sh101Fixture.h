/*
 * Wraps the synth so that tests can read which notes it makes and when. Rendering calls
 * beginBlock, the base class then calls the overridden note methods, and these log the event
 * before passing it on. The rig sets tempo and transport before prepare and adds shortcuts from
 * rows to values.
 */
#pragma once
// The SH101 under test: a rig at 48 kHz (120 bpm, transport running) whose synth records every
// generated note-on and note-off with its time in samples since the rig started.
#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/sh101/Sh101.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <vector>

namespace zorv::test::sh101 {

using Vantor::Q6Z::SH101::Sh101;
namespace Rows = Vantor::Q6Z::SH101::Sh101Rows;

struct GeneratedNote {
    bool on;
    int note;
    long time;
};

class RecordingSh101 : public Sh101 {
public:
    using Sh101::Sh101;
    void noteOn(int note, int velocity, int offset, float value) noexcept override {
        // Velocity 0 is passed on but not logged. The capacity check keeps push_back from
        // reallocating inside a noexcept call; once full, the log drops further notes.
        if (velocity > 0 && log.size() < log.capacity())
            log.push_back({true, note, blockStart + offset});
        Sh101::noteOn(note, velocity, offset, value);
    }
    void noteOff(int note, int offset) noexcept override {
        if (log.size() < log.capacity())
            log.push_back({false, note, blockStart + offset});
        Sh101::noteOff(note, offset);
    }
    void beginBlock(int frames) noexcept override {
        // The base call must come first: notes it makes use blockStart as the start of this block.
        // With blocks of 512, offset 100 in the second block logs 612.
        Sh101::beginBlock(frames);
        blockStart += frames;
    }
    std::vector<GeneratedNote> log = [] {
        std::vector<GeneratedNote> v;
        v.reserve(4096);
        return v;
    }();
    long blockStart = 0; // during beginBlock: where the block starts
};

struct Sh101Rig : InstrumentRig<RecordingSh101> {
    explicit Sh101Rig(float rate = 48000.0f, bool transport = true) : InstrumentRig<RecordingSh101>(rate) {
        // A fixed seed makes random values repeat from run to run.
        Vantor::Q6Z::fastRandomSetState(4242);
        stream.setTempo(120.0);
        stream.flagA = transport ? 1 : 0;
        instrument->prepare(&stream);
    }
    RecordingSh101& synth() { return *instrument; }
    void set(int index, float value) { instrument->setParameter(index, value); }
    float get(int index) { return instrument->getParameter(index); }
    int index(int row) { return instrument->getParameterInfo(row)->type->normalisedToIndex(get(row)); }
    float normalised(int row, int i) { return instrument->getParameterInfo(row)->type->indexToNormalised(i); }
    std::vector<GeneratedNote> ons() const {
        std::vector<GeneratedNote> out;
        for (const GeneratedNote& n : instrument->log)
            if (n.on)
                out.push_back(n);
        return out;
    }
};

} // namespace zorv::test::sh101
