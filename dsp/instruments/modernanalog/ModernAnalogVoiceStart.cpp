// ModernAnalogV2Voice's start: identity, key and velocity, pitch targets and glide, unison
// detune and start delay, envelopes, the matrix's note-on pass, modulators (restarted, copied
// from the instrument's shared instances or from another voice), oscillators and filters.
#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/modernanalog/ModernAnalogVoice.h"
#include "dsp/parts/voice/Q6Voice.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// The natural log of one equal-tempered semitone, ln 2 / 12. Pitches in this voice are logs of
// frequency ratios, so they add where frequencies multiply: 12 semitones make 0.693, and exp of
// that is 2, one octave.
constexpr float kModernSemitone = 0.057762265f;
// A voice's header state when the manager hands it out (above 0 while it sounds).
constexpr int32_t kStartVoiceHandedOut = 4;
// Velocity to gain: 127 x this is about 0.618 (the golden ratio's inverse), where (1 + e) e is 1,
// so full velocity plays at gain 1.
constexpr float kStartVelocityScale = 0.0048664f;
// ln 2: a glide by rate takes its octaves at the rate's pace.
constexpr float kStartLn2 = 0.6931472f;
// The 10 Hz smoother steps once per control tick: 10 Hz times the tick's frames.
constexpr float kStartTenHertzTicks = 10.0f * static_cast<float>(ModernAnalogV2::kControlPeriod);
// The envelope row of its delay time (set on envelopes 1 and 3 at the start).
constexpr int kStartEnvelopeDelayRow = 28;
// The filters' input buses that only oscillator 2's part feeds: the right noise (12), the ring
// (13, 14), oscillator 2 (15, 16) and its sub (17).
constexpr int kStartFirstOscillator2Bus = ModernAnalogFilterSection::kNoiseR,
              kStartLastOscillator2Bus = ModernAnalogFilterSection::kSub2;
// In semitones, indexed by the unison index 0 to 10. Index 0 stays in tune, and the pairs (1, 2),
// (3, 4) and so on lie equally far above and below it, so they cancel around the note's pitch.
constexpr float kModernDetune1[11] = {0.0f, 0.5f, -0.5f, -0.37f, 0.37f, 0.24f, -0.24f, -0.41f, 0.41f, 0.19f, -0.19f};
constexpr float kModernDetune2[11] = {0.0f,    0.431f,   -0.431f,  -0.3391f, 0.3391f, 0.217f,
                                      -0.217f, -0.4273f, 0.44273f, 0.1799f,  -0.1799f};
// The share of the unison start delay that each index waits. Indices 0 and 1 both start at once
// and index 2 waits the whole delay; the others fall between at sixteenths.
constexpr float kModernDelayPosition[11] = {0.0f,   0.0f,   1.0f,   0.75f,   0.25f,  0.125f,
                                            0.375f, 0.875f, 0.625f, 0.0625f, 0.1875f};
constexpr float kModernSpread[11] = {0.0f, -0.5f, 0.5f, -0.25f, 0.25f, -0.5f, 0.5f, -0.25f, 0.25f, -0.5f, 0.5f};

float modernSmoothingCoefficient(float h) noexcept {
    h = std::min(h, 0.49f);
    return ((h * h - h) * 17.7f + 6.2831855f) * h;
}

} // namespace

