#include "dsp/parts/content/SampleMaps.h"

#include "dsp/parts/content/ContentCache.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/dsp/LibraryMessages.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
namespace wav = zorv::test::wav;
namespace audio = zorv::test::audio;

std::string smallWav() {
    wav::WavSpec spec;
    spec.samples.assign(64, 0.5);
    return wav::makeWav(spec);
}

char* copyBytes(const std::string& text) {
    auto* bytes = new char[text.size() + 1];
    std::memcpy(bytes, text.data(), text.size());
    return bytes;
}

std::unique_ptr<SampleMapSFZ> sfz(content& cache, const std::string& text, const char* path = "maps/test.sfz") {
    return std::make_unique<SampleMapSFZ>(path, copyBytes(text), static_cast<int>(text.size()), &cache);
}

class Q6SampleMapsTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"maps/a.wav", "maps/b.wav", "maps/my piano C4.wav", "maps/piano_C0.wav", "/abs/x.wav"})
            files.add(name, smallWav());
    }
    zorv::test::ScopedMemoryQ6Files files;
};

TEST_F(Q6SampleMapsTest, SfzKeysValuesAndNames) {
    content cache;
    auto map = sfz(cache, "<region> sample=a.wav key=g#3 volume=-6 tune=-50 transpose=12\n"
                          "<region> sample=my piano C4.wav lokey=-1 hikey=c-1 pitch_keytrack=0\n"
                          "<region> sample=/abs/x.wav lokey=cb4 hikey=100 lovel=10\n"
                          "<region> sample=piano_C0.wav lokey=b4 hikey=b4 // a comment key=1\n");
    ASSERT_EQ(4, map->zoneCount());
    SampleZone* zone = map->findZone(56, 100);
    ASSERT_NE(nullptr, zone);
    EXPECT_EQ(56, zone->loKey);
    EXPECT_EQ(56, zone->hiKey);
    EXPECT_EQ(56, zone->rootKey);
    EXPECT_NEAR(0.501f, zone->gain, 0.001f);
    EXPECT_FLOAT_EQ(11.5f, zone->tune);
    EXPECT_STREQ("maps/a.wav", zone->sample->getPath());

    SampleZone* named = map->zones; // sorted first: loKey -1
    EXPECT_EQ(-1, named->loKey);
    EXPECT_EQ(0, named->hiKey);
    EXPECT_EQ(0, named->rootKey);
    EXPECT_STREQ("maps/my piano C4.wav", named->sample->getPath());

    SampleZone* flat = map->findZone(80, 50);
    ASSERT_NE(nullptr, flat);
    EXPECT_EQ(71, flat->loKey); // cb4 is a flat within its octave
    EXPECT_STREQ("/abs/x.wav", flat->sample->getPath());
    EXPECT_EQ(nullptr, map->findZone(80, 5));

    SampleZone* whole = map->findZone(71, 5);
    ASSERT_NE(nullptr, whole);
    EXPECT_STREQ("maps/piano_C0.wav", whole->sample->getPath());
}

TEST_F(Q6SampleMapsTest, SfzGroupsOrderAndFailures) {
    content cache;
    auto map = sfz(cache, "sample=a.wav lokey=1 hikey=1\n"
                          "<group> volume=-6 lokey=10 hikey=20\n"
                          "<region> sample=a.wav\n"
                          "<region> sample=b.wav\n"
                          "<region> sample=missing.wav\n"
                          "<region> sample=test.sfz\n");
    ASSERT_EQ(3, map->zoneCount());
    SampleZone* first = map->findZone(15, 64);
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("maps/a.wav", first->sample->getPath()); // equal keys keep file order
    EXPECT_NEAR(0.501f, first->gain, 0.001f);
    EXPECT_STREQ("maps/b.wav", first->next->sample->getPath());
    ASSERT_NE(nullptr, map->findZone(1, 0)); // the opcodes before the first header
    Q6ContentItem* a = cache.load("maps/a.wav", true, false);
    EXPECT_EQ(3, a->references.load()); // two zones and this load
    a->release();

    // A map naming itself adds nothing and keeps no reference.
    files.add("maps/self.sfz", std::string("<region> sample=self.sfz"));
    EXPECT_EQ(nullptr, cache.load("maps/self.sfz", true, false));
    map.reset();
    EXPECT_EQ(0, cache.load("maps/a.wav", true, false)->references.load() - 1);
}

