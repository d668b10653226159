// ModernAnalogV2Voice's control tick, once every 32 samples at the engine rate: envelopes, slope
// and spike envelopes, smoothing, modulators, destinations, controller targets, the matrix,
// glide and pitch, amplifier and pans, oscillator and filter settings, level ramps.
#include "dsp/core/base/Q6Effect.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/modernanalog/ModernAnalogVoice.h"
#include "dsp/parts/voice/Q6Voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// The matrix's control-source list mapped onto the source list.
constexpr int kModernControlSource[18] = {0, 1, 2, 3, 4, 16, 17, 20, 21, 22, 5, 6, 7, 8, 10, 11, 12, 13};

// EnvelopeParams' rows for the stage times the matrix can modulate, in the order of the
// destinations (attack, decay, release of each envelope), and its delay row.
constexpr int kEnvelopeAttackTime = 1;
// The times array in resetDestinations holds the attack, decay and release of each envelope in
// this same order, and controlTick pairs row t with destination kEnv1Att + 3 * n + t. For n = 1
// and t = 2 that is offset 5, the second envelope's release.
constexpr int kEnvelopeDecayTime = 9;
constexpr int kEnvelopeReleaseTime = 14;
constexpr int kEnvelopeDelay = 28;
constexpr int kEnvelopeTimeRows[3] = {kEnvelopeAttackTime, kEnvelopeDecayTime, kEnvelopeReleaseTime};

// Whether two values are the same bits (equal values of different signs of zero are not).
bool modernTickSameBits(float a, float b) noexcept {
    // memcpy reads the bits without an aliasing violation. A NaN also counts as unchanged when its
    // bits match, which a float comparison would deny.
    uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// The mixer's mix and pan destinations in pan-gain order.
constexpr int kModernMixes[9] = {ModernAnalogMod::kOsc1Mix, ModernAnalogMod::kSub1Mix,     ModernAnalogMod::kRingMix,
                                 ModernAnalogMod::kNoiseMix, ModernAnalogMod::kOsc2Mix,    ModernAnalogMod::kSub2Mix,
                                 ModernAnalogMod::kFeedbackMix, ModernAnalogMod::kFilt1Mix, ModernAnalogMod::kFilt2Mix};
// Entry i must mean the same channel here, in kModernMixes, in smoothValues' pan list and in
// panGainL and panGainR, because all of them are indexed by one counter.
constexpr int kModernPans[9] = {ModernAnalogMod::kOsc1Pan, ModernAnalogMod::kSub1Pan,     ModernAnalogMod::kRingPan,
                                ModernAnalogMod::kNoisePan, ModernAnalogMod::kOsc2Pan,    ModernAnalogMod::kSub2Pan,
                                ModernAnalogMod::kFeedbackPan, ModernAnalogMod::kFilt1Pan, ModernAnalogMod::kFilt2Pan};

} // namespace

