/*
 * Holds the control side of a monophonic bass synth: it maps 24 normalised parameters to
 * per-sample coefficients, decodes events, obtains and returns the single voice, and starts,
 * glides and releases notes. A note-on first secures a voice, then goes to startNote by one of
 * three routes: at once inside a timed event, through the voice-event queue, or after a sample
 * countdown. Each route pushes the note on noteStack before startNote runs, since the stack size
 * decides between a fresh start and legato. prepare must run before notes, because it derives the
 * release and smoothing factors from the sample rate. Frequencies are kept in cycles per sample.
 */
#include "dsp/instruments/bassline/VintageBassline.h"

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::Bassline {

namespace {

// The table below stores the addresses of these objects, so they need static lifetime and must not
// become locals.
const VintageBassline::xrParameterTypeWaveform kBasslineWaveType;
const VintageBassline::xrParameterTypeEQEnv kBasslineEqEnvType;
const VintageBassline::xrParameterTypeAttck kBasslineAttackType;
const xrParameterTypePercent kBasslinePercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kBasslineBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeString kBasslinePhaseType("Free|0 Degr|180 Degr", -1);
const xrParameterTypeString kBasslineDriveType("Overdrive|Clip", -1);
const xrParameterTypeExp kBasslineGlideType("s", nullptr, 0.01f, 2.0f);
const xrParameterTypeFloat kBasslineBoostType("%.1f", "dB", 0, 0, true, 0.0f, 48.0f);
const xrParameterTypeExp kBasslineBoostFreqType("", "* %.1f", 1.0f, 240.0f);
const xrParameterTypeExp kBasslineCutoffType("Hz", nullptr, 20.0f, 20000.0f);
const xrParameterTypeExp kBasslineHighPassType("Hz", nullptr, 10.0f, 500.0f);
const xrParameterTypeOnOff kBasslineOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeInt kBasslineBendType("%d", nullptr, 0, 12, true, 1);
const xrParameterTypedB kBasslineLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 6.0f, "-Inf");

// The fifth column repeats the row's position and is the number that apply switches on. A row that
// is moved or inserted therefore needs its case label changed too, as well as the literal indices
// passed to applyStored and the values[8] read in startEnvelopes.
const xrParameterEntry kBasslineRows[VintageBassline::kParameterCount] = {
    {"Wave", "Waveform", &kBasslineWaveType, nullptr, 0, 0, 0.5f, 0},
    {"Sub", "Sub-Octave", &kBasslinePercent, nullptr, 1, 0, 0.0f, 0},
    {"Fifth", "Fifth", &kBasslinePercent, nullptr, 2, 0, 0.0f, 0},
    {"StartPhaseMode", "Start Phase", &kBasslinePhaseType, nullptr, 3, 0, 0.0f, 0},
    {"Glide", "Glide Time", &kBasslineGlideType, nullptr, 4, 0, 0.5f, 0},
    {"EQGain", "Boost", &kBasslineBoostType, nullptr, 5, 0, 0.0f, 0},
    {"EQFreq", "Boost Freq", &kBasslineBoostFreqType, nullptr, 6, 0, 0.5f, 0},
    {"EQEnv", "Boost Env", &kBasslineEqEnvType, nullptr, 7, 0, 0.5f, 0},
    {"Cutoff", "LP Cutoff", &kBasslineCutoffType, nullptr, 8, 1, 0.5f, 0},
    {"Reso", "Reso", &kBasslinePercent, nullptr, 9, 1, 0.5f, 0},
    {"EnvMod", "Filter Env", &kBasslineBiPercent, nullptr, 10, 1, 0.75f, 0},
    {"HPFCutoff", "HP Cutoff", &kBasslineHighPassType, nullptr, 11, 1, 0.0f, 0},
    {"Attack", "Amp Attack", &kBasslineAttackType, nullptr, 12, 2, 0.5f, 0},
    {"AmpDecay", "Amp Decay", &kBasslinePercent, nullptr, 13, 2, 0.88413f, 0},
    {"FilterDecay", "Filter Decay", &kBasslinePercent, nullptr, 14, 2, 0.5f, 0},
    {"PitchAttack", "Pitch Mod", &kBasslinePercent, nullptr, 15, 2, 0.0f, 0},
    {"Drive", "Drive", &kBasslinePercent, nullptr, 16, 3, 0.0f, 0},
    {"DriveType", "Drive Type", &kBasslineDriveType, nullptr, 17, 3, 0.0f, 0},
    {"VeloToAmp", "Velo-Amp", &kBasslinePercent, nullptr, 18, 4, 0.5f, 0},
    {"VeloToFilter", "Velo-Filter", &kBasslinePercent, nullptr, 19, 4, 0.0f, 0},
    {"VeloToEQ", "Velo-Boost", &kBasslinePercent, nullptr, 20, 4, 0.0f, 0},
    {"RetriggerEnv", "Env Retrigger", &kBasslineOnOff, nullptr, 21, 5, 0.0f, 0},
    {"PitchBendRange", "Bend Range", &kBasslineBendType, nullptr, 22, 5, 0.2f, 0},
    {"Level", "Global", &kBasslineLevelType, nullptr, 23, 5, 0.7071f, 0},
};

constexpr float kBasslineMaxHz = 8000.0f;

// Transposition and fine tune are added in semitones before the conversion: key 57 with
// transposition 12 gives 69, hence 440 Hz. The cap keeps extreme transpositions at 8000 Hz;
// callers multiply by samplePeriod.
float basslineNoteHz(const MidiEventRecord& record) noexcept {
    const float semitones = static_cast<float>(record.data1) + static_cast<float>(record.transposition) + record.fine;
    return std::min(kBasslineMaxHz, 440.0f * std::exp2((semitones - 69.0f) / 12.0f));
}

} // namespace

