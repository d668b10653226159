// The step sequencer's engine: key handling, the sub-block loop, step timing with swing and gate,
// step playback in the three polyphony modes, key and mod-wheel recording, target messages.

#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/midi/StepSequencerV2.h"
#include "dsp/parts/midi/StepSequencerV2Table.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

namespace SeqRow = StepSequencerV2Table;

// Correction in semitones by scale (rows) and distance above the root (columns).
constexpr int kSeqScaleTable[12][12] = {
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},      // Major
    {0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 0, -1},   // Minor
    {0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 1, 0},    // Harm Min
    {0, 1, 0, 0, -1, 0, 1, 0, 1, 0, 1, 0},     // Melo Min
    {0, 1, 0, 0, -1, 0, 1, 0, 1, 0, 0, -1},    // Dorian
    {0, 0, -1, 0, -1, 0, 1, 0, 0, -1, 0, -1},  // Phrygian
    {0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0},      // Lydian
    {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, -1},     // Mixo
    {0, 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1}, // Locrian
    {0, -1, 1, 0, -1, 0, 1, 0, -1, -2, 0, -1}, // Penta
    {0, -1, -2, 1, 0, -1, 1, 0, -1, -2, 2, 1}, // Maj Triad
    {0, -1, 1, 0, -1, 2, 1, 0, -1, -2, 2, 1},  // Min Triad
};

// Valid means 0 to 127. Step offsets added to a key can leave that range, and lastSounding holds
// -1 for no note, so callers use this one test both to drop unplayable notes and to ask whether a
// note sounds.
bool seqValidNote(int n) noexcept {
    return n >= 0 && n <= 127;
}

} // namespace

// Infinity would pass the greater-than-zero tests, hence the isfinite checks. Both factors start
// at 0, so this answers false until a stream has supplied them; process then renders whole blocks
// without stepping.
bool StepSequencerV2::tempoUsable() const noexcept {
    return std::isfinite(samplesPerBeat) && std::isfinite(beatsPerSample) && samplesPerBeat > 0.0f &&
           beatsPerSample > 0.0f;
}

// Calls the base class directly, so what the sequencer generates goes past its own processEvent
// and cannot come back as a played key.
void StepSequencerV2::forward(const MidiEventRecord& record) noexcept {
    Q6MidiPart::processEvent(&record);
}

void StepSequencerV2::forwardAllNotesOff() noexcept {
    forward(allNotesOffTemplate);
}

// With notesOn off nothing is generated, and the sequence drives only the control target; keyDown
// then has the player's own keys forwarded instead. The clamp comes before the cast because an int
// outside the byte range would wrap to a different velocity.
void StepSequencerV2::sendNoteOn(int note, int velocity) noexcept {
    if (!notesOn)
        return;
    MidiEventRecord r = noteOnTemplate;
    r.data1 = static_cast<uint8_t>(note);
    r.data2 = static_cast<uint8_t>(std::clamp(velocity, 0, 127));
    forward(r);
}

// Passing always as true ends a note even when notesOn has been switched off since its note-on,
// which would otherwise leave it hanging.
void StepSequencerV2::sendNoteOff(int note, bool always) noexcept {
    if (!notesOn && !always)
        return;
    MidiEventRecord r = noteOffTemplate;
    r.data1 = static_cast<uint8_t>(note);
    forward(r);
}

void StepSequencerV2::sendLegato(uint8_t flag) noexcept {
    legato = flag;
    sendTarget("SqLg", &flag, 1);
}

void StepSequencerV2::sendStepControls() noexcept {
    if (control1On)
        sendFloat("SqC1", steps[currentStep].control1);
    if (control2On)
        sendFloat("SqC2", steps[currentStep].control2);
}

// Forgets the notes without ending them: lastSounding and sounding are cleared and no note-off
// goes out. Callers that may have notes sounding must release them first or send all notes off. A
// caller that decides by notesEmitted must read it before this call clears it. currentStep and
// ownClock keep their values.
void StepSequencerV2::resetSequence() noexcept {
    playState = 0;
    gateOpen = false;
    lastSounding = -1;
    samplesToNext = kNoStep;
    notesEmitted = false;
    restartRequested = false;
    transpose = 0;
    sendLegato(0);
    keyStack.clear();
    heldKeys.clear();
    sounding.clear();
    appliedSwing = swing;
    for (const char* code : {"SqC1", "SqC2", "SqGt", "SqVl", "SqNt"})
        sendFloat(code, 0.0f);
}

// A key that starts or restarts the sequence does so at its own sample in the block (its record's
// offset), not at the block's start: the children render in pieces around it, so step 0's notes
// begin where the key was played.
void StepSequencerV2::restartAtZero(int delay) noexcept {
    currentStep = 0;
    // With a delay of 100 the clock starts 100 samples below zero and the first tick is due after
    // 100 samples, where the clock reads 0. A negative delay counts as 0.
    samplesToNext = std::max(delay, 0);
    // The clock reads 0 on the sample step 0 starts (process counts it from the block start).
    ownClock = -static_cast<double>(samplesToNext) * (tempoUsable() ? beatsPerSample : 0.0f);
}

