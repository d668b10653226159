#pragma once
// Vantor::Q6Z::EventTimeline: plays an instrument's events on their sample. The patch hands every
// event of a block to processEvent before the block is rendered, each with its sample offset in
// the block; an instrument that acts on an event at once would start a note due at sample 4,800
// at the start of its block. Instead processEvent keeps an event with a positive offset here
// (defer), and process renders the block in stretches (run): up to the next kept event, the event
// handled, on to the next one. Events past the block's end are handled at its end.
//
// Up to kCapacity events are kept per block; further ones are handled at once (a note then starts
// at its block's start, as it did before, rather than being lost).
//
// Threading: audio thread only (processEvent and process of its instrument); no allocation.

#include "dsp/parts/midi/MidiEventRecord.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace Vantor::Q6Z {

class EventTimeline {
public:
    static constexpr int kCapacity = 128;

    // True when `event` is kept to be handled at its sample: it has a positive offset, a block is
    // not being handled right now (events sent while handling are due at once) and there is room.
    // Instruments keep the kinds whose time is heard (notes and controllers) and answer for them
    // as they would after handling them.
    bool defer(const void* event) noexcept {
        if (event == nullptr || running || count >= kCapacity)
            return false;
        MidiEventRecord record = MidiEventRecord::fromBytes(event, MidiEventRecord::kCommonSize);
        if (record.sampleOffset <= 0)
            return false;
        // Kept in order of offset; events of one offset in the order they came.
        int at = count;
        while (at > 0 && kept[static_cast<std::size_t>(at - 1)].sampleOffset > record.sampleOffset) {
            kept[static_cast<std::size_t>(at)] = kept[static_cast<std::size_t>(at - 1)];
            --at;
        }
        kept[static_cast<std::size_t>(at)] = record;
        ++count;
        return true;
    }

    // One block of `frames`: render(at, n) for each stretch [at, at + n) between kept events, and
    // handle(event) for each kept event at its sample (its offset then 0). Without kept events
    // the block is one stretch.
    template <class Render, class Handle>
    void run(int frames, Render&& render, Handle&& handle) noexcept {
        running = true;
        int position = 0;
        bool rendered = false;
        for (int k = 0; k < count; ++k) {
            MidiEventRecord& record = kept[static_cast<std::size_t>(k)];
            const int due = record.sampleOffset < frames ? record.sampleOffset : frames;
            if (due > position) {
                render(position, due - position);
                position = due;
                rendered = true;
            }
            record.sampleOffset = 0;
            handle(static_cast<const void*>(&record));
        }
        count = 0;
        // A block of 0 frames (or one whose events are all at its end) still renders once: the
        // instrument's per-call work (freeing finished voices) happens in every call.
        if (frames > position || !rendered)
            render(position, frames > position ? frames - position : 0);
        running = false;
    }

    bool isRunning() const noexcept { return running; }
    int pending() const noexcept { return count; }

private:
    std::array<MidiEventRecord, kCapacity> kept{};
    int count = 0;
    bool running = false;
};

} // namespace Vantor::Q6Z