VintageBassline::xrParameterTypeWaveform::xrParameterTypeWaveform() noexcept
    : xrParameterTypeFloat("%.2f", "", 0, 0, true, 0.0f, 1.0f) {}

// Each blend covers about a third of the range and the pure waveforms get small plateaus between
// them. At x = 0.02, a is 0.31 * 300 = 93, which prints "93%Oct 7%Sw".
void VintageBassline::xrParameterTypeWaveform::valueText(char* buffer, std::size_t size, float x) const {
    if (x < 0.01f) {
        std::snprintf(buffer, size, "Saw Oct");
    } else if (x < 0.32f) {
        const float a = (0.33f - x) * 300.0f;
        std::snprintf(buffer, size, "%.0f%%Oct %.0f%%Sw", static_cast<double>(a), static_cast<double>(100.0f - a));
    } else if (x < 0.35f) {
        std::snprintf(buffer, size, "Saw");
    } else if (x < 0.65f) {
        const float a = (x - 0.34f) * 300.0f;
        std::snprintf(buffer, size, "%.0f%%Sw %.0f%%Squ", static_cast<double>(100.0f - a), static_cast<double>(a));
    } else if (x < 0.68f) {
        std::snprintf(buffer, size, "Square");
    } else if (x < 0.99f) {
        const float a = (x - 0.67f) * 300.0f;
        std::snprintf(buffer, size, "%.0f%%Sq %.0f%%Sn", static_cast<double>(100.0f - a), static_cast<double>(a));
    } else {
        std::snprintf(buffer, size, "Sine");
    }
}

VintageBassline::xrParameterTypeEQEnv::xrParameterTypeEQEnv() noexcept
    : xrParameterTypeFloat("%.2f", "", 0, 0, true, 0.0f, 1.0f) {}

// The centre is off and the distance from it is shown as a percentage, with the side choosing the
// target: 0.75 reads "Freq 50%" and 0.25 reads "Gain 50%". This matches the split into h and k in
// apply.
void VintageBassline::xrParameterTypeEQEnv::valueText(char* buffer, std::size_t size, float x) const {
    if (x > 0.5f)
        std::snprintf(buffer, size, "Freq %.0f%%", static_cast<double>((x - 0.5f) * 200.0f));
    else if (x < 0.5f)
        std::snprintf(buffer, size, "Gain %.0f%%", static_cast<double>((0.5f - x) * 200.0f));
    else
        std::snprintf(buffer, size, "Off");
}

