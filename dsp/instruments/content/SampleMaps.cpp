/*
 * Turns two instrument map formats, SFZ text and .fxp programs, into a list of zones, each tying a
 * key and velocity range to a loaded sample. The two format constructors take over the file's
 * bytes, parse them at once and hand finished zones to insertZone, which keeps the list in the
 * order findZone searches. Relative sample paths are resolved against the map's own folder and
 * loaded through the content cache. A zone in the list holds one reference to its sample, given
 * back by the map's destructor. A zone whose sample cannot be loaded is left out while the rest of
 * the map still loads.
 */
#include "dsp/instruments/content/SampleMaps.h"

#include "dsp/instruments/content/ChunkParser.h"
#include "dsp/instruments/content/ContentCache.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace Vantor::Q6Z {

namespace {

// Counts the space and every control byte below it, so tabs and line ends separate tokens too. The
// unsigned type keeps bytes from 128 up, as in UTF-8 names, out of the blanks.
bool sampleMapBlank(uint8_t c) noexcept {
    return c < '!';
}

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
        // Setting bit 0x20 folds capitals to lower case, so C4 and c4 are the same key. Digits
        // already have that bit and fall through to the plain integer below.
        const int letter = data[i] | 0x20;
        if (letter >= 'a' && letter <= 'g') {
            semitone = semitones[letter - 'a'];
            ++i;
            // The note letter is already consumed, so a 'b' here is a flat: "bb3" gives semitone
            // 10 and key 58. "cb4" wraps to semitone 11 and gives 71.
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
    // Once the number reaches 100000 further digits are consumed but not added, so the int cannot
    // overflow and i still ends past the number.
    while (i < size && ((data[i] >= '0' && data[i] <= '9') || data[i] == '-')) {
        if (data[i] == '-')
            negative = !negative;
        else if (number < 100000)
            number = number * 10 + (data[i] - '0');
        ++i;
    }
    if (negative)
        number = -number;
    // "a3" gives 12 * 3 + 9 + 12 = 57 and "c-1" gives 0. A letter without digits counts as octave
    // 0, so "c" is 12.
    return semitone >= 0 ? 12 * number + semitone + 12 : number;
}

float sfzDecimalValue(const uint8_t* data, int size, int& i) {
    double value = 0.0;
    // Doubles as the parser's state: 0 while in the integer part, then the place value of the next
    // decimal. "-12.5" builds 12, adds 0.1 * 5 and is negated at the end; a second '.' ends the
    // number.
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

// Index of the path form that last found a sample, shared by all .fxp maps. It only decides which
// form is tried first, so relaxed ordering is enough.
std::atomic<int> SampleMapFxp::pathForm{0};

SampleMapWithZones::SampleMapWithZones(const char* path_) : SampleMap(path_, nullptr, 0, nullptr) {}

SampleMapWithZones::~SampleMapWithZones() {
    while (zones != nullptr) {
        SampleZone* zone = zones;
        zones = zone->next;
        if (zone->sample != nullptr)
            zone->sample->release();
        delete zone;
    }
}

// Both ranges include their ends. Where zones overlap the first in list order wins, so
// insertZone's sorting decides the result. The map keeps ownership of the zone returned.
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

// Takes ownership of the zone and sorts by low key, then low velocity: key 60 from velocity 64
// sorts at 60 * 128 + 64 = 7744, after key 60 from velocity 0 at 7680. The <= puts equal zones
// behind earlier ones, so file order breaks ties.
void SampleMapWithZones::insertZone(SampleZone* zone) {
    const int key = zone->loKey * 128 + zone->loVel;
    SampleZone** link = &zones;
    while (*link != nullptr && (*link)->loKey * 128 + (*link)->loVel <= key)
        link = &(*link)->next;
    zone->next = *link;
    *link = zone;
}

bool SampleMapWithZones::writeZoneDump(const char* dumpPath) const {
    // Tested before opening, so a map without zones does not touch the dump file.
    if (zones == nullptr)
        return false;
    std::unique_ptr<Q6File> file(Q6File::open(dumpPath, true));
    if (file == nullptr)
        return false;
    const int32_t count = zoneCount();
    file->write(&count, 4);
    // The structs go out as raw memory, so any change to SampleZone changes the dump's layout. The
    // sample bytes follow in the same zone order.
    for (const SampleZone* zone = zones; zone != nullptr; zone = zone->next)
        file->write(zone, sizeof(SampleZone));
    for (const SampleZone* zone = zones; zone != nullptr; zone = zone->next)
        if (zone->sample != nullptr && zone->sample->data != nullptr && zone->sample->size > 0)
            file->write(zone->sample->data, zone->sample->size);
    return true;
}

// Points just past the last slash of either kind, so the folder keeps its separator: for
// "maps/bass.sfz" the end is 5 characters in. Without a slash it is the start of the path, giving
// an empty folder.
const char* SampleMapWithZones::folderEnd() const noexcept {
    if (path == nullptr)
        return nullptr;
    const char* end = path;
    for (const char* c = path; *c != 0; ++c)
        if (*c == '/' || *c == '\\')
            end = c + 1;
    return end;
}

// The caller receives the reference and must store it in a zone or release it. An item that is not
// a sample is released here, since the cast below relies on isSample.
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

// Regions are emitted late, when the next header or the end of the text shows that their opcodes
// are complete. Opcodes ahead of any header go into the first region.
SampleMapSFZ::SampleMapSFZ(const char* path_, char* data_, int size_, content* cache) : SampleMapWithZones(path_) {
    std::unique_ptr<char[]> owned(data_);
    const auto* data = reinterpret_cast<const uint8_t*>(data_);
    const int size = data != nullptr ? size_ : 0;
    Record group;
    Record region;
    Record* current = &region;
    int tokenStart = 0; // -1: the current token is glued to earlier text
    int i = 0;
    while (i < size && data[i] != 0) {
        const uint8_t c = data[i];
        if (sampleMapBlank(c)) {
            tokenStart = ++i;
            continue;
        }
        // Skips to the line's end. Slashes inside sample paths never get here, because the sample
        // opcode moves i past its whole value.
        if (c == '/') {
            while (i < size && data[i] != '\n' && data[i] != 0)
                ++i;
            continue;
        }
        if (c == '>' && tokenStart >= 0) {
            const std::string token(reinterpret_cast<const char*>(data + tokenStart),
                                    static_cast<std::size_t>(i - tokenStart));
            if (token == "<region") {
                emit(region, cache);
                // A region starts as a copy of its group, so its own opcodes override the
                // inherited ones.
                region = group;
                current = &region;
            } else if (token == "<group") {
                emit(region, cache);
                group = Record();
                // Emptying the region keeps the one just emitted from being emitted again at the
                // next header.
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
        const int nameLength = i - tokenStart;
        // The bounds fit the shortest and longest names handled, "key" and "pitch_keycenter".
        // Other lengths give an empty name, which matches no opcode.
        const std::string name =
            nameLength >= 3 && nameLength <= 15
                ? std::string(reinterpret_cast<const char*>(data + tokenStart), static_cast<std::size_t>(nameLength))
                : std::string();
        ++i; // the value
        tokenStart = -1;
        Record& r = *current;
        if (name == "key") {
            // Sets three fields at once, so a later lokey, hikey or pitch_keycenter can still
            // override its part.
            r.lokey = r.hikey = r.keycenter = sfzKeyValue(data, size, i);
        } else if (name == "lokey") {
            r.lokey = sfzKeyValue(data, size, i);
        } else if (name == "hikey") {
            r.hikey = sfzKeyValue(data, size, i);
        } else if (name == "lovel") {
            r.lovel = sfzKeyValue(data, size, i);
        } else if (name == "hivel") {
            r.hivel = sfzKeyValue(data, size, i);
        } else if (name == "pitch_keycenter") {
            r.keycenter = sfzKeyValue(data, size, i);
        } else if (name == "transpose") {
            r.transpose = sfzKeyValue(data, size, i);
        } else if (name == "tune") {
            r.tune = sfzDecimalValue(data, size, i);
        } else if (name == "volume") {
            r.volume = sfzDecimalValue(data, size, i);
        } else if (name == "pitch_keytrack") {
            r.keytrack = sfzDecimalValue(data, size, i);
        } else if (name == "sample") {
            const int start = i;
            int end = start;
            while (end < size && data[end] != '\t' && data[end] != '\n' && data[end] != '\r' && data[end] != 0)
                ++end;
            // Names may hold blanks: an '=' after a blank belongs to the next opcode, whose
            // name starts after the last blank before it.
            int stop = end;
            // In "kick 1.wav lokey=36" the '=' follows a blank, so the scan walks back to the 'l'
            // and stops at the blank before it, leaving "kick 1.wav". An '=' ahead of the first
            // blank stays part of the name.
            bool blankSeen = false;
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
            // Resuming on the blank lets the main loop start a new token at the next opcode's
            // name.
            i = stop;
        }
    }
    // No header follows the last region, so it is emitted here.
    emit(region, cache);
}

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
    // Keytrack is only compared with zero here: zero stores root key 0, anything else stores the
    // key centre.
    zone->rootKey = record.keytrack != 0.0f ? record.keycenter : 0;
    // Cents become semitones: tune -50 with transpose 12 gives 11.5.
    zone->tune = record.tune * 0.01f + static_cast<float>(record.transpose);
    // Decibels become a linear factor: 0 gives 1 and -6 about 0.5.
    zone->gain = std::pow(10.0f, record.volume * 0.05f);
    zone->loKey = static_cast<int8_t>(record.lokey);
    zone->hiKey = static_cast<int8_t>(record.hikey);
    zone->loVel = static_cast<int8_t>(record.lovel);
    zone->hiVel = static_cast<int8_t>(record.hivel);
    insertZone(zone);
}

// ---- .fxp programs ----

SampleMapFxp::SampleMapFxp(const char* path_, char* data_, int size, content* cache) : SampleMapWithZones(path_) {
    std::unique_ptr<char[]> owned(data_);
    const auto* data = reinterpret_cast<const uint8_t*>(data_);
    if (data == nullptr || size < 68 || std::memcmp(data + 60, "HaPa", 4) != 0)
        return;
    // 64-bit, because the stored offset may be anything up to 32 bits and must not wrap before the
    // loop compares it with the size.
    int64_t at = 68 + int64_t{readBigU32(data + 64)};
    // Records lie more than 1000 bytes before the end; each one advances by at least its header.
    while (at + 8 <= size && at < int64_t{size} - 1000) {
        const int64_t length = readBigU32(data + at + 4);
        // Stops the walk altogether, since the next record's position depends on this length.
        // Passing the test also means the length fits an int.
        if (length > size - at - 8)
            break; // a record running past the file
        if (std::memcmp(data + at, "HaSm", 4) == 0)
            readZone(data + at + 8, static_cast<int>(length), cache);
        at += 8 + length;
    }
}

void SampleMapFxp::readZone(const uint8_t* record, int length, content* cache) {
    // Every field is read only when it lies inside the record.
    auto inside = [length](int64_t offset, int bytes) { return offset >= 0 && offset + bytes <= length; };
    if (!inside(0, 4))
        return;
    const uint32_t version = readBigU32(record);
    // The newer layout finds its ranges from the record's end: with length 1200 the low key lies
    // at 1042 and the high velocity at 1054.
    const auto n = static_cast<int16_t>(length & 0xFFFF);
    const auto* nameStart = reinterpret_cast<const char*>(record + 8);
    if (!inside(8, 1))
        return;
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
    // Offset just past the second string, from which the other fields are measured. That string is
    // only skipped; the first one is the sample's path.
    const int64_t b = secondEnd - record + 1;
    std::string samplePath(nameStart);
    for (char& c : samplePath)
        if (c == '\\')
            c = '/';

    const bool old = version < 4111;
    const int64_t rangeAt[4] = {old ? b + 0x2AC : n - 158, old ? b + 0x2B0 : n - 154, old ? b + 0x2B4 : n - 150,
                                old ? b + 0x2B8 : n - 146};
    const int64_t switchAt = old ? b + 0x2FC : b + 0x34;
    const int64_t rootAt = old ? b + 0x2C8 : b + 0x24;
    const int64_t octaveAt = old ? b + 0x2BC : b + 0x28;
    const int64_t semitoneAt = old ? b + 0x304 : b + 0x2C;
    const int64_t fineAt = old ? b + 0x268 : b + 0x30;
    const int64_t levelAt = old ? b + 0x248 : b;
    // All offsets are checked before any field is read, so a short record is dropped whole.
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

    auto zone = std::make_unique<SampleZone>();
    zone->loKey = static_cast<int8_t>(field(rangeAt[0]) & 0xFF);
    zone->hiKey = static_cast<int8_t>(field(rangeAt[1]) & 0xFF);
    zone->loVel = static_cast<int8_t>(field(rangeAt[2]) & 0xFF);
    zone->hiVel = static_cast<int8_t>(field(rangeAt[3]) & 0xFF);
    // A nonzero switch stores root key 0, as a zero keytrack does for SFZ.
    zone->rootKey = field(switchAt) != 0 ? 0 : static_cast<int8_t>(field(rootAt) & 0xFF);
    const double octave = field(octaveAt);
    const double semitone = field(semitoneAt);
    // Octave 5, semitone 0 and fine 0.5 give no shift; fine 0 to 1 spans one semitone down to one
    // up. Octave 6, semitone 3 and fine 0.75 give 12 + 3 + 1.5 - 1 = 15.5.
    zone->tune = static_cast<float>((octave - 5.0) * 12.0 + semitone + 2.0 * fine - 1.0);
    // An infinite or NaN level becomes 0, which the gain test below then rejects.
    zone->gain = std::isfinite(level) ? static_cast<float>(level) : 0.0f;

    // The sample's path relative to the map's folder, in the form that worked last time first.
    const char* folderStop = folderEnd();
    const std::string folder =
        folderStop != nullptr ? std::string(path, static_cast<std::size_t>(folderStop - path)) : "";
    const std::size_t lastSlash = samplePath.rfind('/');
    const std::string fileName = lastSlash == std::string::npos ? samplePath : samplePath.substr(lastSlash + 1);
    std::string tail = fileName;
    // Keeps the last folder with the file name: "x/y/kick.wav" gives "y/kick.wav". A slash at
    // position 0 is excluded because lastSlash - 1 would wrap.
    if (lastSlash != std::string::npos && lastSlash > 0) {
        const std::size_t folderSlash = samplePath.rfind('/', lastSlash - 1);
        tail = samplePath.substr(folderSlash == std::string::npos ? 0 : folderSlash + 1);
    }
    // The forms below add "samples/" themselves, so it must not appear twice.
    if (tail.compare(0, 8, "samples/") == 0 || tail.compare(0, 8, "Samples/") == 0)
        tail.erase(0, 8);
    const std::string forms[4] = {folder + tail, folder + "samples/" + tail, folder + fileName,
                                  folder + "samples/" + fileName};
    Sample* sample = nullptr;
    // The mask keeps the index within the four forms. Starting from 2, the order tried is 2, 3, 0,
    // 1.
    const int first = pathForm.load(std::memory_order_relaxed) & 3;
    for (int k = 0; k < 4 && sample == nullptr; ++k) {
        const int form = (first + k) & 3;
        sample = loadZoneSample(cache, forms[form].c_str());
        if (sample != nullptr)
            pathForm.store(form, std::memory_order_relaxed);
    }
    // The sample may already be loaded when the zone is rejected, so its reference is given back
    // here. The negated comparison would also reject a NaN gain.
    if (zone->hiVel == 0 || sample == nullptr || !(zone->gain > 0.0f)) {
        if (sample != nullptr)
            sample->release();
        return;
    }
    zone->sample = sample;
    insertZone(zone.release());
}

} // namespace Vantor::Q6Z
