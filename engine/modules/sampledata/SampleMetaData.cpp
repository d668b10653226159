/*
 * Builds, reads, edits and writes the description of one sample: its layout, gain, loops, slices
 * and frames path. The static lookups ask the registry first and build a description only on a
 * miss, from a JSON text, a WAV reader or a FLAC header, then hand it to the registry. `setState`
 * fills the fields and derives the linear gain and the mask word; when loading from a content, a
 * side file may then replace the loops. Loop ranges come from frame numbers or, for a sliced
 * sample, from indexes into the slice list.
 */
#include "engine/modules/sampledata/SampleMetaData.h"

#include <cstdint>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "engine/modules/sampledata/FlacDecoder.h"
#include "engine/modules/sampledata/SampleFile.h"
#include "engine/project/SampleFileContent.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/modules/sampledata/SampleGain.h"
#include "engine/modules/sampledata/WavReader.h"
#include "engine/project/FileSystem.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/LogLines.h"

namespace Dvk {

const MIDINote kNoMIDINote{-1};

namespace {

using Halvern::JsonKind;
using Halvern::jsonKind;
using Halvern::jsonMember;

picojson::value sampleMetaDataInteger(int64_t v) {
    return picojson::value(v);
}

// An integer member: an integer, or a number truncated toward zero; anything else is absent.
bool readInt(const picojson::value& object, const char* key, int64_t& out) {
    const picojson::value* member = jsonMember(object, key);
    return member != nullptr && Halvern::jsonReadInt64(*member, out);
}

// The low 32 bits of an integer member, `fallback` when absent.
uint32_t sampleMetaDataReadU32(const picojson::value& object, const char* key, uint32_t fallback) {
    int64_t v = 0;
    // Values outside the range wrap instead of being rejected: 4294967297 reads as 1, and -1 as
    // 4294967295, which `readI32` turns back into -1.
    return readInt(object, key, v) ? static_cast<uint32_t>(static_cast<uint64_t>(v)) : fallback;
}

int32_t readI32(const picojson::value& object, const char* key, int32_t fallback) {
    return static_cast<int32_t>(sampleMetaDataReadU32(object, key, static_cast<uint32_t>(fallback)));
}

bool sampleMetaDataReadBool(const picojson::value& object, const char* key, bool fallback) {
    const picojson::value* member = jsonMember(object, key);
    return member != nullptr && member->is<bool>() ? member->get<bool>() : fallback;
}

bool isJsonInteger(const picojson::value& object, const char* key) {
    const picojson::value* member = jsonMember(object, key);
    return member != nullptr && jsonKind(*member) == JsonKind::Integer;
}

int32_t limitCrossfade(int32_t x) {
    return std::min(x, SampleMetaData::kMaxCrossfade);
}

// An object that is already there keeps its other members. The reference points into `value`, so
// it ends when `value` is assigned anew.
picojson::object& freshObject(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    return value.get<picojson::object>();
}

// A path made relative to the folder "samples" of the same root ("..": outside it).
std::string relativeToSamples(const std::string& path) {
    namespace fs = std::filesystem;
    // The leading slash keeps ".." from climbing above the root. "samples/kick/a.dvkr" gives
    // "kick/a.dvkr", and "drums/a.dvkr" gives "../drums/a.dvkr".
    const fs::path absolute = (fs::path("/") / path).lexically_normal();
    return absolute.lexically_relative(fs::path("/samples")).generic_string();
}

} // namespace

// --- loops ---

void SampleMetaData::LoopDefinition::getState(picojson::value& value) {
    picojson::object& o = freshObject(value);
    o["s"] = sampleMetaDataInteger(start);
    o["l"] = sampleMetaDataInteger(length);
    o["x"] = sampleMetaDataInteger(crossfade);
    o["m"] = sampleMetaDataInteger(mode);
    o["d"] = sampleMetaDataInteger(valueD);
}

bool SampleMetaData::LoopDefinition::setState(const picojson::value& value) {
    // The three required keys are tested before the first field is written, so a refused record
    // leaves the object as it was. The mode and `valueD` may be absent and then read as 0.
    if (!isJsonInteger(value, "s") || !isJsonInteger(value, "l") || !isJsonInteger(value, "x"))
        return false;
    start = readI32(value, "s", 0);
    length = readI32(value, "l", 0);
    crossfade = limitCrossfade(readI32(value, "x", 0));
    mode = sampleMetaDataReadU32(value, "m", 0);
    valueD = readI32(value, "d", 0);
    return true;
}

void SampleMetaData::SlicedLoopDefinition::getState(picojson::value& value) {
    picojson::object& o = freshObject(value);
    o["i"] = sampleMetaDataInteger(firstSlice);
    o["n"] = sampleMetaDataInteger(sliceCount);
    o["x"] = sampleMetaDataInteger(crossfade);
    o["m"] = sampleMetaDataInteger(mode);
    o["d"] = sampleMetaDataInteger(valueD);
}

bool SampleMetaData::SlicedLoopDefinition::setState(const picojson::value& value) {
    // Same contract as the plain loop, with slice indexes in place of frame numbers. They are not
    // checked against the slice list here; `getLoopRange` does that.
    if (!isJsonInteger(value, "i") || !isJsonInteger(value, "n") || !isJsonInteger(value, "x"))
        return false;
    firstSlice = readI32(value, "i", 0);
    sliceCount = readI32(value, "n", 0);
    crossfade = limitCrossfade(readI32(value, "x", 0));
    mode = sampleMetaDataReadU32(value, "m", 0);
    valueD = readI32(value, "d", 0);
    return true;
}

// --- construction ---

SampleMetaData::SampleMetaData(const SampleFileContent* content) {
    if (content != nullptr) {
        expansionName = content->getContentName();
        expansionWord = content->getMasterKey();
    }
}

// --- lookups and builders ---

SampleMetaData* SampleMetaData::getMetaDataForPath(const SampleFileContent* content, const std::string& path,
                                                   bool create) {
    SampleMetaDataRegistry& registry = SampleMetaDataRegistry::getInstance();
    const std::string key = SampleFileContent::registryKey(content, content != nullptr ? content->resolvePath(path) : path);
    if (SampleMetaData* found = registry.find(key))
        return found;
    // A registered entry is returned even when `create` is false or there is no content; only
    // building a new one needs both.
    if (!create || content == nullptr)
        return nullptr;
    auto* created = new SampleMetaData(content);
    // The result is not needed: when the text is missing or the path is refused, the caller still
    // gets an object, with its fields at their defaults.
    created->loadFromExpansion(content, path);
    registry.adopt(created); // nothing when loading registered it
    return created;
}

SampleMetaData* SampleMetaData::getMetaDataForWavFile(const SampleFileContent* content, const std::string& path,
                                                      bool ignoreLoops, WavReader* reader) {
    SampleMetaDataRegistry& registry = SampleMetaDataRegistry::getInstance();
    // A disk file given with its reader (the import) is keyed by its path as given.
    const std::string key = reader != nullptr ? path : SampleFileContent::registryKey(content, path);
    // On a hit `ignoreLoops` has no effect: the description keeps the loops it already has.
    if (SampleMetaData* found = registry.find(key))
        return found;
    std::unique_ptr<WavReader> own;
    if (reader == nullptr) {
        // Only through a content: a path from a preset or map never opens a disk file directly.
        FileSystem* fs = content != nullptr ? content->getContentFileSystem() : nullptr;
        if (fs == nullptr)
            return nullptr;
        own = SampleFile::openWavReader(*fs, path);
        if (!own)
            return nullptr;
        reader = own.get();
    }
    std::unique_ptr<SampleMetaData> built = getMetadataFromWavReader(*reader, content, ignoreLoops);
    if (!built)
        return nullptr;
    built->name = pathStem(path);
    built->modified = true;
    SampleMetaData* metaData = built.release();
    metaData->setPath(path, key); // the registry owns it from here on
    return metaData;
}

SampleMetaData* SampleMetaData::getMetaDataForFlacFile(const SampleFileContent* content, const std::string& path) {
    SampleMetaDataRegistry& registry = SampleMetaDataRegistry::getInstance();
    const std::string key = SampleFileContent::registryKey(content, path);
    if (SampleMetaData* found = registry.find(key))
        return found;
    FileSystem* fs = content != nullptr ? content->getContentFileSystem() : nullptr;
    if (fs == nullptr || !isContainedSamplePath(path))
        return nullptr;
    std::unique_ptr<FileSystem::Handle> handle = fs->openHandle(path, 19);
    if (!handle)
        return nullptr;
    FlacDecoder decoder;
    if (!decoder.open(*handle))
        return nullptr;
    const FlacDecoder::StreamInfo& info = decoder.getInfo();
    auto* metaData = new SampleMetaData(content);
    metaData->name = pathStem(path);
    metaData->sampleRate = info.sampleRate;
    metaData->bitsPerSample = metaData->altBitsPerSample = info.bitsPerSample;
    metaData->channels = info.channels;
    metaData->frames = static_cast<int32_t>(static_cast<uint32_t>(info.totalFrames));
    metaData->format = kFormatFlac;
    metaData->peak = 1.0f;
    metaData->setPath(path, key);
    return metaData;
}

std::unique_ptr<SampleMetaData> SampleMetaData::getMetadataFromWavReader(WavReader& reader,
                                                                         const SampleFileContent* content,
                                                                         bool ignoreLoops) {
    if (!reader.isOpen())
        return nullptr;
    auto metaData = std::make_unique<SampleMetaData>(content);
    const int channels = reader.getNumChannels();
    metaData->channels = static_cast<uint32_t>(channels);
    metaData->frames = static_cast<int32_t>(reader.getNumFrames());
    metaData->bitsPerSample = metaData->altBitsPerSample = static_cast<uint32_t>(reader.getBitsPerSample());
    // 32-bit integer PCM stays integer (format 1): only float files are stored as floats (integer
    // frames read back as floats would be noise).
    metaData->format = reader.getBitsPerSample() == 32 && reader.getFormatCode() == WavReader::FloatPcm
                           ? kFormatFloat
                           : kFormatPcm;
    metaData->sampleRate = reader.getSampleRate();
    metaData->modified = true;

    if (reader.hasSamplerChunk()) {
        metaData->rootNote.set(static_cast<int32_t>(reader.getSamplerChunk().unityNote));
        metaData->tuneCents = reader.getFineTuneCents();
        int start = 0;
        int end = 0;
        if (!ignoreLoops && reader.getFirstForwardLoop(start, end)) {
            // A damaged file's loop whose length does not fit the loop record is left out.
            const int64_t length = static_cast<int64_t>(end) - static_cast<int64_t>(start);
            // Start 1000 and end 5000 give length 4000. Start -10 and end 2147483647 give
            // 2147483657, which no int32_t holds, hence the 64-bit subtraction.
            if (length >= INT32_MIN && length <= INT32_MAX)
                metaData->loops.emplace_back(start, static_cast<int32_t>(length));
        }
    }
    // Cue points become slices in the order the reader gives them, without sorting. `getLoopRange`
    // takes the end of a sliced loop from a later entry of this list, so the order matters.
    if (reader.hasCueChunk())
        for (size_t i = 0; i < reader.getNumCuePoints(); ++i)
            metaData->slices.push_back(reader.getCuePointOffset(i));

    // Peak of every sample; the reader goes back to where it was, also on an exception.
    struct SeekBack {
        WavReader& reader;
        uint32_t frame;
        ~SeekBack() { reader.seekToFrame(frame); }
    } seekBack{reader, reader.getCurrentFrame()};
    float peak = 0.0f;
    if (channels > 0) {
        // Blocks of at most 512 frames and 16,384 samples: a header may declare 65,535 channels,
        // which at 512 frames would take 128 MiB for a file of a few bytes.
        constexpr size_t kBlockSamples = 16384;
        // Stereo gives 8192, cut to 512 frames; 64 channels give 256; 65,535 channels give 0,
        // raised to 1, as a block of no frames could read nothing.
        const auto frames = static_cast<uint32_t>(std::clamp<size_t>(kBlockSamples / static_cast<size_t>(channels), 1, 512));
        std::vector<float> block(static_cast<size_t>(channels) * frames);
        reader.seekToFrame(0);
        for (;;) {
            const uint32_t got = reader.readFrames(block.data(), frames);
            if (got == 0)
                break;
            // Covers only the floats just read, as the rest of the block may be left from the
            // previous read. A NaN would not replace the peak, because its comparison is false.
            for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i)
                peak = std::max(peak, std::fabs(block[i]));
        }
    }
    metaData->peak = peak;
    return metaData;
}