void ModernAnalogV2Voice::start(Q6Voice& header, const MidiEventRecord& event, ModernAnalogV2& owner,
                                bool glideFromLast, int unison, int role, int kind_) noexcept {
    namespace M = ModernAnalogMod;
    const ModernAnalogSettings& set = owner.settings;
    const float rate = owner.engineRate;
    // Stays false while the voice's fields are rebuilt and turns true as the last step of the
    // start.
    started = false;
    // The helpers below take no owner or header argument but read synth and self, so both are set
    // before the first of them is called.
    synth = &owner;
    self = &header;
    kind = kind_;
    header.note = event.data1;
    header.state = kStartVoiceHandedOut;
    glideRole = role;
    serial = owner.noteOnCount;
    // Indexes the eleven-entry detune, spread and delay tables, so it must stay within 0 to 10.
    unisonIndex = std::clamp(unison, 0, 10);
    // The block's end writes state + priority + amplitude here. The 5 is the state 4 plus an
    // amplitude of 1, which ranks a new note as if at full level until its first block has been
    // rendered.
    header.level = header.priority + 5.0f;
    voiceBend = 0.0f;
    mpePressure = 0.0f;
    mpeSlide = 0.5f;
    pressureReceived = slideReceived = false;
    lastActive = -1;
    // The block decrements before it tests, so a count of 1 makes the first sample after the start
    // delay run a control tick before any sound is made.
    controlCountdown = 1;
    displayCountdown = 1;
    // While this is set, the block skips its ramp update, as no control tick has yet given this
    // note's ramps their targets.
    firstTick = true;
    displayTick = false;
    header.lastOutputLeft = header.lastOutputRight = 0.0f;
    // The feedback path may read postL and postR from the previous sample, so a remainder of the
    // voice's last note would sound in this one.
    postL = postR = feedbackInL = feedbackInR = 0.0f;
    releaseVelocity = 0.0f;
    noteLevel = event.gain;

    // Must come before the helpers: they write velocity, key, macros and random values into this
    // array, and a later clear would wipe them.
    std::fill(std::begin(sources), std::end(sources), 0.0f);
    // Alternates with the parity of the note-on count: count 7 gives 1, count 8 gives -1.
    sources[M::kNoteAlt] = (serial & 1) != 0 ? 1.0f : -1.0f;
    const bool firstNote = owner.noteStack.size() == 1;

    // The order of these three matters: the first sets velocity and envelopeKey, the second puts
    // the macros into the sources, and the third reads all of them to modulate and start the
    // envelopes.
    startKeyAndPitch(event, glideFromLast, role);
    startSmoothedCopies(event.data1);
    startMatrixAndEnvelopes();

    clipPrevious[0] = clipPrevious[1] = 0.0f;
    highPassL = highPassR = 0.0f;
    sameFeedbackChannels = sameDriveChannels = true;

    // Modulators advance once per control tick, so they are given ticks per second instead of the
    // sample rate.
    startModulators(firstNote, rate / static_cast<float>(ModernAnalogV2::kControlPeriod));

    spikeValue = 1.0f;
    cycles[0] = cycles[1] = 0.0f;
    millis = 0.0f;
    // An envelope with a nonzero first offset is started again and its output replaced. This has
    // to precede the amplitude below, which is taken from envOut[1].
    for (int i = 0; i < 2; ++i)
        if (env[i].offsets[0] != 0.0f)
            envOut[i] = env[i].start(owner.envelopes[i], velocity, envelopeKey);

    for (int c = 0; c < 2; ++c) {
        // With drivePrevious at 0, the mixer can leave the drive's shaper out as long as the
        // drive's gain and shape are 0 too.
        driveLow[c] = drivePrevious[c] = 0.0f;
        driveSign[c] = 1.0f;
    }

    // Squares the level but keeps its sign: -0.5 becomes -0.25.
    slopeValue = set.slopeInitLevel * std::fabs(set.slopeInitLevel);
    // An attack of 0 skips stage 0 altogether; release moves the slope to stage 2.
    slopeStage = set.slopeAttackMs == 0.0f ? 1 : 0;
    slopePhase = 0.0f;

    // Needs pitchStart from startKeyAndPitch, since the oscillators are set up at the pitch where
    // the glide begins.
    startOscillators();
    amplitude = velocityGain * envOut[1];
    outGainL = outGainR = 0.5f * amplitude;
    outIncL = outIncR = 0.0f;

    startFilters();
    started = true;
}

