#include "engine/modules/sampledata/InMemorySampleData.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "dsp/core/kernels/LoopingSampleReader.h"
#include "engine/modules/sampledata/SampleContentCeiling.h"
#include "engine/modules/sampledata/SampleFile.h"
#include "engine/project/SampleFileContent.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/project/FileSystem.h"
#include "framework/core/Cleanup.h"
#include "framework/core/LogLines.h"
#include "framework/core/TuningScale.h"

namespace Dvk {

namespace {

// The half-band decimator's 35 taps, symmetric about tap 17; taps at even distances 2..16 from
// the centre are 0. Values are the nearest floats to the decimals.
constexpr int kTaps = 35;
constexpr int kCentre = 17;
constexpr std::array<float, 10> kOddTaps = {0.5f,           0.314356238f,    -0.094751589f,  0.0463142134f,
                                            -0.0240881704f, 0.0120250406f,   -0.00543170841f, 0.00207426259f,
                                            -0.000572688237f, 5.18944944e-05f};

std::array<float, kTaps> makeTaps() {
    std::array<float, kTaps> g{};
    g[kCentre] = kOddTaps[0];
    for (int d = 1, i = 1; d <= kCentre; d += 2, ++i) {
        g[kCentre - d] = kOddTaps[static_cast<size_t>(i)];
        g[kCentre + d] = kOddTaps[static_cast<size_t>(i)];
    }
    return g;
}

const std::array<float, kTaps> kHalfBandTaps = makeTaps();

} // namespace

// --- data ---

bool InMemorySampleData::canHold(const SampleMetaData* metaData) {
    if (metaData == nullptr || !metaData->hasUsableLayout())
        return false;
    const uint64_t values = static_cast<uint64_t>(metaData->channels) *
                            (static_cast<uint64_t>(metaData->frames) + kGuardFrames);
    return values <= kMaxSamples;
}

InMemorySampleData::InMemorySampleData(const SampleMetaData* data, FileSystem* fileSystem, bool wantPlanar,
                                       bool defer, ContentAnalysis analysis)
    : metaData(data), planar(wantPlanar), analysisWanted(analysis == ContentAnalysis::needed) {
    if (canHold(data)) {
        channels = static_cast<int>(data->channels);
        frames = data->frames;
        samples.assign(static_cast<size_t>(channels) * static_cast<size_t>(frames + kGuardFrames), 0.0f);
    }
    if (!defer)
        load(fileSystem, wantPlanar);
}

InMemorySampleData::InMemorySampleData(const SampleMetaData* data, std::vector<float>&& filled, bool isPlanar)
    : metaData(data), samples(std::move(filled)), planar(isPlanar) {
    if (canHold(data)) {
        channels = static_cast<int>(data->channels);
        frames = data->frames;
    }
    samples.resize(static_cast<size_t>(channels) * static_cast<size_t>(frames + kGuardFrames), 0.0f);
    analyseContent();
    analysed = true;
    setLoaded(true);
}

InMemorySampleData::~InMemorySampleData() {
    // No registry, no entry: the registry is not created again for this.
    if (auto* registry = Halvern::existingSingleton<InMemorySampleDataRegistry>())
        registry->removeEntryOf(metaData, this);
}

void InMemorySampleData::load(FileSystem* fileSystem, bool wantPlanar) {
    std::fill(samples.begin(), samples.end(), 0.0f);
    if (fileSystem != nullptr && metaData != nullptr && frames > 0) {
        // The sample file only reads through the metadata; it never changes it.
        auto* readable = const_cast<SampleMetaData*>(metaData);
        // The same reader as the streaming voices' (raw frames, FLAC or WAV by the path).
        SampleFile file(readable);
        const bool toldBefore = metaData->framesProblemTold;
        const bool opened = file.openStream(fileSystem);
        const int64_t got = opened ? file.readFrames(samples.data(), frames) : 0;
        const SampleRepairCount& repairs = file.getRepairs();
        if (repairs.any())
            Halvern::logProblem(metaData->path, repairs.describe());
        // What cannot be read plays as silence; the log says which file and how much (a file
        // the reader refused was named with its reason just now).
        const bool toldNow = !toldBefore && metaData->framesProblemTold;
        if (!opened) {
            if (!toldNow)
                Halvern::logProblem(metaData->path, "sample frames missing or unreadable; silence is used");
        } else if (got < frames) {
            Halvern::logProblem(metaData->path, fmt::format("only {} of {} sample frames could be read; the rest "
                                                            "is silence", got, frames));
        }
    }
    const size_t decoded = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(std::min(decoded, samples.size())), samples.end(), 0.0f);
    planar = channels == 1;
    setDeinterleaved(wantPlanar);
    const std::lock_guard<std::mutex> lock(analysisMutex);
    analysed = analysisWanted;
    if (analysed)
        analyseContent();
    setLoaded(true);
}