// The order matters. Sources are written before the matrix reads them, destinations go back to
// their bases before anything modulates them, and the glide runs before the oscillator exponents
// and the filter key tracking, which read pitchCurrent.
void ModernAnalogV2Voice::controlTick(Q6Voice& header) noexcept {
    namespace M = ModernAnalogMod;
    ModernAnalogV2& s = *synth;
    const ModernAnalogSettings& set = s.settings;
    // The interval counts control ticks, and the floor of 1 makes an interval of 0 or less come
    // due on each tick. The countdown restarts in each voice, but only the voice whose header is
    // the display voice raises the flag.
    if (--displayCountdown <= 0) {
        displayCountdown = std::max(1, s.displayInterval);
        if (s.displayVoice == &header)
            displayTick = true;
    }
    tickEnvelopes();
    tickSlopeAndSpike();
    smoothValues();
    sources[M::kWheel] = s.controllerValue[ModernAnalogV2::kWheel];
    sources[M::kAftertouch] = s.controllerValue[ModernAnalogV2::kAftertouch];
    sources[M::kExpression] = s.controllerValue[ModernAnalogV2::kExpression];
    sources[M::kSoftPedal] = s.controllerValue[ModernAnalogV2::kSoftPedal];
    sources[M::kPitchBend] = s.controllerValue[ModernAnalogV2::kPitchBend];
    // Taken from the source written just above, so the signed and the absolute bend belong to the
    // same tick.
    sources[M::kPitchBendAbs] = std::fabs(sources[M::kPitchBend]);
    sources[M::kCc65] = s.portamentoValue;
    sources[M::kSeqCtrl1] = s.seqControlValue[0];
    sources[M::kSeqCtrl2] = s.seqControlValue[1];
    tickModulators();
    resetDestinations();
    applyControllerTargets();
    applyMatrix();
    tickGlide();

    // Pitch of the two oscillators, as a frequency factor the samples clamp.
    const float common = voiceBend + s.logC5OverRate;
    // Vibrato and matrix pitch are plain factors outside the exponential, both reset to 1, so
    // modulating them never forces a new std::exp.
    const float pitch = vibratoFactor * destinations[M::kPitch];
    for (int o = 0; o < 2; ++o) {
        // The exponential again only when its argument moved (glide, bend, detune).
        const float exponent = detune[o] * destinations[M::kUnisonDetune] + set.oscPitchTrack[o] * s.pitchBendFactor +
                               pitchCurrent[o + 1] + common;
        // The exponent and its power are stored as a pair and must change together. The terms are
        // natural logarithms: a rise of 0.6931 doubles pitchPower.
        if (!modernTickSameBits(exponent, pitchExponent[o])) {
            pitchExponent[o] = exponent;
            pitchPower[o] = std::exp(exponent);
        }
        const float p = pitchPower[o];
        frequencyFactor[o] = pitch * destinations[o == 0 ? M::kOsc1Pitch : M::kOsc2Pitch] * set.oscTuneRatio[o] *
                             set.oscFineRatio[o] * 0.5f * p * s.engineRate;
    }

    // The modulators have already run in this tick, so a rate the matrix changes now is first used
    // by their next step. An unmodulated rate destination arrives as 0.
    for (int m = 0; m < 2; ++m) {
        mod[m].setRateFactor(destinations[M::kModLfo1Rate + m]);
        lfo[m].setRateModulation(destinations[M::kLfo1Rate + m]);
        (randomGlobal[m] ? s.globalRandom[m] : random[m]).setSkew(destinations[M::kRand1Rate + m]);
    }
    tickOutputs();
    tickFilters();
    updateRamps(firstTick);
    if (firstTick) {
        // The first tick hands the modulated times to the shared envelope settings: three times
        // for each envelope, then the delays of envelopes 1 and 3.
        for (int n = 0; n < 3; ++n)
            for (int t = 0; t < 3; ++t)
                s.envelopes[n].setParameter(kEnvelopeTimeRows[t], destinations[M::kEnv1Att + 3 * n + t]);
        // Offsets 9 and 10 are the last two entries of the times array in resetDestinations. The
        // second envelope has no delay destination.
        s.envelopes[0].setParameter(kEnvelopeDelay, destinations[M::kEnv1Att + 9]);
        s.envelopes[2].setParameter(kEnvelopeDelay, destinations[M::kEnv1Att + 10]);
    }
    // Cleared last, because tickOutputs, tickFilters, updateRamps and the block above all take a
    // different path on the first tick.
    firstTick = false;
}

// An envelope still in its delay outputs 0 and is not advanced, so its attack starts in full after
// the wait.
void ModernAnalogV2Voice::tickEnvelopes() noexcept {
    for (int i = 0; i < 3; ++i) {
        // The count goes up by one per control tick, whatever the unit in the getter's name. A
        // delay of 3 gives three ticks of 0, and the fourth tick is the first to advance the
        // envelope.
        if (envDelayCount[i] < env[i].delaySamples()) {
            envDelayCount[i] += 1.0f;
            envOut[i] = 0.0f;
            continue;
        }
        // A finished envelope is held at exactly 0 and no longer ticked.
        envOut[i] = env[i].stage() == EnvelopeVoice::kFinished ? 0.0f : env[i].tick();
    }
    // The matrix reads these copies, while tickOutputs and tickFilters read envOut directly, so
    // the amplifier and filter envelopes work without any matrix slot.
    sources[ModernAnalogMod::kEnv1] = envOut[0];
    sources[ModernAnalogMod::kEnv1 + 1] = envOut[1];
    sources[ModernAnalogMod::kEnv1 + 2] = envOut[2];
}