namespace {

// The sample of the block a key event acts on: the patch's kinds carry it, MIDI kinds act at once.
int seqKeySample(const MidiEventRecord& key) noexcept {
    const LibraryEvent decoded = LibraryEvent::decode(&key);
    return decoded.midiForm ? 0 : std::max(0, key.sampleOffset);
}

} // namespace

// Reads appliedSyncMode, not syncMode, so a change of mode takes effect when process or
// syncedStart copies it over, not halfway through a block.
double StepSequencerV2::sequencePosition() const noexcept {
    if (appliedSyncMode >= 2 && stream != nullptr)
        return stream->songPosition - stream->positionOffset;
    return ownClock;
}

// Picks the step a synced start falls on. playState must already be 1, or samplesToNextEvent
// answers kNoStep and the sequence never ticks. appliedSyncMode is set first because
// sequencePosition depends on it. While the host is stopped, the song position is moved to its
// offset so that the sequence position reads 0.
void StepSequencerV2::syncedStart() noexcept {
    appliedSyncMode = syncMode;
    if (!hostPlaying && stream != nullptr)
        stream->songPosition = stream->positionOffset;
    int step = 0;
    if (syncBeats >= 0.01f) {
        const auto p = static_cast<float>(sequencePosition());
        const float cycle = std::min(static_cast<float>(stepCount) * gridBeats, syncBeats);
        // The position is folded into the cycle and rounded up to the next step, unless it lies
        // within 0.001 of a step start. With a grid of 0.25, 16 steps and syncBeats 4, position
        // 5.1 folds to 1.1, q is 4.4 and the start is step 5. For a negative q truncation itself
        // rounds up: -1.4 gives -1, which wraps to step 15.
        const float q = std::fmod(p, cycle) / gridBeats;
        step = static_cast<int>(q) + (std::fmod(q, 1.0f) >= 0.001f ? 1 : 0);
        step = ((step % stepCount) + stepCount) % stepCount;
    }
    currentStep = step;
    samplesToNext = samplesToNextEvent(true);
}

// Answers the samples from the current position to the next tick: the next step's start while the
// gate is closed, the gate's end while it is open. newStep is for a start, where a position
// already on a boundary means "now" and not one step later.
int StepSequencerV2::samplesToNextEvent(bool newStep) noexcept {
    if (playState == 0 || !tempoUsable())
        return kNoStep;
    // Swing is latched here, on reset and on even steps, so turning it during an odd step does not
    // move the boundary that the pair is already heading for.
    if (newStep)
        appliedSwing = swing;
    const auto p = static_cast<float>(sequencePosition());
    const float g2 = 2.0f * gridBeats;
    // Steps are timed in pairs, a longer one and a shorter one, and m is the position within the
    // pair. fmod keeps the sign of its input, so a clock below zero, as after a delayed restart,
    // is shifted up into the range.
    float m = std::fmod(p, g2);
    if (m < 0.0f)
        m += g2;
    // Full swing moves the middle boundary by a third of a step. With a grid of 0.25 the pair
    // becomes about 0.333 and 0.167 beats, a ratio of two to one, while its total stays 0.5.
    const float sw = appliedSwing * 0.33333f;
    const float longer = (1.0f + sw) * gridBeats;
    const float shorter = (1.0f - sw) * gridBeats;
    float t = 0.0f;
    if (m > longer)
        t = g2 - m;
    else if (!(newStep && m < 0.001f))
        t = longer - m;
    // The extra sample puts the tick just past the boundary. Landing short of it would measure the
    // same boundary again and start the next step twice.
    if (!gateOpen)
        return static_cast<int>(t * samplesPerBeat + 0.5f) + 1;
    // t reaches to the end of the step; the closed part of the step is taken off it. At 24000
    // samples per beat, a grid of 0.25, no swing and a gate of 0.5, a step begun at 0 has t 0.25,
    // less 0.125, which gives 3001 samples.
    const float length = currentStep % 2 == 0 ? longer : shorter;
    const float g = std::clamp(gate + steps[currentStep].gateOffset, 0.01f, 1.0f);
    // A full gate still closes one sample before the boundary, because clockTick needs a closing
    // tick between two steps to advance. With the same numbers this is 5999 samples.
    if (g == 1.0f)
        return static_cast<int>(t * samplesPerBeat) - 1;
    t -= length * (1.0f - g);
    return static_cast<int>(t * samplesPerBeat + 0.5f) + 1;
}

void StepSequencerV2::update(int flags, double value) {
    if (stream != nullptr) {
        samplesPerBeat = static_cast<float>(stream->samplesPerBeat);
        beatsPerSample = static_cast<float>(stream->beatsPerSample);
    }
    // If both bits are set, the second test wins and the host counts as stopped. syncedStart reads
    // the result.
    if ((flags & 4) != 0)
        hostPlaying = true;
    if ((flags & 2) != 0)
        hostPlaying = false;
    // A value beyond a quarter either way restarts a run that a switch drives. Clearing the
    // applied flags makes the next process see the switches as newly turned on, so it starts the
    // sequence again at the position valid then.
    if (std::fabs(value) > 0.25 && playState == 1 && (appliedPlay || appliedRecord)) {
        appliedPlay = false;
        appliedRecord = false;
        resetSequence();
        forwardAllNotesOff();
    }
}

