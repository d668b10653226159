/*
 * Sets up a stereo reverb and turns its rows into the targets, frequencies and distances that
 * rendering works from. setParameter stores a row and passes it to applyParameter, which sets a
 * ramp target, forwards the value to an embedded effect or derives a coefficient. The size row is
 * special in that it writes other rows, again through setParameter. prepare sizes the buffers,
 * then replays the rows and snaps the smoothed values to the results. Damping frequencies reach
 * idle through atomics, and idle hands back a matching level correction the same way.
 */
#include "dsp/effects/multi/AlgorithmicReverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

// Sync note lengths in quarter notes, in the order of the note list.
constexpr float kAlgoNoteBeats[11] = {0.0f,   0.125f, 0.166667f, 0.1875f, 0.25f, 0.333333f,
                                      0.375f, 0.5f,   0.666667f, 0.75f,   1.0f};

// One room size: the scale of every chain distance, then per chain its distance (m) and spread.
struct AlgoRoomSize {
    // Applied only when the tap spacing is set, so the chain rows hold unscaled distances.
    float scale;
    float distance[4];
    float spread[4];
};
// Indexed by the size row. Distance times scale over the speed of sound gives seconds: chain 1 of
// index 4 has 49.8 * 1.2 / 343.2 = 0.174 s. From index 5 up only the scale changes.
constexpr AlgoRoomSize kAlgoRoomSizes[9] = {
    {0.35f, {38.7f, 64.5f, 66.8f, 54.8f}, {0.0327f, 0.0243f, 0.0285f, 0.0243f}},
    {0.5f, {38.7f, 64.5f, 66.8f, 54.8f}, {0.0327f, 0.0243f, 0.0285f, 0.0243f}},
    {0.7f, {38.7f, 64.5f, 66.8f, 54.8f}, {0.0327f, 0.0243f, 0.0285f, 0.0243f}},
    {0.95f, {49.8f, 69.1f, 76.3f, 46.8f}, {0.0789f, 0.0348f, 0.0327f, 0.0768f}},
    {1.2f, {49.8f, 69.1f, 73.8f, 46.8f}, {0.0873f, 0.0348f, 0.0327f, 0.0768f}},
    {1.45f, {49.8f, 69.1f, 73.8f, 46.8f}, {0.0747f, 0.0348f, 0.0327f, 0.0768f}},
    {1.8f, {49.8f, 69.1f, 73.8f, 46.8f}, {0.0747f, 0.0348f, 0.0327f, 0.0768f}},
    {2.4f, {49.8f, 69.1f, 73.8f, 46.8f}, {0.0747f, 0.0348f, 0.0327f, 0.0768f}},
    {3.3f, {49.8f, 69.1f, 73.8f, 46.8f}, {0.0747f, 0.0348f, 0.0327f, 0.0768f}},
};

} // namespace

AlgorithmicReverb::AlgorithmicReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    eq = std::make_unique<FourBandEQ>(parent_, stream_);
    comp = std::make_unique<Compressor>(parent_, stream_);
    vibratoA = std::make_unique<DoubleVibrato>(parent_, stream_);
    vibratoB = std::make_unique<DoubleVibrato>(parent_, stream_);
    vibratoA->setProperty(DoubleVibrato::kExtendedRateProperty, nullptr, 0);
    vibratoB->setProperty(DoubleVibrato::kExtendedRateProperty, nullptr, 0);
    // The slots hold plain pointers while the unique_ptr members keep ownership, so replacing an
    // effect means setting its slot again.
    eqSlot.effect = eq.get();
    compSlot.effect = comp.get();
    syncedPreDelayRow = rows()[kPreDelay];
    syncedPreDelayRow.type = &syncNoteList();
    // The table lists 39 rows but 51 values are kept; the twelve chain rows make the difference.
    setParameterTable(rows(), kNumEntries, kNumValues);
}

AlgorithmicReverb::~AlgorithmicReverb() = default;

bool AlgorithmicReverb::isDependentParameter(int64_t index) const noexcept {
    // The sync switch changes how this row reads, so its display depends on another row.
    return index == kPreDelay;
}

