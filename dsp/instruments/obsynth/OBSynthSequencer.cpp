// OBSynth's arpeggiator and step-sequencer driving: how their rows reach them, how keys are
// recorded into the four-lane pattern, how the pattern is edited, and how both are clocked per
// block and follow the host's tempo and position.
#include "dsp/parts/midi/StepSequencerDriving.h"
#include "dsp/instruments/obsynth/OBSynth.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::OBSynth {

// Inverse of the index lookup for a row: turns an index into the 0..1 value the row stores, using
// the type the row has at this moment. A row without a type gives 0.
float OBSynth::normalisedOf(int row, int index) const noexcept {
    const xrParameterType* type = table.row(row).type;
    return type != nullptr ? type->indexToNormalised(index) : 0.0f;
}

// ---- rows ----

bool OBSynth::applyGeneratorRow(int index, float v) noexcept {
    using namespace OBSynthRows;
    // Returning true means the row belongs to this function; step data rows fall to the default
    // and are taken by applyStepDataRow.
    switch (index) {
    case kArpeggiatorStepSeqSyncToDaw:
        arp.startOnBeat = v >= 0.5f;
        sequencer.hostSync = v >= 0.5f;
        if (!sequencer.hostSync)
            sequencer.startDelay = 0;
        return true;
    case kArpeggiatorOn:
        // The arpeggiator and the sequencer exclude each other; keys held so far stop when the
        // arpeggiator takes over.
        if (v >= 0.5f)
            setOwnParameter(OBSynthRows::kStepSequencerOn, 0.0f);
        // Each side clears the other only when it switches on, so the two cannot keep switching
        // one another in turn.
        switchArpeggiator(v >= 0.5f, true);
        return true;
    case kArpeggiatorSync:
        // The speed row changes meaning with sync, from a free rate to a tempo division, so its
        // type is swapped before the observer hears of it.
        table.setType(kArpeggiatorSpeed, v >= 0.5f ? obSynthDivisionType() : obSynthLfoRateType());
        if (observer != nullptr)
            observer->notify(this, 3, kArpeggiatorSpeed, nullptr, 0, 0.0f);
        // updateStepLength reads the stored sync value and not v, so the new value must already be
        // in the row when it is applied here.
        updateStepLength();
        return true;
    case kArpeggiatorSpeed: updateStepLength(); return true;
    case kArpeggiatorRange: arp.octaveCount = std::clamp(indexOf(index), 1, 3); return true;
    case kArpeggiatorHold: applyHold(v > 0.5f); return true;
    case kArpeggiatorGate: arp.gate = gateOf(v); return true;
    case kArpeggiatorPlayMode: arp.mode = std::clamp(indexOf(index), 0, 7); return true;
    case kArpeggiatorPattern:
        arp.patternIndex = std::clamp(indexOf(index), 0, Midi::Arp::kPatternCount - 1);
        return true;
    // Indices 0..2 become leap counts 1..3.
    case kArpeggiatorStride: arp.leapCount = std::clamp(indexOf(index), 0, 2) + 1; return true;
    case kArpeggiatorStrideReset: arp.cycleReset = v > 0.5f; return true;
    case kArpeggiatorSwing: setSwing(v); return true;
    case kStepSequencerOn: switchSequencer(v); return true;
    case kStepSequencerPlayback:
        // Record is cleared first because updateTransport reads both rows; with both set, record
        // would win.
        if (v > 0.5f && getParameter(kStepSequencerRecord) > 0.5f)
            setOwnParameter(kStepSequencerRecord, 0.0f);
        updateTransport();
        return true;
    case kStepSequencerRecord:
        if (v > 0.5f) {
            setOwnParameter(kStepSequencerPlayback, 0.0f);
        } else if (patternCleared) {
            // Recording on a cleared pattern ends: the loop is as long as what was recorded.
            patternCleared = false;
            // The cursor counts from 0, so standing at 5 it has steps 0..4 behind it and the loop
            // becomes 5 steps long. This has to come before updateTransport, which sets the cursor
            // back to 0. The lower bound of 2 matches the playback-steps row.
            setOwnParameter(kStepSequencerNumPlaybackSteps,
                            normalisedOf(kStepSequencerNumPlaybackSteps, std::max(sequencer.currentStep, 2)));
        }
        updateTransport();
        return true;
    case kStepSequencerTimeShiftLeft:
    case kStepSequencerTimeShiftRight:
        // The shift rows act as buttons. Without the reapplying test, a stored 1 would rotate the
        // pattern again each time prepare applies the rows.
        if (v > 0.5f && !reapplying) {
            releaseRequested = true;
            rotatePattern(index == kStepSequencerTimeShiftLeft);
        }
        return true;
    // The row counts steps from 1 and the sequencer from 0: index 1 is step 0, and index 0 is
    // clamped to the same step.
    case kStepSequencerCurrentStep: moveToStep(std::clamp(indexOf(index) - 1, 0, kSteps - 1)); return true;
    case kStepSequencerNumPlaybackSteps: sequencer.stepCount = std::clamp(indexOf(index), 2, kSteps); return true;
    case kStepSequencerTie:
    case kStepSequencerRest:
        if (v > 0.5f && !reapplying)
            enterTieOrRest(index == kStepSequencerTie ? kTieNote : kRestNote);
        return true;
    case kStepSequencerLegato:
        // Only the gate of the step under the cursor follows the switch. While rows are reapplied
        // it is left alone, so that the stored gate rows stand.
        if (!reapplying)
            setOwnParameter(kStepGate1 + std::clamp(sequencer.currentStep, 0, kSteps - 1),
                            v > 0.5f ? 1.0f : kNonLegatoGate);
        return true;
    case kStepSequencerClear:
        if (v > 0.5f && !reapplying)
            clearPattern();
        return true;
    case kStepSequencerLocked: return true;
    default: return false;
    }
}