void ModernAnalogV2Voice::tickSlopeAndSpike() noexcept {
    const ModernAnalogSettings& set = synth->settings;
    // The spike falls in a straight line from 1 to 0 while the chosen counter runs up to
    // spikeTime: with a time of 4, a counter of 1 gives 0.75, and 4 or more gives 0. Mode 0 counts
    // millis, mode 1 uses cycles[0] and any other mode cycles[1]. The tiny minimum keeps a zero
    // time from dividing by zero.
    const float counter = set.spikeMode == 0 ? millis : cycles[set.spikeMode == 1 ? 0 : 1];
    spikeValue = std::max(0.0f, 1.0f - counter / std::max(set.spikeTime, 1e-6f));
    switch (slopeStage) {
    case 0:
        // The first stage moves in a straight line from the initial level towards 0. With
        // slopeAttackMs at 10 the phase gains 0.1 per tick, so the first tick gives 0.9 of the
        // initial level. The next stage begins at phase 0, where its curve is also 0, so the two
        // join without a jump.
        slopePhase += 1.0f / set.slopeAttackMs;
        slopeValue = (1.0f - slopePhase) * set.slopeInitLevel;
        if (slopePhase >= 1.0f) {
            slopeStage = 1;
            slopePhase = 0.0f;
        }
        break;
    case 1:
        // A time of 30000 or more turns this stage off: the slope rests at 0 and the phase stands
        // still.
        if (set.slope1TimeMs >= 30000.0f) {
            slopeValue = 0.0f;
            break;
        }
        // The curve is 0.075 * (e^phase - 1), or its negative when pointing down: 0 at phase 0 and
        // about 0.129 at phase 1, growing ever faster.
        slopeValue =
            set.slope1Down == 0 ? 0.075f * std::exp(slopePhase) - 0.075f : 0.075f - 0.075f * std::exp(slopePhase);
        // The phase stops growing at about 20, which keeps the exponential finite; the slope then
        // holds near 3.6e7 in size.
        if (std::fabs(slopePhase) < 20.0f)
            slopePhase += 1.0f / set.slope1TimeMs;
        break;
    default:
        // The same curve, now starting from slopeReleaseValue, which it equals at phase 0. A time
        // of 10000 or more leaves slopeValue frozen where it was.
        if (set.slope2TimeMs < 10000.0f) {
            slopeValue = set.slope2Down == 0 ? slopeReleaseValue + 0.075f * std::exp(slopePhase) - 0.075f
                                             : slopeReleaseValue - 0.075f * std::exp(slopePhase) + 0.075f;
            if (std::fabs(slopePhase) < 20.0f)
                slopePhase += 1.0f / set.slope2TimeMs;
        }
        break;
    }
    sources[ModernAnalogMod::kSlope] = slopeValue;
    sources[ModernAnalogMod::kSpike] = spikeValue;
}

// These followers supply the bases that resetDestinations copies, so they must run before it.
// Matrix modulation is added after the smoothing and is therefore not slowed by it.
void ModernAnalogV2Voice::smoothValues() noexcept {
    const ModernAnalogV2& s = *synth;
    const ModernAnalogSettings& set = s.settings;
    const float c = coefficient10Hz;
    // Each tick covers the share c of the remaining distance: with c = 0.1, a step from 0 to 1
    // gives 0.1, then 0.19.
    const auto follow = [c](float& value, float target) { value += (target - value) * c; };
    follow(reso[0], set.filter1Reso);
    follow(reso[1], set.filter2Reso);
    follow(svfMode, set.filter1SvfMode);
    follow(svfBand, set.filter1SvfBandPass);
    const float pans[9] = {set.osc1Pan, set.sub1Pan,     set.ringPan,    set.noisePan,  set.osc2Pan,
                           set.sub2Pan, set.feedbackPan, set.filter1Pan, set.filter2Pan};
    for (int i = 0; i < 9; ++i)
        follow(pan[i], pans[i]);
    follow(subLowPass[0], set.subLowPassHz[0]);
    follow(subLowPass[1], set.subLowPassHz[1]);
    follow(ringLowPass, set.ringLowPassHz);
    for (int m = 0; m < 4; ++m) {
        follow(macro[m], set.macro[m]);
        sources[ModernAnalogMod::kMacro1 + m] = macro[m];
    }
    follow(driveA, set.mixerDriveGain);
    follow(driveB, set.mixerDriveShape);
    follow(driveF, set.mixerDriveBlend);
    // Slide and pressure are followed even before any has been received; applyControllerTargets
    // decides whether they are used.
    follow(smoothSlide, mpeSlide);
    follow(smoothPressure, mpePressure);
    // With no header attached the last pressure stays as it is and is still published as a source.
    if (self != nullptr)
        follow(polyPressure, s.getNotePressure(self->note));
    sources[ModernAnalogMod::kPolyPressure] = polyPressure;
}