// An .fxp program: "HaPa" at 60, a header length at 64, then records; "HaSm" zone records
// (version 0x1000: fields after the two names at fixed offsets).
struct FxpZone {
    std::string path;
    int loKey, hiKey, loVel, hiVel;
    double level;
    float fine = 0.0f;
    int octave = 5;
};

std::string fxpProgram(const std::vector<FxpZone>& zones) {
    std::string out(60, '\0');
    out += "HaPa";
    audio::putBig32(out, 4);
    out += "head";
    for (const FxpZone& z : zones) {
        std::string body;
        audio::putBig32(body, 0x1000);
        body += std::string(4, '\0');
        body += z.path + '\0' + "name" + '\0';
        const std::size_t b = body.size();
        body.resize(b + 0x310, '\0');
        auto put32At = [&](std::size_t at, uint32_t v) {
            std::string value;
            audio::putBig32(value, v);
            body.replace(b + at, 4, value);
        };
        put32At(0x2AC, static_cast<uint32_t>(z.loKey));
        put32At(0x2B0, static_cast<uint32_t>(z.hiKey));
        put32At(0x2B4, static_cast<uint32_t>(z.loVel));
        put32At(0x2B8, static_cast<uint32_t>(z.hiVel));
        put32At(0x2C8, 60);
        put32At(0x2BC, static_cast<uint32_t>(z.octave));
        put32At(0x304, 1);
        uint32_t fineBits = 0;
        std::memcpy(&fineBits, &z.fine, 4);
        put32At(0x268, fineBits);
        std::string level;
        audio::putBigDouble(level, z.level);
        body.replace(b + 0x248, 8, level);
        out += "HaSm";
        audio::putBig32(out, static_cast<uint32_t>(body.size()));
        out += body;
    }
    out += std::string(1200, '\0'); // records lie more than 1000 bytes before the end
    return out;
}

TEST_F(Q6SampleMapsTest, FxpZonesAndPathForms) {
    files.add("maps/samples/piano/c.wav", smallWav());
    files.add("maps/d.wav", smallWav());
    content cache;
    const std::string program = fxpProgram({
        {"C:\\Lib\\Samples\\piano\\c.wav", 0, 63, 0, 127, 1.0},
        {"C:\\Other\\d.wav", 64, 127, 1, 127, 0.5},
        {"C:\\Other\\a.wav", 64, 127, 0, 0, 1.0},   // hiVel 0: dropped
        {"C:\\Other\\b.wav", 64, 127, 0, 127, 0.0}, // level 0: dropped
    });
    SampleMapHalion map("maps/prog.fxp", copyBytes(program), static_cast<int>(program.size()), &cache);
    ASSERT_EQ(2, map.zoneCount());
    SampleZone* low = map.findZone(10, 64);
    ASSERT_NE(nullptr, low);
    EXPECT_STREQ("maps/samples/piano/c.wav", low->sample->getPath());
    EXPECT_EQ(60, low->rootKey);
    EXPECT_FLOAT_EQ(0.0f, low->tune); // (5 - 5) × 12 + 1 + 0 - 1
    SampleZone* high = map.findZone(70, 64);
    ASSERT_NE(nullptr, high);
    EXPECT_STREQ("maps/d.wav", high->sample->getPath());
    EXPECT_FLOAT_EQ(0.5f, high->gain);
    Q6ContentItem* a = cache.load("maps/a.wav", true, false);
    EXPECT_EQ(1, a->references.load()); // the dropped zone's reference was given back
    a->release();
}

// The newer record layout (version 4111 on): ranges counted back from the record's length,
// the other fields just after the names, the level first.
std::string fxpProgramNewLayout(const std::string& samplePath) {
    std::string out(60, '\0');
    out += "HaPa";
    audio::putBig32(out, 0);
    std::string body;
    audio::putBig32(body, 0x2000);
    body += std::string(4, '\0');
    body += samplePath + '\0' + '\0';
    const std::size_t b = body.size();
    body.resize(b + 0x200, '\0');
    auto put32At = [&](std::size_t at, uint32_t v) {
        std::string value;
        audio::putBig32(value, v);
        body.replace(at, 4, value);
    };
    std::string level;
    audio::putBigDouble(level, 0.25);
    body.replace(b, 8, level);
    put32At(b + 0x24, 48); // root key
    put32At(b + 0x28, 6);  // octave
    put32At(b + 0x2C, 0);  // semitone
    put32At(b + 0x34, 0);  // root switch
    const std::size_t n = body.size();
    put32At(n - 158, 40);
    put32At(n - 154, 50);
    put32At(n - 150, 0);
    put32At(n - 146, 127);
    out += "HaSm";
    audio::putBig32(out, static_cast<uint32_t>(body.size()));
    return out + body + std::string(1100, '\0');
}

