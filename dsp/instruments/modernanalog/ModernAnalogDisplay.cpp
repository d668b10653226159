// ModernAnalogV2's editor feedback: the scope traces of the display voice's oscillators (three
// buffer sets handed over as a triple buffer) and the display voice's modulated values, turned
// into offsets of the rows on the audio thread and answered to the editor (getProperty
// 1102..1174) from atomics.
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

// Draws each oscillator's cycle as 400 points and turns a voice's modulated values into numbers a
// reader can poll without locks. writeScope fills one point set and, at the end of a cycle, swaps
// it through trace.shared; displayProperty swaps its own set for the fresh one and copies it out,
// so the two sides work on different sets. Those queries also bump scopeQueries, from which
// watchScope derives scopeRead. writeDisplay gathers 69 slots, passes them through displayAnswer
// and stores them in the relaxed atomics that displayProperty loads.
void ModernAnalogV2::writeScope(const Q6Voice* voice, int oscillator, float sample, float frequency) noexcept {
    if (voice != displayVoice || oscillator < 0 || oscillator > 1)
        return;
    ScopeTrace& trace = scope[oscillator];
    float* points = scopeSets[trace.writeSet] + 400 * oscillator;
    float x = 0.5f * sample;
    if (std::fabs(x) > 1.0f)
        x /= std::fabs(x);
    const int end = std::clamp(static_cast<int>(trace.position + 0.5f), 0, 399);
    // More than one point has passed since the last sample: the gap is filled by a straight line.
    // With last 10 and end 13, points 11, 12 and 13 lie 1/3, 2/3 and all of the way to x. At a
    // cycle's start there is no earlier point, so the gap takes x itself.
    if (trace.last < end - 1) {
        const float from = trace.last >= 0 ? points[trace.last] : x;
        const int first = trace.last + 1;
        for (int i = first; i <= end; ++i)
            points[i] = from + (x - from) * static_cast<float>(i - first + 1) / static_cast<float>(end - first + 1);
    } else if (trace.last < end || end == 0) {
        points[end] = x;
    }
    trace.last = end;
    // One cycle spans 400 points. Taking 0.1 off the frequency makes the trace slightly slower
    // than the oscillator, so the drawn wave drifts slowly through its phase.
    trace.position += (frequency - 0.1f) * 400.0f * inverseRate;
    // The same rounding as for end: the wrap comes as soon as the next index would be 400, which
    // can leave position just below 0 (the clamp above takes that as point 0).
    if (trace.position + 0.5f >= 400.0f) {
        trace.position -= 400.0f;
        trace.last = -1;
        // Publish the finished cycle and go on in the set the reader last gave back (or the
        // unread one it replaces).
        const int32_t previous = trace.shared.exchange(trace.writeSet | ScopeTrace::kFresh, std::memory_order_acq_rel);
        trace.writeSet = previous & 3;
    }
}

// Any change of the query count rearms the hold to hostRate frames; without one, each call takes
// its frames off until the hold rests at exactly 0.
void ModernAnalogV2::watchScope(int frames) noexcept {
    const uint32_t queries = scopeQueries.load(std::memory_order_relaxed);
    if (queries != scopeQueriesSeen) {
        scopeQueriesSeen = queries;
        scopeHold = static_cast<int32_t>(hostRate);
    } else if (scopeHold > 0) {
        scopeHold -= std::min(scopeHold, std::max(frames, 0));
    }
    scopeRead = scopeHold > 0;
}

