/*
 * Builds lists of key and velocity zones, each with a loaded Sample, from SFZ text or an .fxp
 * program. Parsing happens in the map constructors: they take over the file's bytes, check the
 * numbers with acceptValue or heldValue, load samples through the content cache and pass zones to
 * insertZone. Zones wait in `gathered` until finishZones sorts and links them into the list
 * findZone walks, so they cannot be found earlier. setPlace tells reportValue which line or zone
 * record a bad value came from.
 */
#include "dsp/parts/content/SampleMaps.h"

#include "dsp/core/base/DebugPrint.h"
#include "dsp/parts/content/ChunkParser.h"
#include "dsp/parts/content/ContentCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace Vantor::Q6Z {

namespace {

// The SFZ tuning ranges the format documents (the class's header).
constexpr double kSfzMaxTuneCents = 9600.0;
constexpr double kSfzMaxTranspose = 127.0;
constexpr double kSfzMaxKeytrack = 1200.0;
// .fxp tuning bounds no real program reaches (the format documents none).
constexpr double kFxpMinOctave = 0.0;
constexpr double kFxpMaxOctave = 10.0;
constexpr double kFxpMaxSemitone = 48.0;
constexpr double kFxpMaxFine = 1.0;

// The signed low byte of an .fxp 32-bit field (keys and velocities are stored so).
int8_t fxpLowByte(int32_t value) noexcept {
    // 0x13C gives 0x3C, which is 60; a low byte of 0xFF gives −1.
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

bool sampleMapBlank(uint8_t c) noexcept {
    return c < '!';
}

// "/kits/a.wav" and "C:\a.wav" count as absolute; "kits/a.wav" is taken relative to the map's
// folder by emit.
bool sampleMapAbsolute(const std::string& path) {
    return !path.empty() &&
           (path[0] == '/' || path[0] == '\\' || (path[0] >= 'A' && path.size() > 1 && path[1] == ':'));
}

// Keys: a note name (c4 = 60; 'b' one down within the octave, '#' one up) or an integer; each
// '-' flips the sign.
int sfzKeyValue(const uint8_t* data, int size, int& i) {
    static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7}; // a..g
    int semitone = -1;
    if (i < size) {
        // Setting bit 0x20 makes upper-case letters lower-case, so "C4" and "c4" read alike.
        const int letter = data[i] | 0x20;
        if (letter >= 'a' && letter <= 'g') {
            semitone = semitones[letter - 'a'];
            ++i;
            if (i < size && data[i] == 'b') {
                semitone = (semitone + 11) % 12;
                ++i;
            } else if (i < size && data[i] == '#') {
                semitone = (semitone + 1) % 12;
                ++i;
            }
        }
    }
    int number = 0;
    bool negative = false;
    while (i < size && ((data[i] >= '0' && data[i] <= '9') || data[i] == '-')) {
        if (data[i] == '-')
            negative = !negative;
        else if (number < 100000)
            number = number * 10 + (data[i] - '0');
        ++i;
    }
    if (negative)
        number = -number;
    // "a#3" gives 12 * 3 + 10 + 12 = 58 and "c-1" gives 0. Without a letter the number stands as
    // it is. Text holding no key at all gives 0 and leaves i where it was.
    return semitone >= 0 ? 12 * number + semitone + 12 : number;
}

// Reads digits with one decimal point and leaves i on the first byte it cannot use, so "1e3" gives
// 1. weight is 0 before the point and the value of the next digit after it: "-6.25" goes 6, 6.2,
// 6.25 and is negated at the end. Whole digits past 1e12 are dropped.
float sfzDecimalValue(const uint8_t* data, int size, int& i) {
    double value = 0.0;
    double weight = 0.0;
    bool negative = false;
    while (i < size) {
        const uint8_t c = data[i];
        if (c >= '0' && c <= '9') {
            if (weight == 0.0)
                value = value < 1e12 ? value * 10.0 + (c - '0') : value;
            else {
                value += weight * (c - '0');
                weight *= 0.1;
            }
        } else if (c == '.' && weight == 0.0) {
            weight = 0.1;
        } else if (c == '-') {
            negative = !negative;
        } else {
            break;
        }
        ++i;
    }
    return static_cast<float>(negative ? -value : value);
}

} // namespace