void InMemorySampleData::requireAnalysis() {
    const std::lock_guard<std::mutex> lock(analysisMutex);
    analysisWanted = true;
    // Data still decoding is analysed by its decoding, under this mutex, before it is loaded.
    if (analysed || !isLoaded())
        return;
    analyseContent();
    analysed = true;
}

void InMemorySampleData::analyseContent() {
    contentCeiling = measureContentCeiling(samples.data(), frames, channels, planar);
    // Copies only where a pitched-up read goes through the kernel at all (plainReadLimit).
    if (Halvern::Dsp::plainReadLimit(contentCeiling) <= 1.0 && (!planar || channels == 1)) {
        // The seam blocks of the metadata's loops, as a region voice plays them over the whole
        // sample: the loop's last frame clamped to the sample's last; crossfaded loops have none
        // (their seam blends two reads). A voice whose loop differs
        // (another play range, a crossfade, points changed since) reads its seam without them.
        std::array<Halvern::Dsp::OctaveCopies::Loop, Halvern::Dsp::kMaxSeams> loops{};
        int32_t count = 0;
        const int available = metaData != nullptr ? metaData->getNumLoops() : 0;
        for (int i = 0; i < available && count < Halvern::Dsp::kMaxSeams; ++i) {
            const std::pair<int32_t, int32_t> range = metaData->getLoopRange(i);
            const int64_t last = std::min<int64_t>(range.second, frames - 1);
            const int32_t fade = metaData->sliced ? metaData->getSlicedLoopCrossfade(i) : metaData->getLoopCrossfade(i);
            if (last > range.first && fade == 0)
                loops[static_cast<size_t>(count++)] = {range.first, last};
        }
        octaves.build(samples.data(), frames, channels, loops.data(), count);
    } else {
        octaves.clear();
    }
}

void InMemorySampleData::setDeinterleaved(bool wantPlanar) {
    if (planar == wantPlanar || channels <= 1)
        return;
    const std::vector<float> temp = samples;
    const size_t stride = static_cast<size_t>(frames + kGuardFrames);
    const size_t count = static_cast<size_t>(channels);
    for (size_t c = 0; c < count; ++c) {
        for (size_t i = 0; i < stride; ++i) {
            if (wantPlanar)
                samples[c * stride + i] = temp[i * count + c];
            else
                samples[i * count + c] = temp[c * stride + i];
        }
    }
    planar = wantPlanar;
}

size_t InMemorySampleData::indexOf(int channel, int64_t frame) const noexcept {
    return planar ? static_cast<size_t>(channel) * static_cast<size_t>(frames + kGuardFrames) + static_cast<size_t>(frame)
                  : static_cast<size_t>(frame) * static_cast<size_t>(channels) + static_cast<size_t>(channel);
}