// Most slots are the modulated destination minus its setting, already an offset. The cutoffs, mix
// levels, amplitude and pitches go in as absolute values, and displayAnswer subtracts their rows.
void ModernAnalogV2::writeDisplay(const ModernAnalogV2Voice& voice) noexcept {
    namespace M = ModernAnalogMod;
    const ModernAnalogSettings& s = settings;
    const float* d = voice.destinations;
    float out[69]; // slot i answers property 1106 + i
    for (int m = 0; m < 4; ++m)
        out[m] = (voice.sources[M::kMacro1 + m] - s.macro[m]) * 0.5f;
    out[4] = std::exp(voice.filters.logF1);
    out[5] = std::exp(voice.filters.logF2);
    for (int p = 0; p < 6; ++p) {
        out[6 + p] = d[M::kOsc1P1 + p] - s.oscParam[0][p];
        out[12 + p] = d[M::kOsc2P1 + p] - s.oscParam[1][p];
    }
    for (int m = 0; m < 6; ++m) // oscillator 1, sub 1, ring, noise, oscillator 2, sub 2
        out[18 + m] = d[M::kOsc1Mix + m];
    out[24] = d[M::kFeedbackMix];
    out[25] = d[M::kPostMix];
    const float pans[7] = {s.osc1Pan, s.sub1Pan, s.ringPan, s.noisePan, s.osc2Pan, s.sub2Pan, s.feedbackPan};
    for (int p = 0; p < 7; ++p)
        out[26 + p] = d[M::kOsc1Pan + p] - pans[p];
    out[33] = d[M::kUnisonDetune] - s.unisonDetune;
    out[34] = d[M::kUnisonDelay] - s.unisonDelay;
    out[35] = d[M::kUnisonSpread] - s.unisonSpread;
    out[36] = d[M::kReso1] - s.filter1Reso;
    out[37] = d[M::kReso2] - s.filter2Reso;
    out[38] = d[M::kFilt1Env] - s.filter1EnvAmount;
    out[39] = d[M::kFilt2Env] - s.filter2EnvAmount;
    out[40] = d[M::kSvfMode] - s.filter1SvfMode;
    out[41] = d[M::kSvfBpx] - s.filter1SvfBandPass;
    out[42] = d[M::kFilt1Click] - s.filter1InitClick;
    out[43] = d[M::kFilt1Mix];
    out[44] = d[M::kFilt2Mix];
    out[45] = d[M::kFilt1Pan] - s.filter1Pan;
    out[46] = d[M::kFilt2Pan] - s.filter2Pan;
    out[47] = d[M::kO2Fm] - s.fm2Amount;
    out[48] = d[M::kFeedbackHp] - s.feedbackHighPass;
    static constexpr int kRateRows[6] = {ModernAnalogRows::kLfo1 + 1,  ModernAnalogRows::kLfo2 + 1,
                                         ModernAnalogRows::kMod1 + 2,  ModernAnalogRows::kMod2 + 2,
                                         ModernAnalogRows::kRand1 + 2, ModernAnalogRows::kRand2 + 2};
    for (int r = 0; r < 6; ++r) {
        const float m = d[M::kLfo1Rate + r];
        const float b = values[kRateRows[r]];
        // The modulation scales the room left on its side, so a depth within -1..1 keeps the row
        // in 0..1: with b = 0.8, m = 0.5 gives +0.1 and m = -0.5 gives -0.4.
        out[49 + r] = (m > 0.0f ? 1.0f - b : b) * m;
    }
    // Attack 1..3, decay 1..3, release 1..3, delay 1 and 3.
    const float base[11] = {s.envAttack[0],  s.envAttack[1], s.envAttack[2],  s.envDecay[0],
                            s.envDecay[1],   s.envDecay[2],  s.envRelease[0], s.envRelease[1],
                            s.envRelease[2], s.env1Delay,    s.env3Delay};
    // The destinations run envelope by envelope (attack, decay, release) while the slots run stage
    // by stage: t = 3, decay 1, reads destination 1.
    static constexpr int kTimeDestination[11] = {0, 3, 6, 1, 4, 7, 2, 5, 8, 9, 10};
    for (int t = 0; t < 11; ++t)
        out[55 + t] = d[M::kEnv1Att + kTimeDestination[t]] - base[t];
    out[66] = d[M::kAmp] * voice.ampFactor;
    out[67] = voice.vibratoFactor * d[M::kPitch] * d[M::kOsc1Pitch];
    out[68] = voice.vibratoFactor * d[M::kPitch] * d[M::kOsc2Pitch];
    for (int i = 0; i < 69; ++i)
        display[i].store(displayAnswer(static_cast<uint64_t>(1106 + i), out[i]), std::memory_order_relaxed);
    modStepDisplay[0].store(voice.mod[0].getStep(), std::memory_order_relaxed);
    modStepDisplay[1].store(voice.mod[1].getStep(), std::memory_order_relaxed);
}