// Index into readZone's list of path forms. It is only a hint on where to start, and all four
// forms are tried from any value, so relaxed access from several maps is enough.
std::atomic<int> halionPathForm{0};

SampleMapWithZones::SampleMapWithZones(const char* path_) : SampleMap(path_, nullptr, 0, nullptr) {}

SampleMapWithZones::~SampleMapWithZones() {
    // Zones remain here when a map's constructor throws before finishZones: the base is already
    // built, so this destructor runs. finishZones empties the vector, so no zone is in both places
    // and deleted twice.
    for (SampleZone* zone : gathered) {
        if (zone->sample != nullptr)
            zone->sample->release();
        delete zone;
    }
    while (zones != nullptr) {
        SampleZone* zone = zones;
        zones = zone->next;
        if (zone->sample != nullptr)
            zone->sample->release();
        delete zone;
    }
}

// The first match wins. With overlapping zones that is the one with the lowest loKey, then the
// lowest loVel, then the one inserted first.
SampleZone* SampleMapWithZones::findZone(int key, int velocity) {
    for (SampleZone* zone = zones; zone != nullptr; zone = zone->next)
        if (zone->loKey <= key && key <= zone->hiKey && zone->loVel <= velocity && velocity <= zone->hiVel)
            return zone;
    return nullptr;
}

int SampleMapWithZones::zoneCount() const noexcept {
    int n = 0;
    for (const SampleZone* zone = zones; zone != nullptr; zone = zone->next)
        ++n;
    return n;
}

// Takes over the zone and its sample reference, even on failure: if the vector cannot grow, both
// are given up here and the caller must not touch the zone again.
void SampleMapWithZones::insertZone(SampleZone* zone) {
    try {
        gathered.push_back(zone);
    } catch (...) {
        if (zone->sample != nullptr)
            zone->sample->release();
        delete zone;
        throw;
    }
}

void SampleMapWithZones::finishZones() {
    // Orders by key first and velocity second: key 36 with velocity 64 gives 36 * 128 + 64 = 4672,
    // below the 4736 of key 37 with velocity 0. The sort is stable so that equal starts keep their
    // file order, which decides findZone's choice.
    auto sortKey = [](const SampleZone* zone) { return zone->loKey * 128 + zone->loVel; };
    std::stable_sort(gathered.begin(), gathered.end(),
                     [&sortKey](const SampleZone* a, const SampleZone* b) { return sortKey(a) < sortKey(b); });
    // Walks to the end of the list, so new zones are appended after any already linked. link holds
    // the address of the pointer to fill, which makes an empty list no special case.
    SampleZone** link = &zones;
    while (*link != nullptr)
        link = &(*link)->next;
    for (SampleZone* zone : gathered) {
        *link = zone;
        link = &zone->next;
    }
    *link = nullptr;
    gathered.clear();
    gathered.shrink_to_fit();
    const char* name = path != nullptr ? path : "";
    // reportValue counts past its limit without printing; the remainder is summed up here in one
    // line.
    if (valueReports > kMaxValueLines)
        debugPrintf(0, "%s: %d more values left out or held", name, valueReports - kMaxValueLines);
}

void SampleMapWithZones::reportValue(const char* text) {
    if (++valueReports > kMaxValueLines)
        return;
    const char* name = path != nullptr ? path : "";
    if (placeKind != nullptr)
        debugPrintf(0, "%s %s %d: %s", name, placeKind, placeNumber, text);
    else
        debugPrintf(0, "%s: %s", name, text);
}

