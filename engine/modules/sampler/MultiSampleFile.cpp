// The multisample's ".dvkm" JSON and its loading from content file systems.
#include "engine/modules/sampler/MultiSample.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/modules/sampledata/SampleGain.h"
#include "engine/modules/sampler/MultiSampleReadReport.h"
#include "engine/modules/sampler/RegionLoadCache.h"
#include "engine/project/FileSystem.h"
#include "engine/project/SampleFileContent.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/LogLines.h"

namespace Dvk::Sampler {

namespace {

// The path with the extension of its last element (from its last ".") replaced by ".dvkm".
std::string withMultiSampleExtension(const std::string& path) {
    // Only a "." after the last "/" counts as an extension: "a/b.wav" gives "a/b.dvkm", while
    // "Pads.v2/Choir" has its dot at 4 and its slash at 7, so nothing is cut and it gives
    // "Pads.v2/Choir.dvkm".
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + ".dvkm";
}

} // namespace

void MultiSample::setPath(const std::string& newPath) {
    // Replacing the extension is idempotent, so a path that already ends in ".dvkm" passes through
    // unchanged.
    path = withMultiSampleExtension(newPath);
    changed = true;
}

// Checks the outline that setState relies on, so that load can turn a file down before it drops
// anything. An empty "r" array passes and gives a multisample without regions.
bool MultiSample::isReadable(const picojson::value& value) {
    const picojson::value* list = Halvern::jsonMember(value, "r");
    if (list == nullptr || !list->is<picojson::array>())
        return false;
    const picojson::array& elements = list->get<picojson::array>();
    return std::all_of(elements.begin(), elements.end(),
                       [](const picojson::value& element) { return element.is<picojson::object>(); });
}

void MultiSample::getState(picojson::value& value) {
    picojson::object object;
    object["mspath"] = picojson::value(path);
    picojson::array list;
    {
        // The reader lives only for this block, so the region array is held just while its regions
        // are written.
        const RegionReader reader(*this);
        for (const std::shared_ptr<Region>& region : reader.regions()) {
            picojson::value regionValue;
            region->getState(regionValue);
            list.push_back(std::move(regionValue));
        }
    }
    object["r"] = picojson::value(std::move(list));
    picojson::object groups;
    // Modes are widened to 64-bit integers so that they are written as JSON integers, the type
    // setState reads back through jsonReadInt64.
    for (const auto& [name, mode] : roundRobins.groups)
        groups[name] = picojson::value(static_cast<int64_t>(mode));
    object["roundRobins"] = picojson::value(std::move(groups));
    object["crossfadeVelocities"] = picojson::value(crossfadeVelocities);
    object["crossfadeNotes"] = picojson::value(crossfadeNotes);
    object["gainDB"] = picojson::value(static_cast<double>(gainDB));
    value = picojson::value(std::move(object));
}

// Builds the new regions completely before it publishes them, so a refused element returns false
// with the current regions still in use. Group modes, crossfades and gain are all reset first, so
// a key absent from the JSON gives its default and not the previous map's value.
bool MultiSample::setState(const picojson::value& value) {
    const picojson::value* list = Halvern::jsonMember(value, "r");
    if (list == nullptr || !list->is<picojson::array>())
        return false;
    std::string name;
    // "name" wins over "mspath" and is joined without extension handling: "Kit 1.5" becomes
    // "multisamples/Kit 1.5.dvkm".
    if (Halvern::jsonGetString(value, "name", name))
        path = "multisamples/" + name + ".dvkm";
    else
        Halvern::jsonGetString(value, "mspath", path);

    // What cannot play as written is said once per reason, naming the file being read.
    const std::string file = Halvern::currentLogSubject(path.empty() ? std::string("multisample") : path);
    const picojson::array& elements = list->get<picojson::array>();
    const size_t count = std::min(elements.size(), kMaxRegions);
    if (elements.size() > kMaxRegions)
        Halvern::logProblem(file, fmt::format("{} regions; the first {} are used and the other {} refused",
                                              elements.size(), kMaxRegions, elements.size() - kMaxRegions));
    MultiSampleReadReport report;
    // One cache serves the whole loop, so regions that name the same sample can share its lookup.
    RegionLoadCache cache;
    auto next = std::make_unique<RegionArray>();
    next->reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Regions start without a content; resolve supplies it once setState has read the path and
        // content name.
        auto region = std::make_shared<Region>(nullptr);
        if (!region->setState(elements[i]))
            return false;
        region->resolve(project, &cache);
        // The index noted is the zero-based position in the file's "r" array, so a log line leads
        // straight to the entry.
        report.note(i, *region);
        next->push_back(std::move(region));
    }
    report.write(file);