// --- files ---

bool SampleMetaData::loadFromExpansion(const SampleFileContent* content, const std::string& samplePath) {
    FileSystem* fs = content != nullptr ? content->getContentFileSystem() : nullptr;
    if (fs == nullptr)
        return false;
    const std::string key = content->resolvePath(samplePath);
    if (!isContainedSamplePath(key))
        return false;
    const std::string text = fs->readTextFile(key, false);
    if (text.empty())
        return false;
    // A description that cannot be read still registers (with its defaults), as it always has;
    // the log says why the sample then has no frames, or why the frames it describes cannot
    // play as stated.
    if (!setState(text))
        Halvern::logProblem(key, Halvern::stateTextProblem(text));
    else if (const std::string problem = describeLayoutProblem(); !problem.empty())
        Halvern::logProblem(key, problem);
    SampleMetaDataRegistry::getInstance().add(content->registryKey(key), this);

    // A bare file name is first placed next to the description, then made relative to "samples":
    // key "samples/kick/a.dvks" and path "a.dvkr" give "samples/kick/a.dvkr", then "kick/a.dvkr".
    if (content->getAddPathToDvkr() && path.find('/') == std::string::npos)
        path = relativeToSamples(replaceFileName(key, path));

    // The side file of "a.dvks" is "a.dvks2". It has to be read after `setState`, as it replaces
    // the loops of both kinds: `readLoops` clears both lists first. A side file that is not a JSON
    // object leaves them as they are.
    const std::string sidecar = fs->readTextFile(key + "2", false);
    if (!sidecar.empty()) {
        picojson::value loopsValue;
        std::string error;
        if (!Halvern::parseJson(sidecar, loopsValue, error)) {
            jonParseError(error);
            Halvern::logProblem(key + "2", "not JSON: " + error);
        }
        else if (loopsValue.is<picojson::object>())
            readLoops(loopsValue);
    }

    // When the content does not hold the path, the file name alone is placed in the folder of the
    // description: "kick/a.dvkr" with key "samples/kick/a.dvks" becomes "samples/kick/a.dvkr". The
    // new path is not checked here.
    if (!content->holdsFile(path))
        path = replaceFileName(key, pathFileName(path));
    return true;
}