VintageBassline::xrParameterTypeAttck::xrParameterTypeAttck() noexcept
    : xrParameterTypeFloat("%.2f", "", 0, 0, true, 0.0f, 1.0f) {}

void VintageBassline::xrParameterTypeAttck::valueText(char* buffer, std::size_t size, float x) const {
    if (x > 0.5f)
        std::snprintf(buffer, size, "%.0f%% Hard", static_cast<double>((x - 0.5f) * 200.0f));
    else if (x < 0.5f)
        std::snprintf(buffer, size, "%.0f%% Soft", static_cast<double>((0.5f - x) * 200.0f));
    else
        std::snprintf(buffer, size, "Neutral");
}

VintageBassline::VintageBassline(xrDSP_Parent* parent_, xrStreamInfo* stream_) : KRXVoiceManagedDSP(parent_, stream_) {
    setParameterTable(kBasslineRows, kParameterCount, kParameterCount);
    eventId = -1;
    owningPatch = getOwningPatch(parent_);
    if (stream_ != nullptr && stream_->sampleRate > 0.0f)
        samplePeriod = 1.0f / stream_->sampleRate;
}

VintageBassline::~VintageBassline() = default;

// The value is stored before it is applied, because several cases re-run other parameters through
// applyStored, which works from stored values.
void VintageBassline::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    apply(static_cast<int>(index), value);
}