TEST_F(Q6SampleMapsTest, FxpNewerLayoutAndEveryPathForm) {
    files.add("maps/lib/x.wav", smallWav());
    files.add("maps/samples/y.wav", smallWav());
    content cache;
    struct Case {
        std::string path;
        const char* loaded;
    };
    const std::vector<Case> cases = {
        {"D:\\Disk\\lib\\x.wav", "maps/lib/x.wav"},               // form 0: folder + last folder and name
        {"D:\\Disk\\Samples\\piano_C0.wav", "maps/piano_C0.wav"}, // a leading Samples/ leaves the tail
        {"D:\\Disk\\other\\y.wav", "maps/samples/y.wav"},         // form 3: folder + samples/ + name
    };
    for (const Case& c : cases) {
        const std::string program = fxpProgramNewLayout(c.path);
        SampleMapHalion map("maps/new.fxp", copyBytes(program), static_cast<int>(program.size()), &cache);
        ASSERT_EQ(1, map.zoneCount()) << c.path;
        const SampleZone* zone = map.zones;
        EXPECT_STREQ(c.loaded, zone->sample->getPath());
        EXPECT_EQ(40, zone->loKey);
        EXPECT_EQ(50, zone->hiKey);
        EXPECT_EQ(48, zone->rootKey);
        EXPECT_FLOAT_EQ(11.0f, zone->tune); // (6 - 5) × 12 + 0 + 0 - 1
        EXPECT_FLOAT_EQ(0.25f, zone->gain);
    }
}

TEST_F(Q6SampleMapsTest, DamagedFxpRecordsAreBounded) {
    content cache;
    std::string program = fxpProgram({{"a.wav", 0, 127, 0, 127, 1.0}});
    const std::vector<std::pair<std::size_t, std::string>> damages = {
        {64, std::string("\x7f\xff\xff\xff", 4)}, // header length past the file
        {72, std::string("\x7f\xff\xff\xff", 4)}, // record length past the file
        {72, std::string("\0\0\0\x0a", 4)},       // a record too short for its fields
        {68 + 8, std::string("\0\0\x20\0", 4)},   // the newer layout, offsets from the length
    };
    for (const auto& [at, bytes] : damages) {
        std::string damaged = program;
        damaged.replace(at, bytes.size(), bytes);
        SampleMapHalion map("maps/bad.fxp", copyBytes(damaged), static_cast<int>(damaged.size()), &cache);
        EXPECT_LE(map.zoneCount(), 1);
    }
    SampleMapHalion unsigned_("maps/none.fxp", copyBytes("short"), 5, &cache);
    EXPECT_FALSE(unsigned_.isValid());
}

