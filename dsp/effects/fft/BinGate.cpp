/*
 * Runs one FFT gate processor per channel and mixes the result with a delayed dry copy.
 * setParameter turns normalised values into bin numbers, levels, probabilities and rates and hands
 * the same ones to both processors, so the channels differ in their input and their random phase
 * tables. process cuts long calls into slices; a slice sets the synced phase from the song
 * position, ramps mix and gain, runs both processors and adds the dry signal. prepare takes over
 * the stream's rate and tempo before it replays the parameters, since bin numbers and synced rates
 * depend on them.
 */
#include "dsp/effects/fft/BinGate.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/base/Q6TempoDivisions.h"
#include "dsp/core/helpers/ModulationDivisions.h"
#include "dsp/parts/midi/LibraryEvent.h"

namespace Vantor::Q6Z {

namespace {

constexpr float kSpectralPi = 3.1415927f;
constexpr int kSpectralHop = 682;
constexpr float kSpectralDivisionBeats[] = {4.0f,        2.0f,  4.0f / 3.0f, 1.0f,   2.0f / 3.0f, 0.5f,
                                            1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f, 1.0f / 12.0f};
// applyRate clamps its option to this count before indexing the table above, so the table needs an
// entry for each division in the shared list, in the same order.
constexpr int kSpectralDivisionCount = kBarDivisionCount;

// Used both for the rows and by frequencyIndex, so the displayed frequency and the chosen bin come
// from one mapping.
const xrParameterTypeExp& spectralFrequencyType() {
    static const xrParameterTypeExp type("Hz", nullptr, 20.0f, 20000.0f);
    return type;
}
const xrParameterTypeExp& spectralTimeType() {
    static const xrParameterTypeExp type("s", nullptr, 0.01f, 10.0f);
    return type;
}
const xrParameterTypeString& spectralDivisionType() {
    return sharedBarDivisionType();
}
const xrParameterTypeFloat kSpectralLevelType("%.1f", "dB", 0, 0, true, -100.0f, 0.0f);
const xrParameterTypeFloat kSpectralGainType("%.1f", "dB", 0, 0, true, -24.0f, 24.0f);
const xrParameterTypePercent kSpectralPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kSpectralOnOffType("%d", nullptr, 0, 1, true, 1);

const xrParameterEntry* spectralTable() {
    static const xrParameterEntry rows[BinGate::kNumParameters] = {
        {"MinFreq", "Min Freq", &spectralFrequencyType(), "", 0, 0, 0.0f, 0},
        {"MaxFreq", "Max Freq", &spectralFrequencyType(), "", 0, 0, 1.0f, 0},
        {"MinLev", "Min Level", &kSpectralLevelType, "", 0, 0, 0.0f, 0},
        {"MaxLev", "Max Level", &kSpectralLevelType, "", 0, 0, 1.0f, 0},
        {"Attack", "Attack", &spectralTimeType(), "", 0, 0, 0.0f, 0},
        {"Release", "Release", &spectralTimeType(), "", 0, 0, 0.0f, 0},
        {"Dissolve", "Dissolve", &kSpectralPercentType, "", 0, 0, 0.0f, 0},
        {"Sync", "Sync", &kSpectralOnOffType, "", 0, 0, 0.0f, 0},
        {"Rate", "Rate", &spectralTimeType(), "", 0, 0, 0.0f, 0},
        {"Stereo", "Stereo Delink", &kSpectralPercentType, "", 0, 0, 0.0f, 0},
        {"StereoLP", "Stereo Delink LP", &spectralFrequencyType(), "", 0, 0, 0.0f, 0},
        {"Mix", "Mix", &kSpectralPercentType, "", 0, 0, 1.0f, 0},
        {"Gain", "Gain", &kSpectralGainType, "", 0, 0, 0.5f, 0},
        {"Harm", "Harmonize", &kSpectralPercentType, "", 0, 0, 0.0f, 0},
        {"HarmOn", "HarmonizeOn", &kSpectralOnOffType, "", 0, 0, 0.0f, 0},
    };
    return rows;
}

// With "Sync" on, "Rate" is shown through the note-division list instead.
const xrParameterEntry& spectralSyncedRateRow() {
    static const xrParameterEntry row = {"Rate", "Rate", &spectralDivisionType(), "", 0, 0, 0.0f, 0};
    return row;
}

} // namespace

BinGate::BinGate(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    processors[0] = std::make_unique<ChannelFrameFFT>();
    processors[1] = std::make_unique<ChannelFrameFFT>();
    setParameterTable(spectralTable(), kNumParameters, kNumParameters);
    // Built now so the audio thread never builds it (making the division list allocates).
    spectralSyncedRateRow();
    // Two independent draws per bin, within plus or minus pi, give the channels different phase
    // tables. kStereo later passes its value to both processors as the scale of these offsets.
    for (size_t k = 0; k < phaseLeft.size(); ++k) {
        phaseLeft[k] = kSpectralPi * generator.nextBipolar();
        phaseRight[k] = kSpectralPi * generator.nextBipolar();
    }
    processors[0]->setPhaseOffsets(phaseLeft.data());
    processors[1]->setPhaseOffsets(phaseRight.data());
}

BinGate::~BinGate() = default;

const void* BinGate::getProperty(uint64_t id, int64_t& size) {
    if (id == static_cast<uint64_t>(fourCharCode("ltcy"))) {
        // The value is kept in a member so that the returned pointer stays valid after the call.
        latency = kLatency;
        size = 4;
        return &latency;
    }
    size = 0;
    return nullptr;
}

bool BinGate::isDependentParameter(int64_t index) const noexcept {
    return index == kRate;
}

const xrParameterEntry* BinGate::getParameterInfo(int64_t index) const noexcept {
    // The flag is atomic because setParameter may change it while another thread asks for the row.
    // Relaxed order is enough, as both possible rows were built in the constructor.
    if (index == kRate && synced.load(std::memory_order_relaxed))
        return &spectralSyncedRateRow();
    return Q6Effect::getParameterInfo(index);
}

bool BinGate::processEvent(const void* event) noexcept {
    // A note-on (velocity above 0, in the library's or the MIDI form) sets the base frequency.
    const LibraryEvent e = LibraryEvent::decode(event);
    if (e.kind == LibraryEvent::NoteOn) {
        const double hz = 27.5 * std::pow(1.0594630943592953, static_cast<double>(e.note()) - 9.0);
        for (auto& p : processors)
            p->setBaseFrequency(static_cast<float>(hz));
        return true;
    }
    return Q6Effect::processEvent(event);
}

// Rounds to the nearest bin of a 4096-point transform: 1000 Hz at 48 kHz is 85.33 and gives 85.
// The result depends on the sample rate, so it has to be recomputed after a rate change.
int BinGate::frequencyIndex(float x) const noexcept {
    const float hz = spectralFrequencyType().normalisedToPlain(x);
    return static_cast<int>(std::floor(4096.0f * hz * inverseSampleRate + 0.5f));
}

// The increment is the part of a cycle covered per hop. Synced, at 120 beats per minute and 48
// kHz, a hop of 682 samples is about 0.0284 beats, so a division of 0.5 beats gives about 0.057.
// Unsynced it falls from 1 at x = 0 to about 0.001 at x = 1. The tempo used is the one prepare
// stored.
void BinGate::applyRate() noexcept {
    const float x = values[kRate];
    float increment;
    if (synced.load(std::memory_order_relaxed)) {
        const int option = std::clamp(spectralDivisionType().normalisedToIndex(x), 0, kSpectralDivisionCount - 1);
        divisionLength = kSpectralDivisionBeats[option];
        // A tempo that is not a finite number above 0 stops the synced rate.
        increment = static_cast<float>(usableBeatsPerSample(beatsPerSample) * kSpectralHop) / divisionLength;
    } else {
        increment = std::exp(-6.76f * x);
    }
    for (auto& p : processors)
        p->setRateIncrement(increment);
}

void BinGate::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kMinFreq:
    case kMaxFreq: {
        const int i = frequencyIndex(x);
        for (auto& p : processors)
            index == kMinFreq ? p->setBandStart(i) : p->setBandEnd(i);
        break;
    }
    case kMinLevel:
    case kMaxLevel: {
        // Read as a power ratio this matches the row's -100 to 0 dB: x = 0.5 gives about 0.00001,
        // or -50 dB. The lowest hundredth becomes exactly 0.
        const float level = x < 0.01f ? 0.0f : std::exp(23.0f * (x - 1.0f));
        for (auto& p : processors)
            index == kMinLevel ? p->setLowerLevel(level) : p->setUpperLevel(level);
        break;
    }
    case kAttack:
    case kRelease: {
        // Falls from 1 at x = 0 to about 0.01 at x = 1, so longer times mean smaller coefficients.
        const float c = std::exp(-4.6f * x);
        for (auto& p : processors)
            index == kAttack ? p->setRise(c) : p->setFall(c);
        break;
    }
    case kDissolve: {
        // Rises steeply at first: x = 0.1 already gives about 0.5, and x = 1 about 0.999.
        const float probability = x < 0.01f ? 0.0f : 1.0f - std::exp(-6.9f * x);
        for (auto& p : processors)
            p->setDissolveProbability(probability);
        break;
    }
    case kSync: {
        const bool on = x >= 0.5f;
        for (auto& p : processors)
            p->setSync(on);
        if (on != synced.load(std::memory_order_relaxed)) {
            // The flag must be stored before the rate is set again, because applyRate reads it to
            // decide how to interpret the same stored value.
            synced.store(on, std::memory_order_relaxed);
            setParameter(kRate, values[kRate]);
        }
        break;
    }
    case kRate: applyRate(); break;
    case kStereo:
        for (auto& p : processors)
            p->setPhaseScale(x);
        break;
    case kStereoLP: {
        const int i = frequencyIndex(x);
        for (auto& p : processors)
            p->setPhaseStartIndex(i);
        break;
    }
    case kMix: mixTarget = x * x; break;
    // The ends match the row's range: x = 0 gives 0.0625 (-24 dB), 0.5 gives 1 and 1 gives 16 (+24
    // dB).
    case kGain: gainTarget = x >= 0.5f ? 1.0f + 60.0f * (x - 0.5f) * (x - 0.5f) : 0.0625f + 3.9375f * x * x; break;
    case kHarmonize: {
        // The tolerance shrinks to 0 at x = 1. Below 0.1 an extra term lifts it sharply, from 7290
        // at 0.1 to 1010000 at 0; that term is 0 at 0.1, so the two ranges join without a step.
        float tolerance = 10000.0f * (1.0f - x) * (1.0f - x) * (1.0f - x);
        if (x < 0.1f)
            tolerance += 1e6f * (1.0f - 10.0f * x) * (1.0f - 10.0f * x);
        for (auto& p : processors)
            p->setHarmonicTolerance(tolerance);
        break;
    }
    case kHarmonizeOn:
        for (auto& p : processors)
            p->setHarmonize(x > 0.5f);
        break;
    default: break;
    }
}