bool SampleMetaData::saveToExpansion(FileSystem* fileSystem) {
    modified = false;
    if (fileSystem == nullptr)
        return false;
    // The content prefix is left out because the file system is given plain paths: the description
    // of "samples/a.dvkr" goes to "samples/a.dvks", beside its frames.
    const std::string target = getQualifiedPath(false);
    if (!isContainedSamplePath(target))
        return false;
    return fileSystem->writeFile(target, getStateText(false), true);
}

void SampleMetaData::setPath(const std::string& newPath, const std::string& key) {
    // Path and registry key are given apart because they can differ: a file in a content is keyed
    // by `registryKey`, while `path` holds the plain path within it.
    SampleMetaDataRegistry::getInstance().move(this, key);
    path = newPath;
    modified = true;
}

std::string SampleMetaData::getQualifiedPath(bool withExpansion) const {
    std::string qualified = path;
    // The description's path is derived from the frames path, which alone is stored. Both
    // extensions have 5 characters; a path with another extension stays as it is.
    if (pathExtension(qualified) == ".dvkr")
        qualified.replace(qualified.size() - 5, 5, ".dvks");
    if (withExpansion && !expansionName.empty())
        qualified = "<" + expansionName + ">:" + qualified;
    return qualified;
}

bool SampleMetaData::isExpansionReference() const {
    return pathExtension(path) == ".dvkr";
}

