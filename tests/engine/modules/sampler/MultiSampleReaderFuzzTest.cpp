// Damaged multisample texts and region objects: mutations of valid ".dvkm" texts must read as a
// clean success or failure, never crash or leave a multisample half replaced (run under the
// sanitizers). Bounded by an iteration count with a fixed seed, so every run does the same work;
// the libFuzzer program tests/fuzz/MultiSampleFuzzer.cpp searches further.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/modules/sampler/MultiSample.h"
#include "engine/modules/sampler/RoundRobinState.h"
#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Sampler::MultiSample;
using zorv::test::samples::MultiSampleTest;

// An even count gives each of the two valid texts 150 mutations.
constexpr int kIterations = 300;

// The first text covers a content reference ("<BBBB>:"), loop fields, group counters and a stored
// path; the second has a name and a crossfade flag instead. Both must stay loadable, since
// mutations start from them.
const char* const kValid[] = {
    R"({"mspath":"m/a.dvkm","r":[{"P":"samples/s.dvks","l":0,"L":63,"V":127,"rr":"A","dB":-3.5,"E":20},)"
    R"({"P":"<BBBB>:samples/s.dvks","l":0,"L":63,"V":127,"rr":"A","i":true,"SS":1,"SE":9},)"
    R"({"p":"s.dvks","l":64,"L":127,"V":127,"rr":"None","d":2,"g":1}],"roundRobins":{"A":3},"gainDB":-6.0})",
    R"({"name":"Piano","r":[{"P":"samples/s.dvks","L":127,"V":127,"S":100,"rk":60,"t":2}],"crossfadeNotes":true})",
};

// Pieces that break the structure, repeat known keys or strain value handling: 1e999 overflows a
// double, 4294967296 is 2^32 and does not fit 32 bits, and "../x" climbs out of the folder.
const char* const kTokens[] = {"{", "}", "[", "]", ",", ":", "\"r\"", "\"L\"", "1e999", "-1", "4294967296",
                               "null", "true", "\"<\"", "\"../x\"", "1.5", "\"rr\"", "\"dB\""};

// Applies one to three edits to its own copy: cut the tail, overwrite a byte, insert a token or
// erase a few bytes. A cut at position 0 empties the text, so the loop checks for that before the
// modulo by its size.
std::string mutate(std::string text, std::mt19937& rng) {
    const int steps = 1 + int(rng() % 3);
    for (int s = 0; s < steps && !text.empty(); ++s) {
        const size_t at = rng() % text.size();
        switch (rng() % 4) {
        case 0:
            text.resize(at);
            break;
        case 1:
            text[at] = static_cast<char>(rng());
            break;
        case 2:
            text.insert(at, kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])]);
            break;
        default:
            // Near the end fewer than six bytes may remain; erase stops at the end of the string,
            // so the length needs no check.
            text.erase(at, 1 + rng() % 6);
            break;
        }
    }
    return text;
}

TEST_F(MultiSampleTest, DamagedTextsReadCleanlyOrChangeNothing) {
    zorv::test::samples::writeFloatSample(folderA, "s", 40, 1);
    zorv::test::samples::writeFloatSample(folderB, "s", 30, 2);
    std::mt19937 rng(20261214);
    MultiSample ms(&project);
    for (int i = 0; i < kIterations; ++i) {
        const std::string text = mutate(kValid[i % 2], rng);
        folderA.write("m/fuzzed.dvkm", text);
        const size_t before = ms.getNumRegions();
        const std::string pathBefore = ms.getPath();
        // The remainders by 2 and by 3 combine, so within six rounds each text is loaded both into
        // memory and streaming. The same multisample is reused, so a failed load has an earlier
        // state to preserve.
        if (ms.load(contentA.getContentFileSystem(), "m/fuzzed", nullptr, (i % 3) != 0)) {
            // The path comes from the file that was read, even though the first text stores
            // "m/a.dvkm" and the second has a name.
            EXPECT_EQ(ms.getPath(), "m/fuzzed.dvkm");
            EXPECT_EQ(ms.roundRobins.groups.count("None"), 1u);
            // Whatever was accepted from a damaged text must be written as a text that is accepted
            // again, with no region lost.
            MultiSample again(&project);
            ASSERT_TRUE(again.setState(ms.getStateText(false))) << text;
            EXPECT_EQ(again.getNumRegions(), ms.getNumRegions());
            Dvk::Sampler::RoundRobinState::Records records;
            Dvk::Sampler::RoundRobinState::countGroups(records, ms);
            const MultiSample::RegionReader reader(ms);
            for (const auto& region : reader.regions()) {
                int32_t start = 0, end = 0;
                // A mutation may leave the start behind the end or beyond the sample's frames; the
                // range handed to playback must still be ordered.
                region->getPlayRange(region->getMetaData(), start, end);
                ASSERT_LE(start, end);
                // The answer is ignored: the call runs the group counters on damaged group names
                // and indices, between the counting and the advance that a note would cause.
                Dvk::Sampler::RoundRobinState::acceptsRegion(records, *region, ms);
            }
            Dvk::Sampler::RoundRobinState::advanceTriggered(records, ms);
        } else {
            EXPECT_EQ(ms.getNumRegions(), before) << text;
            EXPECT_EQ(ms.getPath(), pathBefore) << text;
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