// Turns one normalised value into the working coefficients. Some parameters share a result, so a
// case that changes a shared offset re-applies its dependants: 0 refreshes 23, 7 refreshes 6 and
// 5, and 10 refreshes 8. None of those dependants calls back, so the recursion ends after one
// level.
void VintageBassline::apply(int index, float x) noexcept {
    const float T = samplePeriod;
    switch (index) {
    case 0:
        if (x < 0.75f) {
            const float y = 1.3333333f * x;
            // Two straight pieces that meet at y = 0.5: shape falls from 1.5 to 1.0, then from 1.0
            // to 0 at x = 0.75. The other branch holds it at 0, so there is no jump at the
            // boundary.
            shape = y < 0.5f ? 1.5f - y : 2.0f - 2.0f * y;
            sineAmount = 0.0f;
            keepAmount = 1.0f;
        } else {
            const float e = 4.0f * (x - 0.75f);
            shape = 0.0f;
            sineAmount = 2.5f * e;
            keepAmount = (1.0f - e) * (1.0f - e);
        }
        // The output level contains shape as a loudness correction, so it has to follow every
        // waveform change.
        applyStored(23);
        break;
    case 1: subAmount = 0.71f * x; break;
    case 2: fifthAmount = x; break;
    case 3: startPhaseMode = kBasslinePhaseType.normalisedToIndex(x); break;
    // The exponent gives a rate per second, about 245 at x = 0 and 4.5 at x = 1, so the time
    // constant runs from roughly 4 ms to 223 ms whatever the sample rate.
    case 4: glideCoef = 1.0f - std::exp(-T * std::exp(5.5f - 4.0f * x)); break;
    case 5: eqGainDb = 48.0f * std::clamp(x + eqGainOffset, 0.0f, 1.0f); break;
    case 6: eqMultiplier = std::pow(240.0f, std::clamp(x + eqFreqOffset, 0.0f, 1.0f)); break;
    case 7: {
        // Above the centre the envelope moves the boost frequency, and the resting frequency is
        // lowered to make room for the sweep. At x = 0.75, h is 0.5, the offset is -0.125 and the
        // amount is 6.25, so a note starts at 7.25 times the lowered multiplier.
        const float h = std::max(0.0f, 2.0f * x - 1.0f);
        eqFreqOffset = -0.5f * h * h;
        eqFreqEnvAmount = 100.0f * h * h * h * h;
        // Below the centre the envelope moves the gain instead. At x = 0.25, k is 0.5: the resting
        // boost drops by up to 12 dB and the envelope adds 24 dB on top. One of h and k is always
        // zero, so the two modes exclude each other.
        const float k = std::max(0.0f, 1.0f - 2.0f * x);
        eqGainOffset = -0.5f * k;
        eqGainEnvAmount = 48.0f * k;
        applyStored(6);
        applyStored(5);
        break;
    }
    case 8: cutoffBase = 220.0f * T * std::exp(6.0f * (x + cutoffOffset)); break;
    case 9: damping = 1.48f * (1.0f - x) * (1.0f - x) + 0.02f; break;
    case 10: {
        // Like the boost envelope, this trades resting cutoff for sweep. At x = 0.75, cutoffOffset
        // is -0.125 and envAmount 6.25; at 0.25 they are +0.125 and -0.495. The factor -0.99 keeps
        // 1 + envAmount at 0.01 or more, so the starting cutoff stays above zero.
        const float k = std::fabs(2.0f * x - 1.0f);
        cutoffOffset = x < 0.5f ? 0.5f * k * k : -0.5f * k * k;
        envAmount = x < 0.5f ? -0.99f * k : 100.0f * k * k * k * k;
        applyStored(8);
        break;
    }
    case 11: hpCoef = onePoleCoefficient(10.0f * std::pow(50.0f, x) * T); break;
    case 12:
        // A hard attack starts above full level, up to 8 at x = 1, and falls. The -0.1 is just a
        // negative marker: startEnvelopes tests its sign and works out the real slope from the
        // note's pitch.
        if (x > 0.5f) {
            attackStart = 7.0f * (2.0f * x - 1.0f) + 1.0f;
            attackStepParam = -0.1f;
        } else if (x < 0.5f) {
            attackStart = 0.0f;
            // A soft attack rises from 0 to 1 in 50 ms at x = 0 and in 25 ms at x = 0.25. The
            // branch excludes x = 0.5, where the divisor would be zero.
            attackStepParam = T / (0.05f * (1.0f - 2.0f * x));
        } else {
            attackStart = 1.0f;
            attackStepParam = 0.0f;
        }
        break;
    // The top of the range means no decay at all: the factor becomes exactly 1. Below that the
    // rate falls from about 90 per second at x = 0. startEnvelopes copies the result to
    // decayFactor for each note it starts.
    case 13: ampDecayFactor = x > 0.995f ? 1.0f : std::exp(-T * std::exp(4.5f - 5.7f * x)); break;
    case 14: filterDecayCoef = x > 0.995f ? 0.0f : 1.0f - std::exp(-T * std::exp(4.8f - 4.6f * x)); break;
    case 15: pitchModAmount = 7.0f * x * x; break;
    case 16: {
        const float gain = 20.0f * x * x * x + 0.125f;
        driveAmountTarget = 8.0f * x * x + 1.0f;
        driveLimit = x < 0.01f ? 40.0f : 4.0f;
        driveGainTarget = gain;
        // Below the threshold, gain times make-up stays at 2.5. At x = 0.21 the gain is about
        // 0.310 and 2.5 / 0.310 is about 8.06, the constant used from there on, so the make-up has
        // no step.
        driveMakeupTarget = x < 0.21f ? 2.5f / gain : 8.05879784f;
        break;
    }
    case 17: driveClip = x > 0.5f; break;
    case 18: veloToAmp = x; break;
    case 19: veloToFilter = x; break;
    case 20: veloToEq = x; break;
    case 21: retrigger = x > 0.5f; break;
    case 22:
        // Without an owning patch the bend range has nowhere to go (bends then use the ranges the
        // pitch records carry).
        if (owningPatch != nullptr) {
            // The patch takes the range as a fraction of 24 semitones, so a bend range of 12 is
            // sent as 0.5, the same for both parameters.
            const float n = static_cast<float>(kBasslineBendType.normalisedToIndex(x));
            owningPatch->setParameter(26, n / 24.0f);
            owningPatch->setParameter(27, n / 24.0f);
        }
        break;
    // The square makes the knob act more finely at low levels. The shape term scales from 0.8 at
    // shape 0 to 1.1 at shape 1.5.
    case 23: outputLevel = (0.2f * shape + 0.8f) * 0.075f * x * x; break;
    default: break;
    }
}

