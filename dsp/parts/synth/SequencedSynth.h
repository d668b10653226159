#pragma once
// Vantor::Q6Z::SequencedSynth<N, U, Steps, Lanes>: an ArpeggiatedSynth with a step sequencer of
// `Steps` steps in `Lanes` lanes (SH101, OBSynth). Beside the arpeggiator's glue it holds what
// their sequencers share:
// - one step length for arpeggiator and sequencer (at least 16 samples, so a clock always moves
//   on) and one swing for both;
// - the step position: moving to a step keeps the swing's parity in step with it, and with host
//   sync the position follows the host's song position (update flag 0x04), also before the song
//   start;
// - the row that shows the current step (1-based) is written only when it changes, without
//   applying it again;
// - a step gate row's value: 1.0 plays the step legato, others sound for 1 % to 99 % of it.
//
// Threading: as ArpeggiatedSynth; the sequencer is clocked by the instrument's beginBlock on the
// processing thread, and update runs on that thread between blocks.

#include "dsp/parts/midi/StepSequencer.h"
#include "dsp/parts/midi/StepSequencerDriving.h"
#include "dsp/parts/synth/ArpeggiatedSynth.h"

#include <cstdint>

namespace Vantor::Q6Z {

template <std::size_t N, std::size_t U, int Steps, int Lanes>
class SequencedSynth : public ArpeggiatedSynth<N, U> {
public:
    using Sequencer = Midi::StepSequencer<Steps, Lanes>;
    using ArpeggiatedBase = ArpeggiatedSynth<N, U>;

    // `holdRow` as ArpeggiatedSynth; `currentStepRow`: the row that shows the current step.
    SequencedSynth(xrDSP_Parent* parent, xrStreamInfo* stream, int voiceCost, int holdRow, int currentStepRow_) noexcept
        : ArpeggiatedBase(parent, stream, voiceCost, holdRow),
          sequencer(this),
          currentStepRow(currentStepRow_) {}

    void update(int flags, double value) override {
        ArpeggiatedBase::update(flags, value);
        if ((flags & 0x04) != 0 && sequencer.hostSync)
            followHostPosition();
    }

    const Sequencer& getSequencer() const noexcept { return sequencer; }

protected:
    // The position moved (update flag 0x04 with host sync): the step follows the host.
    virtual void followHostPosition() noexcept {
        int64_t steps = 0;
        followHostStep(steps);
    }
    // Moves to the step the host's song position names and shows it; false (nothing moved) when
    // the position or the beat length is not usable. `steps`: steps since the song start.
    bool followHostStep(int64_t& steps) noexcept {
        const xrStreamInfo& s = liveStream();
        if (!Midi::hostStepCount(s.songPosition, s.samplesPerBeat, stepLength, steps))
            return false;
        // A position before the song start still names a step of the pattern.
        moveToStep(Midi::wrappedStep(steps, sequencer.stepCount));
        showStep();
        return true;
    }
    // The live stream when there is one (a tempo or position change arrives between blocks).
    const xrStreamInfo& liveStream() const noexcept {
        return this->stream != nullptr ? *this->stream : this->streamCopy;
    }
    // The clocks read this block's transport and position, not the previous block's copy.
    void copyBlockStream() noexcept {
        if (this->stream != nullptr)
            this->streamCopy = *this->stream;
    }
    void moveToStep(int step) noexcept {
        sequencer.currentStep = step;
        sequencer.swingParity = static_cast<uint8_t>(sequencer.swingParity ^ (step & 1));
    }
    // The step after `from`, wrapping over all steps.
    void advanceStep(int from) noexcept {
        sequencer.currentStep = from + 1 >= Steps ? 0 : from + 1;
        sequencer.swingParity ^= 1;
    }
    void showStep() noexcept {
        const xrParameterEntry* row = this->getParameterInfo(currentStepRow);
        const float v =
            row != nullptr && row->type != nullptr ? row->type->indexToNormalised(sequencer.currentStep + 1) : 0.0f;
        if (this->getParameter(currentStepRow) != v)
            this->storeParameter(currentStepRow, v);
    }
    void setStepLength(double samples) noexcept {
        stepLength = Midi::clampedStepLength(samples);
        sequencer.stepLength = stepLength;
        this->arp.setStepLength(stepLength);
    }
    void setSwing(float x) noexcept {
        sequencer.swing = 0.5f * x;
        this->arp.swing = 0.5f * x;
    }
    static constexpr float stepGateOf(float x) noexcept { return x == 1.0f ? 1.0f : ArpeggiatedBase::gateOf(x); }

    Sequencer sequencer;
    int32_t stepLength = 2000;
    bool recording = false;
    bool patternCleared = false;

private:
    int currentStepRow;
};

} // namespace Vantor::Q6Z