// Brings a value to the nearer bound and reports it: a tune of 12000 cents with bounds of ±9600
// returns 9600. Values on a bound pass without a report.
double SampleMapWithZones::heldValue(const char* field, const char* unit, double value, double low, double high) {
    if (value >= low && value <= high)
        return value;
    const double held = value > high ? high : low; // NaN is held low: callers take no NaN here
    const char* gap = unit[0] != 0 ? " " : "";
    char text[200];
    std::snprintf(text, sizeof text, "%s %g%s%s is not within %g ... %g%s%s; held at %g%s%s", field, value, gap, unit,
                  low, high, gap, unit, held, gap, unit);
    reportValue(text);
    return held;
}

// Unlike heldValue, a value out of range is refused and not moved. The caller then leaves its
// field alone, so an earlier or inherited value stays in force.
bool SampleMapWithZones::acceptValue(const char* field, double value, double low, double high) {
    if (std::isfinite(value) && value >= low && value <= high)
        return true;
    char text[200];
    std::snprintf(text, sizeof text, "%s %g is not within %g ... %g; left out", field, value, low, high);
    reportValue(text);
    return false;
}

bool SampleMapWithZones::writeZoneDump(const char* dumpPath) const {
    if (zones == nullptr || dumpPath == nullptr)
        return false;
    std::unique_ptr<Q6File> file(Q6File::open(dumpPath, true));
    if (file == nullptr)
        return false;
    // The dump is a 4-byte count, the zone structs as they lie in memory, then the sample data of
    // the zones in the same order. The structs include pointers and the build's own layout, so a
    // reader must match that layout and ignore the pointers. A sample shared by two zones is
    // written twice.
    const int32_t count = zoneCount();
    file->write(&count, 4);
    for (const SampleZone* zone = zones; zone != nullptr; zone = zone->next)
        file->write(zone, sizeof(SampleZone));
    for (const SampleZone* zone = zones; zone != nullptr; zone = zone->next)
        if (zone->sample != nullptr && zone->sample->data != nullptr && zone->sample->size > 0)
            file->write(zone->sample->data, zone->sample->size);
    return true;
}

// Points just past the last separator: for "maps/kit.sfz" the folder is the first 5 characters,
// "maps/". Without a separator it returns path itself, an empty folder.
const char* SampleMapWithZones::folderEnd() const noexcept {
    if (path == nullptr)
        return nullptr;
    const char* end = path;
    for (const char* c = path; *c != 0; ++c)
        if (*c == '/' || *c == '\\')
            end = c + 1;
    return end;
}

// On success the caller holds a reference and must release it or give it to a zone. A cached item
// that is not a sample is released here, so null never leaves a reference behind.
Sample* SampleMapWithZones::loadZoneSample(content* cache, const char* samplePath) {
    if (cache == nullptr)
        return nullptr;
    Q6ContentItem* item = cache->loadAudio(samplePath);
    if (item == nullptr)
        return nullptr;
    if (!item->isSample) {
        item->release();
        return nullptr;
    }
    return static_cast<Sample*>(item);
}

// ---- SFZ ----

struct SampleMapSFZ::Record {
    std::string sample;
    int lokey = 0, hikey = 127, lovel = 0, hivel = 127;
    int keycenter = 60;
    int transpose = 0;
    float keytrack = 100.0f;
    float tune = 0.0f;
    float volume = 0.0f;
};