bool BinGate::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    if (stream_ != nullptr)
        beatsPerSample = stream_->beatsPerSample;
    for (auto& p : processors)
        p->setup(ChannelFrameFFT::kFrameSize, ChannelFrameFFT::kOverlap);
    // A stream without a positive block size keeps the buffers it has (512 frames at first):
    // longer calls are processed in slices of that size.
    int wanted = stream_ != nullptr && stream_->blockSize > 0 ? stream_->blockSize : blockCapacity;
    if (wanted <= 0)
        wanted = kFallbackBlock;
    // Buffers are reallocated just when the block size changes; otherwise clearing them is enough.
    if (wanted != blockCapacity) {
        for (auto& b : blocks)
            b.assign(static_cast<size_t>(wanted), 0.0f);
        blockCapacity = wanted;
    } else {
        for (auto& b : blocks)
            std::fill(b.begin(), b.end(), 0.0f);
    }
    for (auto& d : dry)
        d.assign(kDryLength, 0.0f);
    dryIndex = 0;
    for (auto& p : processors)
        p->reset(inverseSampleRate);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // Must follow the replay, which sets the targets; processing then starts at the set mix and
    // gain instead of ramping from old ones.
    mix = mixTarget;
    gain = gainTarget;
    return true;
}

void BinGate::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // The capacity check also protects the loop below, which would never advance with a step of 0.
    // With 512-frame buffers a call of 1200 frames runs as 512, 512 and 176.
    if (outputFallsSilent(status, frames, tailCounter, tailLength) || frames <= 0 || blockCapacity <= 0)
        return;
    // A call longer than the block buffers is processed in slices of their size.
    for (int done = 0; done < frames; done += blockCapacity)
        processSlice(inputs, outputs, std::min(blockCapacity, frames - done), offset + done);
}