bool StepSequencerV2::prepare(xrStreamInfo* stream_) {
    xrDSP::prepare(stream_);
    if (stream != nullptr) {
        samplesPerBeat = static_cast<float>(stream->samplesPerBeat);
        beatsPerSample = static_cast<float>(stream->beatsPerSample);
    }
    resetPending = false;
    eraseKeyHeld = false;
    heldByAllNotesOff = false;
    // The switches are cleared together with their applied copies, so an old run does not count as
    // a change; the replay of the stored values below then sets the parameters again.
    record = appliedRecord = play = appliedPlay = false;
    baseNote = 48;
    baseVelocity = 100;
    recordedVelocity = 1.0f;
    liveRecordStep = 0;
    modWheelValue = 0.5f;
    modWheelStepsLeft = 0;
    modWheelLastStep = -1;
    modWheelFirstCapture = true;
    resetSequence();
    // The earlier state of the flag is kept and put back, so a prepare during a load does not end
    // that load's own loading state.
    const bool wasLoading = loading;
    loading = true;
    for (int i = 0; i < SeqRow::kRowCount; ++i)
        setParameter(i, values[i]);
    loading = wasLoading;
    return true;
}

void StepSequencerV2::process(float** inputs, float** outputs, int frames, uint64_t* flags, int offset) noexcept {
    // Stored on each block, since the host may move processing to another thread. Relaxed order is
    // enough because only the id itself is exchanged.
    processingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // A reset asked for elsewhere is carried out here, before the block renders, so the sequence
    // state does not change between two of its pieces.
    if (resetPending) {
        resetPending = false;
        resetSequence();
        forwardAllNotesOff();
    }
    // The new pattern may be shorter, so currentStep is brought back into its range. Notes of the
    // old pattern are ended at once, since the new steps may no longer release them.
    if (patternLoaded) {
        patternLoaded = false;
        forwardAllNotesOff();
        currentStep %= stepCount;
    }
    // Acts only when a switch differs from its applied copy. Turning one off stops a running
    // sequence, even if the other is still on; the start condition below then begins it anew from
    // its start within the same block.
    auto applySwitch = [this](bool wanted, bool& applied) noexcept {
        if (wanted == applied)
            return;
        keyNote = baseNote;
        keyVelocity = baseVelocity;
        applied = wanted;
        if (wanted)
            heldByAllNotesOff = false;
        if (!wanted && playState == 1) {
            // Must come before resetSequence, which clears notesEmitted.
            if (notesEmitted)
                forwardAllNotesOff();
            resetSequence();
            playState = 0;
        }
    };
    applySwitch(record, appliedRecord);
    applySwitch(play, appliedPlay);
    // Testing for "not 1" also takes over a sequence that is in its ending state 2. After an all
    // notes off the hold flag keeps a switch that is still on from restarting it with the very
    // next block.
    if ((appliedRecord || appliedPlay) && sequencerOn && playState != 1 && !heldByAllNotesOff) {
        modWheelStepsLeft = 0;
        modWheelLastStep = -1;
        modWheelFirstCapture = true;
        playState = 1;
        if (syncMode > 1)
            syncedStart();
        else
            restartAtZero(0);
    }
    appliedSyncMode = syncMode;
    const bool synced = appliedSyncMode >= 2 && stream != nullptr;
    // Without a usable tempo the children process whole blocks and the sequence does not step.
    if (sequencerOn && playState > 0 && tempoUsable() && frames > 0) {
        // The position at the block's start is kept, and each piece's position is computed from it
        // rather than added up, so rounding does not grow with the number of pieces.
        const double songPosition = stream != nullptr ? stream->songPosition : 0.0;
        const double p0 = synced ? songPosition : ownClock;
        int done = 0;
        for (;;) {
            // Renders up to the next tick, handles it, and repeats. With 512 frames and a tick due
            // at 100, samples 0 to 99 render, the step starts, and an answer of 3001 puts the next
            // tick at 3101. Samples 100 to 511 then render, and 2589 is carried into the next
            // block.
            const int upto = std::min(samplesToNext, frames);
            if (upto > done) {
                Q6MidiPart::process(inputs, outputs, upto - done, flags, offset + done);
                // The position moves to the end of the piece before clockTick runs, because the
                // step timing measures from the tick's own sample. It is also the position at
                // which the next piece's children begin.
                const double position = p0 + static_cast<double>(upto) * beatsPerSample;
                if (synced)
                    stream->songPosition = position;
                else
                    ownClock = position;
                done = upto;
            }
            // A tick due exactly at the block's end belongs to the next block, where it arrives
            // with a count of 0 and no piece is rendered before it.
            if (samplesToNext >= frames)
                break;
            clockTick();
            // Every pass moves on by at least one sample, whatever the step timing answers: a gate
            // of 1.0 answers one sample short of the boundary, which can be behind the samples
            // already done, and the loop would stay on the same sample for ever.
            samplesToNext = std::max(done + samplesToNextEvent(false), done + 1);
        }
        // The children saw the sequence position; the stream's own position is given back. In the
        // unsynced modes the stream is not touched at all: it is the patch's, shared with the parts
        // after this one, and setting it to the sequencer's own clock would move their song
        // position too.
        if (stream != nullptr)
            stream->songPosition = songPosition;
        // The clock goes back to the block's start because the common advance at the end of
        // process adds the whole block; without this the block would count twice.
        if (!synced)
            ownClock = p0;
        samplesToNext -= frames;
    } else {
        Q6MidiPart::process(inputs, outputs, frames, flags, offset);
    }
    // The own clock runs on in the synced modes and while the sequence is stopped.
    if (tempoUsable() && frames > 0)
        ownClock += static_cast<double>(frames) * beatsPerSample;
}