// Walks the text once, byte by byte. `group` holds the values regions inherit, `region` the zone
// being collected, and `current` the one that opcodes write to. A region becomes a zone when the
// next header or the end of the text is reached, since only then are its opcodes complete.
SampleMapSFZ::SampleMapSFZ(const char* path_, char* data_, int size_, content* cache) : SampleMapWithZones(path_) {
    // Takes over the buffer, which is freed on return and also when parsing throws.
    std::unique_ptr<char[]> owned(data_);
    const auto* data = reinterpret_cast<const uint8_t*>(data_);
    const int size = data != nullptr ? size_ : 0;
    Record group;
    Record region;
    Record* current = &region;
    int tokenStart = 0; // -1: the current token is glued to earlier text
    int i = 0;
    int line = 1;
    setPlace("line", line);
    while (i < size && data[i] != 0) {
        const uint8_t c = data[i];
        if (sampleMapBlank(c)) {
            if (c == '\n')
                setPlace("line", ++line);
            tokenStart = ++i;
            continue;
        }
        if (c == '/') {
            // One slash outside a value the parser has consumed starts a comment. The scan stops
            // on the newline itself, so the blank branch above still counts the line and starts a
            // new token.
            while (i < size && data[i] != '\n' && data[i] != 0)
                ++i;
            continue;
        }
        if (c == '>' && tokenStart >= 0) {
            const std::string token(reinterpret_cast<const char*>(data + tokenStart),
                                    static_cast<std::size_t>(i - tokenStart));
            // The finished region is emitted before it is overwritten with the group's values. For
            // "<group> lovel=64 <region> sample=a.wav <region> sample=b.wav" both zones get a
            // loVel of 64.
            if (token == "<region") {
                emit(region, cache);
                region = group;
                current = &region;
            } else if (token == "<group") {
                emit(region, cache);
                group = Record();
                // Emptied so that the region just emitted is not emitted again at the next header.
                // A sample named in the group makes a zone only through a region that follows.
                region = Record();
                current = &group;
            }
            ++i;
            tokenStart = -1;
            continue;
        }
        if (c != '=' || tokenStart < 0) {
            ++i;
            continue;
        }
        // The opcodes below are 3 ("key") to 15 ("pitch_keycenter") characters long. Any other
        // length becomes an empty name that matches none, which avoids copying long stray text.
        const int nameLength = i - tokenStart;
        const std::string name =
            nameLength >= 3 && nameLength <= 15
                ? std::string(reinterpret_cast<const char*>(data + tokenStart), static_cast<std::size_t>(nameLength))
                : std::string();
        ++i; // the value
        // Text left over from a value is not taken for an opcode name until a blank starts a new
        // token.
        tokenStart = -1;
        Record& r = *current;
        // A key or velocity is taken only within its window, a tuning value or a volume held
        // within its range (the class's header).
        auto key = [&](int& field, int low) {
            // The value is read before it is judged, so i moves past it even when it is refused.
            const int value = sfzKeyValue(data, size, i);
            if (acceptValue(name.c_str(), value, low, kMaxKey))
                field = value;
        };
        auto held = [&](const char* unit, double limit) {
            return heldValue(name.c_str(), unit, sfzDecimalValue(data, size, i), -limit, limit);
        };
        if (name == "key") {
            const int value = sfzKeyValue(data, size, i);
            if (acceptValue("key", value, kMinKey, kMaxKey))
                r.lokey = r.hikey = r.keycenter = value;
        } else if (name == "lokey") {
            key(r.lokey, kMinKey);
        } else if (name == "hikey") {
            key(r.hikey, kMinKey);
        } else if (name == "lovel") {
            key(r.lovel, kMinVelocity);
        } else if (name == "hivel") {
            key(r.hivel, kMinVelocity);
        } else if (name == "pitch_keycenter") {
            key(r.keycenter, kMinKeycenter);
        } else if (name == "transpose") {
            r.transpose = static_cast<int>(
                heldValue("transpose", "semitones", sfzKeyValue(data, size, i), -kSfzMaxTranspose, kSfzMaxTranspose));
        } else if (name == "tune") {
            r.tune = static_cast<float>(held("cents", kSfzMaxTuneCents));
        } else if (name == "volume") {
            r.volume = static_cast<float>(
                heldValue("volume", "dB", sfzDecimalValue(data, size, i), kSfzMinVolumeDb, kSfzMaxVolumeDb));
        } else if (name == "pitch_keytrack") {
            r.keytrack = static_cast<float>(held("cents", kSfzMaxKeytrack));
        } else if (name == "sample") {
            const int start = i;
            int end = start;
            while (end < size && data[end] != '\t' && data[end] != '\n' && data[end] != '\r' && data[end] != 0)
                ++end;
            // Names may hold blanks: an '=' after a blank belongs to the next opcode, whose
            // name starts after the last blank before it.
            int stop = end;
            bool blankSeen = false;
            // For "my kick.wav lokey=36" the '=' comes after a blank, so k steps back to the 'l'
            // and stop is the blank before it; the name is "my kick.wav". An '=' with no blank
            // before it, as in "a=b.wav", belongs to the name.
            for (int j = start; j < end; ++j) {
                if (data[j] == ' ')
                    blankSeen = true;
                else if (data[j] == '=' && blankSeen) {
                    int k = j;
                    while (k > start && data[k - 1] != ' ')
                        --k;
                    stop = k > start ? k - 1 : start; // the blank before the opcode's name
                    break;
                }
            }
            int nameEnd = stop;
            if (stop < end)
                while (nameEnd > start && data[nameEnd - 1] == ' ')
                    --nameEnd;
            r.sample.assign(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(nameEnd - start));
            // Goes on from the blank and not from the opcode's name: the blank is what sets
            // tokenStart again, and without it the next opcode would be skipped.
            i = stop;
        }
    }
    // No header follows the last region, so it is emitted here.
    emit(region, cache);
    setPlace(nullptr, 0);
    finishZones();
}