// Resets the whole voice for a new stream. The order matters: fixed defaults come first, then the
// stored parameters overwrite those they cover, and last the running values are copied from their
// targets so that playback does not begin with a ramp.
bool VintageBassline::prepare(xrStreamInfo* stream_) {
    xrDSP::prepare(stream_);
    if (observer != nullptr)
        observer->notify(this, 7, -1, nullptr, 0, 0.0f);
    numPendingRecords = 0;
    pendingCountdown = 0;
    // A missing or non-positive rate falls back to 44100, which keeps samplePeriod finite for
    // every coefficient below.
    const float rate = stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
    samplePeriod = 1.0f / rate;
    const float T = samplePeriod;
    noteStack.clear();
    bendRatio = 1.0f;
    modWheel = 0.0f;
    modWheelSmoothed = 0.0f;

    resetOscillators();
    std::memset(ringA, 0, sizeof ringA);
    std::memset(ringB, 0, sizeof ringB);
    targetFreq = currentFreq = 261.625549f * T;
    filterEnv = 0.0f;
    s1 = s2 = s3 = filterPrevious = 0.0f;
    attackStep = 0.0f;
    attackLevel = 1.0f;
    attackStepParam = 0.0f;
    ampSmooth = 0.0f;
    decayEnv = 0.0f;
    ampDecayFactor = std::exp(-0.583f * T);
    outputDc = 0.0f;
    hpCoef = 440.0f * T;
    eqMultiplier = 1000.0f;
    veloAmpFactor = 1.0f;
    eqSteps = 8;
    eqDesigned = false;

    // Ascending order is enough even though 5, 6 and 8 use offsets set by 7 and 10, since those
    // two re-apply them.
    for (int i = 0; i < kParameterCount; ++i)
        applyStored(i);

    // The fades are all built from d, about 0.00227 at 44.1 kHz. A larger multiple of d fades
    // faster: fastRelease takes about 10 ms per time constant, silenceRetain 5 ms and
    // releaseRetain 1.2 ms.
    const float c = std::exp(-100.12f * T);
    const float d = 1.0f - c;
    fastRelease = c;
    legatoRetain = 1.0f - 25.0f * d;
    releaseAccel = 1.0f - 0.01f * d;
    decayAccel = 1.0f;
    silenceRetain = 1.0f - 2.0f * d;
    releaseRetain = 1.0f - 8.0f * d;
    pitchModDecay = std::exp(-89.38f * T);
    smoothCoef = 1.0f - std::exp(-48.424221f * T);
    filterRef = filterEnvTarget = 0.0f;
    cutoffRatio = 0.0f;
    const int block = stream != nullptr && stream->blockSize > 0 ? stream->blockSize : 512;
    // Picks the smaller of 32 * T and 1 / block, so the factor times the block length never
    // exceeds 1. With 512 samples at 44.1 kHz the product is about 0.37 and 32 * T is used.
    rampFactor = 32.0f * T * static_cast<float>(block) > 1.0f ? 1.0f / static_cast<float>(block) : 32.0f * T;
    levelCurrent = outputLevel * volume;
    widthA = widthB = 0.5f;
    driveAmount = driveAmountTarget;
    driveGain = driveGainTarget;
    driveMakeup = driveMakeupTarget;
    overdrivePrevious = 0.0f;
    eqW1 = eqW2 = 0.0f;
    std::memset(eqStep, 0, sizeof eqStep);
    std::memcpy(eqCurrent, eqTarget, sizeof eqCurrent);
    clipper1 = Clipper{};
    clipper1.set(0.2f, 1.0f);
    clipper2 = Clipper{};
    // Needs driveGain, so it must come after the drive values have been copied from their targets.
    clipper2.set(0.1f, driveGain);
    declickTail = 0.0f;
    legatoRise = false;
    largestIncrement = largestCutoff = 0.0f;
    return true;
}