// Ticks alternate between closing the gate and starting a step, and gateOpen tells which one is
// due. The step number advances when the gate closes, so between two steps currentStep already
// names the coming one.
void StepSequencerV2::clockTick() noexcept {
    if (notesOn)
        notesEmitted = true;
    if (gateOpen) {
        releaseStepNotes(false);
        gateOpen = false;
        // After the last key went up the step was allowed to finish; now the sequence stops. With
        // playState 0 the following samplesToNextEvent answers kNoStep, so no further tick comes.
        if (playState == 2) {
            playState = 0;
            if (notesEmitted)
                forwardAllNotesOff();
        }
        if (!loop && currentStep == stepCount - 1) {
            // Copied first because resetSequence clears the flag that decides whether notes have
            // to be ended.
            const bool emitted = notesEmitted;
            resetSequence();
            if (emitted)
                forwardAllNotesOff();
        } else if (restartRequested) {
            currentStep = 0;
            restartRequested = false;
        } else {
            currentStep = (currentStep + 1) % stepCount;
        }
        return;
    }
    // The last key went up between two steps, so no new step starts. The release is forced because
    // a joined step may have left its notes sounding.
    if (playState == 2) {
        releaseStepNotes(true);
        resetSequence();
        return;
    }
    triggerStep();
    gateOpen = true;
    sendStepControls();
}

// Wraps at stepCount, not at 16, so the last step in use can be joined to step 0.
int StepSequencerV2::previousStep(int s) const noexcept {
    return s == 0 ? stepCount - 1 : s - 1;
}

int StepSequencerV2::scaleCorrect(int n) const noexcept {
    if (!scaleCorrection)
        return n;
    // Adding 15 makes root 0 count from A: note 69 gives 84 % 12 = 0. Note 60 gives 75 % 12 = 3,
    // where the Major row holds 1, so C is raised to 61. The second modulo keeps the column from
    // going negative.
    const int distance = (((n - root + 15) % 12) + 12) % 12;
    int m = n + kSeqScaleTable[scale][distance];
    // Moving by an octave keeps the note in the scale. It is done once, so a note far outside 0 to
    // 127 stays invalid and the caller drops it.
    if (m > 127)
        m -= 12;
    if (m < 0)
        m += 12;
    return m;
}

int StepSequencerV2::noteModeOffset(int o, int mode) const noexcept {
    if (mode == 1) {
        const float r = fastRandomUnipolar();
        const float x = static_cast<float>(o) * r;
        return static_cast<int>(o >= 0 ? x + 0.5f : x - 0.5f);
    }
    if (mode == 2)
        return fastRandomUnipolar() > 0.5f ? 0 : o;
    return o;
}

int StepSequencerV2::chosenVelocity(int stepVelocity) const noexcept {
    switch (velocityMode) {
    case 1: return stepVelocity;
    case 2: return keyVelocity;
    // Whole-number average: a step velocity of 63 and a key velocity of 100 give 81.
    case 3: return (stepVelocity + keyVelocity) / 2;
    default: return 100;
    }
}

// Spends one step of the allowance that controller grants when the wheel moves. The step is
// remembered so that recordKey does not spend a second one on it.
void StepSequencerV2::writeModWheelToStep(int s) noexcept {
    if (modWheelStepsLeft <= 0)
        return;
    modWheelLastStep = s;
    --modWheelStepsLeft;
    if (modWheelMode == 1)
        setParameter(SeqRow::kCtrl1 + s, modWheelValue);
    else if (modWheelMode == 2)
        setParameter(SeqRow::kCtrl2 + s, modWheelValue);
    else if (modWheelMode == 3)
        setParameter(SeqRow::kNoteGate + s, modWheelValue);
}