const xrParameterEntry* AlgorithmicReverb::getParameterInfo(int64_t index) const noexcept {
    // The synced row is this instance's own copy: pointing the shared table's row 0 at the note
    // list would change what every other instance's pre-delay shows (and write shared state from
    // whichever thread asks).
    if (index == kPreDelay && syncOn.load(std::memory_order_relaxed))
        return &syncedPreDelayRow;
    return Q6Effect::getParameterInfo(index);
}

bool AlgorithmicReverb::hasPropertyChanged(uint64_t id) {
    return id == static_cast<uint64_t>(fourCharCode("eqcv")) ? eqChanged.load(std::memory_order_relaxed) : true;
}

const void* AlgorithmicReverb::getProperty(uint64_t id, int64_t& size) {
    if (id == static_cast<uint64_t>(fourCharCode("eqcv"))) {
        // Cleared before the read, so a change that arrives afterwards raises the flag again and
        // is not lost.
        eqChanged.store(false, std::memory_order_relaxed);
        return eq->getProperty(id, size);
    }
    if (id == static_cast<uint64_t>(fourCharCode("rmet")))
        return comp->getProperty(id, size);
    return answerMeterProperty(id, size, propertyValue,
                               {{fourCharCode("imtl"), &inPeakLeft},
                                {fourCharCode("imtr"), &inPeakRight},
                                {fourCharCode("omtl"), &outPeakLeft},
                                {fourCharCode("omtr"), &outPeakRight}});
}

void AlgorithmicReverb::update(int, double) {
    // The tempo may have changed. An unsynced delay is in milliseconds and does not depend on it.
    if (syncOn.load(std::memory_order_relaxed))
        applyPreDelayTarget();
}

void AlgorithmicReverb::idle() {
    // exchange takes the flag before the sweep starts, so a frequency changed during the sweep is
    // handled by the next idle.
    if (dampingChanged.exchange(false, std::memory_order_relaxed))
        normalisationGain.store(computeNormalisationGain(), std::memory_order_relaxed);
    for (xrDSP* embedded : {static_cast<xrDSP*>(eq.get()), static_cast<xrDSP*>(comp.get()),
                            static_cast<xrDSP*>(vibratoA.get()), static_cast<xrDSP*>(vibratoB.get())})
        embedded->idle();
    xrDSP::idle();
}

void AlgorithmicReverb::setParameter(int64_t index, float value) noexcept {
    // A rejected row must not reach applyParameter, which indexes the row table without a check of
    // its own.
    if (!storeParameter(index, value))
        return;
    applyParameter(index, value);
}

void AlgorithmicReverb::applyPreDelayTarget() noexcept {
    const float x = values[kPreDelay];
    float samples = 0.0f;
    if (syncOn.load(std::memory_order_relaxed)) {
        const int note = std::clamp(syncNoteList().normalisedToIndex(x), 0, 10);
        // At 120 BPM and 48 kHz a beat has 24000 samples, so the 0.5 entry gives 12000. Without a
        // stream the delay is zero.
        samples = stream != nullptr ? kAlgoNoteBeats[note] * static_cast<float>(stream->samplesPerBeat) : 0.0f;
    } else {
        samples = sampleRate * 0.001f * preDelayType().normalisedToPlain(x);
    }
    // A target at or past the line (a long note at a slow tempo) reads the oldest sample.
    const int32_t last = std::max(lineLength - 1, 0);
    // The comparison is made in float, so a huge value is never cast to an integer. With no line
    // allocated the target is 0.
    preDelayTarget = samples >= static_cast<float>(last) ? last : std::max(0, static_cast<int32_t>(samples));
}