// Makes one zone from a finished region. A record without a sample name, or whose sample cannot be
// loaded, adds nothing.
void SampleMapSFZ::emit(const Record& record, content* cache) {
    if (record.sample.empty())
        return;
    std::string samplePath = record.sample;
    if (!sampleMapAbsolute(samplePath)) {
        const char* folder = folderEnd();
        samplePath = (folder != nullptr ? std::string(path, static_cast<std::size_t>(folder - path)) : std::string()) +
                     samplePath;
    }
    Sample* sample = loadZoneSample(cache, samplePath.c_str());
    if (sample == nullptr)
        return;
    auto* zone = new SampleZone();
    zone->sample = sample;
    // Only whether keytrack is 0 counts here: it gives root key 0, and any other value keeps the
    // key centre.
    zone->rootKey = record.keytrack != 0.0f ? record.keycenter : 0;
    // In semitones: a tune of 50 cents with a transpose of −12 gives −11.5. A volume of −6 dB
    // gives a gain of 10^−0.3, about 0.5.
    zone->tune = record.tune * 0.01f + static_cast<float>(record.transpose);
    zone->gain = std::pow(10.0f, record.volume * 0.05f);
    zone->loKey = static_cast<int8_t>(record.lokey);
    zone->hiKey = static_cast<int8_t>(record.hikey);
    zone->loVel = static_cast<int8_t>(record.lovel);
    zone->hiVel = static_cast<int8_t>(record.hivel);
    insertZone(zone);
}

// ---- .fxp programs ----

SampleMapHalion::SampleMapHalion(const char* path_, char* data_, int size, content* cache) : SampleMapWithZones(path_) {
    std::unique_ptr<char[]> owned(data_);
    const auto* data = reinterpret_cast<const uint8_t*>(data_);
    if (data == nullptr || size < 68 || std::memcmp(data + 60, "HaPa", 4) != 0)
        return;
    // The length at byte 64 covers a block to step over: a length of 32 puts the first record at
    // byte 100. 64 bits keep a huge length from wrapping to a position inside the file.
    int64_t at = 68 + int64_t{readBigU32(data + 64)};
    int zoneRecord = 0;
    // Records lie more than 1000 bytes before the end; each one advances by at least its header.
    while (at + 8 <= size && at < int64_t{size} - 1000) {
        const int64_t length = readBigU32(data + at + 4);
        if (length > size - at - 8)
            break; // a record running past the file
        // Other record types are stepped over by their length. The zone number in reports counts
        // "HaSm" records alone.
        if (std::memcmp(data + at, "HaSm", 4) == 0) {
            setPlace("zone", ++zoneRecord);
            readZone(data + at + 8, static_cast<int>(length), cache);
        }
        at += 8 + length;
    }
    setPlace(nullptr, 0);
    finishZones();
}

