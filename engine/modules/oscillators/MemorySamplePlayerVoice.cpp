/*
 * Plays one note of the published sample set. Note start picks a version for the note, points the
 * reader at its frames and derives the playback step from the version's rate and base pitch.
 * Parameter changes mostly set dirty flags, which the next rendered block turns into loop points.
 * The chosen version is remembered by index and generation, because the set may be replaced
 * between calls. The pointer to it is therefore found again under a reader count in each call that
 * needs it, and dropped before that count is released.
 */
#include "engine/modules/oscillators/MemorySamplePlayerVoice.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/kernels/BandLimitedRead.h"
#include "framework/core/TuningScale.h"

namespace Dvk::Osc {

namespace {

constexpr float kMemorySamplePlayerVoiceTwoPi = 6.28318530717958647692f;

// The negated test also catches NaN, which would otherwise reach an integer cast.
float memorySamplePlayerVoiceUnit(float v) noexcept {
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// int(scale x v + 0.5) kept inside 0 .. last (values outside 0 .. 1 never index past a list).
int32_t roundedIndex(float v, float scale, int32_t last) noexcept {
    // With scale 3, a value of 0.34 gives 1.52 and so index 1.
    return std::clamp(static_cast<int32_t>(scale * memorySamplePlayerVoiceUnit(v) + 0.5f), 0, last);
}

} // namespace

MemorySamplePlayerOsc::Voice::Voice(MemorySamplePlayerOsc* module) : OscVoice(module), owner(*module) {
    smoother.coefficient = smoothingCoefficient();
    Halvern::Dsp::BandLimited::prepare(); // the reader's tables, here rather than on the audio thread
}

// Gives the one-pole coefficient per sample. At 48000 Hz and 10 ms the divisor is 480 samples, so
// the result is exp(-0.01309), about 0.987. A time of 0 is handled apart, as it would divide by
// zero.
float MemorySamplePlayerOsc::Voice::smoothingCoefficient() const noexcept {
    const float ms = owner.getSettings().levelSmoothingTimeMs.load(std::memory_order_relaxed);
    const float rate = owner.getSampleRate();
    return ms != 0.0f ? std::exp(-kMemorySamplePlayerVoiceTwoPi / (rate * ms * 0.001f)) : 0.0f;
}

void MemorySamplePlayerOsc::Voice::refreshSettings() noexcept {
    smoother.coefficient = smoothingCoefficient();
    smoother.left = 0.0f;
    smoother.right = 0.0f;
}

void MemorySamplePlayerOsc::Voice::applyAllParameters() noexcept {
    refreshSettings();
    OscVoice::applyAllParameters();
}

void MemorySamplePlayerOsc::Voice::start() noexcept {
    subFactor = 1.0f;
    OscVoice::start();
}

void MemorySamplePlayerOsc::Voice::handleParameterChange(int32_t index, float v) noexcept {
    OscVoice::handleParameterChange(index, v);
    // While the sample's own loop is in use, the loop parameters raise no new dirty flag, so they
    // cannot overwrite the points taken in selectSample. A flag already raised stays raised.
    const bool sampleLoop = owner.getSettings().applyLoopPointsFromSample.load(std::memory_order_relaxed);
    switch (index) {
    case kSub:
        subFactor = kSubFactors[roundedIndex(v, 3.0f, 3)];
        // The factor enters the step only in setTrackedNote, so the pitch has to be marked for
        // recomputing.
        pitchDirty = true;
        break;
    case kLoopStart: loopStartDirty = loopStartDirty || !sampleLoop; break;
    case kLoopEnd: loopEndDirty = loopEndDirty || !sampleLoop; break;
    case kLoopCrossfade: crossfadeDirty = crossfadeDirty || !sampleLoop; break;
    case kLoopMode: loopMode = roundedIndex(v, 2.0f, 2); break;
    case kReverse:
        reverse = v > 0.5f;
        reader.reverse = reverse;
        break;
    default: break;  // 12, 13 are read at note start; 16, 19 and 21 change nothing here
    }
}

// Binds the reader to the version that suits the current note, or to nothing if there is none. The
// caller must hold the reader count of the set, since `selected` points into it.
void MemorySamplePlayerOsc::Voice::selectSample(const MemorySampleSet* set) noexcept {
    float ratio = 1.0f;
    int32_t key = 0;
    const bool custom = owner.getSettings().hasCustomBaseKey.load(std::memory_order_relaxed);
    const MemorySampleVersion* version = set != nullptr ? set->selectForNote(note, custom, ratio, key) : nullptr;
    // Data not yet loaded, or a layout the reader cannot step through, stays silent.
    if (version != nullptr && (version->samples == nullptr || version->frames <= 0 || version->channels < 1 ||
                               version->channels > 2 || !version->data->isLoaded()))
        version = nullptr;
    selected = version;
    seenGeneration = set != nullptr ? set->generation : 0;
    seenSampleGeneration = set != nullptr ? set->sampleGeneration : 0;
    float fine = 0.0f;
    if (version != nullptr) {
        // The index outlives this call where the pointer does not; later blocks use it to find the
        // version again.
        selectedIndex = static_cast<size_t>(version - set->versions.data());
        const int32_t frames = version->frames;
        reader.data = version->samples;
        reader.frames = frames;
        reader.loopStart = 0;
        reader.loopEnd = frames;
        reader.stereo = version->channels == 2;
        inverseFrames = 1.0f / static_cast<float>(frames);
        // Frames to advance per output sample at base pitch. A 44100 Hz version with both other
        // factors 1 gives 0.91875 at 48000 Hz.
        rateFactor = ratio * version->decimationFactor * version->sampleRate * (1.0f / owner.getSampleRate());
        fine = static_cast<float>(custom ? set->fineTune : version->tuneCents);
        // A version chosen in the middle of a note starts here, as render does not call
        // setStartPosition; noteOn replaces this value.
        reader.position = reverse ? static_cast<double>(frames - 1) : 0.0;
        if (owner.getSettings().applyLoopPointsFromSample.load(std::memory_order_relaxed) && version->hasLoop) {
            // Keeps at least 8 frames between start and end where the sample allows it. With 1000
            // frames, a stored start of 995 and length 3, the start becomes 992; the stored end
            // 998 is too close, so 1000 is tried and then limited to 999.
            const int32_t start = std::clamp(std::min(frames - 8, version->loopStart), 0, frames - 1);
            // Added in 64 bits so that a large stored start and length cannot overflow.
            const int64_t e = static_cast<int64_t>(version->loopStart) + version->loopLength;
            int64_t end = start + 8 > e ? start + 8 : (e < frames ? e : frames - 1);
            end = std::clamp<int64_t>(end, start, frames - 1);
            reader.loopStart = start;
            reader.loopEnd = static_cast<int32_t>(end);
            // A stored crossfade beyond the loop is limited by the reader; the fraction is kept
            // small enough to convert to frames.
            const float fraction =
                2.0f * static_cast<float>(version->loopCrossfade) / static_cast<float>(version->loopLength);
            reader.setCrossfadeFromFraction(std::clamp(fraction, 0.0f, 2.0f));
            // Limited while still unsigned, so a huge stored mode cannot turn negative in the
            // cast.
            loopMode = static_cast<int32_t>(std::min<uint32_t>(version->loopMode, 3));
        }
    } else {
        key = 0;
        reader.data = nullptr;  // never a pointer into a set that may be gone
    }
    // Cents are hundredths of a key: key 60 with 50 cents looks up 60.5. The inverse is stored so
    // that setTrackedNote only multiplies.
    inverseBaseFrequency = 1.0f / getTuningScale().getFrequency(static_cast<float>(key) + fine * 0.01f);
}

// Carries a sounding note over to a republished set of the same sample. Reader position, loop and
// base frequency stay as they were, so new keys are heard from the next selection on. False tells
// render to select afresh.
bool MemorySamplePlayerOsc::Voice::followSet(const MemorySampleSet* set) noexcept {
    if (set == nullptr || reader.data == nullptr || set->sampleGeneration != seenSampleGeneration ||
        selectedIndex >= set->versions.size())
        return false;
    selected = &set->versions[selectedIndex];
    seenGeneration = set->generation;
    return true;
}

void MemorySamplePlayerOsc::Voice::setStartPosition() noexcept {
    if (selected == nullptr) {
        reader.position = 0.0;
        return;
    }
    const float range = value(kPlayStartRange);
    const float start = value(kPlayStart);
    // The range scales the start: with 1001 frames, range 0.5 and start 0.4 the position is 200.
    // In reverse the start is mirrored to 0.6, giving 300.
    const float position =
        static_cast<float>(selected->frames - 1) * range * (reverse ? 1.0f - start : start);
    reader.position = static_cast<double>(position);
}

void MemorySamplePlayerOsc::Voice::noteOn(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    OscVoice::noteOn(channel_, note_, velocity_);
    MemorySampleSetSlot::Reader sets(owner.getSampleSet());
    selectSample(sets.get());
    setStartPosition();
    // Writes the target gains straight into the smoother, so the note begins at its level instead
    // of ramping up to it.
    computeLevelAndPan(smoother.left, smoother.right);
    resetFade();
    selected = nullptr;  // valid only while the reader count is held
}

// Repeats the start position and gains once the base class has applied the initial modulation. The
// version is looked up again only if the set is the very one noteOn saw; otherwise the position
// becomes 0 and render deals with the new set.
void MemorySamplePlayerOsc::Voice::applyInitialModulation() noexcept {
    OscVoice::applyInitialModulation();
    MemorySampleSetSlot::Reader sets(owner.getSampleSet());
    const MemorySampleSet* set = sets.get();
    if (set != nullptr && set->generation == seenGeneration && seenGeneration != 0 &&
        selectedIndex < set->versions.size() && reader.data != nullptr)
        selected = &set->versions[selectedIndex];
    setStartPosition();
    computeLevelAndPan(smoother.left, smoother.right);
    selected = nullptr;
}

void MemorySamplePlayerOsc::Voice::noteOff(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    OscVoice::noteOff(channel_, note_, velocity_);
    const int64_t ms = owner.getSettings().noteOffFadeMs.load(std::memory_order_relaxed);
    // The fade step is per sample: 10 ms at 48000 Hz gives 1/480. With 0 ms no fade is started
    // here.
    if (ms != 0)
        startFadeOut(1.0f / (owner.getSampleRate() * static_cast<float>(ms) * 0.001f));
}

void MemorySamplePlayerOsc::Voice::onFreed() noexcept {
    OscVoice::onFreed();
    selected = nullptr;
    reader.data = nullptr;
    // Generation 0 stands for no set, so render will not reuse the old index after this.
    seenGeneration = 0;
    seenSampleGeneration = 0;
    playPosition.store(0.0f, std::memory_order_relaxed);
}

void MemorySamplePlayerOsc::Voice::setTrackedNote(float pitch) noexcept {
    const float f = getTuningScale().getFrequency(pitch + glideOffset + getChannelControllerValue());
    // Wanted frequency over base frequency, times the rate factor: a note one octave above the
    // base key doubles the step.
    reader.step = static_cast<double>(f * totalRatio * subFactor * rateFactor * inverseBaseFrequency);
}

void MemorySamplePlayerOsc::Voice::applyDirtyLoop() noexcept {
    const int32_t frames = reader.frames;
    const int32_t last = std::max(0, frames - 1);
    // The crossfade goes first, because both loop point branches below recompute it from the
    // stored fraction for the new loop length.
    if (crossfadeDirty) {
        reader.setCrossfadeFromFraction(memorySamplePlayerVoiceUnit(value(kLoopCrossfade)));
        crossfadeDirty = false;
    }
    if (loopStartDirty) {
        const float x = memorySamplePlayerVoiceUnit(value(kLoopStart));
        // With 1064 frames, 0.5 gives start 500. The clamp also covers samples under 64 frames,
        // where the product is zero or negative.
        const auto start = static_cast<int32_t>(x * static_cast<float>(frames - 64));
        reader.loopStart = std::clamp(std::min(start, reader.loopEnd - 8), 0, last);
        reader.setCrossfadeFromFraction(reader.crossfadeFraction);
        loopStartDirty = false;
    }
    if (loopEndDirty) {
        const float x = memorySamplePlayerVoiceUnit(value(kLoopEnd));
        // The offset keeps the end behind a start of equal value: with 1064 frames, 0.5 gives 562
        // against 500, and 1.0 gives 1062, inside the last frame 1063.
        const int32_t e = static_cast<int32_t>(x * static_cast<float>(frames - 64)) + 62;
        reader.loopEnd = std::clamp(std::max(reader.loopStart + 8, e), reader.loopStart, last);
        reader.setCrossfadeFromFraction(reader.crossfadeFraction);
        loopEndDirty = false;
    }
}

bool MemorySamplePlayerOsc::Voice::render(float** /*inputs*/, float** outputs, int32_t offset,
                                          int32_t frames) noexcept {
    MemorySampleSetSlot::Reader sets(owner.getSampleSet());
    const MemorySampleSet* set = sets.get();
    const uint64_t generation = set != nullptr ? set->generation : 0;
    // A changed generation means another set was published: the note follows it if the sample is
    // the same, else it selects again. Without a change, only the pointer cleared after the last
    // block has to be restored.
    if (generation != seenGeneration) {
        if (!followSet(set))
            selectSample(set);
    } else if (set != nullptr && seenGeneration != 0 && reader.data != nullptr &&
               selectedIndex < set->versions.size()) {
        selected = &set->versions[selectedIndex];
    }
    if (selected == nullptr || reader.data == nullptr)
        return true;  // alive and silent until released
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    applyDirtyLoop();

    bool alive = true;
    if (isFadingOut()) {
        // The fade holds the last frame read and scales it down; the reader does not advance, so
        // the sample's end cannot cut the fade short.
        for (int32_t k = 0; k < frames; ++k) {
            const float g = nextFadeGain();
            left[k] += reader.lastLeft * smoother.left * g;
            right[k] += reader.lastRight * smoother.right * g;
        }
        alive = !isFinished();
    } else {
        float targetLeft = 0.0f;
        float targetRight = 0.0f;
        computeLevelAndPan(targetLeft, targetRight);
        // Mode 2 is the "OFF" position of the loop mode, forced here without changing the stored
        // mode.
        const int32_t mode = reader.frames < kMinLoopFrames ? 2 : loopMode;
        const Halvern::Dsp::SampleBlockRenderer renderer = Halvern::Dsp::selectSampleRenderer(mode, reader);
        // Without a renderer for this mode and layout the block adds nothing and the voice stays
        // alive.
        if (renderer != nullptr)
            alive = renderer(reader, left, right, smoother, frames, targetLeft, targetRight);
    }
    playPosition.store(static_cast<float>(reader.position) * inverseFrames, std::memory_order_relaxed);
    selected = nullptr;
    return alive;
}

} // namespace Dvk::Osc