// Key and velocity, the pitch targets with the glide from the last note (or none), and the
// unison detune and spread of this voice's unison index.
void ModernAnalogV2Voice::startKeyAndPitch(const MidiEventRecord& event, bool glideFromLast, int role) noexcept {
    namespace M = ModernAnalogMod;
    ModernAnalogV2& owner = *synth;
    const ModernAnalogSettings& set = owner.settings;
    // Key and velocity.
    const int noteVelocity = std::clamp(static_cast<int>(event.data2), 1, 127);
    // Semitones from note 60, so the key is 0 there and negative below. Note 72 without shifts
    // gives 12, which makes the key source 0.2 and envelopeKey 0.693.
    const float k = static_cast<float>(set.globalPitchShift + event.data1 + event.transposition - 60);
    key = k;
    // Maps 1 to 127 onto 0 to 1, so velocity 64 gives 0.5. The clamp to at least 1 keeps this from
    // going negative; release maps its velocity the same way.
    velocity = static_cast<float>(noteVelocity - 1) / 126.0f;
    envelopeKey = k * kModernSemitone;
    // velocityToAmp blends from a fixed 127 to the played velocity. At 0 every note has gain 1; at
    // 1, velocity 64 gives e = 0.311 and a gain of 1.311 * 0.311 = 0.41.
    const float e =
        ((1.0f - set.velocityToAmp) * 127.0f + static_cast<float>(noteVelocity) * set.velocityToAmp) * kStartVelocityScale;
    velocityGain = (1.0f + e) * e;
    sources[M::kVelo] = velocity;
    sources[M::kKey] = k / 60.0f;

    // Pitch targets and glide.
    const float kf = k + event.fine;
    // Entry 0 follows the key in full, entries 1 and 2 by their oscillator's tracking. At key 12
    // with a tracking of 0.5, an oscillator rises 0.347, half an octave.
    pitchTarget[0] = kf * kModernSemitone;
    pitchTarget[1] = set.oscPitchTrack[0] * kf * kModernSemitone;
    pitchTarget[2] = set.oscPitchTrack[1] * kf * kModernSemitone;
    // Without a glide, start, current and target are equal. With one, lastPitch has to be read
    // here, before the step below may overwrite it.
    for (int i = 0; i < 3; ++i)
        pitchCurrent[i] = pitchStart[i] = glideFromLast ? owner.lastPitch[i] : pitchTarget[i];
    // Role 1 publishes its target at once, so the next note glides from where this one was
    // heading. Role 2 instead publishes pitchCurrent at each block's end, so the next note picks
    // up a glide midway.
    if (role == 1 && owner.currentVoice == self)
        std::copy(std::begin(pitchTarget), std::end(pitchTarget), owner.lastPitch);
    glideTime = set.glideTime;
    glideShape = set.glideShape;
    glideLinear = set.glideMode == 2;
    glideRate = set.glideRate;
    glideMax = set.glideMax;
    glideByRate = set.glideByRate;
    // The distance in octaves over the rate: two octaves (1.386 / 0.693 = 2) at a rate of 4 take
    // 0.5. The floor of 1e-6 avoids dividing by 0, and a note without glide gets a time of 0.
    if (!glideLinear && glideByRate)
        glideTime = std::fabs(pitchTarget[0] - pitchStart[0]) / kStartLn2 / std::max(glideRate, 1e-6f);
    glideElapsed = 0.0f;

    detune[0] = kModernDetune1[unisonIndex] * kModernSemitone;
    detune[1] = kModernDetune2[unisonIndex] * kModernSemitone;
    spread = kModernSpread[unisonIndex];
}