SampleFileContent* SampleMetaData::findExpansion(const std::vector<SampleFileContent*>& contents) const {
    return SampleFileContent::findByName(contents, expansionName);
}

// --- JSON ---

void SampleMetaData::getState(picojson::value& value) {
    picojson::object& o = freshObject(value);
    // Some keys differ by case alone ("d" and "D", "b" and "B"), so their spelling has to match
    // `setState`. The linear gain and the mask word are not written, because `setState` derives
    // them again from "dB" and "x".
    o["k"] = sampleMetaDataInteger(rootNote.value);
    o["f"] = sampleMetaDataInteger(format);
    o["r"] = sampleMetaDataInteger(sampleRate);
    o["d"] = sampleMetaDataInteger(bitsPerSample);
    o["D"] = sampleMetaDataInteger(altBitsPerSample);
    o["x"] = sampleMetaDataInteger(scrambleSeed);
    o["c"] = sampleMetaDataInteger(channels);
    o["e"] = sampleMetaDataInteger(frames);
    picojson::array loopArray;
    for (LoopDefinition& loop : loops) {
        picojson::value entry;
        loop.getState(entry);
        loopArray.push_back(entry);
    }
    o["l"] = picojson::value(loopArray);
    o["t"] = sampleMetaDataInteger(tuneCents);
    o["dB"] = picojson::value(static_cast<double>(gainDb));
    o["b"] = sampleMetaDataInteger(valueB);
    o["B"] = picojson::value(sliced);
    picojson::array sliceArray;
    for (int32_t slice : slices)
        sliceArray.push_back(sampleMetaDataInteger(slice));
    o["h"] = picojson::value(sliceArray);
    picojson::array slicedArray;
    for (SlicedLoopDefinition& loop : slicedLoops) {
        picojson::value entry;
        loop.getState(entry);
        slicedArray.push_back(entry);
    }
    o["sl"] = picojson::value(slicedArray);
    o["n"] = picojson::value(name);
    // Written under "P", which `setState` takes as it stands; under "p" the path would get
    // "samples/" put in front at the next load.
    o["P"] = picojson::value(path);
    o["m"] = picojson::value(static_cast<double>(peak));
    o["z"] = picojson::value(normalize);
}