void VintageBassline::resetOscillators() noexcept {
    phaseA = phaseB = 0.5f;
    sinePhase = sinePhaseFifth = sinePhaseSub = 0.0f;
    integrator = 0.0f;
    subSign = 0.0f;
    halfA = halfB = false;
    readA = readB = 0;
}

// Returns true at once if the voice is already held, so repeated notes ask just once. Otherwise it
// needs a way to deliver the start (a free queue slot or a running timed event) and an observer
// that writes 1 into granted. voiceId is set only after that grant, and notification 5 then
// reports it.
bool VintageBassline::obtainVoice() noexcept {
    if (voiceId != 0)
        return true;
    if (!canQueueVoiceEvent() && !inTimedEvent)
        return false;
    if (observer == nullptr)
        return false;
    int32_t granted = 0;
    observer->notify(this, 4, kVoiceTag, &granted, sizeof granted, 0.0f);
    if (granted != 1)
        return false;
    voiceId = kVoiceTag;
    int32_t tag = voiceId;
    observer->notify(this, 5, 0, &tag, sizeof tag, 0.0f);
    return true;
}

// Can be called without a voice: notification 6 is sent only for a positive id, and the id is
// cleared either way.
void VintageBassline::giveVoiceBack() noexcept {
    if (voiceId > 0 && observer != nullptr) {
        int32_t tag = voiceId;
        observer->notify(this, 6, 0, &tag, sizeof tag, 0.0f);
    }
    voiceId = 0;
}

void VintageBassline::noteOn(const MidiEventRecord& record) noexcept {
    if (record.data2 == 0 || record.data1 < 2)
        return;
    // The voice comes before noteStack.push, so a refused note leaves no key behind that a later
    // note-off could return to.
    if (!obtainVoice())
        return;
    if (record.sampleOffset >= 0) {
        // Starts after `sampleOffset` samples of rendering (a later note-on replaces it).
        pendingNote = record;
        // The extra 1 makes the countdown read 1 on the note's own sample, leaving 0 to mean that
        // nothing is pending. An offset of 0 therefore gives 1. The note is not yet on noteStack;
        // startPending pushes it.
        pendingCountdown = record.sampleOffset + 1;
        pendingReleased = false;
        return;
    }
    noteStack.push(record);
    if (inTimedEvent) {
        startNote(record);
        return;
    }
    VoiceRecord voiceRecord;
    voiceRecord.voice = this;
    // The record is copied by value into the queue entry, and handleVoiceRecord rebuilds it from
    // these bytes, so both must use the same size.
    std::memcpy(voiceRecord.data, &record, MidiEventRecord::kCommonSize);
    queueVoiceEvent(&voiceRecord, false);
}

void VintageBassline::noteOff(int note) noexcept {
    // The countdown stands at 1 on the pending note's own sample: a note-off there is its own.
    if (pendingCountdown == 1 && pendingNote.data1 == note) {
        pendingReleased = true;
        return;
    }
    const MidiEventRecord* next = noteStack.remove(note);
    if (next != nullptr) {
        // Legato back to the key still held: only the pitch moves.
        targetFreq = basslineNoteHz(*next) * samplePeriod;
        return;
    }
    // No key is left, so the note is released: the amplitude gets the fast releaseRetain fade. The
    // voice itself is not given back here.
    ampRetain = releaseRetain;
    decayFactor = fastRelease;
    decayAccel = releaseAccel;
    legatoRise = false;
    sounding = false;
}