// Takes the first entry until the list is empty, so the loop relies on noteOff removing it. The
// list empties even when notesOn keeps the note-offs from going out.
void StepSequencerV2::endSoundingNotes(bool gatePerNote) noexcept {
    while (sounding.size() > 0) {
        const int n = sounding.at(0);
        sendNoteOff(n);
        sounding.noteOff(n);
        if (gatePerNote)
            sendFloat("SqGt", 0.0f);
    }
    if (!gatePerNote)
        sendFloat("SqGt", 0.0f);
}

void StepSequencerV2::reportStep(int velocity) noexcept {
    if (lastNoteOffset < 0)
        return;
    sendFloat("SqGt", 1.0f);
    // The offset is scaled from -24..24 to 0..1: an offset of 0 sends 0.5, and 12 sends 36 / 48 =
    // 0.75.
    sendFloat("SqNt", static_cast<float>(lastNoteOffset + 24) / 48.0f);
    sendFloat("SqVl", static_cast<float>(velocity) / 127.0f);
}

// Recording comes first and may rewrite the step or leave its playing to the held key; after that
// one of three branches plays it by polyMode. The previous step matters throughout, because the
// join flag sits on the step a tie starts from.
void StepSequencerV2::triggerStep() noexcept {
    const int s = currentStep;
    displayedStep = s;
    // An even step opens a swing pair, so this is where a new swing amount can take over without
    // upsetting a pair in progress.
    if (s % 2 == 0)
        appliedSwing = swing;
    if (appliedRecord && s % 4 == 0 && click) {
        const float payload[2] = {s == 0 ? 1.0f : 0.0f, clickVolume};
        sendTarget("Clck", payload, 8);
    }
    int v = 0;
    Step& step = steps[s];
    const int p = previousStep(s);
    if (appliedRecord) {
        if (eraseKeyHeld) {
            setParameter(SeqRow::kStepOn + s, 0.0f);
            setParameter(SeqRow::kNote1 + s, 0.5f);
            if (polyMode == 1)
                for (int k = 0; k < 2; ++k)
                    setParameter(SeqRow::kNote2 + 16 * k + s, 0.5f);
            setParameter(SeqRow::kVelocity + s, 0.5f);
            if (polyMode == 1)
                setParameter(SeqRow::kJoin + s, 0.0f);
        } else if (recordedKeys.size() > 0) {
            // Recorded keys are already stored as 0 to 48, with 24 for the base note. The further
            // rows are shifted by one because their lowest value means "none": a key 7 above the
            // base is 31 / 48 in row 1 but 32 / 49 in the others.
            setParameter(SeqRow::kNote1 + s, static_cast<float>(recordedKeys.at(0)) / 48.0f);
            if (polyMode == 1) {
                for (int k = 1; k < recordedKeys.size() && k < 4; ++k)
                    setParameter(SeqRow::kNote2 + 16 * (k - 1) + s, static_cast<float>(recordedKeys.at(k) + 1) / 49.0f);
                if (recordedKeys.size() > 1)
                    sortStepNotes(s);
            }
            setParameter(SeqRow::kStepOn + s, 1.0f);
            setParameter(SeqRow::kVelocity + s, recordedVelocity);
            setParameter(SeqRow::kJoin + s, 0.0f);
            // A key held on from the previous step with the same first note becomes one tied note.
            // The step where the key was struck is excepted, so a repeated key stays a separate
            // note.
            if (autoJoin && liveRecordStep != s && steps[p].on != 0 && steps[p].note[0] == step.note[0]) {
                setParameter(SeqRow::kJoin + p, 1.0f);
                if (polyMode == 1)
                    joinStepNotes(p);
            }
        }
        writeModWheelToStep(s);
        // Once another step starts, the key press is no longer live, and the step it was recorded
        // into counts as an ordinary one.
        if (liveRecordStep != s)
            liveRecordStep = -1;
        // processEvent has already forwarded the player's key, so it is sounding; playing the step
        // as well would double it. releaseStepNotes skips its release on the same condition.
        if (recordedKeys.size() > 0 && (autoJoin || liveRecordStep == s)) {
            transpose = 0;
            return;
        }
    }
    if (polyMode == 1) {
        // Poly(Seq): the step's chord.
        if (steps[p].join != 0) {
            // A tie into an identical chord lets the notes ring and only reports the step. A tie
            // into a different chord ends the old notes before the new ones start.
            if (std::equal(step.note, step.note + 4, steps[p].note)) {
                if (step.on != 0)
                    reportStep(step.velocity);
                else
                    endSoundingNotes(false);
                transpose = 0;
                return;
            }
            endSoundingNotes(true);
        }
        for (int k = 0; k < 4; ++k) {
            if (k > 0 && step.note[k] < -24)
                continue;
            const int o = noteModeOffset(step.note[k], step.noteMode);
            const int n = scaleCorrect(keyNote + o);
            // An off step runs through the loop without sounding anything; its notes are ended
            // after it.
            if (!seqValidNote(n) || step.on == 0)
                continue;
            if (k == 0) {
                lastNoteOffset = o;
                v = step.velocity;
            }
            sendNoteOn(n, chosenVelocity(step.velocity));
            sounding.noteOn(n);
        }
        if (step.on != 0)
            reportStep(v);
        else
            endSoundingNotes(false);
    } else if (polyMode == 2 && !appliedRecord) {
        // Poly(Play): the step's offset over every held key.
        if (step.on == 0) {
            endSoundingNotes(false);
        } else if (steps[p].join != 0) {
            reportStep(v);
        } else {
            // The random draw is made once per step, so all held keys move by the same offset and
            // the chord keeps its shape. In Poly(Seq) each note draws its own.
            const int o = noteModeOffset(step.note[0], step.noteMode);
            for (int i = 0; i < heldKeys.size(); ++i) {
                // The byte cast turns a negative sum into a large number: key 10 with offset -24
                // becomes 242, which stays out of range after scale correction and is dropped
                // rather than folded up an octave.
                const int n = scaleCorrect(static_cast<uint8_t>(heldKeys.at(i) + o));
                if (!seqValidNote(n))
                    continue;
                sendNoteOn(n, chosenVelocity(step.velocity));
                sounding.noteOn(n);
                if (i == 0) {
                    lastNoteOffset = o;
                    v = step.velocity;
                }
            }
            reportStep(v);
        }
    } else {
        // Mono (and Poly(Play) while recording): one note that moves with the key.
        const int o = noteModeOffset(step.note[0], step.noteMode);
        const int n = scaleCorrect(keyNote + o);
        const int last = lastSounding;
        if (step.on != 0) {
            // Without a key change transpose is 0, so a tied step with the same note sends nothing
            // and the note rings on. With 60 sounding and 62 wanted, the new note-on goes out
            // before the old note-off, so the two overlap.
            if (seqValidNote(n) && last + transpose != n) {
                lastNoteOffset = o;
                v = step.velocity;
                lastSounding = n;
                sendNoteOn(n, chosenVelocity(step.velocity));
                if (seqValidNote(last))
                    sendNoteOff(last);
            }
        } else if (seqValidNote(last)) {
            sendNoteOff(last);
        }
        reportStep(v);
    }
    // The shift from a key change counts for one step only.
    transpose = 0;
}

