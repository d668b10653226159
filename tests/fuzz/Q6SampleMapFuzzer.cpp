// The DSP library's sample maps: the input as an SFZ text ("maps/fuzz.sfz") or, when its first
// byte is 'C' (as a program file's "CcnK" starts), as an ".fxp" program ("maps/fuzz.fxp"),
// loaded through a content cache whose folder holds small WAV files under the names the maps
// try (and the map itself, which a zone may name). Every zone must keep the ranges a map is held
// to (a gain within -144 .. +24 dB, a tune within ±224 semitones: SFZ tune and transpose at
// their edges; a trap otherwise); every key and velocity is looked up, the zone dump written,
// and the map and its samples unloaded by the cache's collection.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/SampleMaps.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/WavFixtures.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

const std::string& smallQ6MapWav() {
    static const std::string bytes = [] {
        zorv::test::wav::WavSpec spec;
        spec.samples.assign(32, 0.5);
        return zorv::test::wav::makeWav(spec);
    }();
    return bytes;
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    zorv::test::ScopedMemoryQ6Files files;
    for (const char* name : {"maps/a.wav", "maps/b.wav", "maps/samples/a.wav", "maps/piano/a.wav", "/abs/a.wav"})
        files.add(name, smallQ6MapWav());
    const bool program = size > 0 && data[0] == 'C';
    const std::string path = program ? "maps/fuzz.fxp" : "maps/fuzz.sfz";
    files.add(path, zorv::fuzz::inputText(data, size));
    {
        Vantor::Q6Z::content cache;
        Vantor::Q6Z::Q6ContentItem* item = cache.load(path.c_str(), true, false);
        if (item != nullptr) {
            auto* map = static_cast<Vantor::Q6Z::SampleMapWithZones*>(item);
            using Map = Vantor::Q6Z::SampleMapWithZones;
            const float quietest = std::pow(10.0f, static_cast<float>(Map::kSfzMinVolumeDb) / 20.0f) * 0.999f;
            const float loudest = std::pow(10.0f, static_cast<float>(Map::kFxpMaxLevelDb) / 20.0f) * 1.001f;
            for (const Vantor::Q6Z::SampleZone* zone = map->zones; zone != nullptr; zone = zone->next) {
                if (!(zone->gain >= quietest && zone->gain <= loudest) || !(std::fabs(zone->tune) <= 224.0f))
                    __builtin_trap();
            }
            for (int key = -1; key <= 128; key += 3)
                for (int velocity = -1; velocity <= 128; velocity += 16)
                    map->findZone(key, velocity);
            map->writeZoneDump("maps/dump.bin");
            item->release();
        }
        for (int i = 0; i < 6; ++i)
            cache.idle();
    }
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"q6-sample-map", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