// Expects an id within 1102..1174, as the last branch indexes display without a check. The pointer
// leads to a member that a later call overwrites, so the answer must be used before asking again.
const void* ModernAnalogV2::displayProperty(uint64_t id, int64_t& size) noexcept {
    const bool none = !displayActive.load(std::memory_order_acquire);
    if (id == 1102 || id == 1103) {
        // Counted also while no voice plays: the reader is there for the next note.
        scopeQueries.fetch_add(1, std::memory_order_relaxed);
        // Without a voice a trace answers null and leaves size untouched, while the other
        // properties answer 0.
        if (none)
            return nullptr;
        ScopeTrace& trace = scope[id - 1102];
        // A relaxed look is enough: the writer only ever sets kFresh, and the exchange below does
        // the acquiring. With nothing fresh, the previous copy in answer is returned again.
        if ((trace.shared.load(std::memory_order_relaxed) & ScopeTrace::kFresh) != 0) {
            trace.readSet = trace.shared.exchange(trace.readSet, std::memory_order_acq_rel) & 3;
            // Element by element: ThreadSanitizer sees these reads (an inlined memcpy it does not).
            const float* from = scopeSets[trace.readSet] + 400 * (id - 1102);
            for (int i = 0; i < 400; ++i)
                trace.answer[i] = from[i];
        }
        size = static_cast<int64_t>(sizeof trace.answer);
        return trace.answer;
    }
    if (id == 1104 || id == 1105) {
        displayAnswerInt = none ? 0 : modStepDisplay[id - 1104].load(std::memory_order_relaxed);
        size = 4;
        return &displayAnswerInt;
    }
    displayAnswerFloat = none ? 0.0f : display[id - 1106].load(std::memory_order_relaxed);
    size = 4;
    return &displayAnswerFloat;
}

float ModernAnalogV2::displayAnswer(uint64_t id, float slot) const noexcept {
    // Undoes a square law: slot 0.5 with gain 0.5 is a level of 0.5, so a row at 0.3 answers 0.2.
    // A row switched off answers 0.
    const auto mix = [&](int switchRow, float gain, int levelRow) {
        return values[switchRow] > 0.0f ? std::sqrt(std::max(0.0f, slot * gain)) - values[levelRow] : 0.0f;
    };
    const ModernAnalogSettings& s = settings;
    switch (id) {
    case 1110:
    case 1111: {
        // The cutoff row's law: 20 Hz × 2000^x.
        const float x = std::log(std::max(slot, 1e-3f) / 20.0f) / std::log(2000.0f);
        // A cutoff of about 894.4 Hz gives x = 0.5, so a row at 0.4 answers 0.1.
        return x - values[id == 1110 ? ModernAnalogRows::kFilter1Cutoff : ModernAnalogRows::kFilter2Cutoff];
    }
    case 1124: return mix(32, s.osc1Gain, 39);
    case 1125: return mix(33, s.sub1Gain, 42);
    case 1126: return mix(35, s.ringGain, 46);
    case 1127: return mix(34, s.noiseGain, 50);
    case 1128: return mix(36, s.osc2Gain, 54);
    case 1129: return mix(37, s.sub2Gain, 57);
    case 1130: return values[38] > 0.0f ? slot * 0.0625f * s.feedbackGain - values[61] : 0.0f;
    // Linear, without the root, so a negative feedback level keeps its sign.
    case 1131: return mix(94, s.postGain, 100);
    case 1149: return mix(92, 0.5f * s.filter1PostGain, 95);
    case 1150: return mix(93, 0.5f * s.filter2PostGain, 97);
    case 1172: return std::sqrt(std::max(0.0f, slot * 0.666667f * s.masterGain)) - values[102];
    case 1173:
    case 1174: {
        const float b = values[id == 1173 ? ModernAnalogRows::kTune1 : ModernAnalogRows::kTune2];
        // 0.057762265 is ln 2 / 12, so the logarithm becomes semitones, 48 of them to the row's
        // full range. Ratio 2 gives 12 / 48 = 0.25; ratio 16 gives 1, which from b = 0.5 is
        // clamped to an offset of 0.5.
        return std::clamp(std::log(std::max(slot, 1e-6f)) / 0.057762265f / 48.0f + b, 0.0f, 1.0f) - b;
    }
    default: return slot;
    }
}

} // namespace Vantor::Q6Z::ModernAnalog