// Every number is held to what the format documents, where it is read: a gain or tuning value
// past its range is held at the nearer edge, a key or velocity past its range is left out (the
// default stays); each with one message naming the map, the line and the value.
TEST_F(Q6SampleMapsTest, SfzValuesHeldToTheFormatsRanges) {
    const float plus6 = std::pow(10.0f, 6.0f / 20.0f);
    const float minus144 = std::pow(10.0f, -144.0f / 20.0f);
    struct Case {
        const char* opcodes;
        float gain, tune;
        int loKey, hiKey, loVel, rootKey;
        const char* message; // null: none
    };
    const Case cases[] = {
        {"volume=-6 tune=-50 lokey=-1", 0.501f, -0.5f, -1, 127, 0, 60, nullptr},
        {"volume=6 tune=9600 transpose=-127 pitch_keytrack=-1200", plus6, -31.0f, 0, 127, 0, 60, nullptr},
        {"volume=700", plus6, 0.0f, 0, 127, 0, 60, "line 1: volume 700 dB is not within -144 ... 6 dB; held at 6 dB"},
        {"volume=800", plus6, 0.0f, 0, 127, 0, 60, "volume 800 dB"},
        {"volume=-200", minus144, 0.0f, 0, 127, 0, 60, "held at -144 dB"},
        {"tune=99999", 1.0f, 96.0f, 0, 127, 0, 60, "tune 99999 cents is not within -9600 ... 9600 cents"},
        {"transpose=500", 1.0f, 127.0f, 0, 127, 0, 60, "transpose 500 semitones"},
        {"pitch_keytrack=5000", 1.0f, 0.0f, 0, 127, 0, 60, "pitch_keytrack 5000 cents"},
        {"tune=10\n\n volume=9", plus6, 0.1f, 0, 127, 0, 60, "line 3: volume 9 dB"},
        {"lokey=-2", 1.0f, 0.0f, 0, 127, 0, 60, "lokey -2 is not within -1 ... 127; left out"},
        {"lokey=300", 1.0f, 0.0f, 0, 127, 0, 60, "lokey 300"},
        {"hikey=c#20", 1.0f, 0.0f, 0, 127, 0, 60, "hikey 253"},
        {"key=999", 1.0f, 0.0f, 0, 127, 0, 60, "key 999"},
        {"pitch_keycenter=-500", 1.0f, 0.0f, 0, 127, 0, 60, "pitch_keycenter -500"},
        {"lovel=200", 1.0f, 0.0f, 0, 127, 0, 60, "lovel 200"},
        {"lovel=-1", 1.0f, 0.0f, 0, 127, 0, 60, "lovel -1"},
    };
    for (const Case& c : cases) {
        zorv::test::ScopedLibraryMessages messages;
        content cache;
        auto map = sfz(cache, std::string("<region> sample=a.wav ") + c.opcodes);
        ASSERT_EQ(1, map->zoneCount()) << c.opcodes;
        const SampleZone* zone = map->zones;
        EXPECT_NEAR(c.gain, zone->gain, c.gain * 1e-3f) << c.opcodes;
        EXPECT_FLOAT_EQ(c.tune, zone->tune) << c.opcodes;
        EXPECT_EQ(c.loKey, zone->loKey) << c.opcodes;
        EXPECT_EQ(c.hiKey, zone->hiKey) << c.opcodes;
        EXPECT_EQ(c.loVel, zone->loVel) << c.opcodes;
        EXPECT_EQ(c.rootKey, zone->rootKey) << c.opcodes;
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.lines().empty()) << messages.text();
        } else {
            EXPECT_TRUE(messages.has({"maps/test.sfz", c.message})) << messages.text();
            EXPECT_EQ(1u, messages.lines().size()) << messages.text();
        }
    }
}