// Copies one step-data row into the sequencer's records and returns false for a row outside those
// ranges. The tests run in ascending row order, each range ending where the next block of rows
// starts.
bool OBSynth::applyStepDataRow(int index, float v) noexcept {
    using namespace OBSynthRows;
    auto record = [this](int first, int row) -> Sequencer::StepRecord& {
        // Rows run lane by lane. Row 357 is 69 past the first note row, which gives lane 69 / 32 =
        // 2 and step 69 % 32 = 5, both counted from 0.
        const int k = row - first;
        return sequencer.tracks[static_cast<std::size_t>(k / kSteps)].steps[static_cast<std::size_t>(k % kSteps)];
    };
    if (index >= kStepNote1 && index < kStepVelocity1) {
        // The upper bound is kRestNote, not 127 as for velocity, so that the rest mark written by
        // enterTieOrRest passes.
        record(kStepNote1, index).note = std::clamp(indexOf(index), 0, kRestNote);
    } else if (index >= kStepVelocity1 && index < kStepGate1) {
        record(kStepVelocity1, index).velocity = static_cast<uint8_t>(std::clamp(indexOf(index), 0, 127));
    } else if (index >= kStepGate1 && index < kLaneTranspose1) {
        sequencer.stepGates[static_cast<std::size_t>(index - kStepGate1)] = stepGateOf(v);
    } else if (index >= kLaneTranspose1 && index < kLaneTranspose1 + kLanes) {
        sequencer.tracks[static_cast<std::size_t>(index - kLaneTranspose1)].transpose = indexOf(index);
    } else if (index >= kStepEnable1 && index < kStepSequencerTie) {
        record(kStepEnable1, index).on = v > 0.5f ? 1 : 0;
    } else {
        return false;
    }
    return true;
}

void OBSynth::switchSequencer(float v) noexcept {
    const bool on = v >= 0.5f;
    if (on)
        setOwnParameter(OBSynthRows::kArpeggiatorOn, 0.0f);
    // Must be taken before sequencerRunning changes, since stopIfPlaybackEnded compares the state
    // before with the state after.
    const bool wasPlaying = sequencerRunning && !recording;
    sequencerRunning = on;
    sequencer.restartPending = !recording;
    sequencer.startDelay = 0;
    // A full step counts as elapsed, so the first step is due at once instead of one step length
    // later.
    sequencer.elapsed = sequencer.stepLength;
    stopIfPlaybackEnded(wasPlaying);
}

// Derives the whole transport state from the record and playback rows together, whichever of them
// changed.
void OBSynth::updateTransport() noexcept {
    using namespace OBSynthRows;
    const bool rec = getParameter(kStepSequencerRecord) > 0.5f;
    const bool play = getParameter(kStepSequencerPlayback) > 0.5f;
    const bool wasPlaying = sequencerRunning && !recording;
    sequencerRunning = play || rec;
    // This still sees the previous recording state. The result lasts only if record is now on:
    // true when recording has just begun, false when it was already running. Otherwise the branch
    // below replaces it.
    sequencer.restartPending = !recording;
    sequencer.startDelay = 0;
    sequencer.elapsed = sequencer.stepLength;
    recording = rec;
    // Playing and stopping both go back to step 0, while recording keeps the cursor and starts at
    // the step it stands on.
    if (!recording) {
        sequencer.currentStep = 0;
        sequencer.swingParity = 0;
        sequencer.restartPending = sequencerRunning;
    }
    stopIfPlaybackEnded(wasPlaying);
    // While prepare applies the rows again the stored step is applied after this row; showing
    // step 1 here would overwrite it.
    if (!reapplying)
        showStep();
}