void ModernAnalogV2Voice::tickModulators() noexcept {
    namespace M = ModernAnalogMod;
    const ModernAnalogV2& s = *synth;
    // The song position in beats, moved on to the current sample of the block. The sum is made in
    // double so that a small step is not lost against a large position.
    const double position = songPosition + static_cast<double>(sampleIndex) * s.beatsPerSample;
    for (int m = 0; m < 2; ++m)
        sources[M::kModLfo1 + m] = mod[m].next(s.tempo);
    sources[M::kLfo1] = lfo[0].next(static_cast<float>(position), s.tempo);
    sources[M::kLfo2] = lfo[1].next(static_cast<float>(position), s.tempo);
    // The third LFO is not a matrix source. Its value reaches the sound through controller targets
    // marked fromLfo.
    vibratoValue = lfo[2].next(static_cast<float>(position), s.tempo);
    for (int g = 0; g < 2; ++g) {
        const std::vector<float>& shared = s.randomOutput[g];
        // A global random generator is shared between voices, so it is read here and never
        // advanced: from its output buffer where that reaches this sample, otherwise from its
        // current value. Only the voice's own generator is stepped.
        const auto at = static_cast<std::size_t>(sampleIndex);
        sources[M::kRandom1 + g] = randomGlobal[g] ? (at < shared.size() ? shared[at] : s.globalRandom[g].getValue())
                                                   : random[g].next(position, s.tempo);
    }
}

// Destinations are rebuilt from their bases on each tick. Without this, modulation would pile up
// from tick to tick, since the later steps modify the values in place.
void ModernAnalogV2Voice::resetDestinations() noexcept {
    namespace M = ModernAnalogMod;
    const ModernAnalogSettings& set = synth->settings;
    float* d = destinations;
    d[M::kDstNone] = 0.0f;
    d[M::kAmp] = velocityGain;
    d[M::kPan] = 0.5f;
    d[M::kPitch] = d[M::kOsc1Pitch] = d[M::kOsc2Pitch] = 1.0f;
    d[M::kUnisonDetune] = set.unisonDetune;
    d[M::kUnisonSpread] = set.unisonSpread;
    d[M::kUnisonDelay] = set.unisonDelay;
    d[M::kCutoff] = d[M::kCutoff1] = d[M::kCutoff2] = 0.0f;
    d[M::kFilt1Env] = set.filter1EnvAmount;
    d[M::kFilt2Env] = set.filter2EnvAmount;
    d[M::kReso1] = reso[0];
    d[M::kReso2] = reso[1];
    d[M::kSvfMode] = svfMode;
    d[M::kSvfBpx] = svfBand;
    d[M::kFilt1Click] = set.filter1InitClick;
    // This loop and the mix loop below rely on the enumerators between their two ends being
    // consecutive.
    for (int r = M::kLfo1Rate; r <= M::kRand2Rate; ++r)
        d[r] = 0.0f;
    for (int p = 0; p < 6; ++p) {
        d[M::kOsc1P1 + p] = set.oscParam[0][p];
        d[M::kOsc2P1 + p] = set.oscParam[1][p];
    }
    d[M::kO2Fm] = set.fm2Amount;
    for (int m = M::kOsc1Mix; m <= M::kFeedbackMix; ++m)
        d[m] = 1.0f;
    d[M::kFilt1Mix] = d[M::kFilt2Mix] = d[M::kPostMix] = 1.0f;
    // The seven source pans are consecutive destinations, but the filter pans lie elsewhere and
    // are copied by name.
    for (int p = 0; p < 7; ++p)
        d[M::kOsc1Pan + p] = pan[p];
    d[M::kFilt1Pan] = pan[kPanFilt1];
    d[M::kFilt2Pan] = pan[kPanFilt2];
    d[M::kFeedbackHp] = set.feedbackHighPass;
    const float times[11] = {set.envAttack[0],  set.envDecay[0],   set.envRelease[0], set.envAttack[1],
                             set.envDecay[1],   set.envRelease[1], set.envAttack[2],  set.envDecay[2],
                             set.envRelease[2], set.env1Delay,     set.env3Delay};
    // The eleven times must stay consecutive from kEnv1Att on. They are modulated on each tick,
    // yet only the first tick's values are handed to the envelopes.
    std::copy(std::begin(times), std::end(times), d + M::kEnv1Att);
    // These values lie outside the destination array but are read later in the same tick, so they
    // need the same reset. A controllerPan of 0.5 is the centre and cancels out in tickOutputs.
    vibratoFactor = ampFactor = 1.0f;
    controllerPan = 0.5f;
    controllerCutoff[0] = controllerCutoff[1] = 0.0f;
}