bool SampleMetaData::setState(const picojson::value& value) {
    // A value that is not an object changes nothing. Otherwise a missing member falls back to its
    // default, save the path, which keeps its old value when neither of its two keys holds a
    // string.
    if (!value.is<picojson::object>())
        return false;
    rootNote.set(readI32(value, "k", 0));
    format = sampleMetaDataReadU32(value, "f", 0);
    sampleRate = sampleMetaDataReadU32(value, "r", 0);
    bitsPerSample = sampleMetaDataReadU32(value, "d", 0);
    // Falls back to the "d" just read, so the order of these two lines matters.
    altBitsPerSample = sampleMetaDataReadU32(value, "D", bitsPerSample);
    scrambleSeed = sampleMetaDataReadU32(value, "x", 0);
    scrambleWord = deriveScrambleWord(scrambleSeed);
    channels = sampleMetaDataReadU32(value, "c", 0);
    frames = readI32(value, "e", 0);
    readLoops(value);
    tuneCents = readI32(value, "t", 0);

    // As written (the ".dvks" text round-trips); what plays is bounded where the sample's, the
    // region's and the map's gains meet (SampleGain.h). A value whose linear gain is not finite
    // reads as 0 dB.
    double db = 0.0;
    // A numeric "dB" decides alone: when its gain is not usable the result is 0 dB, and the older
    // member "v" is not consulted. "v" counts only when "dB" is absent or not a number.
    const picojson::value* dbMember = jsonMember(value, "dB");
    int64_t oldDb = 0;
    gainDb = 0.0f;
    if (dbMember != nullptr && Halvern::jsonReadDouble(*dbMember, db)) {
        if (isUsableGainDb(db))
            gainDb = static_cast<float>(db);
    } else if (readInt(value, "v", oldDb) && isUsableGainDb(static_cast<double>(oldDb))) {
        gainDb = static_cast<float>(oldDb);
    }
    // Runs after every branch, so the linear gain matches `gainDb`: -6 dB gives about 0.501.
    gain = gainOfDecibels(gainDb);

    valueB = readI32(value, "b", 1);
    sliced = sampleMetaDataReadBool(value, "B", false);
    slices.clear();
    if (const picojson::value* h = jsonMember(value, "h"); h != nullptr && h->is<picojson::array>()) {
        // Each element takes one place, even one that is not a number: sliced loops refer to
        // slices by index, and a skipped element would shift those after it.
        for (const picojson::value& element : h->get<picojson::array>()) {
            int64_t v = 0;
            Halvern::jsonReadInt64(element, v);
            slices.push_back(static_cast<int32_t>(static_cast<uint32_t>(v)));
        }
    }
    const picojson::value* n = jsonMember(value, "n");
    name = n != nullptr && n->is<std::string>() ? n->get<std::string>() : std::string();

    const picojson::value* p = jsonMember(value, "p");
    const picojson::value* bigP = jsonMember(value, "P");
    // "p" wins over "P" and is normalised: "/a/b.dvkr" becomes "a/b.dvkr", and "kick.dvkr" becomes
    // "samples/kick.dvkr". A text shorter than two characters is kept as it is.
    if (p != nullptr && p->is<std::string>()) {
        path = p->get<std::string>();
        if (path.size() >= 2) {
            if (path[0] == '/')
                path.erase(0, 1);
            else
                path = "samples/" + path;
        }
    } else if (bigP != nullptr && bigP->is<std::string>()) {
        path = bigP->get<std::string>();
    }

    float m = 0.0f;
    const picojson::value* peakMember = jsonMember(value, "m");
    peak = peakMember != nullptr && Halvern::jsonReadFloat(*peakMember, m) ? m : 0.0f;
    normalize = sampleMetaDataReadBool(value, "z", false);
    modified = false;
    return true;
}