void OBSynth::stopIfPlaybackEnded(bool wasPlaying) noexcept {
    // Notes the sequence started would otherwise hang: nothing advances a stopped sequence, and
    // recording never ends playback notes.
    if (wasPlaying && !(sequencerRunning && !recording))
        stopRequested = true;
}

// Step length in samples, kept fractional. At 44100 Hz and 0.5 s per beat a beat is 22050 samples,
// so 4 cycles per beat give 5512.5; a free rate of 8 Hz gives the same.
void OBSynth::updateStepLength() noexcept {
    using namespace OBSynthRows;
    const float e = values[kArpeggiatorSpeed];
    double samples = 0.0;
    if (values[kArpeggiatorSync] >= 0.5f) {
        // Asks the division type directly, so the result does not depend on which type the speed
        // row holds just now.
        const int d = obSynthDivisionType()->normalisedToIndex(e);
        const double samplesPerBeat = static_cast<double>(settings.sampleRate) * settings.secondsPerBeat;
        samples = samplesPerBeat / static_cast<double>(obSynthDivisionMultiplier(d));
    } else {
        samples = static_cast<double>(settings.sampleRate) / static_cast<double>(obSynthRateHz(e));
    }
    setStepLength(samples);
}

// ---- pattern editing ----

void OBSynth::clearPattern() noexcept {
    using namespace OBSynthRows;
    releaseRequested = true;
    // Only notes and gates are reset; velocities, enables and transposes keep their values.
    for (int row = kStepNote1; row < kStepVelocity1; ++row)
        setOwnParameter(row, 1.0f);
    for (int k = 0; k < kSteps; ++k)
        setOwnParameter(kStepGate1 + k, kNonLegatoGate);
    setOwnParameter(kStepSequencerCurrentStep, 0.0f);
    // The lowest value, which the row's clamp turns into at least 2 steps. patternCleared then
    // lets the end of recording set the real length.
    setOwnParameter(kStepSequencerNumPlaybackSteps, 0.0f);
    patternCleared = true;
}

void OBSynth::rotatePattern(bool left) noexcept {
    using namespace OBSynthRows;
    // Notes and velocities of the four lanes and the step gate move; enables and transposes stay.
    static constexpr int kRuns[2 * kLanes + 1] = {
        kStepNote1,     kStepNote1 + kSteps,     kStepNote1 + 2 * kSteps,     kStepNote1 + 3 * kSteps,
        kStepVelocity1, kStepVelocity1 + kSteps, kStepVelocity1 + 2 * kSteps, kStepVelocity1 + 3 * kSteps,
        kStepGate1};
    // Only the first stepCount steps take part. The run table is written out for four lanes; with
    // a larger kLanes its missing entries would be 0, which is the polyphony row.
    Midi::rotateStepRows(
        kRuns, 2 * kLanes + 1, std::clamp(sequencer.stepCount, 1, kSteps), left,
        [this](int row) { return getParameter(row); },
        [this](int row, float value) {
            // Unchanged values are skipped, so equal neighbours cause no parameter writes.
            if (getParameter(row) != value)
                setOwnParameter(row, value);
        });
}

// Picks the lane for a key or mark arriving `at` samples into the block. A negative chordTimer
// means no chord is open. With a window of 2205 and the timer at 2000, a key at offset 300 comes
// to 2300 and starts a new chord.
int OBSynth::nextChordLane(int64_t at) noexcept {
    // A note past the chord window starts a new chord in lane 0; a note inside it takes the next
    // lane (a fifth wraps to lane 0 and overwrites it).
    if (chordTimer < 0 || chordTimer + at > chordWindow) {
        chordTimer = 0;
        recordLane = 0;
    } else {
        recordLane = recordLane + 1 >= kLanes ? 0 : recordLane + 1;
    }
    return recordLane;
}