// The smoothed copies of pans, filter frequencies, macros, resonances and drive start at their
// values (no glide from the previous note's).
void ModernAnalogV2Voice::startSmoothedCopies(int note) noexcept {
    namespace M = ModernAnalogMod;
    ModernAnalogV2& owner = *synth;
    const ModernAnalogSettings& set = owner.settings;
    const float rate = owner.engineRate;
    const float pans[9] = {set.osc1Pan, set.sub1Pan,     set.ringPan,    set.noisePan,  set.osc2Pan,
                           set.sub2Pan, set.feedbackPan, set.filter1Pan, set.filter2Pan};
    // Copied by position, so the order of the list above decides which pan each source gets.
    std::copy(std::begin(pans), std::end(pans), pan);
    subLowPass[0] = set.subLowPassHz[0];
    subLowPass[1] = set.subLowPassHz[1];
    ringLowPass = set.ringLowPassHz;
    std::copy(std::begin(set.macro), std::end(set.macro), macro);
    // The note-on matrix pass reads the macros from the sources, so they must be there before
    // startMatrixAndEnvelopes runs.
    for (int m = 0; m < 4; ++m)
        sources[M::kMacro1 + m] = macro[m];
    reso[0] = set.filter1Reso;
    reso[1] = set.filter2Reso;
    svfMode = set.filter1SvfMode;
    svfBand = set.filter1SvfBandPass;
    polyPressure = owner.getNotePressure(note);
    // The same resting values as mpeSlide and mpePressure get in start, so the smoothers have
    // nothing to catch up with.
    smoothSlide = 0.5f;
    smoothPressure = 0.0f;
    coefficient10Hz = modernSmoothingCoefficient(kStartTenHertzTicks / rate);
    driveA = set.mixerDriveGain;
    driveB = set.mixerDriveShape;
    driveF = set.mixerDriveBlend;
}

// The matrix's note-on pass (what must be known before the envelopes and the start delay run),
// the envelopes' start and the unison start delay.
void ModernAnalogV2Voice::startMatrixAndEnvelopes() noexcept {
    namespace M = ModernAnalogMod;
    ModernAnalogV2& owner = *synth;
    const ModernAnalogSettings& set = owner.settings;
    const float rate = owner.engineRate;
    // Matrix flags, controller targets and the note-on pass of the macro slots on the unison
    // delay and the attack times.
    refreshActiveSlots();
    // Remembers the matrix change count that the active slots were just worked out for.
    matrixSeen = owner.matrixChangeCount;
    // Must precede the loop, which modulates on top of what the destinations hold; without it,
    // amounts from the previous note would pile up.
    resetDestinations();
    resolveControllerTargets();
    // With no active slot lastActive is -1 and the loop does not run. Slots sharing a destination
    // build on each other in slot order.
    for (int t = 0; t <= lastActive; ++t) {
        const ModernAnalogMatrixSlot& slot = set.slots[t];
        const int d = slot.destination;
        if (!active[t] || slot.source < M::kMacro1 || slot.source > M::kMacro1 + 3)
            continue;
        // The start delay and the three attack times, all read further down in this function.
        if (d == M::kUnisonDelay || d == M::kEnv1Att || d == M::kEnv1Att + 3 || d == M::kEnv1Att + 6)
            destinations[d] = ModernAnalogV2::applyModulation(slot.destinationClass, destinations[d], slot.depth,
                                                              sources[slot.source]);
    }

    // Envelopes.
    owner.envelopes[0].setParameter(1, destinations[M::kEnv1Att]);
    // These settings belong to the instrument, not to the voice, so they are written right before
    // this voice's envelopes start from them.
    owner.envelopes[1].setParameter(1, destinations[M::kEnv1Att + 3]);
    owner.envelopes[2].setParameter(1, destinations[M::kEnv1Att + 6]);
    // The pass above does not touch the delay times, so they go in as resetDestinations left them.
    owner.envelopes[0].setParameter(kStartEnvelopeDelayRow, destinations[M::kEnv1Att + 9]);
    owner.envelopes[2].setParameter(kStartEnvelopeDelayRow, destinations[M::kEnv1Att + 10]);
    for (int i = 0; i < 3; ++i) {
        // A fresh object drops the stage and level left from the voice's previous note.
        env[i] = EnvelopeVoice{};
        envOut[i] = env[i].start(owner.envelopes[i], velocity, envelopeKey);
        envDelayCount[i] = 0.0f;
    }

    // Unison start delay.
    const float delay = destinations[M::kUnisonDelay];
    float position = kModernDelayPosition[unisonIndex];
    const float r = set.unisonRandomDelay;
    // Blends the fixed position with one from the instrument: r = 0.25, position 1 and a drawn 0.4
    // give 0.75 + 0.1 = 0.85. At 0.005 or less only the table counts.
    if (r > 0.005f)
        position = (1.0f - r) * position + owner.unisonDelayPosition(unisonIndex) * r;
    // In samples, truncated. The square gives finer control of short delays: 0.2 at 48000 Hz and
    // position 0.5 gives 0.5 * 0.04 * 48000 * 0.5 = 480 samples, or 10 ms. The block counts it
    // down in silence, with no control ticks.
    startDelay = static_cast<int32_t>(0.5f * delay * delay * rate * position);
}