void VintageBassline::controller(int number, int value) noexcept {
    switch (number) {
    case 1: modWheel = static_cast<float>(value) * 20.0f / 127.0f; break;
    case 7:
    // Both controllers write the same volume, so the last one received wins. The constant is 1 /
    // 127², which makes 127 give 1.0 and 64 about 0.25.
    case 11: volume = static_cast<float>(value * value) * 6.20001229e-5f; break;
    case 120:
    case 123:
        // A note due on this very sample still starts, and startPending releases it straight away.
        // One with a longer countdown is left alone.
        if (pendingCountdown == 1)
            pendingReleased = true;
        noteStack.clear();
        decayFactor = ampRetain = fastRelease;
        legatoRise = sounding = false;
        // handleVoiceRecord drops records whose id differs from eventId, so changing it here
        // cancels note starts still in the queue. Clearing numPendingRecords does the same for the
        // timed ring.
        eventId = -1;
        numPendingRecords = 0;
        break;
    case 121:
        volume = 1.0f;
        modWheel = 0.0f;
        break;
    default: break;
    }
}

bool VintageBassline::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent decoded = LibraryEvent::decode(event);
    const MidiEventRecord& record = decoded.record;
    // The library's kinds with a positive offset wait in the timed ring for their sample; the
    // MIDI kinds act at once.
    const int time = decoded.dueOffset();
    switch (decoded.kind) {
    case LibraryEvent::NoteOn: noteOn(record); return true;
    case LibraryEvent::NoteOff:
        if (decoded.isLibraryNoteOff() && time > 0)
            queueMidiEvent(time, &record, 8);
        else
            noteOff(record.data1);
        return true;
    case LibraryEvent::PitchBend:
        if (time > 0) {
            queueMidiEvent(time, &record, 16);
        } else {
            const float v = record.bendAmount();
            // The record carries separate ranges for upward and downward bends, and v selects
            // between them by sign. With a range of 2, v = 1 and no fine offset, the ratio is
            // 2^(2/12), about 1.122. It is kept apart from targetFreq, so a note change does not
            // disturb the bend.
            const float range = static_cast<float>(v > 0.0f ? record.data1 : record.data2);
            bendRatio = std::exp2((range * v + record.fine) / 12.0f);
        }
        return true;
    case LibraryEvent::Controller:
        if (time > 0)
            queueMidiEvent(record.data1 == 123 ? time - 1 : time, &record, 8);
        else
            controller(record.data1, record.data2);
        return true;
    default: return false;
    }
}

void VintageBassline::startPending() noexcept {
    // Must be cleared first: with the countdown still at 1, the noteOff below would take its
    // pending branch, mark the note again and return without releasing it.
    pendingCountdown = 0;
    noteStack.push(pendingNote);
    startNote(pendingNote);
    if (pendingReleased) {
        pendingReleased = false;
        noteOff(pendingNote.data1);
    }
}

void VintageBassline::handleVoiceRecord(VoiceRecord* record) noexcept {
    if (record == nullptr || record->id != eventId)
        return;
    startNote(MidiEventRecord::fromBytes(record->data, MidiEventRecord::kCommonSize));
}