// Writes the key into the sequencer's record first and then mirrors it into the rows with
// storeParameter, so pattern and saved parameters agree.
void OBSynth::recordNote(int note, int velocity, int offset) noexcept {
    using namespace OBSynthRows;
    const int s = std::clamp(sequencer.currentStep, 0, kSteps - 1);
    const int lane = nextChordLane(std::max(offset, 0));
    Sequencer::StepRecord& step = sequencer.tracks[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(s)];
    step.note = std::clamp(note, 0, 127);
    step.velocity = static_cast<uint8_t>(std::clamp(velocity, 1, 127));
    step.on = 1;
    // The gate belongs to the step and not to a lane, so the last key of a chord decides it for
    // all four.
    const float gate = getParameter(kStepSequencerLegato) > 0.5f ? 1.0f : kNonLegatoGate;
    storeParameter(kStepGate1 + s, gate);
    applyStepDataRow(kStepGate1 + s, gate); // the sequencer takes the recorded gate at once
    // Same layout as applyStepDataRow: lane 1, step 3 is offset 35, hence note row 323, velocity
    // row 451 and enable row 621.
    const int at = kSteps * lane + s;
    storeParameter(kStepNote1 + at, normalisedOf(kStepNote1 + at, step.note));
    storeParameter(kStepVelocity1 + at, normalisedOf(kStepVelocity1 + at, step.velocity));
    storeParameter(kStepEnable1 + at, 1.0f);
    showStep();
}

void OBSynth::enterTieOrRest(int note) noexcept {
    using namespace OBSynthRows;
    const int s = std::clamp(sequencer.currentStep, 0, kSteps - 1);
    // Outside recording nothing is entered; the row is only stored again from the note the step
    // already holds.
    if (recording) {
        // A tie or rest takes a lane and opens the chord window just as a key does, so the cursor
        // moves on once the window has passed.
        Sequencer::StepRecord& step =
            sequencer.tracks[static_cast<std::size_t>(nextChordLane(0))].steps[static_cast<std::size_t>(s)];
        step.note = note;
        step.velocity = 127;
        step.on = 1;
    }
    // Computed after the branch above because nextChordLane may have changed recordLane.
    const int at = kSteps * recordLane + s;
    storeParameter(
        kStepNote1 + at,
        normalisedOf(kStepNote1 + at,
                     sequencer.tracks[static_cast<std::size_t>(recordLane)].steps[static_cast<std::size_t>(s)].note));
    showStep();
}

// ---- clocks ----

void OBSynth::beginBlock(int frames) noexcept {
    copyBlockStream();
    if (clockArpeggiator(frames)) {
        // While the arpeggiator runs the sequencer is not advanced, so a pending stop has to be
        // answered here.
        if (stopRequested)
            releaseLanes();
    } else if (sequencerRunning || stopRequested) {
        // Also reached when the sequence has already stopped but a stop is pending, since
        // otherwise its last notes would not be released.
        advanceSequencer(frames);
        showStep();
    }
    SynthBase::beginBlock(frames);
}

void OBSynth::advanceSequencer(int frames) noexcept {
    if (!sequencerRunning)
        releaseRequested = true;
    if (recording) {
        if (chordTimer >= 0) {
            // The timer advances by whole blocks. With 512 frames and a window of 2205 it passes
            // the window in the fifth block, at 2560, and the step advances there.
            chordTimer += std::max(frames, 0);
            if (chordTimer > chordWindow) {
                // The chord is complete: the next key goes to the next step.
                chordTimer = -1;
                advanceStep(sequencer.currentStep);
            }
        }
        // Playback has just given way to recording, so the notes it left sounding are released.
        if (stopRequested)
            releaseRequested = true;
    } else if (sequencerRunning) {
        sequencer.process(frames);
    }
    if (releaseRequested)
        releaseLanes();
}

void OBSynth::releaseLanes() noexcept {
    // Both flags are cleared together, so one release answers all requests made since the last
    // one.
    releaseRequested = false;
    stopRequested = false;
    sequencer.releaseSounding(1);
}

void OBSynth::resetSequencerTransport(const xrStreamInfo* s) noexcept {
    sequencer.resetTransport();
    releaseRequested = false;
    stopRequested = false;
    chordTimer = -1;
    // The chord window is 50 ms, 2400 samples at 48000 Hz. Without stream info or a positive rate
    // it falls back to the value for 44100 Hz.
    chordWindow =
        s != nullptr && s->sampleRate > 0.0f ? static_cast<int64_t>(0.05 * static_cast<double>(s->sampleRate)) : 2205;
}

} // namespace Vantor::Q6Z::OBSynth