// The accessors check their index (0 / nothing outside the buffer) rather than trusting every
// caller: a script or display asking past the guard frames must not read or write other memory.
float InMemorySampleData::getSample(int channel, int64_t frame) const noexcept {
    if (channel < 0 || channel >= channels || frame < 0 || frame >= frames + kGuardFrames)
        return 0.0f;
    return samples[indexOf(channel, frame)];
}

void InMemorySampleData::setSample(int channel, int64_t frame, float value) noexcept {
    if (channel < 0 || channel >= channels || frame < 0 || frame >= frames + kGuardFrames)
        return;
    samples[indexOf(channel, frame)] = value;
}

const float* InMemorySampleData::getChannelData(int channel) const noexcept {
    if (channel < 0 || channel >= channels)
        return nullptr;
    return samples.data() + static_cast<size_t>(channel) * static_cast<size_t>(frames + kGuardFrames);
}

float* InMemorySampleData::getChannelData(int channel) noexcept {
    return const_cast<float*>(static_cast<const InMemorySampleData*>(this)->getChannelData(channel));
}

int64_t InMemorySampleData::readInterleaved(float* destination, int64_t position, int64_t count) const noexcept {
    if (destination == nullptr || count <= 0 || channels == 0)
        return 0;
    const int64_t limit = frames + kGuardFrames;
    const int64_t first = std::clamp<int64_t>(position, 0, limit);
    const int64_t last = std::clamp<int64_t>(position + count, 0, limit);
    const size_t c = static_cast<size_t>(channels);
    // Frames before the buffer, then the frames inside it, then frames after it.
    const int64_t before = std::min(count, first - position);
    std::fill(destination, destination + static_cast<size_t>(before) * c, 0.0f);
    float* out = destination + static_cast<size_t>(before) * c;
    const int64_t inside = std::max<int64_t>(0, last - first);
    if (!planar || channels == 1) {
        std::memcpy(out, samples.data() + static_cast<size_t>(first) * c, static_cast<size_t>(inside) * c * sizeof(float));
    } else {
        for (int64_t f = first; f < last; ++f)
            for (int ch = 0; ch < channels; ++ch)
                out[static_cast<size_t>(f - first) * c + static_cast<size_t>(ch)] = samples[indexOf(ch, f)];
    }
    out += static_cast<size_t>(inside) * c;
    std::fill(out, destination + static_cast<size_t>(count) * c, 0.0f);
    return inside;
}

void InMemorySampleData::fillGuardFrames() noexcept {
    if (frames == 0)
        return;
    for (int c = 0; c < channels; ++c) {
        const float last = samples[indexOf(c, frames - 1)];
        for (int g = 0; g < kGuardFrames; ++g)
            samples[indexOf(c, frames + g)] = last;
    }
}

InMemorySampleData::Ptr InMemorySampleData::octaveShift(const Ptr& source) {
    return createHalfLength(source, &InMemorySampleData::decimateHalfBand);
}

InMemorySampleData::Ptr InMemorySampleData::createHalfLength(const Ptr& source, const Builder& builder) {
    if (!source || source->metaData == nullptr)
        return {};
    InMemorySampleDataRegistry& registry = InMemorySampleDataRegistry::getInstance();
    SampleMetaDataRegistry& metaRegistry = SampleMetaDataRegistry::getInstance();
    // Keyed with the source's content name, like the source itself (see SampleFileContent).
    const std::string derivedPath = source->metaData->path + "#";
    const std::string& contentName = source->metaData->expansionName;
    const std::string key = contentName.empty() ? derivedPath : "<" + contentName + ">:" + derivedPath;
    SampleMetaData* derivedMeta = metaRegistry.find(key);
    if (derivedMeta == nullptr) {
        derivedMeta = new SampleMetaData(*source->metaData);
        derivedMeta->setPath(derivedPath, key); // the registry owns the copy from here on
        derivedMeta->frames /= 2;
        for (SampleMetaData::LoopDefinition& loop : derivedMeta->loops) {
            loop.start /= 2;
            loop.length /= 2;
        }
        int32_t note = derivedMeta->rootNote;
        float cents = static_cast<float>(derivedMeta->tuneCents);
        Halvern::TuningScale::getDefault().transposeNote(note, cents, 2.0f);
        derivedMeta->rootNote.set(note);
        derivedMeta->tuneCents = static_cast<int32_t>(cents);
        derivedMeta->modified = true;
    }
    bool found = false;
    Ptr existing = registry.lookUp(derivedMeta, found);
    if (found)
        return existing;
    if (!canHold(derivedMeta))
        return {};
    const size_t size = static_cast<size_t>(derivedMeta->channels) *
                        (static_cast<size_t>(derivedMeta->frames) + kGuardFrames);
    Ptr derived(new InMemorySampleData(derivedMeta, std::vector<float>(size, 0.0f), source->planar), Deleter());
    registry.insertIfAbsent(derivedMeta, derived);
    derived->decimationFactor = source->decimationFactor * 2.0f;
    if (builder)
        builder(*source, *derived);
    derived->fillGuardFrames();
    return derived;
}