void StepSequencerV2::releaseStepNotes(bool force) noexcept {
    // The sounding note is the player's held key, which ends with its own note-off.
    if (appliedRecord && recordedKeys.size() > 0 && (autoJoin || liveRecordStep == currentStep))
        return;
    const Step& step = steps[currentStep];
    if (polyMode != 0) {
        // Off steps and joined steps leave their notes to the next trigger, which decides whether
        // they continue. A forced release ignores both.
        if (!force && (step.on == 0 || step.join != 0))
            return;
        endSoundingNotes(true);
        return;
    }
    if (!force && (step.on == 0 || step.join != 0 || lastSounding < 0))
        return;
    if (seqValidNote(lastSounding))
        sendNoteOff(lastSounding);
    lastSounding = -1;
    sendFloat("SqGt", 0.0f);
}

// An off step counts 0, so when two steps are joined the one that is on supplies the chord. Note 1
// has no "none" value and always counts.
int StepSequencerV2::stepNoteCount(int s) const noexcept {
    if (steps[s].on == 0)
        return 0;
    int count = 1;
    for (int k = 1; k < 4; ++k)
        if (steps[s].note[k] >= -24)
            ++count;
    return count;
}

void StepSequencerV2::sortStepNotes(int s) noexcept {
    int notes[4];
    int count = 0;
    // Stops at the first empty row, so a note behind a gap is neither sorted nor moved. Offsets 7,
    // 0, 4 are written back as 0, 4, 7, that is 24 / 48, 29 / 49 and 32 / 49.
    for (int k = 0; k < 4 && (k == 0 || steps[s].note[k] >= -24); ++k)
        notes[count++] = steps[s].note[k];
    if (count < 2)
        return;
    std::sort(notes, notes + count);
    setParameter(SeqRow::kNote1 + s, static_cast<float>(notes[0] + 24) / 48.0f);
    for (int k = 1; k < count; ++k)
        setParameter(SeqRow::kNote2 + 16 * (k - 1) + s, static_cast<float>(notes[k] + 25) / 49.0f);
}

// triggerStep holds a tie only between equal chords, so the fuller chord of step p and its
// successor is copied over the other; on a tie in number p wins. All four rows are copied, empty
// ones too, and as raw values, so no rounding can make them differ.
void StepSequencerV2::joinStepNotes(int p) noexcept {
    const int q = p + 1 >= stepCount ? 0 : p + 1;
    const int from = stepNoteCount(p) < stepNoteCount(q) ? q : p;
    const int to = from == q ? p : q;
    for (int k = 0; k < 4; ++k) {
        const int row = k == 0 ? SeqRow::kNote1 : SeqRow::kNote2 + 16 * (k - 1);
        setParameter(row + to, values[row + from]);
    }
}