void AlgorithmicReverb::applySize(int index) noexcept {
    const AlgoRoomSize& size = kAlgoRoomSizes[std::clamp(index, 0, 8)];
    sizeScale = size.scale;
    // Each written row is also reported to the observer beside the report setParameter sends, as
    // hosts that follow the size rows expect.
    const auto write = [this](int64_t row, float x) {
        // Going through setParameter stores the row and also updates chainDistance, chainSpread
        // and chainLevel. Whatever the chain rows held is replaced, with the levels back at full.
        setParameter(row, x);
        if (observer != nullptr)
            observer->notify(this, xrObserver::ParameterSet, row, nullptr, 0, x);
    };
    for (int k = 0; k < kChains; ++k) {
        const int64_t row = kChainFirst + 3 * k;
        write(row, chainDistanceType().plainToNormalised(size.distance[k]));
        write(row + 1, chainSpreadType().plainToNormalised(size.spread[k]));
        write(row + 2, 1.0f);
    }
    // Needed even when the row values stay the same, since some sizes differ in scale alone.
    spacingChanged = true;
}

// chainDistance is already in seconds, so the product with the scale is a time as well.
void AlgorithmicReverb::applyTapSpacing() noexcept {
    for (size_t k = 0; k < kChains; ++k)
        tails[k].setTapSpacing(chainDistance[k] * sizeScale, chainSpread[k]);
}

void AlgorithmicReverb::applyLateDamping(bool reset) noexcept {
    const float hz = lateDampingHz.load(std::memory_order_relaxed);
    for (SmoothedBiquad& section : lateDamping)
        DiffusionChain::designHighCut(section, reset, hz, sampleRate);
}

// Finds the peak of the three damping filters in series and returns its reciprocal, so a peak of
// 0.8 gives 1.25. It designs its own local filters from the atomic frequencies and so never
// touches those in use for audio. A peak of zero gives 1.
float AlgorithmicReverb::computeNormalisationGain() const noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    SmoothedBiquad lowCut, highCut, late;
    lowCut.setFirstOrderHighPass(true, lowDampingHz.load(std::memory_order_relaxed), rate);
    DiffusionChain::designHighCut(highCut, true, earlyDampingHz.load(std::memory_order_relaxed), rate);
    DiffusionChain::designHighCut(late, true, lateDampingHz.load(std::memory_order_relaxed), rate);
    float largest = 0.0f;
    // Steps of 10 % cover 1 Hz to just below half the sample rate in about 106 points at 48 kHz.
    for (float f = 1.0f; f < 0.499f * rate; f *= 1.1f) {
        const float x = f / rate;
        largest = std::max(largest, lowCut.magnitudeAt(x) * highCut.magnitudeAt(x) * late.magnitudeAt(x));
    }
    return largest > 0.0f ? 1.0f / largest : 1.0f;
}