void InMemorySampleData::decimateHalfBand(const InMemorySampleData& source, InMemorySampleData& destination) {
    if (source.frames < 2)
        return;
    const int channels = std::min(source.channels, destination.channels);
    const int64_t outFrames = std::min(source.frames / 2, destination.frames);
    const size_t srcStride = source.planar ? 1 : static_cast<size_t>(source.channels);
    const size_t dstStride = destination.planar ? 1 : static_cast<size_t>(destination.channels);
    for (int c = 0; c < channels; ++c) {
        const float* x = source.samples.data() + source.indexOf(c, 0);
        float* y = destination.samples.data() + destination.indexOf(c, 0);
        for (int64_t k = 0; k < outFrames; ++k) {
            const int64_t newest = 2 * k;
            float sum = 0.0f;
            if (newest >= kTaps - 1) {
                const float* window = x + static_cast<size_t>(newest - (kTaps - 1)) * srcStride;
                // Non-zero taps only: the centre and the odd distances from it.
                sum += kHalfBandTaps[kCentre] * window[static_cast<size_t>(kTaps - 1 - kCentre) * srcStride];
                for (int n = 0; n < kTaps; n += 2)
                    sum += kHalfBandTaps[static_cast<size_t>(n)] * window[static_cast<size_t>(kTaps - 1 - n) * srcStride];
            } else {
                for (int n = 0; n < kTaps; ++n) {
                    const int64_t i = newest - n;
                    if (i < 0)
                        break;
                    if (kHalfBandTaps[static_cast<size_t>(n)] != 0.0f)
                        sum += kHalfBandTaps[static_cast<size_t>(n)] * x[static_cast<size_t>(i) * srcStride];
                }
            }
            y[static_cast<size_t>(k) * dstStride] = sum;
        }
    }
}

// --- registry ---

std::atomic<InMemorySampleDataRegistry::BackgroundLoader*> InMemorySampleDataRegistry::backgroundLoader{nullptr};

InMemorySampleDataRegistry::BackgroundLoader::~BackgroundLoader() = default;

InMemorySampleDataRegistry::~InMemorySampleDataRegistry() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : entries)
        entry.second.reset();
}

InMemorySampleDataRegistry& InMemorySampleDataRegistry::getInstance() {
    return *Halvern::singleton<InMemorySampleDataRegistry>();
}

void InMemorySampleDataRegistry::setBackgroundLoader(BackgroundLoader* loader) {
    backgroundLoader.store(loader, std::memory_order_release);
}

InMemorySampleData::Ptr InMemorySampleDataRegistry::lookUp(const SampleMetaData* key, bool& found) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = entries.find(key);
    found = it != entries.end();
    return found ? it->second.lock() : InMemorySampleData::Ptr();
}

void InMemorySampleDataRegistry::insertIfAbsent(const SampleMetaData* key, const InMemorySampleData::Ptr& data) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.emplace(key, data);
}

