/*
 * Checks the wavetable definition from outside: a test fills a spectrum of levels and phases
 * directly, from a waveform, from JSON or from a WAV file, has the tables built, and compares
 * samples or harmonics with known values. Spectrum and options are stored state that the tables
 * follow only at a build, through buildMipMaps, assign, or a true last argument of setAntiAliased
 * or setState, so tests set everything first and build last. The helpers at the top copy a table's
 * samples and measure its harmonics with the FFT, which lets tests judge what a table contains
 * apart from the spectrum stored for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/core/kernels/Fft.h"
#include "engine/modules/oscillators/WavetableDefinition.h"
#include "framework/core/JsonHelpers.h"
#include "engine/project/JsonText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;
using Table = WavetableDefinition::Table;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Samples one period of f at n even steps from 0. The end point 2*pi is left out because it equals
// the first sample of the next turn: with n = 4 the angles are 0, 1/4, 1/2 and 3/4 of a turn, and
// the cycle loops without a doubled sample.
std::vector<float> cycleOf(size_t n, double (*f)(double)) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(f(kTwoPi * double(i) / double(n)));
    return out;
}

// Returns a copy, so the values stay usable after the definition rebuilds its tables.
std::vector<float> samplesOf(const Table& table) {
    return std::vector<float>(table.samples(), table.samples() + table.size);
}

// Largest absolute sample, 0 for an empty vector. A NaN never becomes the peak, since std::max
// keeps its first argument when the comparison is false; a test that must exclude NaN has to check
// std::isfinite as well.
float peakOf(const std::vector<float>& v) {
    float peak = 0.0f;
    for (float x : v)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

// Harmonic magnitudes of a table (bins 0 .. size/2).
std::vector<float> magnitudes(const Table& table) {
    // The input is real, so the upper half of the transform mirrors the lower one and n/2 + 1 bins
    // say everything. Magnitudes grow with the table size, so values from tables of different
    // sizes must be scaled before they are compared.
    const auto n = static_cast<uint32_t>(table.size);
    std::vector<float> re(n), im(n), mag(n / 2 + 1);
    Halvern::Dsp::Fft::transform(Halvern::Dsp::Fft::forSize(n), table.samples(), nullptr, re.data(), im.data(), false);
    for (size_t k = 0; k < mag.size(); ++k)
        mag[k] = std::hypot(re[k], im[k]);
    return mag;
}

// Highest bin with more than a trace of energy relative to the strongest bin.
size_t highestAudibleBin(const Table& table) {
    // The limit is relative to the strongest bin, which makes the result independent of table size
    // and normalisation. A weak harmonic still counts: in the 1/k spectrum, bin 127 is at about
    // 0.8 % of bin 1, far above the 0.01 % limit. A silent table returns 0, because no magnitude
    // is strictly greater than a zero limit.
    const auto mag = magnitudes(table);
    const float peak = *std::max_element(mag.begin(), mag.end());
    size_t highest = 0;
    for (size_t k = 0; k < mag.size(); ++k)
        if (mag[k] > peak * 1e-4f)
            highest = k;
    return highest;
}

// A sawtooth-like spectrum: every bin 1.. has level 1/k, cosine phase.
void setSawSpectrum(WavetableDefinition& d) {
    // Clearing comes first so that nothing set earlier survives. The loop starts at 1, which
    // avoids dividing by zero and leaves bin 0, the DC, as cleared; a test that wants DC has to
    // set it after this call.
    d.clearSpectrum();
    for (uint64_t k = 1; k < d.getNumBins(); ++k)
        d.setLevel(k, 1.0f / float(k));
}

} // namespace

// The size has to be a power of two (1000 is not) and above zero, and the number of bins has to
// lie between 1 and the size. The last line holds the upper edge: as many bins as samples is still
// accepted.
TEST(WavetableDefinition, RejectsSizesThatCannotBeBuilt) {
    EXPECT_THROW(WavetableDefinition(1000, 128, nullptr), std::invalid_argument);
    EXPECT_THROW(WavetableDefinition(0, 0, nullptr), std::invalid_argument);
    EXPECT_THROW(WavetableDefinition(64, 128, nullptr), std::invalid_argument);
    EXPECT_THROW(WavetableDefinition(64, 0, nullptr), std::invalid_argument);
    EXPECT_NO_THROW(WavetableDefinition(64, 64, nullptr));
}

// Before the first build there are no tables and a lookup by note gives null, so callers have to
// be ready for that. The spectrum already has its full length, with every level 0 and every phase
// 0.5.
TEST(WavetableDefinition, NewDefinitionIsUnbuiltThenBuildsOneFullBandTable) {
    WavetableDefinition d(2048, 128, nullptr);
    EXPECT_EQ(d.getNumTables(), 0u);
    EXPECT_EQ(d.getTableForNote(60), nullptr);
    EXPECT_EQ(d.getLevels(), std::vector<float>(128, 0.0f));
    EXPECT_EQ(d.getPhases(), std::vector<float>(128, 0.5f));

    setSawSpectrum(d);
    d.buildMipMaps();
    ASSERT_EQ(d.getNumTables(), 1u);
    EXPECT_EQ(d.getTable(0)->size, 2048u);
    // The mask is size - 1, which works as a wrap-around for an index only because the size is a
    // power of two: 2048 & 2047 is 0.
    EXPECT_EQ(d.getTable(0)->mask, 2047u);
    EXPECT_DOUBLE_EQ(d.getTable(0)->inverseSize, 1.0 / 2048.0);
    // A single table serves the whole keyboard, but only notes 0 to 127 exist; the neighbours on
    // both sides give null rather than the nearest table.
    for (int note : {0, 60, 127})
        EXPECT_EQ(d.getTableForNote(note), d.getTable(0));
    EXPECT_EQ(d.getTableForNote(-1), nullptr);
    EXPECT_EQ(d.getTableForNote(128), nullptr);
    // 128 bins are numbered 0 to 127 with DC as bin 0, so the highest harmonic is 127.
    EXPECT_EQ(highestAudibleBin(*d.getTable(0)), 127u);
    EXPECT_NEAR(peakOf(samplesOf(*d.getTable(0))), 1.0f, 1e-6f);
}

namespace {

// What one table of the plan must look like. The bin count includes DC, so a table with 2 bins
// holds DC and the fundamental, and its highest harmonic is bins - 1.
struct PlannedTable {
    int firstNote;
    uint64_t bins;
    uint64_t size;
};

// One parameter set: the density of tables, the exact number of tables it must give, and the
// tables to inspect.
struct PlanCase {
    int tablesPerOctave;
    size_t numTables;
    std::vector<PlannedTable> expected; // a selection of the tables, by their first note
};

class WavetableDefinitionPlan : public ::testing::TestWithParam<PlanCase> {};

} // namespace

// 128 bins, 2048 samples, anti-aliased, shrinking tables, default tuning. The top table keeps
// the fundamental (2 bins), where the plain harmonic count would leave it DC alone.
TEST_P(WavetableDefinitionPlan, BuildsTheBandLimitedTablesOfEachNote) {
    // The options are stored before setAntiAliased, whose second argument asks for the build; set
    // after it, they would not be in the tables under test. The three flags of setOptions are
    // fixed table size, ripple removal and DC removal, all off here.
    const PlanCase& c = GetParam();
    WavetableDefinition d(2048, 128, nullptr);
    setSawSpectrum(d);
    d.setOptions(c.tablesPerOctave, false, false, false);
    d.setAntiAliased(true, true);

    // These are assertions rather than expectations because the following lines use the indices
    // and dereference the tables.
    ASSERT_EQ(d.getNumTables(), c.numTables);
    const auto& noteTable = d.getNoteTable();
    for (const PlannedTable& t : c.expected) {
        SCOPED_TRACE(t.firstNote);
        // The note table maps each note to the index of its table, so the plan can be checked by
        // note without assuming which index a table gets.
        const size_t index = noteTable[size_t(t.firstNote)];
        ASSERT_LT(index, d.getNumTables());
        // It is the first note of its table.
        if (t.firstNote > 0) {
            // The note just below has to use another table. Together with the check after the loop
            // that indices never fall, this pins the exact note where the table begins.
            EXPECT_NE(noteTable[size_t(t.firstNote - 1)], index);
        }
        const Table& table = *d.getTable(index);
        EXPECT_EQ(table.size, t.size);
        EXPECT_EQ(d.getTableBins(index), t.bins);
        // Measured in the samples themselves: a table that reports 126 bins must have bin 125 as
        // its last harmonic, so the reported count and the real content cannot drift apart.
        EXPECT_EQ(highestAudibleBin(table), t.bins - 1);
        EXPECT_NEAR(peakOf(samplesOf(table)), 1.0f, 1e-5f);
    }
    // The map never points back to an earlier table.
    for (size_t i = 1; i < noteTable.size(); ++i)
        EXPECT_GE(noteTable[i], noteTable[i - 1]);
}

// With one table per octave the starts lie 12 notes apart and the bins halve, rounded down: 126,
// 63, 31, 15, 7, 3, and then 2 instead of 1. With twelve per octave, notes 53, 54 and 55 each
// start a table of their own. After the first table the listed sizes are the shortest power of two
// with 8 samples per bin: 63 bins need 504 and get 512, 2 bins need 16 and get 16.
INSTANTIATE_TEST_SUITE_P(
    DefaultTuning, WavetableDefinitionPlan,
    ::testing::Values(
        PlanCase{12, 52, {{0, 128, 2048}, {53, 126, 1024}, {54, 119, 1024}, {55, 112, 1024},
                          {126, 2, 16}}},
        PlanCase{1, 8, {{0, 128, 2048}, {53, 126, 1024}, {65, 63, 512}, {77, 31, 256},
                        {89, 15, 128}, {101, 7, 64}, {113, 3, 32}, {125, 2, 16}}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) {
        // Google Test needs a unique suffix of letters, digits and underscores for each parameter
        // set; the table density is enough to tell these two apart.
        return "TablesPerOctave" + std::to_string(info.param.tablesPerOctave);
    });

// Tables sized to their harmonics, from fixed and from shrinking sizes: each table is the
// shortest power of two of at least 8 samples per bin (32 at least) that the plan allows, with the
// note map and bins of the full-size build and the very harmonics it holds; a single full-band
// table keeps its size.
TEST(WavetableDefinition, TablesSizedToTheirHarmonicsHoldTheSameHarmonics) {
    for (const bool fixedSize : {true, false}) {
        SCOPED_TRACE(fixedSize ? "fixed" : "shrinking");
        WavetableDefinition full(2048, 1024, nullptr), sized(2048, 1024, nullptr);
        // Both definitions get the same spectrum and options and differ only in the sizing flag,
        // so any difference in the result comes from that flag. It is set before the build for the
        // same reason as the options.
        for (WavetableDefinition* d : {&full, &sized}) {
            setSawSpectrum(*d);
            d->setOptions(12, fixedSize, true, true);
            d->setTablesSizedToHarmonics(d == &sized);
            d->setAntiAliased(true, true);
        }
        ASSERT_EQ(sized.getNumTables(), full.getNumTables());
        EXPECT_EQ(sized.getNoteTable(), full.getNoteTable());
        uint64_t fullFloats = 0, sizedFloats = 0;
        for (size_t i = 0; i < full.getNumTables(); ++i) {
            SCOPED_TRACE(i);
            const Table& big = *full.getTable(i);
            const Table& small = *sized.getTable(i);
            const uint64_t bins = full.getTableBins(i);
            ASSERT_EQ(sized.getTableBins(i), bins);
            // Works out the wanted size by halving for as long as the half is still long enough.
            // For 100 bins the minimum is 800, so 2048 becomes 1024 and stops, since 512 is too
            // short. For 2 bins the floor of 32 applies instead of 16. A table that already starts
            // below the minimum keeps its size; the loop never lengthens one.
            uint64_t expected = big.size;
            while (expected / 2 >= std::max<uint64_t>(32, 8 * bins))
                expected /= 2;
            ASSERT_EQ(small.size, expected);
            fullFloats += big.size;
            sizedFloats += small.size;
            const std::vector<float> a = magnitudes(big), b = magnitudes(small);
            // The same harmonic measures in proportion to the number of samples, so the large
            // table's magnitudes are scaled down to the small one's length. The tolerance grows
            // with the length for the same reason.
            const float scale = float(small.size) / float(big.size);
            for (size_t k = 0; k < b.size(); ++k)
                ASSERT_NEAR(b[k], (k < a.size() ? a[k] : 0.0f) * scale, 2e-3f * float(small.size)) << "bin " << k;
        }
        // From fixed sizes the tables take about half the memory (nearly 60 %).
        EXPECT_LT(sizedFloats, fixedSize ? fullFloats * 2 / 3 : fullFloats + 1);
    }
    WavetableDefinition single(2048, 1024, nullptr);
    setSawSpectrum(single);
    single.setTablesSizedToHarmonics(true);
    single.setAntiAliased(false, true);
    ASSERT_EQ(single.getNumTables(), 1u);
    EXPECT_EQ(single.getTable(0)->size, 2048u);
}

// With one table per octave the first table covers notes 0 to 52, and note 53 is where the plan
// drops from 128 to 126 bins. Fixed size changes only the lengths, not where the tables begin.
TEST(WavetableDefinition, NotesBelowTheFirstCountChangeShareTheFirstTable) {
    WavetableDefinition d(2048, 128, nullptr);
    setSawSpectrum(d);
    d.setOptions(1, true, false, false);
    d.setAntiAliased(true, true);
    for (int note = 0; note <= 52; ++note)
        EXPECT_EQ(d.getNoteTable()[size_t(note)], 0u) << note;
    EXPECT_EQ(d.getNoteTable()[53], 1u);
    // Fixed sizes: every table keeps 2048 samples.
    for (size_t i = 0; i < d.getNumTables(); ++i)
        EXPECT_EQ(d.getTable(i)->size, 2048u);
}

// The top two notes of the keyboard play their fundamental (11.8 and 12.5 kHz, below the band
// limit) instead of a DC constant that DC removal turns into silence.
TEST(WavetableDefinition, TopNotesKeepTheirFundamentalWithDcRemoved) {
    for (bool fixedSize : {true, false}) {
        SCOPED_TRACE(fixedSize);
        WavetableDefinition d(2048, 128, nullptr);
        setSawSpectrum(d);
        // Gives DC removal something to remove. It has to follow setSawSpectrum, which clears the
        // spectrum.
        d.setLevel(0, 0.7f);
        d.setOptions(12, fixedSize, false, true);
        d.setAntiAliased(true, true);
        for (int note : {125, 126, 127}) {
            SCOPED_TRACE(note);
            const Table* table = d.getTableForNote(note);
            ASSERT_NE(table, nullptr);
            const auto samples = samplesOf(*table);
            EXPECT_NEAR(peakOf(samples), 1.0f, 1e-5f);
            const auto mag = magnitudes(*table);
            // Compared with the fundamental, so the check does not depend on the table's length.
            // The next line excludes silence, for which the highest bin would be 0 instead of 1.
            EXPECT_LT(mag[0], 1e-4f * mag[1]); // DC removed
            EXPECT_EQ(highestAudibleBin(*table), 1u);
        }
        EXPECT_FLOAT_EQ(d.getLevels()[0], 0.7f); // the stored DC level stays
    }
}

TEST(WavetableDefinition, SingleTableOnceAntiAliasingIsOffAgain) {
    WavetableDefinition d(2048, 128, nullptr);
    setSawSpectrum(d);
    d.setOptions(12, false, false, false);
    d.setAntiAliased(true, true);
    ASSERT_GT(d.getNumTables(), 1u);
    // With false as the second argument only the setting changes; the tables and the note lookup
    // stay as last built until buildMipMaps runs.
    d.setAntiAliased(false, false);
    EXPECT_GT(d.getNumTables(), 1u); // no rebuild asked
    d.buildMipMaps();
    ASSERT_EQ(d.getNumTables(), 1u);
    EXPECT_EQ(d.getTableForNote(127), d.getTable(0));
    EXPECT_EQ(highestAudibleBin(*d.getTable(0)), 127u);
}

// Phases count in turns: a cosine is 0.5, and a sine, a quarter turn behind it, is 0.25 or, one
// full turn further, 1.25. The rebuilt table can be compared sample by sample with the input
// because both cycles already peak at 1, so peak normalisation leaves their scale alone.
TEST(WavetableDefinition, AnalysisOfCosineAndSineRecoversBinOneAndRebuildsTheInput) {
    const auto cosine = cycleOf(2048, [](double x) { return std::cos(x); });
    const auto sine = cycleOf(2048, [](double x) { return std::sin(x); });
    struct Case {
        const std::vector<float>* cycle;
        std::vector<float> phases; // acceptable equal angles
    };
    for (const Case& c : {Case{&cosine, {0.5f}}, Case{&sine, {0.25f, 1.25f}}}) {
        WavetableDefinition d(2048, 128, nullptr);
        ASSERT_TRUE(d.setFromWaveform(c.cycle->data(), 2048));
        EXPECT_NEAR(d.getLevels()[1], 1.0f, 1e-6f);
        const float phase = d.getPhases()[1];
        EXPECT_TRUE(std::any_of(c.phases.begin(), c.phases.end(),
                                [&](float p) { return std::fabs(p - phase) < 1e-5f; }))
            << phase;
        // All the energy has to land in bin 1; a leak into neighbouring bins would show here even
        // though the level of bin 1 looked right.
        for (size_t k = 0; k < 128; ++k)
            if (k != 1) {
                EXPECT_LT(d.getLevels()[k], 1e-5f) << k;
            }

        d.buildMipMaps();
        const auto rebuilt = samplesOf(*d.getTable(0));
        for (size_t i = 0; i < 2048; ++i)
            ASSERT_NEAR(rebuilt[i], (*c.cycle)[i], 1e-4f) << i;
    }
}

TEST(WavetableDefinition, AnalysisOfATableAndRejectionOfBadCounts) {
    WavetableDefinition source(256, 32, nullptr);
    source.setLevel(3, 1.0f);
    source.setPhase(3, 0.3f);
    source.buildMipMaps();

    WavetableDefinition copy(256, 32, nullptr);
    ASSERT_TRUE(copy.setFromWavetable(*source.getTable(0)));
    EXPECT_NEAR(copy.getLevels()[3], 1.0f, 1e-5f);
    EXPECT_NEAR(copy.getPhases()[3], 0.3f, 1e-5f);

    // A rejected waveform, here one with 100 samples or a null pointer, returns false and leaves
    // the spectrum from the earlier analysis as it was, so a caller can carry on with the old
    // sound.
    const auto before = copy.getLevels();
    const std::vector<float> odd(100, 0.5f);
    EXPECT_FALSE(copy.setFromWaveform(odd.data(), 100));
    EXPECT_FALSE(copy.setFromWaveform(nullptr, 256));
    EXPECT_EQ(copy.getLevels(), before);
}

// A constant has only DC. Kept, the 0.25 is peak-normalised to 1.0 in the table; removed, nothing
// is left and the samples are 0. Removal acts on the built table only, so switching the option off
// later can bring the DC back.
TEST(WavetableDefinition, DcRemovalSilencesAConstantButKeepsTheStoredLevel) {
    const std::vector<float> constant(512, 0.25f);
    for (bool removeDC : {false, true}) {
        WavetableDefinition d(512, 64, nullptr);
        ASSERT_TRUE(d.setFromWaveform(constant.data(), 512));
        const float dcLevel = d.getLevels()[0];
        EXPECT_GT(dcLevel, 0.0f);
        d.setOptions(12, true, false, removeDC);
        d.buildMipMaps();
        const auto samples = samplesOf(*d.getTable(0));
        for (float s : samples)
            ASSERT_NEAR(s, removeDC ? 0.0f : 1.0f, 1e-6f);
        EXPECT_EQ(d.getLevels()[0], dcLevel);
    }
}

TEST(WavetableDefinition, RippleRemovalTapersTheUpperHalfOfTheBins) {
    // Five bins at level 1: the taper scales bins 2, 3, 4 by 1.0, 0.54 and 0.08.
    WavetableDefinition d(64, 5, nullptr);
    // Bin 0 stays at 0. The three factors are 0.54 + 0.46 * cos(pi * j / 2) for j = 0, 1, 2, a
    // Hamming-shaped fall.
    for (uint64_t k = 1; k < 5; ++k)
        d.setLevel(k, 1.0f);
    d.setOptions(12, true, true, false);
    d.buildMipMaps();
    const auto mag = magnitudes(*d.getTable(0));
    // Ratios to bin 1, which the taper leaves alone, because peak normalisation scales the whole
    // table and makes absolute magnitudes useless here.
    EXPECT_NEAR(mag[2] / mag[1], 1.0f, 1e-5f);
    EXPECT_NEAR(mag[3] / mag[1], 0.54f, 1e-5f);
    EXPECT_NEAR(mag[4] / mag[1], 0.08f, 1e-5f);
}

// With no peak to normalise by, the tables must come out as exact zeros; the strict comparison
// would also fail on a NaN from a division by zero. The number of tables is the same 52 as for the
// saw spectrum, since it follows from the options and not from the levels.
TEST(WavetableDefinition, SilentSpectrumBuildsSilentTables) {
    WavetableDefinition d(2048, 128, nullptr);
    d.setOptions(12, false, true, true);
    d.setAntiAliased(true, true);
    ASSERT_EQ(d.getNumTables(), 52u);
    for (size_t i = 0; i < d.getNumTables(); ++i)
        for (float s : samplesOf(*d.getTable(i)))
            ASSERT_EQ(s, 0.0f);
}

TEST(WavetableDefinition, StateRoundTripsThroughJsonText) {
    WavetableDefinition d(256, 16, nullptr);
    for (uint64_t k = 0; k < 16; ++k) {
        // Adding 3 keeps the divisor above zero and gives levels such as 1/3 that have no short
        // decimal form, so the text has to carry enough digits to restore them.
        d.setLevel(k, 1.0f / float(k + 3));
        d.setPhase(k, 0.25f + 0.0625f * float(k));
    }
    picojson::value state(picojson::object{{"other", picojson::value(true)}});
    d.getState(state);
    EXPECT_TRUE(state.get("other").get<bool>()); // written beside the keys already there

    std::string text;
    Dvk::writeJsonValue(state, text);
    picojson::value parsed;
    std::string error;
    ASSERT_TRUE(Halvern::parseJson(text, parsed, error)) << error;

    WavetableDefinition restored(256, 16, nullptr);
    // The second argument asks for a build: true leaves one table here, while the false further
    // down restores the spectrum and leaves the definition unbuilt.
    restored.setState(parsed, true);
    ASSERT_EQ(restored.getNumTables(), 1u);
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(restored.getLevels()[k], d.getLevels()[k], 1e-8f) << k;
        EXPECT_NEAR(restored.getPhases()[k], d.getPhases()[k], 1e-8f) << k;
    }
    // Through the JSON value itself nothing is lost.
    WavetableDefinition exact(256, 16, nullptr);
    exact.setState(state, false);
    // Exact equality holds because picojson stores numbers as double, which represents every float
    // without rounding; only the way through text needs a tolerance.
    EXPECT_EQ(exact.getLevels(), d.getLevels());
    EXPECT_EQ(exact.getPhases(), d.getPhases());
    EXPECT_EQ(exact.getNumTables(), 0u);
}

TEST(WavetableDefinition, StateReadsLeadingBinsAndSkipsWhatIsNotANumber) {
    WavetableDefinition d(64, 4, nullptr);
    // A marker value that the JSON does not contain, so a bin that still reads 9 was left alone.
    for (uint64_t k = 0; k < 4; ++k)
        d.setLevel(k, 9.0f);
    picojson::value state;
    std::string error;
    ASSERT_TRUE(Halvern::parseJson(
        R"({"levels":[0.5,1,"x",null],"phases":[0.25,0.75,0.3,0.4,0.9,0.9],"other":1})", state,
        error));
    d.setState(state, false);
    // A JSON integer counts as a number; a text or null leaves its bin alone.
    EXPECT_EQ(d.getLevels(), (std::vector<float>{0.5f, 1.0f, 9.0f, 9.0f}));
    // Longer arrays: the extra numbers are ignored.
    EXPECT_EQ(d.getPhases(), (std::vector<float>{0.25f, 0.75f, 0.3f, 0.4f}));

    // Short arrays change only the leading bins; a missing key or one that is not an array
    // changes nothing; nor does a value out of the float range.
    ASSERT_TRUE(Halvern::parseJson(R"({"levels":[2.0, 1e300],"phases":{"0":1.0}})", state, error));
    // 1e300 fits a double but not a float, so bin 1 keeps the 1.0 of the previous state instead of
    // turning infinite, while bin 0 before it is still updated.
    d.setState(state, false);
    EXPECT_EQ(d.getLevels(), (std::vector<float>{2.0f, 1.0f, 9.0f, 9.0f}));
    EXPECT_EQ(d.getPhases(), (std::vector<float>{0.25f, 0.75f, 0.3f, 0.4f}));
    // A state that is not an object at all, here a JSON null and a plain number, is ignored
    // without an error.
    d.setState(picojson::value(), false);
    d.setState(picojson::value(3.0), false);
    EXPECT_EQ(d.getLevels(), (std::vector<float>{2.0f, 1.0f, 9.0f, 9.0f}));
}

namespace {

// Puts WAV files into a temporary folder and returns the path to import. A test that needs several
// files at once must name them, as the default name is the same each time.
struct WavFile {
    zorv::test::TempFolder folder{"zorv-wtdef"};
    std::string write(const zorv::test::wav::WavSpec& spec, const std::string& name = "cycle.wav") {
        return folder.write(name, zorv::test::wav::makeWav(spec));
    }
};

} // namespace

TEST(WavetableDefinition, ImportSqueezesAWavFileIntoOneCycle) {
    // Four frames, table of 64 samples with all its bins: the table is the linearly
    // resampled file (step 4/64; the last frame holds), peak-normalised.
    WavFile wav;
    zorv::test::wav::WavSpec spec;
    // Format 3 is IEEE float in a WAV header; with 32 bits the four sample values are stored
    // exactly, so no quantisation error enters the comparison.
    spec.format = 3;
    spec.bits = 32;
    spec.samples = {0.0, 0.5, 0.0, -0.25};
    const std::string path = wav.write(spec);

    WavetableDefinition d(64, 64, nullptr);
    d.importSample(path);
    d.buildMipMaps();
    const auto table = samplesOf(*d.getTable(0));
    const std::vector<float> frames = {0.0f, 0.5f, 0.0f, -0.25f};
    // For i = 20 the position is 1.25: a quarter of the way from 0.5 to 0 gives 0.375, and divided
    // by the file's peak of 0.5 it is 0.75. From i = 48 on there is no next frame, so the last one
    // holds and gives -0.25 / 0.5 = -0.5.
    for (size_t i = 0; i < 64; ++i) {
        const float pos = float(i) * (4.0f / 64.0f);
        const size_t at = size_t(pos);
        const float next = at + 1 < 4 ? frames[at + 1] : frames[at];
        const float expected = (frames[at] + (pos - float(at)) * (next - frames[at])) / 0.5f;
        ASSERT_NEAR(table[i], expected, 1e-5f) << i;
    }
    // Output sample 1 sits at input position 4/64: 1/16 of the way from 0 to 0.5, normalised.
    EXPECT_NEAR(table[1], 0.0625f, 1e-5f);
}

TEST(WavetableDefinition, ImportUsesTheFirstChannelOfAStereoFile) {
    // Left: one cycle of a cosine; right: the third harmonic.
    WavFile wav;
    zorv::test::wav::WavSpec spec;
    spec.channels = 2;
    spec.bits = 24;
    // Samples are interleaved, left before right. 512 frames match the table size, so resampling
    // does not disturb the harmonics.
    for (int i = 0; i < 512; ++i) {
        spec.samples.push_back(0.8 * std::cos(kTwoPi * i / 512.0));
        spec.samples.push_back(0.8 * std::cos(3.0 * kTwoPi * i / 512.0));
    }
    WavetableDefinition d(512, 64, nullptr);
    d.importSample(wav.write(spec));
    // The amplitude of 0.8 comes back as level 1, so a file's loudness does not reach the
    // spectrum. Had the channels been mixed, bin 3 would be as strong as bin 1.
    EXPECT_NEAR(d.getLevels()[1], 1.0f, 1e-5f);
    EXPECT_NEAR(d.getPhases()[1], 0.5f, 1e-4f);
    EXPECT_LT(d.getLevels()[3], 1e-3f);
}

TEST(WavetableDefinition, ImportOfAnUnreadableFileClearsTheSpectrum) {
    WavFile wav;
    zorv::test::wav::WavSpec empty;                 // a valid file without frames
    zorv::test::wav::WavSpec nan;                   // a damaged float file
    nan.format = 3;
    nan.bits = 32;
    nan.samples = {std::numeric_limits<double>::quiet_NaN(), 0.5, -0.5, 0.0};
    // Three ways to fail: no file, no frames, and a RIFF header followed by junk. The explicit
    // length of 16 is needed because the text contains zero bytes, at which a plain C string would
    // end.
    const std::vector<std::string> paths = {
        wav.folder.file("missing.wav"),
        wav.write(empty, "empty.wav"),
        wav.folder.write("garbage.wav", std::string("RIFF\x04\0\0\0WAVEjunk", 16)),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        WavetableDefinition d(256, 16, nullptr);
        // Level and phase get values other than the defaults first, so the checks below can tell a
        // cleared spectrum from an untouched one. Building afterwards still works and gives a
        // silent table.
        d.setLevel(2, 1.0f);
        d.setPhase(2, 0.7f);
        d.importSample(path);
        EXPECT_EQ(d.getLevels(), std::vector<float>(16, 0.0f));
        EXPECT_EQ(d.getPhases(), std::vector<float>(16, 0.5f));
        d.buildMipMaps();
        EXPECT_EQ(peakOf(samplesOf(*d.getTable(0))), 0.0f);
    }
    // A NaN sample counts as silence: the tables stay finite.
    WavetableDefinition d(256, 16, nullptr);
    d.importSample(wav.write(nan, "nan.wav"));
    d.buildMipMaps();
    // Checked sample by sample, because the peak alone would pass over a NaN. The good samples of
    // the file must still be heard, hence the peak of 1 afterwards.
    for (float s : samplesOf(*d.getTable(0)))
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_NEAR(peakOf(samplesOf(*d.getTable(0))), 1.0f, 1e-5f);
}

namespace {

// Records who reported a change and does nothing else. Overriding the callback replaces the base
// observer's behaviour, which is to build the tables, so a definition observed by this one stays
// unbuilt. The pointers are not owned.
struct RecordingObserver : WavetableObserver {
    std::vector<WavetableDefinition*> changed;
    void onWavetableChanged(WavetableDefinition* definition) override { changed.push_back(definition); }
};

} // namespace

// Three cases: without an observer the definition builds itself, the base observer builds it, and
// an overriding observer takes over the decision. Each observer is declared before its definition,
// so it is destroyed after it and the stored pointer stays valid.
TEST(WavetableDefinition, ChangesFromOutsideGoToTheObserverOrBuild) {
    WavetableDefinition plain(256, 16, nullptr);
    plain.setLevel(1, 1.0f);
    plain.notifyChanged();
    EXPECT_EQ(plain.getNumTables(), 1u);

    WavetableObserver defaultObserver;
    WavetableDefinition observedByDefault(256, 16, &defaultObserver);
    observedByDefault.notifyChanged();
    EXPECT_EQ(observedByDefault.getNumTables(), 1u);

    RecordingObserver observer;
    WavetableDefinition observed(256, 16, &observer);
    observed.notifyChanged();
    EXPECT_EQ(observer.changed, std::vector<WavetableDefinition*>{&observed});
    EXPECT_EQ(observed.getNumTables(), 0u);
}

TEST(WavetableDefinition, AssignCopiesSpectrumAndOptionsAndBuilds) {
    RecordingObserver observer;
    WavetableDefinition source(2048, 128, &observer);
    setSawSpectrum(source);
    source.setPhase(5, 0.9f);
    source.setOptions(3, false, true, true);
    // Leaves the source unbuilt on purpose: the tables of the copy must come from assign itself
    // and not from tables of the source. The observer is copied too, yet assign builds at once
    // instead of leaving that to it.
    source.setAntiAliased(true, false);

    WavetableDefinition copy(2048, 128, nullptr);
    copy.assign(source);
    EXPECT_EQ(copy.getLevels(), source.getLevels());
    EXPECT_EQ(copy.getPhases(), source.getPhases());
    EXPECT_EQ(copy.getTablesPerOctave(), 3);
    EXPECT_FALSE(copy.hasFixedTableSize());
    EXPECT_TRUE(copy.removesRipples());
    EXPECT_TRUE(copy.removesDC());
    EXPECT_FALSE(copy.isSingleTable());
    EXPECT_EQ(copy.getObserver(), &observer);
    EXPECT_GT(copy.getNumTables(), 1u);

    // Only now does the source get tables to compare with. The same spectrum and options must give
    // the same samples bit for bit.
    source.buildMipMaps();
    ASSERT_EQ(copy.getNumTables(), source.getNumTables());
    for (size_t i = 0; i < copy.getNumTables(); ++i)
        EXPECT_EQ(samplesOf(*copy.getTable(i)), samplesOf(*source.getTable(i))) << i;

    // Another bin count: the common bins are copied, the rest cleared.
    WavetableDefinition narrow(2048, 8, nullptr);
    narrow.assign(source);
    EXPECT_EQ(narrow.getLevels(), std::vector<float>(source.getLevels().begin(), source.getLevels().begin() + 8));
}

TEST(WavetableDefinition, SpectralProcessorsOfTheRegistryEditTheDefinition) {
    WavetableDefinition d(256, 8, nullptr);
    for (uint64_t k = 0; k < 8; ++k)
        d.setLevel(k, 1.0f);
    WavetableDefinition::SpectralProcessors registry;
    // The range covers bins 0 to 4: bins 1 and 3 are cleared, while bin 5, odd as well, keeps its
    // level. An unknown name is tolerated, so a caller need not check the lookup first.
    d.applySpectralProcessor(registry.find("Clear odds"), 0, 5);
    EXPECT_EQ(d.getLevels(), (std::vector<float>{1, 0, 1, 0, 1, 1, 1, 1}));
    d.applySpectralProcessor(registry.find("no such processor"), 0, 8);
    EXPECT_EQ(d.getNumTables(), 0u); // nothing is rebuilt

    WavetableDefinition::WaveformProcessors waveforms;
    Table table(16);
    d.applyWaveformProcessor(waveforms.find("WarpX"), table, 0.5f, 0.5f);
    EXPECT_EQ(samplesOf(table), std::vector<float>(16, 0.0f));
}

TEST(WavetableDefinition, DisplayProvidersShowTheFirstTableAtTheRequestedWidth) {
    WavetableDefinition d(2048, 128, nullptr);
    // A plain definition offers one unnamed waveform and nothing to deform, so the start of a drag
    // is refused.
    EXPECT_EQ(d.getNumWaveforms(), 1);
    EXPECT_EQ(d.getWaveformName(0), "");
    EXPECT_EQ(d.getNumDeformers(), 0);
    EXPECT_FALSE(d.beginDeformDrag(0.5f, 0.5f));
    EXPECT_EQ(d.waveformVersion, 1);

    // Unbuilt: the provider shows nothing.
    auto unbuilt = d.getWaveformProvider(0, 0, 1);
    EXPECT_EQ(unbuilt->getLength(), 0u);
    EXPECT_EQ(unbuilt->getSample(3), 0.0f);

    d.setLevel(1, 1.0f);
    d.buildMipMaps();
    auto wide = d.getWaveformProvider(0, 512, 1);
    const Table& first = *d.getTable(0);
    EXPECT_EQ(wide->getLength(), 512u);
    // 2048 samples shown at a width of 512 make 4 samples per column, and a column shows the first
    // of them: column 100 reads sample 400.
    for (uint64_t x : {0u, 1u, 100u, 511u})
        EXPECT_EQ(wide->getSample(x), first.data[x * 4]) << x;

    // The definition provider reads the first table again after a rebuild.
    d.setPhase(1, 0.25f);
    // The provider made before this rebuild goes through the definition and so shows the new
    // table. For that reason it must not outlive the definition. The table is fetched again below,
    // as the earlier reference belongs to the previous build.
    d.buildMipMaps();
    EXPECT_EQ(wide->getSample(100), d.getTable(0)->data[400]);

    // A width of 0 means the table's own length, so column 7 is sample 7.
    auto whole = WavetableDefinition::getWaveformIndirectProvider(d, 0, 3);
    EXPECT_EQ(whole->getLength(), 2048u);
    EXPECT_EQ(whole->getSample(7), d.getTable(0)->data[7]);

    Table table(64);
    // A ramp whose values equal their indices, so each result tells which sample was read. At 16
    // columns for 64 samples, column 3 covers samples 12 to 15: getSample gives 12 and
    // getPeakSample 15.
    for (uint64_t i = 0; i < 64; ++i)
        table.data[i] = float(i);
    auto tableProvider = WavetableDefinition::getWavetableWaveformProvider(table, 16, 2);
    EXPECT_EQ(tableProvider->getLength(), 16u);
    EXPECT_EQ(tableProvider->getSample(3), 12.0f);
    // A column spans its 4 samples: the peak among them.
    EXPECT_EQ(tableProvider->getPeakSample(3, 1.0f), 15.0f);
    EXPECT_EQ(tableProvider->getSample(16), 0.0f); // past the table
}

} // namespace ZORV_TEST_FILE