void SampleMetaData::readLoops(const picojson::value& value) {
    loops.clear();
    slicedLoops.clear();
    // One reader serves both lists and tries three forms in turn: two integers ("l": 100, "L":
    // 400) for a single loop, an array of objects, or a flat array of pairs. The forms without
    // objects give only the first two fields; the others stay at their defaults.
    auto readList = [&value](const char* listKey, const char* lengthKey, auto& list) {
        using Definition = typename std::decay_t<decltype(list)>::value_type;
        const picojson::value* member = jsonMember(value, listKey);
        if (member == nullptr)
            return;
        if (isJsonInteger(value, listKey) && isJsonInteger(value, lengthKey)) {
            list.emplace_back(readI32(value, listKey, 0), readI32(value, lengthKey, 0));
            return;
        }
        if (!member->is<picojson::array>())
            return;
        const picojson::array& elements = member->get<picojson::array>();
        // The first element decides the form of the whole array. In the object form, a record that
        // `setState` refuses is left out and the others are kept.
        if (!elements.empty() && elements.front().is<picojson::object>()) {
            for (const picojson::value& element : elements) {
                Definition definition;
                if (definition.setState(element))
                    list.push_back(definition);
            }
            return;
        }
        // [100, 400, 900, 50] gives two loops, at 100 with length 400 and at 900 with length 50. A
        // last number without a partner is ignored.
        for (size_t i = 0; i + 1 < elements.size(); i += 2) {
            int64_t a = 0;
            int64_t b = 0;
            if (Halvern::jsonReadInt64(elements[i], a) && Halvern::jsonReadInt64(elements[i + 1], b))
                list.emplace_back(static_cast<int32_t>(static_cast<uint32_t>(a)),
                                  static_cast<int32_t>(static_cast<uint32_t>(b)));
        }
    };
    readList("l", "L", loops);
    readList("sl", "sL", slicedLoops);
}

// --- loops and slices ---

void SampleMetaData::addLoop(const LoopDefinition& loop) {
    loops.push_back(loop);
    loops.back().crossfade = limitCrossfade(loop.crossfade);
    modified = true;
}

void SampleMetaData::addSlicedLoop(const SlicedLoopDefinition& loop) {
    slicedLoops.push_back(loop);
    slicedLoops.back().crossfade = limitCrossfade(loop.crossfade);
    modified = true;
}

int SampleMetaData::findOrAddLoop(const LoopDefinition& loop) {
    // Only start and length are compared. A match keeps its own crossfade and mode, and those of
    // the argument are not taken over.
    for (size_t i = 0; i < loops.size(); ++i)
        if (loops[i].start == loop.start && loops[i].length == loop.length)
            return static_cast<int>(i);
    addLoop(loop);
    return static_cast<int>(loops.size() - 1);
}

int SampleMetaData::getNumLoops() const {
    // Counts the list that `getLoopRange` uses in the current mode. `getLoop` and the getters
    // built on it read the plain list in either mode.
    return static_cast<int>(sliced ? slicedLoops.size() : loops.size());
}