void StepSequencerV2::recordKey(bool down, int note, int value) noexcept {
    if (note == eraseKey) {
        eraseKeyHeld = down;
        return;
    }
    // Offset from the base note, shifted so that the base itself is 24. With base 48, note 55
    // gives 31. Keys more than two octaves away fall outside 0 to 48 and are not recorded.
    const int k = note - baseNote + 24;
    if (!down) {
        liveRecordStep = -1;
        eraseKeyHeld = false;
        if (k >= 0 && k <= 48)
            recordedKeys.noteOff(k);
        return;
    }
    // Rounds to the nearest step, so a key played a little early lands on the step it was meant
    // for: 2.6 gives step 3, and 15.7 in a 16-step pattern gives 16, which wraps to 0.
    const double q = sequencePosition() / static_cast<double>(gridBeats);
    const int s = ((static_cast<int>(q) + (std::fmod(q, 1.0) > 0.5 ? 1 : 0)) % stepCount + stepCount) % stepCount;
    if (k >= 0 && k <= 48) {
        const float velocity = static_cast<float>(value) / 127.0f;
        const int held = recordedKeys.size();
        const bool poly = polyMode == 1;
        // A step holds four notes, so a fifth held key is ignored in Poly(Seq). Otherwise only the
        // first held key enters the list, though a later one still overwrites the step it falls
        // on.
        if (!poly || held < 4) {
            if (!poly && held == 0)
                recordedKeys.noteOn(k);
            else if (poly)
                recordedKeys.noteOn(k);
            liveRecordStep = s;
            setParameter(SeqRow::kStepOn + s, 1.0f);
            if (!poly || held == 0)
                setParameter(SeqRow::kNote1 + s, static_cast<float>(k) / 48.0f);
            else
                setParameter(SeqRow::kNote2 + 16 * (held - 1) + s, static_cast<float>(k + 1) / 49.0f);
            setParameter(SeqRow::kVelocity + s, velocity);
            recordedVelocity = velocity;
            if (poly)
                sortStepNotes(s);
        }
    }
    if (s != modWheelLastStep)
        writeModWheelToStep(s);
}

// Answers true when the caller should forward the key itself, which is the case while the
// sequencer generates no notes. What the key does depends on the state: it plays a step, revives
// an ending sequence, starts a stopped one, or transposes a running one.
bool StepSequencerV2::keyDown(const MidiEventRecord& key, int note, int value) noexcept {
    // The restart key is a command and not a pitch, so it enters neither the held keys nor the
    // recording base.
    if (note != restartKey) {
        baseNote = note;
        baseVelocity = value;
        heldKeys.noteOn(note);
        keyStack.push(key);
    }
    if (gridIsNoteOn) {
        sendLegato(0);
        if (note == restartKey) {
            // With the gate open the return to step 0 waits until the gate closes, because the
            // open step's own settings decide how its notes are released.
            if (gateOpen)
                restartRequested = true;
            else
                currentStep = 0;
        } else {
            keyNote = note;
            keyVelocity = value;
            // In this grid mode the keys are the clock. An off step stays silent, but the gate
            // still opens so that the key's release moves on to the next step.
            if (steps[currentStep].on != 0) {
                triggerStep();
                sendStepControls();
            }
            gateOpen = true;
        }
    } else if (playState == 2) {
        sendLegato(0);
        if (note != restartKey) {
            // A key that arrives before the last step has ended keeps the sequence running where
            // it is, without a restart.
            playState = 1;
            keyNote = note;
            keyVelocity = value;
        }
    } else if (playState == 0) {
        sendLegato(0);
        if (note != restartKey) {
            keyNote = note;
            keyVelocity = value;
            playState = 1;
            restartRequested = false;
            if (syncMode > 1)
                syncedStart();
            else
                restartAtZero(seqKeySample(key));
        }
    } else if (note == restartKey) {
        if (gateOpen)
            restartRequested = true;
        else
            currentStep = 0;
        sendLegato(0);
    } else {
        transpose = note - keyNote;
        keyNote = note;
        keyVelocity = value;
        if (syncMode == 1) {
            sendLegato(0);
            restartAtZero(seqKeySample(key));
            // The gate must be closed for the restart; otherwise the first tick would close it and
            // advance instead of starting step 0.
            if (gateOpen) {
                if (seqValidNote(lastSounding))
                    sendNoteOff(lastSounding, true);
                lastSounding = -1;
                gateOpen = false;
            }
        } else {
            sendLegato(1);
        }
    }
    return !notesOn;
}