// The two filters' modes, inputs and envelope selections at the note.
void ModernAnalogV2Voice::startFilters() noexcept {
    const ModernAnalogSettings& set = synth->settings;
    const float rate = synth->engineRate;
    ModernFilterStart filterSetup;
    filterSetup.mode1 = set.filter1Mode;
    filterSetup.mode2 = set.filter2Mode;
    // Counts of 3, 4 and 5 become 2, 1 and 0; counts outside that range take the nearer end.
    filterSetup.distortion2 = std::clamp(5 - set.filter2DistCount, 0, 2);
    filterSetup.analog1 = set.filter1AnalogA == 1.0f;
    filterSetup.input1 = set.filter1Input;
    filterSetup.input2 = set.filter2Input;
    filterSetup.rate = rate;
    filters.start(filterSetup);
    // Asked only after filters.start has been given the inputs. It keeps oscillator 2 rendered
    // when a filter reads it directly, even with its mixer levels at 0.
    oscillator2Routed = filters.readsBus(kStartFirstOscillator2Bus, kStartLastOscillator2Bus);
    filterEnvSelect[0] = std::clamp(set.filter1EnvSelect, 0, 2);
    filterEnvSelect[1] = std::clamp(set.filter2EnvSelect, 0, 2);
}

void ModernAnalogV2Voice::startModulators(bool firstNote, float controlRate) noexcept {
    ModernAnalogV2& s = *synth;
    const float tempo = s.tempo;
    const double position = s.blockPosition;
    for (int i = 0; i < 2; ++i) {
        const int mode = s.lfos[i].getSyncMode();
        const ModernAnalogV2Voice* other = mode == SyncLfo::kFirstNote ? s.findOtherVoice(this, false) : nullptr;
        // The first note starts an LFO afresh in whatever mode. For later notes, Note mode
        // restarts, first-note mode joins a running voice, and the other modes follow the shared
        // instance.
        if (mode == SyncLfo::kNote || firstNote)
            lfo[i].startVoice(s.lfos[i], firstNote, false, controlRate, tempo, position);
        else if (mode != SyncLfo::kFirstNote)
            lfo[i].copyVoice(s.globalLfo[i]);
        else if (other != nullptr)
            lfo[i].copyVoice(other->lfo[i]);
        else // no running voice to copy: a fresh start, as for the first note
            lfo[i].startVoice(s.lfos[i], true, false, controlRate, tempo, position);
    }
    // The third LFO has no mode of its own here: it follows the shared instance for every note.
    lfo[2].copyVoice(s.globalLfo[2]);

    for (int m = 0; m < 2; ++m) {
        const int trigger = s.modSettings[m].getTriggerMode();
        // Unlike the LFOs above, a free modulator copies the shared instance even on the first
        // note.
        if (trigger == ModLfoSettings::kFree) {
            mod[m].copyFrom(s.globalMod[m]);
            continue;
        }
        const ModernAnalogV2Voice* other =
            trigger == ModLfoSettings::kFirstNote && !firstNote ? s.findOtherVoice(this, false) : nullptr;
        if (other != nullptr)
            mod[m].copyFrom(other->mod[m]);
        else // Beat-Sync, Note, the first note, or no running voice to copy
            mod[m].start(&s.modSettings[m], firstNote || trigger == ModLfoSettings::kFirstNote, false, controlRate,
                         tempo, position);
    }

    for (int g = 0; g < 2; ++g) {
        // A generator in note mode is kept per voice even when the global setting is on.
        randomGlobal[g] = s.settings.randomGlobal[g] && !s.randoms[g].isNoteMode();
        if (randomGlobal[g]) {
            sources[ModernAnalogMod::kRandom1 + g] = s.globalRandom[g].getValue();
            continue;
        }
        // With unison on, the value comes from another voice if one is found, so stacked voices
        // can share one random value; otherwise this voice starts its own.
        const ModernAnalogV2Voice* other = s.settings.unisonOn ? s.findOtherVoice(this, true) : nullptr;
        if (other != nullptr)
            sources[ModernAnalogMod::kRandom1 + g] = random[g].copyVoice(other->random[g]);
        else
            sources[ModernAnalogMod::kRandom1 + g] = random[g].startVoice(
                s.randoms[g], firstNote ? 1 : 0, false, controlRate, tempo, static_cast<float>(position));
    }
}