const SampleMetaData::LoopDefinition* SampleMetaData::getLoop(int index) const {
    return index >= 0 && static_cast<size_t>(index) < loops.size() ? &loops[static_cast<size_t>(index)] : nullptr;
}

std::pair<int32_t, int32_t> SampleMetaData::getLoopRange(int index) const {
    const bool inRange = index >= 0;
    if (!sliced) {
        if (!inRange || static_cast<size_t>(index) >= loops.size())
            return {0, 0};
        const LoopDefinition& loop = loops[static_cast<size_t>(index)];
        // The sum is made in 64 bits, because a damaged loop could overflow a signed 32-bit
        // addition, which is undefined. Start 1000 with length 4000 gives 1000 to 5000.
        return {loop.start, static_cast<int32_t>(static_cast<int64_t>(loop.start) + loop.length)};
    }
    int64_t first = 0;
    int64_t count = 0;
    // An index out of range leaves both values at 0, which gives an empty range at the first
    // slice, or {0, 0} when there are no slices.
    if (inRange && static_cast<size_t>(index) < slicedLoops.size()) {
        first = slicedLoops[static_cast<size_t>(index)].firstSlice;
        count = slicedLoops[static_cast<size_t>(index)].sliceCount;
    }
    const int64_t numSlices = static_cast<int64_t>(slices.size());
    if (first < 0 || first >= numSlices)
        return {0, 0};
    const int32_t start = slices[static_cast<size_t>(first)];
    const int64_t last = first + count;
    // The end is where the slice after the loop starts, or the sample's end when there is none.
    // With slices 0, 1000, 2500 and 4000 frames, first 1 and count 1 give 1000 to 2500; count 2
    // gives 1000 to 4000.
    const int32_t end = last >= 0 && last < numSlices ? slices[static_cast<size_t>(last)] : frames;
    return {start, end};
}

// An unknown index reads as 0, here and in the loop getters below; `getLoop` tells it apart from a
// stored 0 by returning null.
int32_t SampleMetaData::getLoopStart(int index) const {
    const LoopDefinition* loop = getLoop(index);
    return loop != nullptr ? loop->start : 0;
}

int32_t SampleMetaData::getLoopLength(int index) const {
    const LoopDefinition* loop = getLoop(index);
    return loop != nullptr ? loop->length : 0;
}

int32_t SampleMetaData::getLoopCrossfade(int index) const {
    const LoopDefinition* loop = getLoop(index);
    return loop != nullptr ? loop->crossfade : 0;
}

uint32_t SampleMetaData::getLoopMode(int index) const {
    const LoopDefinition* loop = getLoop(index);
    return loop != nullptr ? loop->mode : 0;
}

int32_t SampleMetaData::getSlicedLoopCrossfade(int index) const {
    return index >= 0 && static_cast<size_t>(index) < slicedLoops.size()
               ? slicedLoops[static_cast<size_t>(index)].crossfade
               : 0;
}

uint32_t SampleMetaData::getSlicedLoopMode(int index) const {
    return index >= 0 && static_cast<size_t>(index) < slicedLoops.size() ? slicedLoops[static_cast<size_t>(index)].mode
                                                                         : 0;
}

// An index outside the list is ignored and does not mark the description as modified; the three
// loop setters that follow do the same.
void SampleMetaData::setLoopCrossfade(int index, int32_t value) {
    if (index < 0 || static_cast<size_t>(index) >= loops.size())
        return;
    loops[static_cast<size_t>(index)].crossfade = limitCrossfade(value);
    modified = true;
}

void SampleMetaData::setLoopMode(int index, uint32_t value) {
    if (index < 0 || static_cast<size_t>(index) >= loops.size())
        return;
    loops[static_cast<size_t>(index)].mode = value;
    modified = true;
}

void SampleMetaData::setSlicedLoopCrossfade(int index, int32_t value) {
    if (index < 0 || static_cast<size_t>(index) >= slicedLoops.size())
        return;
    slicedLoops[static_cast<size_t>(index)].crossfade = limitCrossfade(value);
    modified = true;
}