void AlgorithmicReverb::applyParameter(int64_t index, float x) noexcept {
    // The index runs up to 50 here, so the table must also have entries for the hidden chain rows.
    const xrParameterEntry& row = rows()[index];
    switch (index) {
    case kPreDelay: applyPreDelayTarget(); break;
    case kSync:
        // Stored before the call, because applyPreDelayTarget reads the switch to choose between
        // notes and milliseconds.
        syncOn.store(x > 0.5f, std::memory_order_relaxed);
        applyPreDelayTarget();
        break;
    case kInputWidth: inputWidth.target = x; break;
    // Squaring gives finer control at low levels: half way is a gain of 0.25.
    case kERInputDirect: erDirect.target = x * x; break;
    case kERInputPreDelayed: erPre.target = x * x; break;
    case kERType: earlyReflections.setType(row.type->normalisedToIndex(x)); break;
    // The reflection pattern's times scale by 0.5 .. 5.0 (1 at the default).
    case kERScale: earlyReflections.setSpread(row.type->normalisedToPlain(x) * 0.01f + 1.0f); break;
    case kTailInputDirect: tailDirect.target = x * x; break;
    case kTailInputPreDelayed: tailPre.target = x * x; break;
    case kTailInputER: tailER.target = x * x; break;
    case kSize:
        sizeIndex = row.type->normalisedToIndex(x);
        applySize(sizeIndex);
        break;
    // Two slopes that meet at 0.7 in the middle; the upper half rises more gently and ends at 1.0.
    case kDecay: decayGain = x <= 0.5f ? 1.4f * x : 0.7f + 0.6f * (x - 0.5f); break;
    case kTailDistance: distanceTarget = 2.0f + 6.0f * x; break;
    case kTailDensity:
        // The two tap levels add up to x, in the ratio 7 to 3.
        for (DiffusionChain& chain : tails)
            chain.setTapLevels(0.7f * x, 0.3f * x);
        break;
    case kTailLowDamping: {
        const float hz = row.type->normalisedToPlain(x);
        // The chains take the frequency directly, while the atomic copy serves the sweep. That
        // sweep is left to idle because it is too long for the audio thread.
        lowDampingHz.store(hz, std::memory_order_relaxed);
        for (DiffusionChain& chain : tails)
            chain.setLowCut(hz);
        dampingChanged.store(true, std::memory_order_relaxed);
        break;
    }
    case kTailEarlyDamping: {
        const float hz = row.type->normalisedToPlain(x);
        earlyDampingHz.store(hz, std::memory_order_relaxed);
        for (DiffusionChain& chain : tails)
            chain.setHighCut(hz);
        dampingChanged.store(true, std::memory_order_relaxed);
        break;
    }
    case kTailLateDamping:
        lateDampingHz.store(row.type->normalisedToPlain(x), std::memory_order_relaxed);
        applyLateDamping(false);
        dampingChanged.store(true, std::memory_order_relaxed);
        break;
    case kModOn: modulation.target = x > 0.5f ? 1.0f : 0.0f; break;
    case kModDepth:
        vibratoA->setParameter(DoubleVibrato::kDepth, x);
        vibratoB->setParameter(DoubleVibrato::kDepth, x);
        break;
    case kModRate:
        // The first vibrato runs at 0.9 of the row value, so the two do not move in step.
        vibratoA->setParameter(DoubleVibrato::kFastRate, 0.9f * x);
        vibratoB->setParameter(DoubleVibrato::kFastRate, x);
        break;
    case kTailMix: {
        // Falls from 1 at v = 0 to 0 at v = 1 and passes 0.706 half way, close to equal power, so
        // the sum stays even as the mix moves from early reflections to tail.
        const auto level = [](float v) { return 0.35f * v * v * v + 1.0f - 1.35f * v * v; };
        erLevel.target = level(x);
        tailLevel.target = level(1.0f - x);
        break;
    }
    case kWidth: outputWidth.target = x; break;
    case kMix:
        // At half mix both gains are 0.75; the ends are fully dry and fully wet.
        dry.target = 1.0f - x * x;
        wet.target = 2.0f * x - x * x;
        break;
    case kEQOn: eqSlot.setTarget(x > 0.5f); break;
    case kCompOn: compSlot.setTarget(x > 0.5f); break;
    case kCompThreshold: comp->setParameter(Compressor::kThreshold, x); break;
    // Decibels to linear gain: 20 dB gives 10.
    case kCompOutput: comp->setOutputGainOverride(std::pow(10.0f, 0.05f * row.type->normalisedToPlain(x))); break;
    default:
        if (index >= kEQFirst && index <= kEQLast) {
            eq->setParameter(index - kEQFirst, x);
            eqChanged.store(true, std::memory_order_relaxed);
        } else if (index >= kChainFirst) {
            // Three rows per chain: row 43 is 4 past the first, so it is chain index 1, remainder
            // 1, its spread.
            const auto k = static_cast<size_t>((index - kChainFirst) / 3);
            switch ((index - kChainFirst) % 3) {
            case 0: chainDistance[k] = row.type->normalisedToPlain(x) / kMetresPerSecond; break;
            case 1: chainSpread[k] = row.type->normalisedToPlain(x); break;
            default: chainLevel[k] = x * x; break;
            }
            spacingChanged = true;
        }
        break;
    }
}