// Reads one zone record: two zero-terminated strings from byte 8, then numbers whose place depends
// on the version. All offsets are checked before the first number is read, and a record that fails
// a check is dropped whole.
void SampleMapHalion::readZone(const uint8_t* record, int length, content* cache) {
    // Every field is read only when it lies inside the record.
    auto inside = [length](int64_t offset, int bytes) { return offset >= 0 && offset + bytes <= length; };
    if (!inside(0, 4))
        return;
    const uint32_t version = readBigU32(record);
    const auto n = static_cast<int16_t>(length & 0xFFFF);
    const auto* nameStart = reinterpret_cast<const char*>(record + 8);
    if (!inside(8, 1))
        return;
    // The search is bounded by the record, so an unterminated name ends the zone and the string
    // made from nameStart below stays inside it.
    const auto* firstEnd = static_cast<const uint8_t*>(std::memchr(nameStart, 0, static_cast<std::size_t>(length - 8)));
    if (firstEnd == nullptr)
        return;
    const int64_t secondStart = firstEnd - record + 1;
    if (!inside(secondStart, 1))
        return;
    const auto* secondEnd = static_cast<const uint8_t*>(
        std::memchr(record + secondStart, 0, static_cast<std::size_t>(length - secondStart)));
    if (secondEnd == nullptr)
        return;
    // First byte after the second string, the base for most fields. "a/b.wav" fills bytes 8 to 15
    // with its zero; with an empty second string at 16, b is 17.
    const int64_t b = secondEnd - record + 1;
    std::string samplePath(nameStart);
    for (char& c : samplePath)
        if (c == '\\')
            c = '/';

    const bool old = version < 4111;
    // From version 4111 on, the key and velocity range is counted back from the record's end: a
    // length of 1000 puts the low key at 842. Older records count it from b.
    const int64_t rangeAt[4] = {old ? b + 0x2AC : n - 158, old ? b + 0x2B0 : n - 154, old ? b + 0x2B4 : n - 150,
                                old ? b + 0x2B8 : n - 146};
    const int64_t switchAt = old ? b + 0x2FC : b + 0x34;
    const int64_t rootAt = old ? b + 0x2C8 : b + 0x24;
    const int64_t octaveAt = old ? b + 0x2BC : b + 0x28;
    const int64_t semitoneAt = old ? b + 0x304 : b + 0x2C;
    const int64_t fineAt = old ? b + 0x268 : b + 0x30;
    const int64_t levelAt = old ? b + 0x248 : b;
    for (int64_t at : rangeAt)
        if (!inside(at, 4))
            return;
    if (!inside(switchAt, 4) || !inside(rootAt, 4) || !inside(octaveAt, 4) || !inside(semitoneAt, 4) ||
        !inside(fineAt, 4) || !inside(levelAt, 8))
        return;
    auto field = [record](int64_t at) { return static_cast<int32_t>(readBigU32(record + at)); };
    const uint32_t fineBits = readBigU32(record + fineAt);
    float fine = 0.0f;
    std::memcpy(&fine, &fineBits, 4);
    const uint64_t levelBits = readBigU64(record + levelAt);
    double level = 0.0;
    std::memcpy(&level, &levelBits, 8);

    // The numbers as the format stores them (the class's header names the exceptions).
    auto zone = std::make_unique<SampleZone>();
    zone->loKey = fxpLowByte(field(rangeAt[0]));
    zone->hiKey = fxpLowByte(field(rangeAt[1]));
    zone->loVel = fxpLowByte(field(rangeAt[2]));
    zone->hiVel = fxpLowByte(field(rangeAt[3]));
    // A non-zero switch gives root key 0, as emit does for a keytrack of 0.
    zone->rootKey = field(switchAt) != 0 ? 0 : fxpLowByte(field(rootAt));
    double fineTune = fine;
    // Caught before heldValue, which would hold NaN at the low bound of −1 and detune the zone.
    if (!std::isfinite(fine)) {
        reportValue("fine tune is not a number; taken as 0");
        fineTune = 0.0;
    }
    // Each tuning field and the level held within its bound (the class's header).
    const double octave = heldValue("octave", "", field(octaveAt), kFxpMinOctave, kFxpMaxOctave);
    const double semitone = heldValue("semitone", "", field(semitoneAt), -kFxpMaxSemitone, kFxpMaxSemitone);
    fineTune = heldValue("fine tune", "", fineTune, -kFxpMaxFine, kFxpMaxFine);
    // Octave 5, semitone 0 and fine 0.5 are neutral: 0 + 0 + 1 − 1 = 0. Octave 6, semitone 2 and
    // fine 0.75 give 12 + 2 + 1.5 − 1 = 14.5 semitones.
    zone->tune = static_cast<float>((octave - 5.0) * 12.0 + semitone + 2.0 * fineTune - 1.0);
    // A level of 0 or below (or not a number) switches the zone off (dropped below); any other,
    // an infinite one too, is held within the level bound.
    zone->gain = 0.0f;
    if (level > 0.0) {
        const double db = std::isfinite(level) ? 20.0 * std::log10(level) : level;
        const double heldDb = heldValue("level", "dB", db, kFxpMinLevelDb, kFxpMaxLevelDb);
        // A level within the bounds is stored as read, without a detour through decibels that
        // could round it.
        zone->gain = static_cast<float>(heldDb == db ? level : std::pow(10.0, heldDb * 0.05));
    }

    // The sample's path relative to the map's folder, in the form that worked last time first.
    const char* folderStop = folderEnd();
    const std::string folder =
        folderStop != nullptr ? std::string(path, static_cast<std::size_t>(folderStop - path)) : "";
    const std::size_t lastSlash = samplePath.rfind('/');
    const std::string fileName = lastSlash == std::string::npos ? samplePath : samplePath.substr(lastSlash + 1);
    // Keeps at most the last folder: "C:/kits/drums/kick.wav" gives "drums/kick.wav", since the
    // rest of the stored path belongs to the machine that saved it.
    std::string tail = fileName;
    if (lastSlash != std::string::npos && lastSlash > 0) {
        const std::size_t folderSlash = samplePath.rfind('/', lastSlash - 1);
        tail = samplePath.substr(folderSlash == std::string::npos ? 0 : folderSlash + 1);
    }
    // Removed so that the forms with "samples/" do not name that folder twice.
    if (tail.compare(0, 8, "samples/") == 0 || tail.compare(0, 8, "Samples/") == 0)
        tail.erase(0, 8);
    const std::string forms[4] = {folder + tail, folder + "samples/" + tail, folder + fileName,
                                  folder + "samples/" + fileName};
    Sample* sample = nullptr;
    const int first = halionPathForm.load(std::memory_order_relaxed) & 3;
    // Starts with the remembered form and wraps round: from 2 the order is 2, 3, 0, 1. The form
    // that loads is stored for the next zone or map.
    for (int k = 0; k < 4 && sample == nullptr; ++k) {
        const int form = (first + k) & 3;
        sample = loadZoneSample(cache, forms[form].c_str());
        if (sample != nullptr)
            halionPathForm.store(form, std::memory_order_relaxed);
    }
    // A zone with a high velocity of 0 or no gain is dropped too, and by then its sample is
    // loaded, so the reference must be given back. The zone itself is freed by its unique_ptr.
    if (zone->hiVel == 0 || sample == nullptr || !(zone->gain > 0.0f)) {
        if (sample != nullptr)
            sample->release();
        return;
    }
    zone->sample = sample;
    insertZone(zone.release());
}

} // namespace Vantor::Q6Z