void SampleMetaData::setSlicedLoopMode(int index, uint32_t value) {
    if (index < 0 || static_cast<size_t>(index) >= slicedLoops.size())
        return;
    slicedLoops[static_cast<size_t>(index)].mode = value;
    modified = true;
}

int SampleMetaData::snapToSlice(int32_t& position, bool allowEnd) const {
    // Without slices the position goes to the sample's end, whatever `allowEnd` says. Index 0
    // equals the slice count then, as it does for an end found below.
    if (slices.empty()) {
        position = frames;
        return 0;
    }
    size_t best = 0;
    int64_t bestDistance = std::llabs(static_cast<int64_t>(slices[0]) - position);
    for (size_t i = 1; i < slices.size(); ++i) {
        const int64_t distance = std::llabs(static_cast<int64_t>(slices[i]) - position);
        // Strictly less, so the earlier entry wins a tie: position 500 between slices 0 and 1000
        // snaps to 0.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    // The end has to be strictly nearer than the best slice. With slices 0 and 1000, 1200 frames
    // and position 1150, it wins by 50 against 150 and returns index 2, which `getLoopRange` also
    // reads as the sample's end.
    if (allowEnd && std::llabs(static_cast<int64_t>(frames) - position) < bestDistance) {
        position = frames;
        return static_cast<int>(slices.size());
    }
    position = slices[best];
    return static_cast<int>(best);
}

void SampleMetaData::setGainDb(float db) {
    // A value whose linear gain is not finite is not taken.
    if (!isUsableGainDb(db))
        return;
    // Both forms of the gain change together; a refused value leaves both as they were.
    gainDb = db;
    gain = gainOfDecibels(gainDb);
    modified = true;
}

uint32_t SampleMetaData::deriveScrambleWord(uint32_t seed) {
    if (seed == 0)
        return 0;
    // Unsigned arithmetic wraps modulo 2^32, and the result relies on it. The text stores the seed
    // alone, so with another formula the masked frames already written would no longer read back
    // correctly.
    return seed * (seed ^ kMaskConstantA) * (seed ^ kMaskConstantB);
}

bool SampleMetaData::hasUsableLayout() const {
    return channels >= 1 && channels <= kMaxChannels && frames >= 0;
}

std::string SampleMetaData::describeLayoutProblem() const {
    // The first problem found is returned. Those that silence the sample come before the sample
    // rate, which does not; an empty text means none was found.
    if (channels < 1 || channels > kMaxChannels)
        return fmt::format("{} channels (1 to {} are read); the sample stays silent", channels, kMaxChannels);
    if (frames < 0)
        return fmt::format("{} frames; the sample stays silent", frames);
    if (isExpansionReference() && rawBytesPerSample() == 0)
        return fmt::format("format {} with {} bits per sample cannot be read; the sample stays silent", format,
                           bitsPerSample);
    if (sampleRate == 0)
        return "sample rate 0 Hz; played as 44100 Hz";
    return {};
}

uint32_t SampleMetaData::rawBytesPerSample() const {
    // 0 marks a layout that raw frames cannot have: 24-bit integers give 3, 24-bit floats give 0.
    // Callers have to test for 0 before they size a buffer with it.
    if (format == kFormatFloat)
        return bitsPerSample == 32 ? 4 : 0;
    if (format == kFormatPcm && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32))
        return bitsPerSample / 8;
    return 0;
}

// --- paths ---

std::string replaceFileName(const std::string& x, const std::string& y) {
    if (!y.empty() && y[0] == '/')
        return y;
    // Keeps the folder of `x` with its slash: "samples/kick/a.dvks" and "b.dvkr" give
    // "samples/kick/b.dvkr". Without a slash in `x` the result is `y` alone.
    std::string result = x;
    const size_t slash = result.find_last_of('/');
    result.erase(slash == std::string::npos ? 0 : slash + 1);
    if (!result.empty() && result.back() != '/')
        result += '/';
    return result + y;
}

std::string pathFileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string pathStem(const std::string& path) {
    std::string file = pathFileName(path);
    const size_t dot = file.find_last_of('.');
    // Only the last extension goes, so "kick.01.wav" gives "kick.01". A name whose only dot comes
    // first, such as ".wav", stays whole instead of becoming empty.
    if (dot != std::string::npos && dot > 0)
        file.erase(dot);
    return file;
}

} // namespace Dvk