// A new Ramp member belongs in this list, and the array size grows with it; otherwise prepare
// would not snap it to its target.
std::array<AlgorithmicReverb::Ramp*, 12> AlgorithmicReverb::ramps() noexcept {
    return {&tailDirect, &tailER,  &tailPre, &inputWidth, &erDirect,    &erPre,
            &tailLevel,  &erLevel, &wet,     &dry,        &outputWidth, &modulation};
}

bool AlgorithmicReverb::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // Ratio, attack and release have no rows of their own, so they are fixed here.
    comp->setParameter(Compressor::kRatio, 0.9f);
    comp->setParameter(Compressor::kAttack, 0.0f);
    comp->setParameter(Compressor::kRelease, 0.8f);
    vibratoA->setParameter(DoubleVibrato::kDepth, 0.5f);
    vibratoB->setParameter(DoubleVibrato::kDepth, 0.5f);
    if (sampleRate <= 0.0f) {
        // No usable stream yet: no buffers, and process passes the input through.
        lineLength = 0;
        return true;
    }
    const auto block = static_cast<size_t>(std::max(sliceLength, 1));
    zeroBuffer(scratchLeft, block);
    zeroBuffer(scratchRight, block);
    // Taken after the buffers are sized, since resizing can move their storage; the slots receive
    // these pointers next.
    scratch[0] = scratchLeft.data();
    scratch[1] = scratchRight.data();
    compSlot.prepare(stream_, scratch, sampleRate);
    eqSlot.prepare(stream_, scratch, sampleRate);
    // Keeps rendering for up to 100 s of silent input, 4.8 million samples at 48 kHz.
    tailLength = static_cast<int64_t>(100.0f * sampleRate);
    for (std::vector<float>* buffer : {&wetLeft, &wetRight, &preLeft, &preRight, &inLeft, &inRight})
        zeroBuffer(*buffer, block + 1);
    // A little over one second: 48480 samples at 48 kHz. It must be set before the rows are
    // replayed, because the pre-delay target is limited by it.
    lineLength = std::max(static_cast<int32_t>(1.01f * sampleRate), 1);
    zeroBuffer(lineLeft, static_cast<size_t>(lineLength));
    zeroBuffer(lineRight, static_cast<size_t>(lineLength));
    writePosition = 0;
    vibratoA->prepare(stream_);
    vibratoB->prepare(stream_);
    earlyReflections.setSampleRate(true, sampleRate);

    // Deferral is off just while the rows are replayed and on again for later changes.
    earlyReflections.setDeferred(false);
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    earlyReflections.setDeferred(true);

    // Starts each gain at its target, so the first block does not fade in from old values.
    for (Ramp* r : ramps()) {
        r->value = r->target;
        r->step = 0.0f;
    }
    distanceCurrent = distanceTarget;
    for (DiffusionChain& chain : tails)
        chain.setSampleRate(sampleRate);
    // The spacing is applied right here with the new sample rate, so no pending change remains.
    spacingChanged = false;
    applyTapSpacing();
    dampingChanged.store(false, std::memory_order_relaxed);
    // Computed now instead of waiting for idle, so the first block already has the right level.
    normalisationGain.store(computeNormalisationGain(), std::memory_order_relaxed);
    tapPeriod = 16;
    tapCounter = 1;
    // The smoother is meant to step once per 16 samples, hence the divided rate; tapPeriod and
    // this divisor must stay equal.
    tapSmoothing = onePoleCoefficient(10.0f / (sampleRate / 16.0f));
    // Clears the loop so that no earlier tail continues after prepare.
    feedback.fill(0.0f);
    for (SmoothedBiquad& section : lateDamping)
        section.setSampleRate(sampleRate);
    applyLateDamping(true);
    crossfade = 0.0f;
    // Equal ends mean no delay change is under way. The step below makes a later crossfade last
    // 480 samples at 48 kHz.
    preDelayFrom = preDelayTo = preDelayTarget;
    crossfadeStep = 1.0f / (0.01f * sampleRate);
    for (LevelMeter* meter : {&inPeakLeft, &inPeakRight, &outPeakLeft, &outPeakRight})
        meter->clear();
    return true;
}

} // namespace Vantor::Q6Z