// This runs before the matrix, so matrix slots modulate what the controllers have already changed.
// A target without a destination is skipped.
void ModernAnalogV2Voice::applyControllerTargets() noexcept {
    namespace M = ModernAnalogMod;
    const ModernAnalogSettings& set = synth->settings;
    auto apply = [this](const ControllerTarget& t, float value, float depthSetting) {
        // For a product target the controller sets how deep the modulation goes: a wheel at 0.5
        // with a depth setting of 0.4 gives a depth of 0.2, and with fromLfo the vibrato is what
        // gets scaled by it.
        const float depth = t.product ? value * depthSetting : depthSetting;
        *t.destination =
            ModernAnalogV2::applyModulation(t.modClass, *t.destination, depth, t.fromLfo ? vibratoValue : value);
    };
    if (set.wheelOn && targets[0].destination != nullptr)
        apply(targets[0], sources[M::kWheel], set.wheelDepth);
    if (set.aftertouchOn && targets[1].destination != nullptr)
        apply(targets[1], sources[M::kAftertouch], set.aftertouchDepth);
    // The received flags keep a note that never got slide or pressure from being modulated by the
    // followers' resting values.
    if (slideReceived && set.mpeCcOn && targets[2].destination != nullptr)
        apply(targets[2], smoothSlide, set.mpeCcDepth);
    if (pressureReceived && set.mpePressureOn && targets[3].destination != nullptr)
        apply(targets[3], smoothPressure, set.mpePressureDepth);
}

void ModernAnalogV2Voice::applyMatrix() noexcept {
    const ModernAnalogV2& s = *synth;
    // The list of active slots is rebuilt only when the synth's change count differs from the one
    // this voice last saw, so an edit takes effect at the voice's next tick.
    if (s.matrixChangeCount != matrixSeen) {
        refreshActiveSlots();
        matrixSeen = s.matrixChangeCount;
    }
    // Slots run in index order and work in place, so a second slot on the same destination
    // modulates the first one's result.
    for (int t = 0; t <= lastActive; ++t) {
        if (!active[t])
            continue;
        const ModernAnalogMatrixSlot& slot = s.settings.slots[t];
        // The clamps keep out-of-range slot values inside the tables. Control 0 means no control
        // source and uses the slot's depth as it is; control 5, for instance, scales the depth by
        // source 16.
        const int control = std::clamp(static_cast<int>(slot.controlSource), 0, 17);
        const float depth = control == 0 ? slot.depth
                                         : ModernAnalogV2::scaleDepth(slot.controlClass, slot.depth, slot.controlAmount,
                                                                      sources[kModernControlSource[control]]);
        float& d = destinations[std::clamp(static_cast<int>(slot.destination), 0, 68)];
        d = ModernAnalogV2::applyModulation(slot.destinationClass, d, depth,
                                            sources[std::clamp(static_cast<int>(slot.source), 0, 32)]);
    }
}

// The glide's tracks stand still once the curve's position has reached 1, or where each track
// starts where it ends and the curve gave that start (from + 0 x position), until a start or a
// legato move sets them anew; those restart the elapsed time at exactly 0, which no tick after
// them leaves.
void ModernAnalogV2Voice::tickGlide() noexcept {
    if (glideElapsed == 0.0f)
        glideSettled = false;
    if (!glideSettled) {
        bool still = true;
        // Track 0 feeds the filters' key tracking, tracks 1 and 2 the two oscillators.
        for (int i = 0; i < 3; ++i) {
            pitchCurrent[i] = ModernAnalogV2::glideCurve(glideElapsed, glideTime, glideShape, glideLinear,
                                                         pitchStart[i], pitchTarget[i]);
            still = still && modernTickSameBits(pitchStart[i], pitchTarget[i]) &&
                    modernTickSameBits(pitchCurrent[i], pitchStart[i]);
        }
        // The curve's position is 1 from here on (as glideCurve works it out).
        glideSettled = still || !(glideTime > 0.0f) || glideElapsed / glideTime >= 1.0f;
    }
    // Advanced after the curve is read, so a new glide is first evaluated at exactly 0. It also
    // runs on when settled, because a value of 0 is the mark of a restart.
    glideElapsed += static_cast<float>(ModernAnalogV2::kControlPeriod) * synth->inverseRate;
}

