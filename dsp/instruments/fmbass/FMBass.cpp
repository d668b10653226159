/*
 * Turns the bass's normalised parameter rows, controllers and tempo into one shared settings
 * object that its voices point to. The constructor and prepare push every row through
 * onParameterChanged, and later changes take the same path, so that switch is where raw values
 * become coefficients, gains and choices. Rows that depend on one another call it again with the
 * stored value. The voice hooks update the shared key count, song position and synth-wide LFO
 * before handing over to the template. Many coefficients contain the sample rate, so the rate must
 * be set before the rows are converted.
 */
#include "dsp/instruments/fmbass/FMBass.h"

#include "dsp/core/base/Q6Effect.h"
#include "dsp/instruments/fmbass/FMBassParameters.h"
#include "dsp/parts/mod/EnvelopeTime.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/synth/Q6KrxSynthImpl.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {
// Instantiates the template's members here, which is why the implementation header is included
// above.
template class Q6KrxSynth<12, 6>;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::FMBass {

namespace {

// The bass's one-pole coefficient of a frequency in cycles per sample, kept in its stable range.
float fmBassCoefficient(float normalisedFrequency) noexcept {
    return onePoleCoefficient(std::clamp(normalisedFrequency, 0.0f, 0.5f));
}

// Decay and release rows: e = exp(5.7564626 (1 − y|y|)), y = 2x − 1, per sample 1 − exp(−e / (44.1 rate)).
float fmBassDecayCoefficient(float x, float rate) noexcept {
    // The time constant is 44.1 / e seconds: about 0.44 ms at x = 0, 0.14 s at x = 0.5 and 44.1 s
    // at x = 1.
    const float y = 2.0f * x - 1.0f;
    const float e = std::exp(5.7564626f * (1.0f - y * std::fabs(y)));
    return 1.0f - std::exp(-e / (44.1f * rate));
}

float fmBassAttackCoefficient(int index, float x, float rate) noexcept {
    using namespace FMBassParameters;
    // The floor prevents a division by zero; the tiny time that results is then clamped to 0.5
    // cycles per sample. A time of 0.1 s corresponds to 1.6 Hz.
    const float seconds = std::max(typeOf(index).normalisedToPlain(x), 1e-6f);
    return fmBassCoefficient(1.0f / (6.25f * seconds * rate));
}

} // namespace

FMBass::FMBass(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6KrxSynth<12, 6>(parent_, stream_, kVoiceCost) {
    using namespace FMBassParameters;
    for (int i = 0; i < kVoiceCount; ++i) {
        fmVoices[i].attach(&settings);
        voices.voices[static_cast<std::size_t>(i)] = &fmVoices[i];
    }
    // Private copies, because getParameterInfo rewrites their type.
    rateRows[0] = FMBassParameters::table()[kLFORate];
    rateRows[1] = FMBassParameters::table()[kRandRate];
    if (stream_ != nullptr) {
        settings.rate = stream_->sampleRate > 0.0f ? stream_->sampleRate : 44100.0f;
        settings.inverseRate = 1.0f / settings.rate;
    }
    setParameterTable(FMBassParameters::table(), kCount, kCount);
    // Looked up before the loop below, because the bend range rows are forwarded to the patch.
    owningPatch = getOwningPatch(parent_);
    for (int i = 0; i < kCount; ++i)
        onParameterChanged(i, getParameter(i));
}

FMBass::~FMBass() = default;

std::size_t FMBass::getGroupSize() const noexcept {
    return static_cast<const UnisonVoiceManager<12, 6>*>(voiceManager)->getGroupSize();
}

void FMBass::copyTempo() noexcept {
    if (stream == nullptr)
        return;
    settings.beatsPerSample = stream->beatsPerSample;
    settings.tempo = static_cast<float>(stream->tempo);
}

bool FMBass::prepare(xrStreamInfo* stream_) {
    using namespace FMBassParameters;
    // The template's prepare runs as well: it drops the voices and the waiting events and sets
    // the declick for the new rate, so no voice started at the old rate or block size plays on
    // with its old state and no declick decays at the old rate's speed.
    Q6KrxSynth<12, 6>::prepare(stream_);
    // The dropped voices leave no key to count, and a stale LFO pointer must not outlive them.
    heldKeys.reset();
    settings.heldKeys = 0;
    settings.lastStartedLfo = nullptr;
    const float rate = stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
    settings.rate = rate;
    settings.inverseRate = 1.0f / rate;
    // Converts every row again, because decay, attack, glide and kick-in length values contain the
    // rate.
    for (int i = 0; i < kCount; ++i)
        onParameterChanged(i, getParameter(i));
    copyTempo();
    // C5 as the logarithm of its cycles per sample, so pitch offsets can be added rather than
    // multiplied.
    settings.basePitch = std::log(523.25116f / rate);
    settings.modWheel = 0.0f;
    settings.bendPosition = 0.0f;
    settings.bendAmount = 0.0f;
    // The same formula as the decay rows: e = 1 here matches their slowest setting, and the value
    // below nearly matches their fastest.
    settings.longRelease = 1.0f - std::exp(-1.0f / (44.1f * rate));
    settings.stopCoefficient = 1.0f - std::exp(-99999.97f / (44.1f * rate));
    // Keeps the period near 32 samples' worth of time at 44100 Hz: 48000 Hz gives 34 after
    // truncation.
    settings.controlPeriod = std::max(1, static_cast<int>(rate * 32.0f / 44100.0f));
    const float block = stream != nullptr ? static_cast<float>(stream->blockSize) : 512.0f;
    // Picks the smaller of 32 / rate and 1 / block, so the step times the block size stays at or
    // below 1. At 44100 Hz, a block of 512 gives 32 / 44100 and a block of 2048 gives 1 / 2048.
    settings.smoothing = 32.0f * block / rate > 1.0f ? 1.0f / block : 32.0f / rate;
    settings.songPosition = 0.0;
    // Must follow the row loop, which fills the LFO settings passed here.
    settings.synthLfoValue = settings.synthLfo.startVoice(settings.lfo, true, false, rate, 120.0f, 0.0);
    // No row in onParameterChanged sets the polarity or decay of this modulator, so they are fixed
    // here.
    settings.random.setParameter(CurveModulator::kPolarity, 0.5f);
    settings.random.setParameter(CurveModulator::kDecay, 1.0f);
    onResetControllers();
    return true;
}

const xrParameterEntry* FMBass::getParameterInfo(int64_t index) const noexcept {
    using namespace FMBassParameters;
    // The type is fetched on each call, since a change of sync or random mode can change how the
    // rate row reads. The returned row is overwritten by the next query for it.
    if (index == kLFORate) {
        rateRows[0].type = settings.lfo.getParameterType(SyncLfo::kRate);
        return &rateRows[0];
    }
    if (index == kRandRate) {
        rateRows[1].type = settings.random.getParameterType(CurveModulator::kRate);
        return &rateRows[1];
    }
    return Q6KrxSynth<12, 6>::getParameterInfo(index);
}

void FMBass::applyUnison() noexcept {
    auto* groups = static_cast<UnisonVoiceManager<12, 6>*>(voiceManager);
    groups->setGroupSize(settings.unisonOn ? static_cast<std::size_t>(settings.unisonCount) : 1);
}

void FMBass::applyPolyphony() noexcept {
    using namespace FMBassParameters;
    const int n = typeOf(kPolyphony).normalisedToIndex(getParameter(kPolyphony));
    // Index 0 is the legato choice and still needs one voice.
    int64_t limit = std::max(1, n);
    if (settings.unisonOn)
        limit = std::max<int64_t>(1, limit / settings.unisonCount);
    // Groups past the new limit fade out quickly; held groups keep sounding.
    stopVoicesBeyondPolyphony(limit);
    settings.legatoPolyphony = n == 0;
    setLegato(n == 0);
    setReturnToHeldNote(limit == 1);
}

// Converts one normalised row. Some cases read other rows through getParameter, so the new value
// must be stored before this is called.
void FMBass::onParameterChanged(int index, float x) noexcept {
    using namespace FMBassParameters;
    FMBassSettings& s = settings;
    const float rate = s.rate;
    // The range check keeps typeOf from being asked about a row outside the table.
    const int choice = index >= 0 && index < kCount ? typeOf(index).normalisedToIndex(x) : 0;
    const auto decay = [&] { return fmBassDecayCoefficient(x, rate); };
    const auto attack = [&] { return fmBassAttackCoefficient(index, x, rate); };
    switch (index) {
    case kHarm1: s.harm1 = x; break;
    case kHarm2: s.harm2 = x; break;
    case kHarmSlope: s.slideCoefficient = fmBassCoefficient(slopeFrequencyType().normalisedToPlain(x) / rate); break;
    case kHarmKeytrack: s.harmKeytrack = x; break;
    case kHarmWave: s.amShape = choice; break;
    case kHarmShape: s.amSoftHard = x; break;
    // The top of the range writes 0 instead of the slow but non-zero coefficient that decay()
    // would give.
    case kHarmShapeEnvDec: s.amEnvDecay = x > 0.995f ? 0.0f : decay(); break;
    case kHarmShapeEnvDep: s.amEnvDepth = x; break;
    case kHarmDist: s.distortion = x; break;
    case kDistAtt: s.distortionEnv.attack = attack(); break;
    case kDistDec: s.distortionEnv.decay = decay(); break;
    case kDistSus: s.distortionEnv.sustain = x; break;
    case kHSpikeDist: s.distortKickIn = x > 0.5f; break;
    case kNoiseLev: s.noiseLevel = x * x; break;
    case kNoiseAtt: s.noiseEnv.attack = attack(); break;
    case kNoiseDec: s.noiseEnv.decay = decay(); break;
    case kNoiseCol: s.noiseColour = choice; break;
    case kNoiseStereo: s.noiseStereo = x > 0.0f; break;
    // Unity gain falls at x ≈ 0.707, and the maximum is 2.
    case kSubLevel: s.subLevel = 2.0f * x * x; break;
    case kFundVol: s.fundamentalLevel = 2.0f * x * x; break;
    case kOctVol: s.octaveLevel = 2.0f * x * x; break;
    case kSpikeOn: s.kickInOn = x > 0.5f; break;
    case kHSpikeLen: s.kickInLength = typeOf(index).normalisedToPlain(x) * rate; break;
    case kHSpikeFreq: s.kickInFrequency = typeOf(index).normalisedToPlain(x); break;
    case kHSpikeLev: s.kickInLevel = x; break;
    case kHSpikeKeyT: s.kickInKeytrack = x; break;
    case kFMode: s.filterMode = choice; break;
    case kFCutoff: s.filterCutoff = x; break;
    case kFReso: s.filterResonance = x; break;
    case kFEnv: {
        const float g = 2.0f * std::fabs(x - 0.5f);
        // Fine near the centre and steep at the ends: x = 0.75 gives g = 0.5 and about 2.14, x =
        // 0.25 the same negated, and the extremes reach about ±7.6.
        const float amount = 3.80045f * (g * g * g * g + g);
        s.filterEnvAmount = x < 0.5f ? -amount : amount;
        break;
    }
    case kFKeyT: s.filterKeytrack = x; break;
    case kHarmEnvOn:
        s.fmEnvOn = x > 0.5f;
        // Recomputes the depth from its stored row, so switching off writes 0 and switching on
        // restores the setting.
        onParameterChanged(kHEnvDepth, getParameter(kHEnvDepth));
        break;
    case kHAtt: s.fmEnv.attack = attack(); break;
    case kHDec: s.fmEnv.decay = decay(); break;
    case kHSus: s.fmEnv.sustain = x; break;
    case kHRel: s.fmEnv.release = decay(); break;
    case kHEnvDepth: s.fmEnvDepth = s.fmEnvOn ? 2.0f * (x - 0.5f) : 0.0f; break;
    case kHModDest: s.fmEnvDestination = choice; break;
    case kAAtt: s.ampEnv.attack = attack(); break;
    case kADec: s.ampEnv.decay = decay(); break;
    case kASus: s.ampEnv.sustain = x; break;
    case kARel: s.ampEnv.release = decay(); break;
    case kFAtt: s.filterEnv.attack = attack(); break;
    case kFDec: s.filterEnv.decay = decay(); break;
    case kFSus: s.filterEnv.sustain = x; break;
    case kFRel: s.filterEnv.release = decay(); break;
    case kPitchEnvInitLev: s.pitchEnvInitLevel = 2.0f * (x - 0.5f); break;
    case kPitchEnvInitTime: s.pitchEnvInitTime = 5000.0f * x * x + 0.1f; break;
    case kPitchEnvSlope: {
        // The rate peaks at the centre and falls to 100 at both ends; the side sets the direction.
        // x = 0.25 gives g = 0.5, so 7600 downwards.
        const float g = 1.0f - 2.0f * std::fabs(x - 0.5f);
        s.pitchSlope = 30000.0f * g * g + 100.0f;
        s.pitchSlopeDown = x < 0.5f;
        break;
    }
    case kPitchEnvSlopeRel: {
        const float g = 1.0f - 2.0f * std::fabs(x - 0.5f);
        s.pitchSlopeRelease = 10000.0f * g * g + 20.0f;
        s.pitchSlopeReleaseDown = x < 0.5f;
        break;
    }
    case kLFOVibDep: s.lfoVibratoDepth = x * x; break;
    case kLFOHarmDep: s.lfoFmDepth = x * x; break;
    case kRandHarmDep: s.randomFmDepth = x * x; break;
    case kLFOFiltDep: s.lfoFilterDepth = 2.5f * (x * x * x * x + x); break;
    case kRandFiltDep: s.randomFilterDepth = 2.5f * (x * x * x * x + x); break;
    // The subtraction maps these rows onto SyncLfo's parameter numbers, so they must stay
    // consecutive and in its order.
    case kLFOSync:
    case kLFORate:
    case kLFOShape:
    case kLFOTriggerMode:
    case kLFOFade: s.lfo.setParameter(index - kLFOSync, x); break;
    case kHLFOModDest: s.lfoFmDestination = choice; break;
    case kLFOMW: s.lfoModWheel = x > 0.5f; break;
    case kVelo2Amp: s.velocityToAmp = x; break;
    case kVelo2Harm: s.velocityToFm = x; break;
    case kVelo2Filter: s.velocityToFilter = x; break;
    case kVelo2Spike: s.velocityToKickIn = x; break;
    case kHVeloModDest: s.velocityFmDestination = choice; break;
    case kRandMode:
        s.random.setParameter(CurveModulator::kMode, x);
        // The mode decides how the rate row is read, so the stored rate is applied again.
        onParameterChanged(kRandRate, getParameter(kRandRate));
        break;
    case kRandRate: s.random.setParameter(CurveModulator::kRate, x); break;
    case kRandFade: s.random.setParameter(CurveModulator::kFade, x); break;
    case kRandSmooth: s.random.setParameter(CurveModulator::kSmoothing, x); break;
    case kRandDrift: s.random.setParameter(CurveModulator::kRandomness, x); break;
    case kHRandModDest: s.randomFmDestination = choice; break;
    case kGlideTime: {
        const float t = envelopeTime100().normalisedToPlain(x);
        // After t × rate samples, a one-pole with this coefficient has exp(−3.5), about 3 %, of
        // the distance left. A time of zero jumps at once and avoids the division.
        s.glideCoefficient = t > 0.0f ? 1.0f - std::exp(-3.5f / (t * rate)) : 1.0f;
        break;
    }
    case kGlideMode: s.glideMode = choice; break;
    case kBendRangeDown:
    case kBendRangeUp:
        // The ranges are kept by the patch, not in the settings; without an owning patch the
        // change has no effect here.
        if (owningPatch != nullptr)
            owningPatch->setParameter(index == kBendRangeDown ? 27 : 26, x);
        break;
    case kTranspose: s.transpose = choice; break;
    case kPolyphony: applyPolyphony(); break;
    case kUnison:
        s.unisonOn = x > 0.5f;
        applyUnison();
        // The group limit depends on the unison state, so it is worked out again.
        applyPolyphony();
        break;
    case kUnisonVoices: {
        // Choices 0, 1 and 2 mean 2, 4 and 6 voices, with the gain falling by a factor of 0.6 per
        // step.
        s.unisonCount = 2 * choice + 2;
        static constexpr float kGains[3] = {1.0f, 0.6f, 0.36f};
        s.unisonGain = kGains[std::clamp(choice, 0, 2)];
        onParameterChanged(kUnison, getParameter(kUnison));
        break;
    }
    case kUnisonDetune: s.unisonDetune = x; break;
    case kUnisonSpread: s.unisonSpread = x; break;
    // Unity gain is at x = 0.5, and the maximum is 4.
    case kMasterVol: s.masterGain = 4.0f * x * x; break;
    default: break; // 84–93 are reserved
    }
}

bool FMBass::renderVoices(float** inputs, float** outputs, int frames, int offset) noexcept {
    // Moves the block's song position on to this chunk, which starts offset samples into the
    // block.
    settings.songPosition =
        streamCopy.songPosition - streamCopy.positionOffset + static_cast<double>(offset) * streamCopy.beatsPerSample;
    // Advances the LFO by the whole chunk first, so the settings hold its last value when the
    // voices render.
    for (int i = 0; i < frames; ++i)
        settings.synthLfoValue = settings.synthLfo.next(0.0f, settings.tempo);
    return Q6KrxSynth<12, 6>::renderVoices(inputs, outputs, frames, offset);
}

void FMBass::allocateVoice(const Q6NoteOn& event) noexcept {
    // Marked before the template starts the voice, so the count includes the new key. The mask
    // keeps the index inside the bitset, and a repeated note counts once.
    heldKeys.set(event.note & 127);
    settings.heldKeys = static_cast<int>(heldKeys.count());
    Q6KrxSynth<12, 6>::allocateVoice(event);
}

void FMBass::releaseNote(const Q6NoteOn& event, const Q6NoteOn* next) noexcept {
    // Cleared first, so the template's release handling sees the count without this key.
    heldKeys.reset(event.note & 127);
    settings.heldKeys = static_cast<int>(heldKeys.count());
    Q6KrxSynth<12, 6>::releaseNote(event, next);
}

void FMBass::onAllNotesOff() noexcept {
    heldKeys.reset();
    settings.heldKeys = 0;
}

void FMBass::onAllSoundOff() noexcept {
    onAllNotesOff();
}

void FMBass::onController(const Q6MIDICC& event) noexcept {
    // Scales 0..127 to 0..1. Expression is squared: 64 gives about 0.25.
    const float value = static_cast<float>(event.value) * 0.007874016f;
    if (event.number == 11)
        settings.expression = value * value;
    else if (event.number == 1)
        settings.modWheel = value;
}

void FMBass::onResetControllers() noexcept {
    settings.modWheel = 0.0f;
    settings.bendPosition = 0.0f;
    settings.bendAmount = 0.0f;
    // Expression rests at full level, unlike the wheel and bend, which rest at zero.
    settings.expression = 1.0f;
}

void FMBass::onPitchBend(const Q6Pitch& event) noexcept {
    // Clamping would let a NaN through, so non-finite input becomes a centred bend.
    const float x = std::isfinite(event.bend) ? std::clamp(event.bend, -1.0f, 1.0f) : 0.0f;
    settings.bendPosition = x;
    // Half a bend upwards with a range of 2 gives 1; the two directions can have different ranges.
    settings.bendAmount = static_cast<float>(x > 0.0f ? event.rangeUp : event.rangeDown) * x;
}

void FMBass::onTempoChanged() noexcept {
    copyTempo();
}

} // namespace Vantor::Q6Z::FMBass