void ModernAnalogV2Voice::startOscillators() noexcept {
    const ModernAnalogV2& s = *synth;
    const ModernAnalogSettings& set = s.settings;
    const float rate = s.engineRate;
    oversampling = set.oversampling;
    const bool randomPhase = set.unisonOn && set.autoRandomPhase;
    const int fmMode = set.fm2On ? (set.fm2Exponential ? 2 : 1) : 0;
    for (int o = 0; o < 2; ++o) {
        float phase = set.oscInitPhase[o];
        // A negative initial phase asks for a random one. The draw is made per oscillator, so the
        // two do not start at the same phase.
        if (phase < 0.0f || randomPhase)
            phase = fastRandomUnipolar();
        // The pitch bend is scaled by the same tracking as the key, so an oscillator with a
        // tracking of 0 ignores both.
        const float track = set.oscPitchTrack[o];
        const float frequency = 0.5f * rate * std::exp(pitchStart[o + 1] + track * s.pitchBendFactor + s.logC5OverRate);
        osc[o].setGenerator(&models[o]);
        oscFactor[o] =
            osc[o].init(oversampling, set.oscModel[o], set.subShape[o], o == 0 ? 0 : fmMode,
                        o == 0 ? true : set.noiseStereo, rate, phase, frequency, set.noiseColour, set.postSelect == o);
    }
}

void ModernAnalogV2Voice::refreshActiveSlots() noexcept {
    const ModernAnalogSettings& set = synth->settings;
    // Ends as the highest active index, so passes over the matrix can stop there: with slots 0 and
    // 7 on it is 7, with none it is -1.
    lastActive = -1;
    for (int t = 0; t < 40; ++t) {
        const ModernAnalogMatrixSlot& slot = set.slots[t];
        const bool on =
            slot.on && slot.source != 0 && slot.destination != 0 && set.groupOn[ModernAnalogV2::modulationGroupOf(t)];
        active[t] = on;
        if (on)
            lastActive = t;
    }
}

void ModernAnalogV2Voice::resolveControllerTargets() noexcept {
    const ModernAnalogSettings& set = synth->settings;
    const int32_t codes[4] = {set.wheelTarget, set.aftertouchTarget, set.mpeCcTarget, set.mpePressureTarget};
    for (int c = 0; c < 4; ++c) {
        ControllerTarget& t = targets[c];
        // Clears the previous target first, so code 2 and unknown codes leave the controller
        // without one.
        t = ControllerTarget{};
        const int code = codes[c];
        switch (code) {
        case 0: t = {&ampFactor, false, false, 1}; break;
        case 1: t = {&controllerPan, false, false, 9}; break;
        case 3: t = {&vibratoFactor, true, true, 4}; break;
        case 4: t = {&ampFactor, true, true, 1}; break;
        case 5:
        // Subtracting the first code of the pair gives the filter's index: 5 and 6 select cutoffs
        // 0 and 1, as do 7 and 8 below with both flags set.
        case 6: t = {&controllerCutoff[code - 5], false, false, 5}; break;
        case 7:
        case 8: t = {&controllerCutoff[code - 7], true, true, 5}; break;
        default:
            if (code >= 9 && code <= 12)
                t = {&sources[ModernAnalogMod::kMacro1 + code - 9], false, false, 6};
            else if (code >= 13 && code <= 16)
                t = {&sources[ModernAnalogMod::kMacro1 + code - 13], true, true, 6};
            break; // 2: matrix only
        }
    }
}

} // namespace Vantor::Q6Z::ModernAnalog