void ModernAnalogV2Voice::tickOutputs() noexcept {
    namespace M = ModernAnalogMod;
    const float* d = destinations;
    // Three pans are summed around their centres: a matrix pan of 0.75 with the others neutral
    // gives p = 0.5 and panned = 0.75. The clamp stops the sum from going past either side.
    const float p =
        std::clamp(2.0f * d[M::kUnisonSpread] * spread + 2.0f * controllerPan + 2.0f * d[M::kPan] - 2.0f, -1.0f, 1.0f);
    const float panned = 0.5f * (p + 1.0f);
    // The factor is 1 at the centre and 0.7071 at either edge. The centre therefore gives 0.5 on
    // both sides and an edge 0.7071 on one, which is the same power. The second envelope is always
    // the amplifier envelope.
    amplitude = (1.0f - 0.585786f * std::fabs(panned - 0.5f)) * envOut[1] * d[M::kAmp] * ampFactor;
    targetR = panned * amplitude;
    targetL = amplitude - targetR;
    // The first tick jumps to its gains; later ticks spread the change over 32 samples, so going
    // from 0.2 to 0.52 adds 0.01 per sample. Measuring from the gain actually reached keeps
    // rounding errors from adding up.
    if (firstTick) {
        outGainL = targetL;
        outGainR = targetR;
        outIncL = outIncR = 0.0f;
    } else {
        outIncL = (targetL - outGainL) / 32.0f;
        outIncR = (targetR - outGainR) / 32.0f;
    }
    // The pan gains again only when a mix or pan destination moved (two runs of destinations:
    // the seven sources' mixes and pans, the two filters' mixes and pans).
    static_assert(M::kOsc1Pan == M::kOsc1Mix + 7 && M::kFeedbackPan == M::kOsc1Mix + 13);
    static_assert(M::kFilt2Mix == M::kFilt1Mix + 1 && M::kFilt1Pan == M::kFilt1Mix + 2 &&
                  M::kFilt2Pan == M::kFilt1Mix + 3);
    static_assert(sizeof panInputs == 18 * sizeof(float));
    if (!panInputsValid || std::memcmp(panInputs, d + M::kOsc1Mix, 14 * sizeof(float)) != 0 ||
        std::memcmp(panInputs + 14, d + M::kFilt1Mix, 4 * sizeof(float)) != 0) {
        std::memcpy(panInputs, d + M::kOsc1Mix, 14 * sizeof(float));
        std::memcpy(panInputs + 14, d + M::kFilt1Mix, 4 * sizeof(float));
        panInputsValid = true;
        for (int i = 0; i < 9; ++i) {
            const float m = d[kModernMixes[i]];
            const float q = d[kModernPans[i]];
            // Both sides have full gain at the centre, and only the side being panned away from is
            // lowered, by a square law: a pan of 0.75 gives 0.25 on the left and 1 on the right.
            panGainL[i] = m * (q > 0.5f ? (2.0f - 2.0f * q) * (2.0f - 2.0f * q) : 1.0f);
            panGainR[i] = m * (q < 0.5f ? 4.0f * q * q : 1.0f);
        }
    }
    const ModernAnalogSettings& set = synth->settings;
    // The first oscillator's FM is held at 0; FM, soft sync and ring smoothing are set from the
    // patch on the second one only.
    osc[0].setFmDepth(0.0f);
    osc[0].setFmOffset(0.0f);
    osc[0].setSubLowPass(subLowPass[0]);
    osc[1].setSyncThreshold(set.softSync2);
    osc[1].setFmDepth(d[M::kO2Fm]);
    osc[1].setFmOffset(set.fm2Offset);
    osc[1].setSubLowPass(subLowPass[1]);
    osc[1].setRingSmoothing(ringLowPass);
    for (int o = 0; o < 2; ++o) {
        // Six consecutive destinations per oscillator, in the order of oscParam, so q[4] is the
        // modulated form of oscParam[o][4].
        const float* q = d + (o == 0 ? M::kOsc1P1 : M::kOsc2P1);
        osc[o].setShape(q[0]);
        osc[o].setBend(q[1]);
        osc[o].setSecondary(q[2], q[3]);
        osc[o].setDrive(q[4]);
        osc[o].setCrush(q[5]);
    }
}