// An .fxp zone's keys are the low bytes of its fields; its tuning fields and level are held
// within bounds no real program reaches (the format documents none), each with one message
// naming the map, the zone and the value; a fine tune that is not a number counts as 0, and a
// level of 0 or not a number drops the zone.
TEST_F(Q6SampleMapsTest, FxpValuesHeldWithinTheirBounds) {
    const float nan = std::nanf("");
    const float plus24 = std::pow(10.0f, 24.0f / 20.0f);
    const float minus144 = std::pow(10.0f, -144.0f / 20.0f);
    struct Case {
        FxpZone zone;
        int zones; // 0: dropped
        float gain, tune;
        int loKey;
        const char* message; // null: none
    };
    const Case cases[] = {
        {{"a.wav", 3, 127, 0, 127, 0.5, 0.25f}, 1, 0.5f, 0.5f, 3, nullptr},
        {{"a.wav", 0, 127, 0, 127, 4.0, 0.0f, 7}, 1, 4.0f, 24.0f, 0, nullptr},
        {{"a.wav", 0x13C, 127, 0, 127, 1.0}, 1, 1.0f, 0.0f, 60, nullptr},
        {{"a.wav", 0, 127, 0, 127, 1e-9}, 1, minus144, 0.0f, 0, "zone 1: level -180 dB is not within -144 ... 24 dB"},
        {{"a.wav", 0, 127, 0, 127, 1.0, nan}, 1, 1.0f, 0.0f, 0, "fine tune is not a number"},
        {{"a.wav", 0, 127, 0, 127, 1.0, 3e38f}, 1, 1.0f, 2.0f, 0, "fine tune 3e+38 is not within -1 ... 1; held at 1"},
        {{"a.wav", 0, 127, 0, 127, 1.0, 0.0f, 1000000}, 1, 1.0f, 60.0f, 0, "octave 1e+06 is not within 0 ... 10"},
        {{"a.wav", 0, 127, 0, 127, 1e308}, 1, plus24, 0.0f, 0, "level 6160 dB is not within -144 ... 24 dB"},
        {{"a.wav", 0, 127, 0, 127, HUGE_VAL}, 1, plus24, 0.0f, 0, "level inf dB"},
        {{"a.wav", 0, 127, 0, 127, std::nan("")}, 0, 0.0f, 0.0f, 0, nullptr},
        {{"a.wav", 0, 127, 0, 127, 0.0}, 0, 0.0f, 0.0f, 0, nullptr},
    };
    for (const Case& c : cases) {
        const std::string label = c.message != nullptr ? c.message : std::to_string(c.zone.level);
        zorv::test::ScopedLibraryMessages messages;
        content cache;
        const std::string program = fxpProgram({c.zone});
        SampleMapHalion map("maps/hostile.fxp", copyBytes(program), static_cast<int>(program.size()), &cache);
        ASSERT_EQ(c.zones, map.zoneCount()) << label;
        if (c.zones > 0) {
            EXPECT_NEAR(c.gain, map.zones->gain, c.gain * 1e-3f) << label;
            EXPECT_FLOAT_EQ(c.tune, map.zones->tune) << label;
            EXPECT_EQ(c.loKey, map.zones->loKey) << label;
        }
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.lines().empty()) << messages.text();
        } else {
            EXPECT_TRUE(messages.has({"maps/hostile.fxp", c.message})) << messages.text();
            EXPECT_EQ(1u, messages.lines().size()) << messages.text();
        }
    }
}

// Every region of a map is loaded, sorted by key once loaded (file order kept among equal keys);
// a map of many bad values says the first ones and counts the rest.
TEST_F(Q6SampleMapsTest, ManyRegionsAndMessages) {
    constexpr int kRegions = 100005;
    std::string text;
    text.reserve(static_cast<std::size_t>(kRegions) * 32);
    for (int i = 0; i < kRegions; ++i)
        text += i % 2 == 0 ? "<region> sample=a.wav lokey=90\n" : "<region> sample=b.wav lokey=10 hikey=20\n";
    zorv::test::ScopedLibraryMessages messages;
    content cache;
    auto map = sfz(cache, text);
    EXPECT_EQ(kRegions, map->zoneCount());
    EXPECT_TRUE(messages.lines().empty()) << messages.text();
    EXPECT_STREQ("maps/b.wav", map->zones->sample->getPath());
    EXPECT_STREQ("maps/a.wav", map->findZone(100, 64)->sample->getPath());
    map.reset();

    messages.clear();
    std::string wrong;
    for (int i = 0; i < SampleMapWithZones::kMaxValueLines + 7; ++i)
        wrong += "<region> sample=a.wav lokey=300\n";
    auto wrongMap = sfz(cache, wrong);
    EXPECT_EQ(SampleMapWithZones::kMaxValueLines + 1, static_cast<int>(messages.lines().size()));
    EXPECT_TRUE(messages.has({"maps/test.sfz", "7 more values"})) << messages.text();
}

// The dump is written where it is asked for; a map without zones writes none.
TEST_F(Q6SampleMapsTest, ZoneDump) {
    content cache;
    auto map = sfz(cache, "<region> sample=a.wav");
    ASSERT_TRUE(map->writeZoneDump("/dumps/dump.bin"));
    const std::vector<uint8_t> bytes = files.bytes("/dumps/dump.bin");
    ASSERT_EQ(4u + 40 + static_cast<std::size_t>(map->zones->sample->size), bytes.size());
    EXPECT_EQ(1u, bytes[0]);
    auto empty = sfz(cache, "nothing here");
    EXPECT_FALSE(empty->writeZoneDump("/dumps/dump2.bin"));
    EXPECT_FALSE(files.contains("/dumps/dump2.bin"));
}

} // namespace ZORV_TEST_FILE
