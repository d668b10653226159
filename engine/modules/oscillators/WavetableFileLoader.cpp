#include "engine/modules/oscillators/WavetableFileLoader.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>

#include "engine/modules/oscillators/WavetableDataRegistry.h"
#include "engine/modules/oscillators/WavetableSetCache.h"
#include "engine/modules/sampledata/SampleFile.h"
#include "engine/project/SampleFileContent.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/project/FileSystem.h"
#include "framework/core/Alerts.h"
#include "framework/core/LogLines.h"

namespace Dvk::Osc {

namespace {

std::string subjectFor(const std::string& name) {
    return "wavetable \"" + name + "\"";
}

// A name that yields nothing: one that climbs out of its content (after an optional content
// prefix "<NAME>:") is said to, as that is what a hostile preset does.
std::string notFoundReason(const std::string& name, const std::string& otherwise) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t colon = path.find(':');
    const std::string inContent = colon == std::string::npos ? path : path.substr(colon + 1);
    const std::string why = isContainedSamplePath(inContent) ? otherwise : "lies outside the content";
    return why + "; the current wavetable is kept";
}

} // namespace

WavetableFileLoader::WavetableFileLoader(WavetableFileContext& c) : context(c) {}

void WavetableFileLoader::reloadSystemWavetables() {
    systemWavetables.clear();
    const std::vector<SampleFileContent*> contents = context.getContents();
    FileSystem* fs = contents.empty() || contents.front() == nullptr ? nullptr
                                                                     : contents.front()->getContentFileSystem();
    if (fs == nullptr)
        return;
    // Paths come relative to the enumerated folder, already sorted byte-wise.
    systemWavetables = fs->collectFilesOfType("dvks", kSystemFolder, -1);
}

void WavetableFileLoader::loadWavetable(const std::string& name) {
    if (name == wavetableName)
        return;
    wavetableName = name;
    if (name.empty())
        return;

    if (WavetableSet::Ptr shared = WavetableDataRegistry::getInstance().findSet(name)) {
        setWavetableSet(std::move(shared));
        return;
    }

    if (pathExtension(name) == ".dvks") {
        const SampleMetaData* metaData = openWavetableFile(name);
        if (metaData == nullptr) {
            Halvern::logProblem(subjectFor(name), notFoundReason(name, "missing or unreadable"));
            return;
        }
        loadWavetableFromMetaData(metaData);
        return;
    }

    const InMemorySampleData::Ptr data =
        InMemorySampleDataRegistry::getSampleDataForFile(context.getDataFolderContent(), name,
                                                         ContentAnalysis::notNeeded);
    if (!data) {
        Halvern::logProblem(subjectFor(name), notFoundReason(name, "missing or not a readable WAV or FLAC file"));
        return;
    }
    if (!isWavetableSampleData(data->getMetaData())) {
        Halvern::messageBox(kAlertTitle, kNotAWavetable, 0, false);
        return;
    }
    installWavetableData(data);
}

const SampleMetaData* WavetableFileLoader::openWavetableFile(const std::string& name) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    SampleFileContent* content = context.getContentForPath(path);
    if (content == nullptr)
        return nullptr;
    // A name its content does not hold is looked up in the content the instrument's current
    // preset came from (when there is one).
    if (!content->holdsFile(path) && context.hasInstrument())
        if (SampleFileContent* presetContent = context.getPresetContent())
            content = presetContent;
    SampleFile file(content, path);
    return file.getMetaData();
}

void WavetableFileLoader::loadWavetableFromMetaData(const SampleMetaData* metaData) {
    if (metaData == nullptr)
        return;
    if (!isWavetableSampleData(metaData)) {
        Halvern::logProblem(subjectFor(wavetableName.empty() ? metaData->path : wavetableName),
                            fmt::format("describes {} channel(s) of {} frames, not 1 channel of {} frames "
                                        "(numWavetables x wavetableLength); the current wavetable is kept",
                                        metaData->channels, metaData->frames,
                                        context.getSetOptions().totalFrames()));
        return;
    }
    const std::vector<SampleFileContent*> contents = context.getContents();
    SampleFileContent* content = metaData->findExpansion(contents);
    if (content == nullptr && !contents.empty())
        content = contents.front();
    FileSystem* fs = content != nullptr ? content->getContentFileSystem() : nullptr;

    // The frames are read as tables: no sampler analysis (a sampler asking for the same file
    // later has it made then).
    const InMemorySampleData::Ptr data =
        InMemorySampleDataRegistry::getSampleData(metaData, fs, false, nullptr, ContentAnalysis::notNeeded);
    if (!data || !data->isLoaded()) { // see buildWavetableSet
        Halvern::logProblem(subjectFor(wavetableName.empty() ? metaData->path : wavetableName),
                            "its frames (" + metaData->path + ") cannot be read; the current wavetable is kept");
        return;
    }
    data->setDeinterleaved(true);
    installWavetableData(data);
}

void WavetableFileLoader::installWavetableData(const InMemorySampleData::Ptr& data) {
    if (!data)
        return;
    // The registry owns its metadata objects as mutable; the sample data keeps a const view.
    auto* metaData = const_cast<SampleMetaData*>(data->getMetaData());
    if (metaData != nullptr) {
        metaData->rootNote.set(kWavetableRootNote);
        metaData->modified = true;
    }

    WavetableSet::Ptr set = buildWavetableSet(data);
    if (!set) {
        Halvern::logProblem(subjectFor(metaData != nullptr ? metaData->path : wavetableName),
                            "no wavetable can be built from its frames; the current wavetable is kept");
        return;
    }
    if (metaData != nullptr)
        WavetableDataRegistry::getInstance().addSet(metaData->path, set);
    setWavetableSet(std::move(set));
}

WavetableSet::Ptr WavetableFileLoader::buildWavetableSet(const InMemorySampleData::Ptr& data) const {
    // Data that another user queued on the background loader and that is not decoded yet is
    // not read here: that would race the loader thread.
    if (!data || !data->isLoaded() || data->getNumFrames() <= 0)
        return {};
    // The rows are read from the first channel's block: only mono (or planar) data has the
    // channel's frames one after the other.
    if (data->getNumChannels() != 1 && !data->isPlanar())
        return {};
    const float* samples = data->getChannelData(0);
    // Every module of every instance that builds from the same file, frames and options shares
    // one set (see WavetableSetCache).
    const SampleMetaData* metaData = data->getMetaData();
    const std::string& source = metaData != nullptr ? metaData->path : wavetableName;
    try {
        return WavetableSetCache::getInstance().obtain(source, samples, static_cast<uint64_t>(data->getNumFrames()),
                                                       context.getSetOptions());
    } catch (const std::bad_alloc&) {
        return {}; // a set too large for the memory left: the current set stays
    }
}

void WavetableFileLoader::setWavetableSet(WavetableSet::Ptr set) {
    holder.publish(std::move(set));
    context.onWavetableSetPublished();
}

bool WavetableFileLoader::isWavetableSampleData(const SampleMetaData* metaData) const {
    if (metaData == nullptr || metaData->channels != 1 || metaData->frames <= 0)
        return false;
    const uint64_t needed = context.getSetOptions().totalFrames();
    return needed != 0 && static_cast<uint64_t>(metaData->frames) == needed;
}

} // namespace Dvk::Osc
