// The process-wide store of built wavetable sets: what makes two requests share one set, that a
// shared set is the set a build of its own would give (bit for bit, whatever the number of
// threads that built its rows), and that it goes with its last user.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dsp/core/kernels/Fft.h"
#include "engine/modules/oscillators/CycleSynthesizer.h"
#include "engine/modules/oscillators/HarmonicTools.h"
#include "engine/modules/oscillators/WavetableSetCache.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Row r: a bright mix of harmonics 1 .. 40 whose phases move with r.
std::vector<float> richRows(int64_t rows, int64_t length) {
    std::vector<float> samples(static_cast<size_t>(rows * length));
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t i = 0; i < length; ++i) {
            double v = 0.0;
            for (int k = 1; k <= 40; ++k)
                v += std::sin(kTwoPi * k * double(i) / double(length) + 0.1 * double(r * k)) / k;
            samples[static_cast<size_t>(r * length + i)] = static_cast<float>(0.5 * v);
        }
    return samples;
}

WavetableSetOptions options(int64_t rows = 16, int64_t length = 512) {
    WavetableSetOptions o;
    o.numWavetables = rows;
    o.wavetableLength = length;
    return o;
}

bool sameTables(const WavetableDefinition& a, const WavetableDefinition& b) {
    if (a.getNumTables() != b.getNumTables() || a.getNoteTable() != b.getNoteTable())
        return false;
    for (size_t t = 0; t < a.getNumTables(); ++t) {
        const auto* x = a.getTable(t);
        const auto* y = b.getTable(t);
        if (x->size != y->size || std::memcmp(x->samples(), y->samples(), x->size * sizeof(float)) != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(WavetableSetCache, TheSameFileFramesAndOptionsShareOneSetThatGoesWithItsLastUser) {
    WavetableSetCache cache;
    const std::vector<float> frames = richRows(16, 512);
    WavetableSet::Ptr first = cache.obtain("wavetables/a.dvkr", frames.data(), frames.size(), options());
    ASSERT_TRUE(first);
    const std::vector<float> copy = frames; // equal frames at another address
    WavetableSet::Ptr second = cache.obtain("wavetables/a.dvkr", copy.data(), copy.size(), options());
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(cache.getNumBuilt(), 1u);
    EXPECT_EQ(cache.getNumLiveSets(), 1u);

    std::weak_ptr<WavetableSet> watch = first;
    first.reset();
    EXPECT_FALSE(watch.expired());
    second.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(cache.getNumLiveSets(), 0u);

    // Asked for again after the last user went: built anew.
    WavetableSet::Ptr again = cache.obtain("wavetables/a.dvkr", frames.data(), frames.size(), options());
    ASSERT_TRUE(again);
    EXPECT_EQ(cache.getNumBuilt(), 2u);
}

// While a state is applied, the sets playing before stay for the new state's oscillators; what
// the new state did not take goes when the scope ends.
TEST(WavetableSetCache, SetsLetGoWhileAStateIsAppliedWaitForItsEnd) {
    WavetableSetCache cache;
    const std::vector<float> a = richRows(16, 512);
    WavetableSet::Ptr taken = cache.obtain("a.wav", a.data(), a.size(), options());
    WavetableSet::Ptr dropped = cache.obtain("b.wav", a.data(), a.size(), options());
    std::weak_ptr<WavetableSet> watchTaken = taken, watchDropped = dropped;
    {
        const WavetableSetCache::Retain retain(cache);
        taken.reset(); // the old oscillators go ...
        dropped.reset();
        EXPECT_FALSE(watchDropped.expired());
        taken = cache.obtain("a.wav", a.data(), a.size(), options()); // ... the new one asks again
        EXPECT_EQ(taken.get(), watchTaken.lock().get());
        EXPECT_EQ(cache.getNumBuilt(), 2u);
    }
    EXPECT_TRUE(watchDropped.expired());
    EXPECT_FALSE(watchTaken.expired());
}

// Everything that shapes the tables, and the file, keeps sets apart.
TEST(WavetableSetCache, AnyDifferenceInFileFramesOrOptionsGivesASetOfItsOwn) {
    const std::vector<float> frames = richRows(32, 512);
    WavetableSetCache cache;
    const WavetableSet::Ptr base = cache.obtain("a.wav", frames.data(), frames.size(), options());
    ASSERT_TRUE(base);
    uint64_t built = 1;
    struct Case {
        const char* what;
        std::function<void(std::string&, std::vector<float>&, WavetableSetOptions&)> change;
    };
    const Case cases[] = {
        {"another file", [](std::string& s, std::vector<float>&, WavetableSetOptions&) { s = "b.wav"; }},
        {"one sample", [](std::string&, std::vector<float>& f, WavetableSetOptions&) { f[777] += 1e-6f; }},
        {"tables per octave", [](std::string&, std::vector<float>&, WavetableSetOptions& o) { o.tablesPerOctaveIndex = 2; }},
        {"ripples", [](std::string&, std::vector<float>&, WavetableSetOptions& o) { o.removeRipples = false; }},
        {"fixed size", [](std::string&, std::vector<float>&, WavetableSetOptions& o) { o.fixedTableSize = false; }},
        {"rows", [](std::string&, std::vector<float>&, WavetableSetOptions& o) { o.numWavetables = 32; }},
        {"length", [](std::string&, std::vector<float>&, WavetableSetOptions& o) { o.wavetableLength = 1024; o.numWavetables = 8; }},
    };
    for (const Case& c : cases) {
        std::string source = "a.wav";
        std::vector<float> changed = frames;
        WavetableSetOptions o = options();
        c.change(source, changed, o);
        const WavetableSet::Ptr other = cache.obtain(source, changed.data(), changed.size(), o);
        ASSERT_TRUE(base && other) << c.what;
        EXPECT_NE(base.get(), other.get()) << c.what;
        EXPECT_EQ(cache.getNumBuilt(), ++built) << c.what;
    }
}

TEST(WavetableSetCache, ASharedSetHoldsTheTablesEachRowBuiltAloneWouldHave) {
    WavetableSetCache cache;
    const WavetableSetOptions o = options(16, 1024);
    const std::vector<float> frames = richRows(16, 1024);
    const WavetableSet::Ptr set = cache.obtain("a.wav", frames.data(), frames.size(), o);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->size(), 16u);
    for (size_t r : {size_t{0}, size_t{7}, size_t{15}}) {
        WavetableDefinition alone(1024, WavetableSet::binsForLength(1024), nullptr);
        alone.setAntiAliased(true, false);
        alone.setOptions(o.tablesPerOctave(), o.fixedTableSize, o.removeRipples, true);
        alone.setTablesSizedToHarmonics(true);
        alone.setFromWaveform(frames.data() + r * 1024, 1024);
        alone.buildMipMaps();
        EXPECT_TRUE(sameTables(alone, *set->getRow(r))) << "row " << r;
    }
}

// A set built again after its last user let it go has the tables of the first build, bit for
// bit (and those any other cache builds from the same frames and options).
TEST(WavetableSetCache, AFreedSetIsBuiltAgainWithTheSameTables) {
    const std::vector<float> frames = richRows(16, 1024);
    const WavetableSetOptions o = options(16, 1024);
    WavetableSetCache cache;
    WavetableSet::Ptr first = cache.obtain("a.wav", frames.data(), frames.size(), o);
    ASSERT_TRUE(first);
    const uint64_t serial = first->getSerial();
    WavetableSetCache other;
    const WavetableSet::Ptr expected = other.obtain("a.wav", frames.data(), frames.size(), o);
    first.reset();
    const WavetableSet::Ptr again = cache.obtain("a.wav", frames.data(), frames.size(), o);
    ASSERT_TRUE(again);
    EXPECT_NE(again->getSerial(), serial);
    EXPECT_EQ(cache.getNumBuilt(), 2u);
    for (size_t r = 0; r < 16; ++r)
        EXPECT_TRUE(sameTables(*expected->getRow(r), *again->getRow(r))) << "row " << r;
}

TEST(WavetableSetCache, FramesTheSetCannotBeBuiltFromGiveNothingAndKeepNothing) {
    WavetableSetCache cache;
    const std::vector<float> frames = richRows(16, 512);
    EXPECT_FALSE(cache.obtain("a.wav", frames.data(), frames.size() - 1, options()));
    EXPECT_FALSE(cache.obtain("a.wav", nullptr, frames.size(), options()));
    EXPECT_FALSE(cache.obtain("a.wav", frames.data(), frames.size(), options(16, 500)));
    EXPECT_EQ(cache.getNumBuilt(), 0u);
    EXPECT_EQ(cache.getNumLiveSets(), 0u);
}

// The transform's prepared set-up (reused twiddles and bit-reversed order) and the cycle
// synthesizer that shares one spectrum's rotations between tables give the very bits of the
// plain computation. 2^16 points is a size nothing else in the process prepares.
TEST(WavetableSetCache, PreparedTransformsAndSharedRotationsGiveTheSameBits) {
    constexpr uint32_t n = Halvern::Dsp::Fft::kMaxPreparedSize;
    std::vector<float> inRe(n), inIm(n);
    for (uint32_t i = 0; i < n; ++i) {
        inRe[i] = static_cast<float>(std::sin(0.001 * i * i) * (i % 17));
        inIm[i] = static_cast<float>(std::cos(0.37 * i));
    }
    for (bool inverse : {false, true}) {
        std::vector<float> plainRe(n), plainIm(n), preparedRe(n), preparedIm(n);
        Halvern::Dsp::Fft::transform(Halvern::Dsp::Fft::forSize(n), inRe.data(), inIm.data(), plainRe.data(), plainIm.data(), inverse);
        Halvern::Dsp::Fft::prepare(n);
        Halvern::Dsp::Fft::transform(Halvern::Dsp::Fft::forSize(n), inRe.data(), inIm.data(), preparedRe.data(), preparedIm.data(), inverse);
        EXPECT_EQ(std::memcmp(plainRe.data(), preparedRe.data(), n * sizeof(float)), 0) << inverse;
        EXPECT_EQ(std::memcmp(plainIm.data(), preparedIm.data(), n * sizeof(float)), 0) << inverse;
    }

    // One synthesizer for several tables of one spectrum, against one call each.
    std::vector<float> levels(256), phases(256);
    for (size_t k = 0; k < levels.size(); ++k) {
        levels[k] = 1.0f / static_cast<float>(k + 1);
        phases[k] = 0.25f + 0.003f * static_cast<float>(k);
    }
    SpectralTools::CycleSynthesizer synthesizer(phases.data(), levels.size(), 2048);
    for (uint64_t bins : {256u, 100u, 7u, 1u}) {
        for (uint64_t size : {2048u, 512u}) {
            std::vector<float> shared(size), alone(size);
            ASSERT_TRUE(synthesizer.synthesize(shared.data(), size, levels.data(), bins));
            ASSERT_TRUE(SpectralTools::synthesizeCycle(alone.data(), size, levels.data(), phases.data(), bins));
            EXPECT_EQ(std::memcmp(shared.data(), alone.data(), size * sizeof(float)), 0) << bins << " " << size;
        }
    }
}

} // namespace ZORV_TEST_FILE