void ModernAnalogV2Voice::tickFilters() noexcept {
    namespace M = ModernAnalogMod;
    const ModernAnalogSettings& set = synth->settings;
    const float* d = destinations;
    if (firstTick)
        filters.click(d[M::kFilt1Click]);
    ModernCutoffTerms terms[2];
    for (int f = 0; f < 2; ++f) {
        ModernCutoffTerms& t = terms[f];
        // The glided pitch is used, so key tracking slides along with the note.
        t.key = pitchCurrent[0];
        t.keyTrack = f == 0 ? set.filter1KeyTrack : set.filter2KeyTrack;
        t.velocity = velocity;
        t.velocityAmount = f == 0 ? set.filter1Velocity : set.filter2Velocity;
        t.envelope = envOut[filterEnvSelect[f]];
        t.envelopeDepth = d[f == 0 ? M::kFilt1Env : M::kFilt2Env];
        t.envelopeInvert = f == 0 ? set.filter1EnvInvert : set.filter2EnvInvert;
        // The filter's own cutoff modulation, the modulation common to both filters and the
        // controllers' share are added; each is 0 when nothing modulates it.
        t.offsets = d[f == 0 ? M::kCutoff1 : M::kCutoff2] + d[M::kCutoff] + controllerCutoff[f];
    }
    filters.control(terms[0], terms[1], d[M::kReso1], d[M::kReso2], d[M::kSvfMode], d[M::kSvfBpx], set.filter2Drive);
    // The feedback high-pass: a new target each tick, which the coefficient follows sample by
    // sample; the first tick takes it at once and starts the filter from silence.
    const float hz = 20.0f + 980.0f * d[M::kFeedbackHp];
    // A setting of 0 to 1 spans 20 to 1000 Hz, with 0.5 giving 510 Hz. Multiplying by the inverse
    // rate turns this into cycles per sample.
    highPassTarget = onePoleCoefficient(hz * synth->inverseRate);
    if (firstTick) {
        highPassCoefficient = highPassTarget;
        highPassL = highPassR = 0.0f;
    }
}

// Level targets come straight from the settings, not from matrix destinations. The first tick puts
// each ramp on its target so that a note does not fade in from old levels.
void ModernAnalogV2Voice::updateRamps(bool first) noexcept {
    const ModernAnalogSettings& set = synth->settings;
    const float targetsNow[kRampCount] = {set.osc1Gain,       set.osc2Gain,       set.ringGain,     set.sub1Gain,
                                          set.sub2Gain,       set.noiseGain,      set.feedbackGain, set.postGain,
                                          set.filter1OutGain, set.filter2OutGain, set.masterGain,   set.filter1PostGain,
                                          set.filter2PostGain};
    // Every ramp at rest on the same targets as last time: the steps below would set the same
    // bits again (the stretches leave a ramp at rest as it is, a -0 excepted, which no settled
    // ramp holds).
    if (!first && rampsSettled && std::memcmp(targetsNow, rampTargets, sizeof targetsNow) == 0)
        return;
    const float step = synth->smoothingStep;
    bool settled = true;
    for (int r = 0; r < kRampCount; ++r) {
        Ramp& ramp = ramps[r];
        ramp.target = targetsNow[r];
        rampTargets[r] = targetsNow[r];
        if (first) {
            ramp.current = ramp.target;
            ramp.increment = 0.0f;
        } else {
            // The increment is a share of the distance still left, so it shrinks as the ramp gets
            // closer and would never quite arrive. Below 1e-6 the ramp is put on its target: with
            // a step of 0.01, that happens within 0.0001 of it.
            ramp.increment = (ramp.target - ramp.current) * step;
            if (std::fabs(ramp.increment) < 1e-6f) {
                ramp.current = ramp.target;
                ramp.increment = 0.0f;
            }
        }
        // One ramp that is still moving keeps the flag false, and the next tick then works through
        // all of them again.
        settled = settled && modernTickSameBits(ramp.increment, 0.0f) &&
                  modernTickSameBits(ramp.current, ramp.target) && !modernTickSameBits(ramp.target, -0.0f);
    }
    rampsSettled = settled;
}

} // namespace Vantor::Q6Z::ModernAnalog