// Only an entry that is expired or refers to this data goes: data created by a second request
// for the same new sample (and never registered) must not take the registered data's entry
// with it.
void InMemorySampleDataRegistry::removeEntryOf(const SampleMetaData* key, const InMemorySampleData* data) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = entries.find(key);
    if (it == entries.end())
        return;
    const InMemorySampleData::Ptr live = it->second.lock();
    if (!live || live.get() == data)
        entries.erase(it);
}

size_t InMemorySampleDataRegistry::countEntries() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

InMemorySampleData::Ptr InMemorySampleDataRegistry::getSampleData(const SampleMetaData* metaData,
                                                                  FileSystem* fileSystem, bool planar,
                                                                  Sampler::Engine* engine,
                                                                  ContentAnalysis analysis) {
    if (!InMemorySampleData::canHold(metaData)) {
        // A layout that cannot be used at all was named when its description was read; one too
        // large for memory is named here, once per sample.
        if (metaData != nullptr && metaData->hasUsableLayout() && !metaData->framesProblemTold) {
            metaData->framesProblemTold = true;
            Halvern::logProblem(metaData->path,
                                fmt::format("{} frames of {} channel(s) are more than a sample in memory holds ({} "
                                            "values); silence is used",
                                            metaData->frames, metaData->channels, InMemorySampleData::kMaxSamples));
        }
        return {};
    }
    InMemorySampleDataRegistry& registry = getInstance();
    bool found = false;
    InMemorySampleData::Ptr data = registry.lookUp(metaData, found);
    if (found && !data)
        return {}; // being destroyed right now
    if (!data) {
        data = InMemorySampleData::Ptr(new InMemorySampleData(metaData, fileSystem, planar, engine != nullptr, analysis),
                                       InMemorySampleData::Deleter());
        registry.insertIfAbsent(metaData, data);
    } else if (analysis == ContentAnalysis::needed) {
        // Data a request without the analysis decoded (a wavetable's frames) gets it now.
        data->requireAnalysis();
    }
    if (engine != nullptr && !data->isLoaded())
        if (BackgroundLoader* loader = backgroundLoader.load(std::memory_order_acquire))
            loader->enqueueLoad(data, fileSystem, planar, engine);
    return data;
}

InMemorySampleData::Ptr InMemorySampleDataRegistry::getSampleDataForFile(const SampleFileContent* content,
                                                                         const std::string& path,
                                                                         ContentAnalysis analysis) {
    const std::string extension = pathExtension(path);
    if (extension == ".wav" || extension == ".WAV")
        return getSampleDataForWavFile(content, path, analysis);
    if (extension == ".flac" || extension == ".FLAC")
        return getSampleDataForFlacFile(content, path, analysis);
    return {};
}

// The file is read through the content's file system (a path from a preset or map never opens
// a disk file directly, SampleFileContent.h), so the content's file system goes with the request.
InMemorySampleData::Ptr InMemorySampleDataRegistry::getSampleDataForWavFile(const SampleFileContent* content,
                                                                            const std::string& path,
                                                                            ContentAnalysis analysis) {
    const SampleMetaData* metaData = SampleMetaData::getMetaDataForWavFile(content, path);
    if (metaData == nullptr)
        return {};
    return getSampleData(metaData, content != nullptr ? content->getContentFileSystem() : nullptr, false, nullptr,
                         analysis);
}

InMemorySampleData::Ptr InMemorySampleDataRegistry::getSampleDataForFlacFile(const SampleFileContent* content,
                                                                             const std::string& path,
                                                                             ContentAnalysis analysis) {
    const SampleMetaData* metaData = SampleMetaData::getMetaDataForFlacFile(content, path);
    if (metaData == nullptr)
        return {};
    return getSampleData(metaData, content != nullptr ? content->getContentFileSystem() : nullptr, false, nullptr,
                         analysis);
}

} // namespace Dvk