// Answers a release by state: it advances in the key-clocked grid, returns to an earlier key that
// is still held, or lets the sequence end.
void StepSequencerV2::keyUp(const MidiEventRecord& key, int note) noexcept {
    if ((appliedPlay && notesOn) || note == restartKey)
        return;
    // With the pedal down the key is only marked; controller removes the marked keys when the
    // pedal comes up.
    if (sustainDown)
        heldKeys.setFlag(note, true);
    else
        heldKeys.noteOff(note);
    const MidiEventRecord* next = keyStack.remove(note);
    if (gridIsNoteOn) {
        if (gateOpen) {
            releaseStepNotes(true);
            gateOpen = false;
        }
        if (restartRequested) {
            currentStep = 0;
            restartRequested = false;
        } else {
            int s = currentStep;
            // Steps joined to one another play as one, so the release moves past the whole chain.
            // From step 2, with 2 and 3 joined, it passes 3 and 4 and stops at 5. It also stops at
            // step 0, and the guard bounds the search.
            for (int guard = 0; guard < stepCount; ++guard) {
                const bool joined = steps[s].join != 0;
                s = (s + 1) % stepCount;
                if (!joined || s == 0)
                    break;
            }
            currentStep = s;
        }
        return;
    }
    if (playState != 1)
        return;
    if (next != nullptr) {
        keyNote = next->data1;
        keyVelocity = next->data2;
        if (syncMode == 1) {
            restartAtZero(seqKeySample(key));
            if (gateOpen) {
                if (seqValidNote(lastSounding))
                    sendNoteOff(lastSounding, true);
                lastSounding = -1;
                gateOpen = false;
            }
        }
    } else if (!sustainDown) {
        // The current step may still finish; clockTick stops the sequence at its next tick.
        playState = 2;
    }
}

void StepSequencerV2::controller(const MidiEventRecord& message, bool& forwardIt) noexcept {
    if (message.data1 == LibraryEvent::kAllSoundOff || message.data1 == LibraryEvent::kAllNotesOff) {
        // Every note ends: the sequence stops as if every key went up, and the controller goes on
        // to the parts below (forwardIt stays set), which end their own notes. A sequence the
        // play or record switch runs stays stopped too, until a key or the switch starts it anew.
        // Passed on alone, the controller would end the sounding notes while the sequence, whose
        // keys no note-off will release after a panic, went on playing new ones.
        if (playState != 0 || gateOpen) {
            // The release must come before the reset, which forgets which notes are sounding.
            releaseStepNotes(true);
            resetSequence();
        }
        heldByAllNotesOff = sequencerOn;
        return;
    }
    if (message.data1 == 1 && appliedRecord && modWheelMode != 0) {
        // The first wheel movement of a recording covers a whole pass of the pattern, later ones a
        // single step each. The message is not passed on, since it is recorded as step values.
        if (modWheelStepsLeft <= 0)
            modWheelStepsLeft = modWheelFirstCapture ? stepCount : 1;
        modWheelFirstCapture = false;
        modWheelValue = static_cast<float>(message.data2) / 127.0f;
        forwardIt = false;
        return;
    }
    if (message.data1 != 64)
        return;
    sustainDown = message.data2 > 63;
    if (!sustainDown) {
        // Runs backwards because removing a key shortens the list under the index.
        for (int i = heldKeys.size() - 1; i >= 0; --i)
            if (heldKeys.isFlagged(heldKeys.at(i)))
                heldKeys.noteOff(heldKeys.at(i));
        if (playState == 1 && heldKeys.size() == 0) {
            resetSequence();
            forwardAllNotesOff();
        }
    }
    // The pedal holds the sequence here. Forwarded as well, it would make the children sustain
    // every generated note. When keys are passed through, the pedal goes with them.
    if (sequencerOn && notesOn)
        forwardIt = false;
}

bool StepSequencerV2::processEvent(const void* event) {
    if (event == nullptr)
        return true;
    const auto& rec = *static_cast<const MidiEventRecord*>(event);
    const LibraryEvent decoded = LibraryEvent::decode(event);
    const int note = rec.data1;
    const int value = rec.data2;
    // The library's one decoder reads the key events: besides the patch's kinds (0x10, 0x20,
    // 0x40) the MIDI forms (0x90, 0x80, 0xB0) that MIDI parts above this one send are taken.
    const bool isController = decoded.kind == LibraryEvent::Controller;
    bool forwardIt = true;
    // A switched-off sequencer passes events through but still follows the controllers, so the
    // pedal state is right when it is switched on.
    if (!sequencerOn) {
        if (isController)
            controller(rec, forwardIt);
        if (forwardIt)
            forward(rec);
        return true;
    }
    const bool isNoteOn = decoded.kind == LibraryEvent::NoteOn;
    const bool isNoteOff = decoded.kind == LibraryEvent::NoteOff;
    if (isNoteOn)
        heldByAllNotesOff = false;
    // While recording, the played key is forwarded so that it is heard, except the erase key,
    // which is only a command.
    if (isNoteOn && record) {
        if (note != eraseKey)
            forward(rec);
        recordKey(true, note, value);
    } else if (isNoteOn) {
        if (keyDown(rec, note, value))
            forward(rec);
    } else if (isNoteOff && record) {
        if (note != eraseKey)
            forward(rec);
        recordKey(false, note, 0);
    } else if (isNoteOff) {
        keyUp(rec, note);
        // Matches keyDown: the note-off is forwarded under the same condition as the note-on, so
        // the children get both or neither as long as notesOn does not change in between.
        if (!notesOn)
            forward(rec);
    } else {
        if (isController)
            controller(rec, forwardIt);
        if (forwardIt)
            forward(rec);
    }
    return true;
}

} // namespace Vantor::Q6Z