void BinGate::processSlice(float** inputs, float** outputs, int frames, int offset) noexcept {
    if (synced.load(std::memory_order_relaxed) && divisionLength > 0.0f) {
        // Both channels count from the song position, so their masks are redrawn together. The
        // position counts from the buffers' first frame: a slice at `offset` lies offset samples
        // later, so a block rendered in two calls keeps its phase instead of restarting it.
        double phase = std::fmod(songBeatsAt(stream, offset), static_cast<double>(divisionLength)) /
                       static_cast<double>(divisionLength);
        // fmod keeps the sign, so a position before the song start gives a negative phase: -0.1
        // beats in a division of 0.5 is -0.2 and wraps to 0.8. The negated test also catches NaN,
        // which becomes 0.
        if (!(phase >= 0.0))
            phase = std::isfinite(phase) ? phase + 1.0 : 0.0;
        for (auto& p : processors)
            p->setRatePhase(static_cast<float>(phase));
    }
    // The step is worked out once per slice and added for each frame, so the ramp is linear within
    // a slice. A step below 0.000001 counts as arrived, and the value is then set to its target so
    // no small remainder lingers.
    auto ramp = [this](float target, float current) {
        const float step = (target - current) * smoothingCoefficient;
        return std::fabs(step) < 1e-6f ? 0.0f : step;
    };
    const float mixStep = ramp(mixTarget, mix);
    if (mixStep == 0.0f)
        mix = mixTarget;
    const float gainStep = ramp(gainTarget, gain);
    if (gainStep == 0.0f)
        gain = gainTarget;

    // The processors and the dry line both read these copies, so writing the outputs cannot
    // disturb the input even when a caller passes the same buffers for both.
    std::copy_n(inputs[0] + offset, frames, blocks[0].data());
    std::copy_n(inputs[1] + offset, frames, blocks[1].data());
    float* leftIn[1] = {blocks[0].data()};
    float* rightIn[1] = {blocks[1].data()};
    // Each processor fills two buffers. The mix below takes the first one of the left processor
    // and the second one of the right, blocks 2 and 5.
    float* leftOut[2] = {blocks[2].data(), blocks[3].data()};
    float* rightOut[2] = {blocks[4].data(), blocks[5].data()};
    processors[0]->process(leftIn, leftOut, frames, 0);
    processors[1]->process(rightIn, rightOut, frames, 0);

    float* dryL = dry[0].data();
    float* dryR = dry[1].data();
    for (int i = 0; i < frames; ++i) {
        mix += mixStep;
        gain += gainStep;
        // Writing one slot behind the read position makes the dry delay kDryLength - 1 samples.
        // That has to equal the delay through the processors, or dry and wet would comb-filter
        // when mixed.
        const int write = (dryIndex + kDryLength - 1) % kDryLength;
        dryL[write] = blocks[0][static_cast<size_t>(i)];
        dryR[write] = blocks[1][static_cast<size_t>(i)];
        const float dl = dryL[dryIndex];
        const float dr = dryR[dryIndex];
        dryIndex = (dryIndex + 1) % kDryLength;
        // Gain acts on the wet part alone: with mix at 0.25 and gain at 1 the wet factor is 0.125
        // and the dry factor 0.75.
        const float wet = gain * 0.5f * mix;
        // The frames' overlap-add of a fading input reaches the float denormal range: such
        // values leave as 0, as in the stereo parametric equaliser.
        const float l = (1.0f - mix) * dl + wet * blocks[2][static_cast<size_t>(i)];
        const float r = (1.0f - mix) * dr + wet * blocks[5][static_cast<size_t>(i)];
        outputs[0][offset + i] = std::fabs(l) < 1e-30f ? 0.0f : l;
        outputs[1][offset + i] = std::fabs(r) < 1e-30f ? 0.0f : r;
    }
}

} // namespace Vantor::Q6Z
