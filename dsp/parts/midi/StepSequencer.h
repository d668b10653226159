#pragma once
// Vantor::Q6Z::Midi::StepSequencer<Steps, Tracks>: the pattern sequencer that instruments carry
// inside themselves (32 steps of 4 tracks, 128 steps of 1 track). Called once per block, it sends
// note-ons and note-offs with their sample offsets to the owner's MidiProcessorHandler; its
// NoteOffDeferredMidiHandler holds note-offs back so that they can follow the next step's
// note-ons (legato). With host sync it follows the owner's transport and restarts on the beat.
//
// Threading: owned by one instrument and used on its audio thread only; nothing allocates after
// construction.

#include "dsp/parts/midi/MidiProcessorHandler.h"

#include <array>
#include <cstdint>

namespace Vantor::Q6Z::Midi {

template <int Steps, int Tracks>
class StepSequencer {
public:
    static constexpr int kTie = 128;  // the previous note continues
    static constexpr int kRest = 130; // 129 and above rest

    struct StepRecord {
        int note = kRest;
        uint8_t velocity = 64;
        uint8_t on = 1;
    };
    struct Track {
        int transpose = 0;
        int sounding = -1;
        std::array<StepRecord, Steps> steps{};
    };

    // Holds note-offs back until flushed; room for one note per track (each track defers at most
    // one note between two flushes), so it never grows on the audio thread.
    class NoteOffDeferredMidiHandler : public MidiProcessorHandler {
    public:
        explicit NoteOffDeferredMidiHandler(MidiProcessorHandler* wrapped_) noexcept : wrapped(wrapped_) {}
        void noteOn(int note, int velocity, int offset, float value) noexcept override {
            wrapped->noteOn(note, velocity, offset, value);
        }
        void noteOff(int note, int) noexcept override {
            if (count < Tracks)
                notes[static_cast<std::size_t>(count++)] = note;
        }
        xrStreamInfo* getStreamInfo() noexcept override { return wrapped->getStreamInfo(); }
        // Every held-back note gets its note-off at `time`, in order.
        void flush(int time) noexcept {
            for (int i = 0; i < count; ++i)
                wrapped->noteOff(notes[static_cast<std::size_t>(i)], time);
            count = 0;
        }
        int size() const noexcept { return count; }
        // Drops the held-back note-offs unsent.
        void clear() noexcept { count = 0; }

    private:
        MidiProcessorHandler* wrapped;
        // A fixed list, so that holding a note-off back never allocates on the audio thread: one
        // entry per lane is enough, as a release pass holds back each lane's note once and the
        // next step's start (or a release of everything) flushes the list.
        std::array<int, Tracks> notes{};
        int count = 0;
    };

    explicit StepSequencer(MidiProcessorHandler* owner_) noexcept : owner(owner_), deferred(owner_) {}
    virtual ~StepSequencer() = default;
    StepSequencer(const StepSequencer&) = delete;
    StepSequencer& operator=(const StepSequencer&) = delete;

    // Runs the sequencer over a block of `frames` samples.
    void process(int frames) noexcept;
    // Ends (or holds back) the notes of the current step.
    void releaseNotes(int time, bool force) noexcept;
    // Starts the notes of the current step.
    void playStep(int time) noexcept;
    // Forgets the run state (sounding notes, held-back note-offs, gate, start delay) without
    // sending anything; the next step is due at once. Pattern and settings stay.
    void resetTransport() noexcept;
    // Ends every note at `time`: the held-back note-offs, then each track's sounding note (the
    // owner stopped the sequence or edited the pattern under it). The step position stays.
    void releaseSounding(int time) noexcept;

    // Pattern and settings the owner fills.
    std::array<Track, Tracks> tracks{};
    bool hostSync = true;
    bool fullCycle = false;
    bool restartPending = false;
    int stepLength = 2000; // samples
    int currentStep = 0;
    int globalTranspose = 0;
    int stepCount = Steps;
    bool legato = false;
    bool useGlobalGate = true;
    float globalGate = 0.5f;
    float swing = 0.0f;
    uint8_t swingParity = 0;
    std::array<float, Steps> stepGates = filledGates();

    // Run state.
    int startDelay = 0;
    int lastEventTime = 0;
    bool gateOpen = false;
    bool tiePending = false;
    int soundingCount = 0;
    // Samples into the current step. Starting at the step length makes a sequence whose first
    // block already has the transport running start with the first step at once.
    int elapsed = 2000;

private:
    static std::array<float, Steps> filledGates() noexcept {
        std::array<float, Steps> gates{};
        gates.fill(0.5f);
        return gates;
    }
    int cycleLength() const noexcept {
        return fullCycle ? Steps : (stepCount < 1 ? 1 : (stepCount > Steps ? Steps : stepCount));
    }

    MidiProcessorHandler* owner;
    NoteOffDeferredMidiHandler deferred;
};

extern template class StepSequencer<32, 4>;
extern template class StepSequencer<128, 1>;

} // namespace Vantor::Q6Z::Midi
