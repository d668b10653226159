#include "engine/modules/sampler/SamplerVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/kernels/BandLimitedRead.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/modules/sampler/SamplerNoteVoice.h"
#include "engine/modules/sampler/SamplerVoiceStreamingMode.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "framework/core/TuningScale.h"

namespace Dvk::Sampler {

// ---- SamplerVoice -----------------------------------------------------------------------------

SamplerVoice::SamplerVoice(Engine* module_, RegionVoicePool* pool_) : module(module_), pool(pool_) {
    // The reader's tables are built here (voices are made off the audio thread), not at its first read.
    Halvern::Dsp::BandLimited::prepare();
}

SamplerVoice::~SamplerVoice() = default;

void SamplerVoice::setGains(float left, float right) noexcept {
    leftGain = left > 0.0f ? left : 0.0f;
    rightGain = right > 0.0f ? right : 0.0f;
}

float SamplerVoice::pitchedFrequency(float note) const noexcept {
    if (noteVoice == nullptr)
        return Halvern::TuningScale::getDefault().getFrequency(note);
    const float p = note + noteVoice->glideOffset + noteVoice->getChannelControllerValue();
    return noteVoice->getTuningScale().getFrequency(p) * noteVoice->totalRatio;
}

void SamplerVoice::start(Voice* noteVoice_, float note) noexcept {
    noteVoice = noteVoice_;
    finished = false;
    fadeLevel = 1.0f;
    fadeStep = 0.0f;
    position = 0.0;
    // File rate over processing rate, divided in double precision so that equal rates give
    // exactly one frame per output sample at the root key.
    const double rate = module->getSampleRate();
    rateRatio = rate > 0.0 ? static_cast<double>(source->getSampleRate()) / rate : 1.0;
    const float rootFrequency = noteVoice != nullptr ? noteVoice->getTuningScale().getFrequency(rootKey)
                                                     : Halvern::TuningScale::getDefault().getFrequency(rootKey);
    inverseRootFrequency = rootFrequency > 0.0f ? 1.0 / static_cast<double>(rootFrequency) : 0.0;
    // The full pitch at once (the note voice re-pitches to the played key before the first block).
    updatePitch(note);
}

void SamplerVoice::updatePitch(float note) noexcept {
    step = static_cast<double>(pitchedFrequency(note)) * rateRatio * inverseRootFrequency;
}

float SamplerVoice::nextFadeLevel() noexcept {
    fadeLevel -= fadeStep;
    if (fadeLevel < 0.0f) {
        finished = true;
        fadeLevel = 0.0f;
        fadeStep = 0.0f;
        return 0.0f;
    }
    return fadeLevel;
}

bool SamplerVoice::renderReplacing(ChannelPair pair, int32_t frames) noexcept {
    if (frames > 0) {
        std::memset(pair.left, 0, sizeof(float) * static_cast<size_t>(frames));
        std::memset(pair.right, 0, sizeof(float) * static_cast<size_t>(frames));
    }
    return render(pair, 0, frames);
}

bool SamplerVoice::renderScaled(ChannelPair /*pair*/, int32_t /*offset*/, int32_t /*frames*/, float /*left*/,
                                float /*right*/) noexcept {
    return false;
}

bool SamplerVoice::stop(bool /*force*/) noexcept {
    if (source != nullptr)
        source->close();
    noteVoice = nullptr;
    if (pool != nullptr)
        pool->returnVoice(this);
    return true;
}

// ---- SamplerVoiceMemoryMode ---------------------------------------------------------------

SamplerVoiceMemoryMode::SamplerVoiceMemoryMode(Engine* module_, RegionVoicePool* pool_) : SamplerVoice(module_, pool_) {
    source = &memorySource;
    memorySource.setRootKeyOverride(-1);
}

SamplerVoiceMemoryMode::~SamplerVoiceMemoryMode() = default;

bool SamplerVoiceMemoryMode::stop(bool force) noexcept {
    // The last reference to the sample data is dropped off the audio thread when the queue
    // has room; otherwise `close` drops it here.
    if (memorySource.getData())
        module->queueRelease(memorySource.getData());
    reader.data = nullptr;
    return SamplerVoice::stop(force);
}

bool SamplerVoiceMemoryMode::isOneShot() const noexcept { return !looped; }

void SamplerVoiceMemoryMode::start(Voice* noteVoice_, float note) noexcept {
    SamplerVoice::start(noteVoice_, note);
    const InMemorySampleData::Ptr& data = memorySource.getData();
    const int32_t frames = memorySource.getNumFrames();
    const int32_t channels = std::max(1, memorySource.getNumChannels());
    looped = false;
    reader = Halvern::Dsp::LoopingSampleReader{};
    if (!data || frames <= 0) {
        reader.data = nullptr;
        return;
    }
    // Play range: start .. end (exclusive); an end of 0 (or past the sample) is the sample's end.
    const int32_t s = std::clamp(memorySource.getStart(), 0, frames - 1);
    int32_t e = memorySource.getEnd();
    if (e <= s || e > frames)
        e = frames;
    const int32_t range = e - s;
    const float ms = noteVoice_ != nullptr ? module->getSampleStartMs(noteVoice_->getSampleStartValue()) : 0.0f;
    const auto offset = static_cast<int64_t>(static_cast<double>(ms) * 0.001 * module->getSampleRate());
    const bool reverse = memorySource.isReverse();

    // The reader sees the play range only: frame 0 is the start frame, so a reversed voice ends
    // at the start frame and a forward one at the end frame.
    const float* base = data->getChannelData(0);
    reader.stereo = channels >= 2;
    reader.frameStride = channels;
    // A pitched-up read (a step above 1) is band-limited: a sample read faster than its own rate
    // would otherwise fold its upper partials back below the output's Nyquist frequency. A sample
    // whose content stays low enough (a plain low tone) keeps the cheap read up to the step
    // where it could fold.
    reader.bandLimited = true;
    reader.bandLimitAbove = Halvern::Dsp::plainReadLimit(data->getContentCeiling());
    // Two octaves up and more, the kernel reads the sample's octave-reduced copies where it can,
    // so its taps stay under 2 x 2 x kHalfWidth whatever the step.
    reader.octaves = data->getOctaves();
    reader.octaveOrigin = s;
    reader.data = base + static_cast<int64_t>(s) * channels;
    reader.frames = range;
    reader.reverse = reverse;
    reader.step = step;
    reader.loopStart = 0;
    reader.loopEnd = range;
    const int64_t startFrame = offset < range ? offset : range - 1;
    reader.position = reverse ? static_cast<double>(range - 1 - startFrame) : static_cast<double>(startFrame);
    channelStride = channels;

    const int32_t ls = memorySource.getLoopStart();
    const int32_t le = memorySource.getLoopEnd();
    if (le > ls && range >= 9) {
        const int32_t loopLength = le - ls;
        // Clamped into the play range so that the loop spans at least 8 frames.
        const int32_t start = std::max(s, std::min(ls, e - 8));
        const int32_t end = start + 8 > le ? start + 8 : (e > le ? le : e - 1);
        reader.loopStart = start - s;
        reader.loopEnd = std::max(start, end) - s;
        reader.crossfadeShape = memorySource.getCrossfadeType() == SampleDataSource::Linear ? 1 : 2;
        const float fraction =
            static_cast<float>(memorySource.getCrossfade()) / static_cast<float>(loopLength);
        reader.crossfadeFraction = fraction;
        const auto length = static_cast<int32_t>(fraction * 0.5f * static_cast<float>(end - start));
        reader.crossfadeLength = std::max(0, length);
        reader.crossfadeInverse = reader.crossfadeLength > 0 ? 1.0f / static_cast<float>(reader.crossfadeLength) : 1.0f;
        looped = true;
    }
    __builtin_prefetch(reader.data + static_cast<int64_t>(reader.position) * channels);
}

bool SamplerVoiceMemoryMode::readBlock(float* left, float* right, int32_t frames,
                                       Halvern::Dsp::BlockOutput output) noexcept {
    Halvern::Dsp::LevelSmoother gains;
    gains.left = leftGain;
    gains.right = rightGain;
    const Halvern::Dsp::SampleBlockRenderer renderer =
        Halvern::Dsp::selectSampleRenderer(looped ? 0 : 2, reader, output);
    return renderer(reader, left, right, gains, frames, leftGain, rightGain);
}

bool SamplerVoiceMemoryMode::canRenderScaled() const noexcept {
    return looped && reader.data != nullptr && !isFading();
}

bool SamplerVoiceMemoryMode::renderScaled(ChannelPair pair, int32_t offset, int32_t frames, float left,
                                          float right) noexcept {
    position = reader.position;
    reader.step = step;
    if (frames <= 0)
        return true;
    Halvern::Dsp::LevelSmoother gains;
    gains.left = leftGain;
    gains.right = rightGain;
    const Halvern::Dsp::ScaledBlockRenderer renderer = Halvern::Dsp::selectScaledSampleRenderer(0, reader);
    return renderer(reader, pair.left + offset, pair.right + offset, gains, frames, leftGain, rightGain, left, right);
}

bool SamplerVoiceMemoryMode::renderReplacing(ChannelPair pair, int32_t frames) noexcept {
    // No data, an empty block and a fade-out take the zeroing path (render's own checks).
    if (frames <= 0 || reader.data == nullptr || isFading())
        return SamplerVoice::renderReplacing(pair, frames);
    position = reader.position;
    reader.step = step;
    return readBlock(pair.left, pair.right, frames, Halvern::Dsp::BlockOutput::replace);
}

bool SamplerVoiceMemoryMode::render(ChannelPair pair, int32_t offset, int32_t frames) noexcept {
    position = reader.position;
    reader.step = step;
    if (frames <= 0)
        return true;
    if (reader.data == nullptr)
        return false;
    if (!isFading())
        return readBlock(pair.left + offset, pair.right + offset, frames);
    if (finished)
        return false;
    float* scratchLeft = module->getFadeScratch(0);
    float* scratchRight = module->getFadeScratch(1);
    if (scratchLeft == nullptr || scratchRight == nullptr || frames > module->getScratchSize())
        return false;
    if (!readBlock(scratchLeft, scratchRight, frames, Halvern::Dsp::BlockOutput::replace))
        return false;
    float* outLeft = pair.left + offset;
    float* outRight = pair.right + offset;
    for (int32_t j = 0; j < frames; ++j) {
        const float level = nextFadeLevel();
        if (finished)
            return false;
        outLeft[j] += scratchLeft[j] * level;
        outRight[j] += scratchRight[j] * level;
    }
    return fadeStep != 0.0f;
}

// ---- RegionVoicePool --------------------------------------------------------------------------

RegionVoicePool::~RegionVoicePool() = default;

void RegionVoicePool::reserveFor(int64_t count) {
    const size_t total = voices.size() + static_cast<size_t>(count);
    voices.reserve(total);
    freeVoices.reserve(total);
}

void RegionVoicePool::addMemoryVoices(int64_t count, Engine* module) {
    if (count <= 0)
        return;
    reserveFor(count);
    for (int64_t i = 0; i < count; ++i) {
        voices.push_back(std::make_unique<SamplerVoiceMemoryMode>(module, this));
        freeVoices.push_back(voices.back().get());
    }
}

void RegionVoicePool::addStreamingVoices(int64_t count, Engine* module, int32_t bits) {
    if (count <= 0)
        return;
    reserveFor(count);
    for (int64_t i = 0; i < count; ++i) {
        voices.push_back(std::make_unique<SamplerVoiceStreamingMode>(module, this, bits));
        freeVoices.push_back(voices.back().get());
    }
}

SamplerVoice* RegionVoicePool::takeVoice() noexcept {
    // The last free voice, unless it refuses (its streamer is still busy): then the next one.
    for (size_t i = freeVoices.size(); i-- > 0;) {
        SamplerVoice* voice = freeVoices[i];
        if (!voice->tryAcquire())
            continue;
        freeVoices[i] = freeVoices.back();
        freeVoices.pop_back();
        inUse.fetch_add(1, std::memory_order_acq_rel);
        return voice;
    }
    return nullptr;
}

void RegionVoicePool::returnVoice(SamplerVoice* voice) noexcept {
    if (voice == nullptr || freeVoices.size() >= voices.size())
        return;
    freeVoices.push_back(voice);  // room for every voice was reserved
    inUse.fetch_sub(1, std::memory_order_acq_rel);
}

} // namespace Dvk::Sampler