// Sets every envelope to its starting point for the given velocity. targetFreq must already hold
// the new note, because the hard attack's slope depends on it.
void VintageBassline::startEnvelopes(int velocity) noexcept {
    const float T = samplePeriod;
    attackLevel = attackStart;
    // A hard attack falls from its overshoot back to 1 within a third of a period.
    attackStep = attackStepParam < 0.0f ? -3.0f * (attackStart - 1.0f) * targetFreq : attackStepParam;
    // The constant makes q about 0.618 at velocity 127, where q * (1 + q) is 1, so full velocity
    // leaves the level unchanged. Velocity 64 gives about 0.41; with veloToAmp at 0.5 the factor
    // becomes 0.5 + 0.204 = 0.704.
    const float q = 0.0048663998f * static_cast<float>(velocity);
    const float va = q * (1.0f + q);
    veloAmpFactor = 1.0f - veloToAmp + veloToAmp * va;
    const float fv = 0.2f + 0.8f * (1.0f - veloToFilter + veloToFilter * static_cast<float>(velocity) / 127.0f);
    // Velocity scales the stored cutoff setting, not the offset from the filter envelope, and does
    // so inside the exponent. This replaces the cutoffBase that apply computed.
    cutoffBase = 220.0f * T * std::exp(6.0f * (fv * values[8] + cutoffOffset));
    decayFactor = ampDecayFactor;
    sounding = true;
    filterEnv = filterRef = (1.0f + envAmount) * cutoffBase;
    filterEnvTarget = cutoffBase;
    cutoffRatio = 0.0f;
    eqFreqMult = (1.0f + eqFreqEnvAmount) * eqMultiplier;
    const float ve = 1.0f - veloToEq + veloToEq * va;
    eqGainTarget = eqGainDb * ve;
    // The peak is limited to 48 dB: a resting gain of 36 dB with 24 dB of envelope starts at 48,
    // not 60.
    eqGain = std::min(48.0f, ve * eqGainEnvAmount + eqGainTarget);
    pitchModEnv = pitchModAmount;
    eqDesigned = false;
    decayEnv = 1.0f;
    ampRetain = fastRelease;
}

// Expects the note to be on noteStack already. A size of 1 means no other key is held, so
// envelopes start and the pitch jumps. With more keys held, targetFreq moves and currentFreq stays
// where it is, which leaves the distance to glide.
void VintageBassline::startNote(const MidiEventRecord& record) noexcept {
    pending = false;
    targetFreq = basslineNoteHz(record) * samplePeriod;
    if (noteStack.size() <= 1) {
        decayAccel = 1.0f;
        // Phases, rings and filter states are cleared only when the previous note has practically
        // faded out; resetting them under an audible tail would click.
        const bool silent = decayEnv + ampSmooth < 0.001f;
        if (silent) {
            // The saws restart; the sine, fifth and sub phases run on freely unless a start phase
            // is chosen.
            phaseA = phaseB = 0.5f;
            integrator = 0.0f;
            std::memset(ringA, 0, sizeof ringA);
            std::memset(ringB, 0, sizeof ringB);
            outputDc = 0.0f;
            if (startPhaseMode > 0) {
                const float phase = startPhaseMode == 1 ? 0.5f : 0.0f;
                phaseA = phaseB = phase;
                sinePhase = sinePhaseFifth = sinePhaseSub = phase;
                halfA = halfB = startPhaseMode == 2;
                subSign = 0.0f;
            }
            s1 = s2 = s3 = filterPrevious = 0.0f;
            modWheelSmoothed = modWheel;
        }
        startEnvelopes(record.data2);
        currentFreq = targetFreq;
        legatoRise = false;
        if (silent) {
            // Starts the smoothed amplitude at the attack's first value, so a hard attack is not
            // blunted by a rise from silence.
            ampSmooth = attackStart;
            eqW1 = eqW2 = 0.0f;
            eqSteps = 8;
            std::memset(eqStep, 0, sizeof eqStep);
            clipper1.previous = clipper2.previous = overdrivePrevious = 0.0f;
            driveAmount = driveAmountTarget;
            driveGain = driveGainTarget;
            driveMakeup = driveMakeupTarget;
        }
        return;
    }
    // Legato notes keep their running envelopes unless retriggering is on.
    if (retrigger) {
        startEnvelopes(record.data2);
        legatoRise = true;
    }
}

// Requests below urgency 3 are ignored. An immediate steal silences the state, cancels a pending
// note and returns the voice in this call; otherwise a short fade begins and the voice stays held
// for now.
void VintageBassline::stealVoice(int urgency, bool immediate) noexcept {
    if (urgency < 3)
        return;
    if (immediate) {
        attackStep = 0.0f;
        ampSmooth = 0.0f;
        decayEnv = 0.0f;
        pendingCountdown = 0;
        giveVoiceBack();
        return;
    }
    legatoRise = sounding = false;
    decayFactor = ampRetain = silenceRetain;
}

} // namespace Vantor::Q6Z::Bassline
