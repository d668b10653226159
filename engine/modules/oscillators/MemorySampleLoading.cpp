// The memory sample player's loading: paths to in-memory data, the pitch reference, the set of
// octave versions and its publication (see MemorySamplePlayerOsc.h).
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/model/InstrumentServices.h"
#include "engine/modules/oscillators/MemorySamplePlayerOsc.h"
#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/project/FileSystem.h"
#include "engine/project/SampleFileContent.h"
#include "framework/core/TuningScale.h"

namespace Dvk::Osc {

namespace {

using Module = MemorySamplePlayerOsc;

// Limits the value before narrowing it: a negative count becomes 0 and one beyond the int32_t
// range becomes its maximum instead of wrapping.
int32_t toFrames(int64_t frames) noexcept {
    return static_cast<int32_t>(std::clamp<int64_t>(frames, 0, std::numeric_limits<int32_t>::max()));
}

// What voices read of one version, copied from the data and its metadata.
MemorySampleVersion describe(const InMemorySampleData::Ptr& data, int32_t rootNote, int32_t tuneCents) {
    MemorySampleVersion v;
    v.data = data;
    // A raw pointer into the buffer of data. The version keeps data beside it, so the two must be
    // replaced together.
    v.samples = data->getSamples().data();
    v.frames = toFrames(data->getNumFrames());
    v.channels = data->getNumChannels();
    v.decimationFactor = data->getDecimationFactor();
    v.rootNote = rootNote;
    v.tuneCents = tuneCents;
    // Without metadata the sample rate and the loop fields keep the defaults of
    // MemorySampleVersion.
    if (const SampleMetaData* meta = data->getMetaData()) {
        v.sampleRate = meta->sampleRate > 0 ? static_cast<float>(meta->sampleRate) : 44100.0f;
        // Only the first loop is used, and one of length 0 counts as no loop.
        const SampleMetaData::LoopDefinition* loop = meta->getNumLoops() != 0 ? meta->getLoop(0) : nullptr;
        if (loop != nullptr && loop->length != 0) {
            v.hasLoop = true;
            v.loopStart = loop->start;
            v.loopLength = loop->length;
            v.loopCrossfade = loop->crossfade;
            v.loopMode = loop->mode;
        }
    }
    return v;
}

// Interleaved data for the reader: the data itself, or a private interleaved copy of planar
// data (the shared data may be read by other players in its own layout).
InMemorySampleData::Ptr interleavedOf(const InMemorySampleData::Ptr& data) {
    // With a single channel the planar and interleaved layouts are the same, so no copy is needed.
    if (!data->isPlanar() || data->getNumChannels() < 2)
        return data;
    const int channels = data->getNumChannels();
    // The guard frames behind the last real frame are copied as well, so the copy has the same
    // tail. In stereo, frame 3 of channel 1 lands at index 7.
    const int64_t frames = data->getNumFrames() + InMemorySampleData::kGuardFrames;
    std::vector<float> values(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            values[static_cast<size_t>(f * channels + c)] = data->getSample(c, f);
    return InMemorySampleData::Ptr(new InMemorySampleData(data->getMetaData(), std::move(values), false),
                                   InMemorySampleData::Deleter());
}

} // namespace

std::vector<SampleFileContent*> Module::contents() const {
    const ProjectServices* project = getProject();
    return project != nullptr ? project->getSampleContents() : std::vector<SampleFileContent*>{};
}

// Picks the content a path refers to and strips the content prefix from the path in place. The
// result can be null, which callers must check.
SampleFileContent* Module::contentForPath(std::string& path) const {
    if (path.empty())
        return nullptr;
    const std::vector<SampleFileContent*> all = contents();
    if (path.front() == '<') {
        // The prefix is seven characters: '<', a name of four, and two more. "<abcd>/kick.dvks"
        // looks up "abcd" and leaves "kick.dvks". A path shorter than that ends up empty.
        const std::string name = path.substr(1, 4);
        path.erase(0, std::min<size_t>(7, path.size()));
        return SampleFileContent::findByName(all, name);
    }
    return all.empty() ? nullptr : all.front();
}

// Routes a path to one of three loaders by its extension and by who asked for it. A route that
// finds nothing returns early, which leaves the current sample playing.
void Module::loadSample(const std::string& path, int64_t pitchMode, bool applyLoopPoints, PathSource source) {
    // Stored before anything can fail, because syncModulatedValues loads from this path again
    // later. An empty path is therefore remembered too, although it does not unload the sample.
    requestedPath = path;
    if (path.empty())
        return;
    if (pathExtension(path) == ".dvks") {
        loadContentSample(path, pitchMode, applyLoopPoints);
        return;
    }
    // Only a path set by a script can reach the disk import, and only with the setting on. Paths
    // from a state or from the sample parameter carry PathSource::content and go on to the user
    // content below.
    if (source == PathSource::script && settings->dragToImportSamples) {
        loadDiskFile(path, pitchMode, applyLoopPoints);
        return;
    }
    // A WAV or FLAC file of the user content, read through its file system (which keeps the
    // path inside the content). This is all a state may name besides content samples.
    const ProjectServices* project = getProject();
    const SampleFileContent* userContent = project != nullptr ? project->getDataFolderContent() : nullptr;
    if (userContent != nullptr)
        installSample(InMemorySampleDataRegistry::getSampleDataForFile(userContent, path), pitchMode, applyLoopPoints);
}

void Module::loadContentSample(const std::string& path, int64_t pitchMode, bool applyLoopPoints) {
    // A working copy, since contentForPath cuts the prefix off; the caller's path stays whole.
    std::string resolved = path;
    std::replace(resolved.begin(), resolved.end(), '\\', '/');
    SampleFileContent* content = contentForPath(resolved);
    if (content == nullptr)
        return;
    // Captures the path by reference after its prefix is gone, so the same relative path is tested
    // against both candidate contents.
    auto holds = [&resolved](const SampleFileContent* each) {
        return each->holdsFile(each->resolvePath(resolved));
    };
    // A path its content does not hold is looked up in the content the instrument's current
    // preset came from (when there is one).
    const InstrumentServices* instrument = getInstrument();
    if (!holds(content) && instrument != nullptr)
        if (SampleFileContent* presetContent = instrument->getPresetContent())
            content = presetContent;
    // A path no content holds leaves the current sample (the lookup would otherwise make empty
    // metadata for it).
    if (!holds(content))
        return;
    SampleFile file(content, resolved);
    loadSampleFromMetadata(file.getMetaData(), pitchMode, applyLoopPoints);
}

void Module::loadDiskFile(const std::string& path, int64_t pitchMode, bool applyLoopPoints) {
    const ProjectServices* project = getProject();
    const SampleFileContent* userContent = project != nullptr ? project->getDataFolderContent() : nullptr;
    if (userContent == nullptr)
        return;
    // The writable content among the project's contents (the same object).
    SampleFileContent* target = nullptr;
    for (SampleFileContent* content : contents())
        if (content == userContent)
            target = content;
    // User content that is not among the project's sample contents gives no import target, and the
    // request is dropped.
    if (target == nullptr)
        return;
    SampleFile file;
    // A failed import returns before anything is installed.
    if (!file.openWithExpansionReference(target, path, "samples/", !applyLoopPoints, true))
        return;
    loadSampleFromMetadata(file.getMetaData(), pitchMode, applyLoopPoints);
}

// Finds the content that the metadata belongs to, since the registry needs that content's file
// system to get at the audio.
void Module::loadSampleFromMetadata(const SampleMetaData* metaData, int64_t pitchMode, bool applyLoopPoints) {
    if (metaData == nullptr)
        return;
    SampleFileContent* content = metaData->findExpansion(contents());
    if (content == nullptr)
        return;
    installSample(InMemorySampleDataRegistry::getSampleData(metaData, content->getContentFileSystem(), false, nullptr),
                  pitchMode, applyLoopPoints);
}

// The point where all loading routes meet. The order matters: pitch detection reads interleaved
// frames, copying the pitch needs the versions of the previous sample, and rebuilding takes the
// root note from the metadata that applyPitchMode may just have changed.
void Module::installSample(InMemorySampleData::Ptr data, int64_t pitchMode, bool applyLoopPoints) {
    // Data still waiting for a background loader is never handed to voices; a sample without
    // frames leaves the current one.
    if (!data || !data->isLoaded() || data->getNumFrames() <= 0)
        return;
    data = interleavedOf(data);
    applyPitchMode(*data, pitchMode);
    rebuildSampleSet(data);
    if (!applyLoopPoints)
        return;
    // 1 selects the last loop mode, OFF. It stands when the sample has no usable loop; otherwise
    // applyLoopPointsOf overwrites it.
    setOwnParameter(kLoopMode, 1.0f);
    if (const SampleMetaData* meta = data->getMetaData())
        applyLoopPointsOf(*meta);
}

void Module::applyLoopPointsOf(const SampleMetaData& meta) {
    const SampleMetaData::LoopDefinition* loop = meta.getNumLoops() != 0 ? meta.getLoop(0) : nullptr;
    if (loop == nullptr || loop->length == 0)
        return;
    // The raw frame numbers are kept beside the parameters, because the loop texts show them
    // directly while applyLoopPointsFromSample is on.
    sampleLoopStart = loop->start;
    sampleLoopEnd = loop->start + loop->length;
    sampleFrames = meta.frames;
    // Short samples: the span is at least one frame and every value stays in 0 .. 1.
    const auto span = static_cast<float>(std::max(1, meta.frames - 64));
    // The inverse of the frame computation in loopStartText. With 1064 frames the span is 1000, so
    // a loop start at frame 100 becomes 0.1.
    setOwnParameter(kLoopStart, static_cast<float>(loop->start) / span);
    // The end parameter has an offset of 62 frames: with the same span, a loop ending at frame 662
    // gives 600 / 1000 = 0.6. An end below frame 62 would be negative, and setOwnParameter limits
    // it to 0.
    setOwnParameter(kLoopEnd, static_cast<float>(loop->start + loop->length - 62) / span);
    // Modes 0, 1 and 2 become 0, 0.5 and 1, the positions of the three loop mode choices.
    setOwnParameter(kLoopMode, static_cast<float>(loop->mode) * 0.5f);
    // The parameter reaches 1 when the crossfade is half the loop: 100 frames in a loop of 400
    // give 0.5. Longer crossfades are limited to 1. The length is not 0 here, as checked above.
    setOwnParameter(kLoopCrossfade, static_cast<float>(loop->crossfade) * 2.0f / static_cast<float>(loop->length));
}

// Settles the root note and tuning in the sample's metadata, then optionally takes them over as
// the module's own keys. It publishes nothing itself: installSample and detectSamplePitch do so
// after calling it.
void Module::applyPitchMode(InMemorySampleData& data, int64_t pitchMode) {
    // The registry's metadata object of the sample; voices never read it (they read the set).
    auto* meta = const_cast<SampleMetaData*>(data.getMetaData());
    if (meta == nullptr)
        return;
    if (pitchMode == kCopyPitch) {
        // versions still describes the previous sample here, so its pitch is carried over to the
        // new one. When nothing was loaded before, the new sample keeps its own pitch.
        if (!versions.empty()) {
            meta->rootNote.set(versions.front().rootNote);
            meta->tuneCents = versions.front().tuneCents;
            meta->modified = true;
        }
    } else if (pitchMode == kDetectPitch) {
        // A mono window of at most the detector's size from the start of the sample.
        if (!detector)
            detector = std::make_unique<Halvern::Dsp::WaveletPitchDetector>();
        const int channels = std::max(1, data.getNumChannels());
        const int64_t frames = std::min<int64_t>(data.getNumFrames(), detector->getMaxFrames());
        std::vector<double> mono(static_cast<size_t>(std::max<int64_t>(frames, 0)));
        const float* s = data.getSamples().data();
        // Indexes the samples as interleaved, so planar data must have passed through
        // interleavedOf first. With two or more channels the mono signal is the average of the
        // first two; further channels are ignored.
        for (int64_t f = 0; f < frames; ++f) {
            if (channels == 1)
                mono[static_cast<size_t>(f)] = s[f];
            else
                mono[static_cast<size_t>(f)] = (static_cast<double>(s[f * channels]) + s[f * channels + 1]) * 0.5;
        }
        // When no pitch is found the metadata keeps its values.
        if (const std::optional<double> hz = detector->detect(mono.data(), frames, meta->sampleRate)) {
            const float note = Halvern::TuningScale::getDefault().getNote(static_cast<float>(*hz));
            // Converting a non-finite float to an integer is undefined, so such a note is dropped.
            if (std::isfinite(note)) {
                const float whole = std::trunc(note);
                meta->rootNote.set(static_cast<int32_t>(whole));
                // A detected note of 57.25 is stored as root 57 with 25 cents. The fraction is
                // cut, not rounded, so from note 0 upwards the tuning stays within 0 .. 99.
                meta->tuneCents = static_cast<int32_t>(std::trunc((note - whole) * 100.0f));
                meta->modified = true;
            }
        }
    }
    // Runs for every pitch mode, so with this setting even a load that keeps the pitch overwrites
    // baseKey and fineTune.
    if (settings->replaceCustomBaseKeyWhenLoadingSamples) {
        baseKey = meta->rootNote;
        fineTune = meta->tuneCents;
    }
}

// Builds the new list aside and swaps it in at the end, so an exception on the way leaves the old
// versions in place. Null data gives an empty set.
void Module::rebuildSampleSet(const InMemorySampleData::Ptr& data) {
    std::vector<MemorySampleVersion> next;
    next.reserve(kMaxVersions);
    if (data) {
        const SampleMetaData* meta = data->getMetaData();
        next.push_back(describe(data, meta != nullptr ? meta->rootNote.value : 60, meta != nullptr ? meta->tuneCents : 0));
        // Each further version is an octave shift of the one before it, not of the original, so
        // the loop ends at the first version that is too short or has too high a root.
        while (settings->octaveSamples && static_cast<int32_t>(next.size()) < kMaxVersions) {
            const MemorySampleVersion& last = next.back();
            if (last.frames < kMinOctaveFrames || last.rootNote > kMaxOctaveRoot)
                break;
            InMemorySampleData::Ptr shifted = InMemorySampleData::octaveShift(last.data);
            // A failed shift only ends the list early; the versions built so far are still used.
            if (!shifted || !shifted->isLoaded())
                break;
            int32_t note = last.rootNote;
            float cents = static_cast<float>(last.tuneCents);
            // The root moves by the same factor of 2 as the audio, which keeps each version in
            // tune with its own root note.
            Halvern::TuningScale::getDefault().transposeNote(note, cents, 2.0f);
            next.push_back(describe(shifted, note, static_cast<int32_t>(cents)));
        }
    }
    versions = std::move(next);
    // Marks new audio data. republishKeys alone leaves this number unchanged, so a set that
    // differs only in its keys carries the same generation.
    ++sampleGeneration;
    republishKeys();
}

// Publishes a fresh set holding its own copy of the version list. Voices read that set, so the
// main thread can go on changing versions, baseKey and fineTune, but no such change reaches the
// voices until this runs again.
void Module::republishKeys() {
    auto set = std::make_unique<MemorySampleSet>();
    set->versions = versions;
    set->baseKey = baseKey;
    set->fineTune = fineTune;
    set->sampleGeneration = sampleGeneration;
    sampleSet.publish(std::move(set));
    ++waveformVersion;
}

// Detects the pitch again for the sample already loaded. Only root notes and tunings are
// recomputed; the octave versions keep their audio.
void Module::detectSamplePitch() {
    if (versions.empty())
        return;
    applyPitchMode(*versions.front().data, kDetectPitch);
    const SampleMetaData* first = versions.front().data->getMetaData();
    if (first == nullptr)
        return;
    int32_t note = first->rootNote;
    float cents = static_cast<float>(first->tuneCents);
    versions.front().rootNote = note;
    versions.front().tuneCents = first->tuneCents;
    for (size_t k = 1; k < versions.size(); ++k) {
        Halvern::TuningScale::getDefault().transposeNote(note, cents, 2.0f);
        // Cut to whole cents before the next step, because rebuildSampleSet also continues from
        // the stored integer. Both ways thus give the same tuning for every version.
        cents = std::trunc(cents);
        versions[k].rootNote = note;
        versions[k].tuneCents = static_cast<int32_t>(cents);
        // The metadata of the shifted data follows, so that it agrees with the version the voices
        // read.
        if (auto* meta = const_cast<SampleMetaData*>(versions[k].data->getMetaData())) {
            meta->rootNote.set(note);
            meta->tuneCents = static_cast<int32_t>(cents);
            meta->modified = true;
        }
    }
    republishKeys();
}

const std::vector<std::string>& Module::getSampleList() {
    if (!sampleListRead) {
        // Set before reading, so an empty or missing folder is not searched again on each call.
        // Only applySampleSelection resets it.
        sampleListRead = true;
        const std::vector<SampleFileContent*> all = contents();
        FileSystem* fs = all.empty() || all.front() == nullptr ? nullptr : all.front()->getContentFileSystem();
        if (fs != nullptr)
            sampleList = fs->collectFilesOfType("dvks", "samples", -1);
    }
    return sampleList;
}

void Module::applySampleSelection() {
    // Read again: samples imported since the last selection count.
    sampleListRead = false;
    const std::vector<std::string>& list = getSampleList();
    std::string name;
    if (!list.empty()) {
        float v = getParameter(kSample);
        v = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN and values outside 0 .. 1 stay in the list
        // Rounds to the nearest entry: with 5 files, 0.3 gives 1.2 + 0.5 and so index 1. The limit
        // on the next line catches an index that float rounding pushes past the end.
        const auto index = static_cast<size_t>(v * static_cast<float>(list.size() - 1) + 0.5f);
        name = list[std::min(index, list.size() - 1)];
    }
    // With an empty list the name is empty too, which clears requestedPath and keeps the current
    // sample.
    loadSample(name, settings->pitchDetection, settings->applyLoopPointsFromSample.load(std::memory_order_relaxed),
               PathSource::content);
}

} // namespace Dvk::Osc