    roundRobins.groups.clear();
    roundRobins.changed = true;
    if (const picojson::value* groups = Halvern::jsonMember(value, "roundRobins");
        groups != nullptr && groups->is<picojson::object>()) {
        for (const auto& [group, mode] : groups->get<picojson::object>()) {
            int64_t number = 0;
            // Keeps the low 32 bits, as the region integers do: 4294967297 reads as 1.
            if (Halvern::jsonReadInt64(mode, number))
                roundRobins.set(group, static_cast<int32_t>(static_cast<uint32_t>(number)));
        }
    }
    // "None" is the name regions use for having no group, so it gets an entry with mode 0 unless
    // the file gave it one.
    if (roundRobins.groups.count("None") == 0)
        roundRobins.set("None", 0);

    // The array changes hands here; up to this point the unique_ptr frees it on an early return.
    publish(next.release());

    crossfadeVelocities = false;
    crossfadeNotes = false;
    Halvern::jsonGetBool(value, "crossfadeVelocities", crossfadeVelocities);
    Halvern::jsonGetBool(value, "crossfadeNotes", crossfadeNotes);
    // Set to 0 dB and a factor of 1 beforehand, so a missing, non-numeric or unusable "gainDB"
    // leaves the map at unity gain.
    gainDB = 0.0f;
    gain = 1.0f;
    const picojson::value* db = Halvern::jsonMember(value, "gainDB");
    if (db != nullptr && Halvern::jsonKind(*db) == Halvern::JsonKind::Number && isUsableGainDb(db->get<double>()))
        setGainDB(static_cast<float>(db->get<double>()));

    updateReleaseRegions();
    assignRoundRobinIndices();
    return true;
}

// Reads, checks and installs one file, then loads its samples. The order matters: each refusal up
// to isReadable leaves the multisample as it was, and the preloaded heads are dropped only after
// that.
bool MultiSample::load(FileSystem* fileSystem, const std::string& filePath, Engine* engine, bool memoryMode) {
    if (fileSystem == nullptr)
        return false;
    // Backslashes become "/" before the extension is replaced, not after: in a path written with
    // backslashes (a map saved on another system) a dot in a folder's name would otherwise be
    // taken for the extension's, and everything after it cut off ("Pads.v2\\Choir" would read
    // "Pads.dvkm").
    std::string target = filePath;
    std::replace(target.begin(), target.end(), '\\', '/');
    target = withMultiSampleExtension(target);
    // Tested on the final spelling, with "/" separators and the new extension, because that is the
    // string the file system gets.
    if (!isContainedSamplePath(target))
        return false;
    const std::string text = fileSystem->readText(target);
    // A file that cannot be read and one that is empty look the same here, and neither is logged.
    if (text.empty())
        return false;

    // A damaged file changes nothing: it is checked whole before the current samples go. What
    // is wrong with it is said in the log, naming the file.
    picojson::value value;
    std::string error;
    if (!Halvern::parseJson(text, value, error)) {
        jonParseError(error);
        Halvern::logProblem(target, "not read as a multisample: " + error);
        return false;
    }
    if (!isReadable(value)) {
        Halvern::logProblem(target, "not read as a multisample: no region list \"r\", or a region that is no object");
        return false;
    }
    releasePreloaded();
    // Stays in force until load returns, so the problems setState reports carry the file actually
    // read and not the path stored in its JSON.
    const Halvern::ScopedLogSubject subject(target);
    if (!setState(value))
        return false;
    // setState may have taken another path from "name" or "mspath"; the file just read has the
    // last word. This also marks the multisample changed.
    setPath(target);
    loadSamples(engine, memoryMode);
    return true;
}

bool MultiSample::loadFromExpansion(const SampleFileContent* content, const std::string& name, Engine* engine,
                                    bool memoryMode) {
    if (content == nullptr || content->getContentFileSystem() == nullptr)
        return false;
    FileSystem* fileSystem = content->getContentFileSystem();
    // The second attempt follows any failure of the first, a damaged file included. "Pads/Choir"
    // tries "Pads/Choir.dvkm", then "multisamples/Pads/Choir.dvkm".
    return load(fileSystem, name, engine, memoryMode) || load(fileSystem, "multisamples/" + name, engine, memoryMode);
}

} // namespace Dvk::Sampler
