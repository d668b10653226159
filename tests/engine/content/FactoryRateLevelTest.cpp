// Every factory preset sounds the same whatever rate the host runs at: a held triad, its
// release and its effects' tails reach the same level at 44.1, 48, 88.2 and 96 kHz (each rate at
// a block size of its own), its peak stays within 1 dB (a pluck's attack: a filter envelope
// whose attack is shorter than a control tick at one rate and not at another used to ring 2.5 dB
// louder at 96 kHz), and its tone keeps its balance between the low, middle and high bands of
// the audible range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/engine/FactorySpread.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

struct RateCase {
    double rate;
    VstInt32 block;
};
constexpr RateCase kRates[] = {{44100.0, 512}, {48000.0, 256}, {88200.0, 1024}, {96000.0, 480}};

// How far a rate's level may sit from the 44.1 kHz one (dB).
constexpr double kLevelToleranceDb = 0.5;
// How far a rate's peak may sit from the 44.1 kHz one (dB).
constexpr double kPeakToleranceDb = 1.0;
// How far the share of a tone band may move (dB), for bands holding at least 1 % of the energy.
constexpr double kBandToleranceDb = 1.5;

constexpr double kHeldSeconds = 0.6, kTailSeconds = 0.6;
// A C major triad: a chord's many partials average out the peaks and dips of a reverb's modes,
// which fall a few hertz apart at different rates and move a single partial's level by decibels.
const std::vector<uint8_t> kKeys{60, 64, 67};

double db(double power) {
    return 10.0 * std::log10(std::max(power, 1e-30));
}

// The energy of a take as a listener hears it (below 16 kHz: what a high rate carries above the
// audible band does not count) and the energy below 1 kHz, from 1 to 5 kHz and from 5 to 16 kHz
// (one-pole splits of the whole take: coarse, but the same bands at every rate).
struct Sound {
    double power = 0.0;
    double peak = 0.0;
    // The mean power and the peak of the take through a steep 16 kHz low-pass (eighth-order
    // Butterworth): the same band at every rate. A saw's edge is a spike a few samples wide whose
    // height depends on how much of 16 to 40 kHz a gentle low-pass lets through: 1.1 dB higher
    // at 96 than at 44.1 kHz behind the second-order one, within 0.1 dB behind this one.
    double audiblePower = 0.0;
    double audiblePeak = 0.0;
    double bands[3] = {0.0, 0.0, 0.0};
    bool finite = true;
};

class BandSplit {
public:
    BandSplit(double rate, double hz) : a(std::exp(-2.0 * M_PI * hz / rate)) {}
    double lowpass(double x) { return state = x + a * (state - x); }

private:
    double a;
    double state = 0.0;
};

// A second-order Butterworth low-pass (bilinear, prewarped).
class AudibleBand {
public:
    AudibleBand(double rate, double hz, double q = M_SQRT1_2) {
        const double k = std::tan(M_PI * hz / rate);
        const double norm = 1.0 / (1.0 + k / q + k * k);
        b0 = k * k * norm;
        b1 = 2.0 * b0;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - k / q + k * k) * norm;
    }
    double process(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b0 * x - a2 * y;
        return y;
    }

private:
    double b0, b1, a1, a2, z1 = 0.0, z2 = 0.0;
};

// An eighth-order Butterworth low-pass: four sections with the poles' Q values.
class SteepAudibleBand {
public:
    SteepAudibleBand(double rate, double hz)
        : sections{AudibleBand(rate, hz, 0.50979558), AudibleBand(rate, hz, 0.60134489),
                   AudibleBand(rate, hz, 0.89997622), AudibleBand(rate, hz, 2.56291545)} {}
    double process(double x) {
        for (AudibleBand& section : sections)
            x = section.process(x);
        return x;
    }

private:
    AudibleBand sections[4];
};

Sound measure(const std::vector<float>& mid, double rate) {
    Sound s;
    SteepAudibleBand steep(rate, 16000.0);
    BandSplit low1(rate, 1000.0), low5(rate, 5000.0), low16(rate, 16000.0);
    AudibleBand audible1(rate, 16000.0), audible2(rate, 16000.0);
    for (float sample : mid) {
        s.finite = s.finite && std::isfinite(sample);
        s.peak = std::max(s.peak, double(std::abs(sample)));
        const double audible = audible2.process(audible1.process(sample));
        s.power += audible * audible;
        const double limited = steep.process(sample);
        s.audiblePower += limited * limited;
        s.audiblePeak = std::max(s.audiblePeak, std::abs(limited));
        const double x = sample;
        const double below1 = low1.lowpass(x), below5 = low5.lowpass(x), below16 = low16.lowpass(x);
        s.bands[0] += below1 * below1;
        s.bands[1] += (below5 - below1) * (below5 - below1);
        s.bands[2] += (below16 - below5) * (below16 - below5);
    }
    const double frames = std::max<double>(1.0, double(mid.size()));
    s.power /= frames;
    s.audiblePower /= frames;
    for (double& band : s.bands)
        band /= frames;
    return s;
}

// Plays one preset at one rate: the keys held, released, then their tail; the mid signal.
Sound play(FactoryRig& rig, const RateCase& rc, const std::string& preset, const std::vector<uint8_t>& keys,
           double heldSeconds, double tailSeconds) {
    rig.loadPreset(preset);
    // Let the loaded preset settle (smoothing, engines built on the worker threads).
    for (int64_t done = 0; done < int64_t(0.05 * rc.rate); done += rc.block)
        rig.renderBlock(rc.block);
    std::vector<float> mid;
    const auto renderFor = [&](double seconds) {
        for (int64_t done = 0; done < int64_t(seconds * rc.rate); done += rc.block) {
            rig.renderBlock(rc.block);
            for (size_t i = 0; i < rig.left.size(); ++i)
                mid.push_back(0.5f * (rig.left[i] + rig.right[i]));
        }
    };
    rig.sendKeys(0x90, keys, 100);
    renderFor(heldSeconds);
    rig.sendKeys(0x80, keys, 0);
    renderFor(tailSeconds);
    return measure(mid, rc.rate);
}

std::vector<std::unique_ptr<FactoryRig>> rigsAt(const std::vector<RateCase>& rates) {
    std::vector<std::unique_ptr<FactoryRig>> rigs;
    for (const RateCase& rc : rates) {
        FactoryRigOptions options = FactoryRigOptions::at(rc.rate, rc.block);
        options.keepWavetableSets = true;
        rigs.push_back(std::make_unique<FactoryRig>(options));
    }
    return rigs;
}

TEST(FactoryRateLevel, EveryPresetKeepsItsLevelAndToneAtEveryRate) {
    const std::vector<RateCase> rates(std::begin(kRates), std::end(kRates));
    const std::vector<std::unique_ptr<FactoryRig>> rigs = rigsAt(rates);
    for (const auto& rig : rigs)
        ASSERT_NE(rig->engine->getInstrument(), nullptr);
    const std::vector<std::string> presets = factoryPresetsToPlay(rigs.front()->pack().getPresets(), 2);
    ASSERT_FALSE(presets.empty());
    for (const std::string& preset : presets) {
        std::vector<Sound> sounds;
        for (size_t r = 0; r < rigs.size(); ++r)
            sounds.push_back(play(*rigs[r], kRates[r], preset, kKeys, kHeldSeconds, kTailSeconds));
        const Sound& reference = sounds.front();
        ASSERT_TRUE(reference.finite) << preset;
        ASSERT_GT(reference.power, 1e-8) << preset << " is silent";
        for (size_t r = 1; r < sounds.size(); ++r) {
            const Sound& s = sounds[r];
            ASSERT_TRUE(s.finite) << preset << " at " << kRates[r].rate;
            const double levelDb = db(s.power) - db(reference.power);
            EXPECT_NEAR(levelDb, 0.0, kLevelToleranceDb)
                << preset << " at " << kRates[r].rate << " Hz against 44.1 kHz (dB)";
            EXPECT_NEAR(20.0 * std::log10(s.peak / reference.peak), 0.0, kPeakToleranceDb)
                << preset << " at " << kRates[r].rate << " Hz: the peak against 44.1 kHz (dB)";
            for (int b = 0; b < 3; ++b) {
                if (reference.bands[b] < 0.01 * reference.power)
                    continue;
                const double shareDb = db(s.bands[b] / s.power) - db(reference.bands[b] / reference.power);
                EXPECT_NEAR(shareDb, 0.0, kBandToleranceDb)
                    << preset << " at " << kRates[r].rate << " Hz: the share of band " << b << " moved (dB)";
            }
        }
    }
}

// Single notes whose level or peak still moves with the rate, for causes outside the effects:
// each with a wider tolerance (twice the usual, or the listed one). A listed case that measures
// within 60 % of the usual tolerance fails, so that the list only shrinks.
struct KnownShift {
    const char* preset;
    uint8_t key;
    double rate;
    bool peak; // the peak moves (else the level)
    const char* cause;
    double boundDb = 0.0; // 0: twice the usual tolerance
};
const KnownShift kKnownShifts[] = {
    {"Short Pluck.dvkp", 43, 96000.0, true,
     "+0.98 dB: the attack carries 0.6 to 1.1 dB more between 4 and 16 kHz at 96 kHz (the peak limited to "
     "4 kHz moves 0.13 dB); the oscillator and the OTA filter"},
    {"Shape Lanes.dvkp", 43, 96000.0, true, "+0.98 dB: as Short Pluck (the same oscillator and filter)"},
    {"Choir Hall.dvkp", 84, 48000.0, false,
     "-0.75 dB: the stereo reverb's delays are whole samples (its tank's sections and its reflections' "
     "taps), so the modes and the comb a single partial meets move with the rate"},
    {"Vowel Choir.dvkp", 84, 48000.0, false, "-0.53 dB: as Choir Hall (the same reverb)"},
};

const KnownShift* knownShift(const std::string& preset, uint8_t key, double rate, bool peak) {
    for (const KnownShift& k : kKnownShifts)
        if (preset == k.preset && key == k.key && rate == k.rate && peak == k.peak)
            return &k;
    return nullptr;
}

// Checks one measure (dB against 44.1 kHz) against its tolerance, or a listed case's.
void expectWithin(double measuredDb, double toleranceDb, const std::string& preset, uint8_t key, double rate,
                  bool peak) {
    const char* what = peak ? "the audible peak" : "the level";
    if (const KnownShift* known = knownShift(preset, key, rate, peak)) {
        EXPECT_NEAR(measuredDb, 0.0, known->boundDb > 0.0 ? known->boundDb : 2.0 * toleranceDb)
            << preset << ", key " << int(key) << ", at " << rate << " Hz: " << what << " (dB; " << known->cause << ")";
        EXPECT_GT(std::abs(measuredDb), 0.6 * toleranceDb)
            << preset << ", key " << int(key) << ", at " << rate << " Hz: " << what
            << " now holds; take it off the list of known shifts";
        return;
    }
    EXPECT_NEAR(measuredDb, 0.0, toleranceDb)
        << preset << ", key " << int(key) << ", at " << rate << " Hz: " << what << " against 44.1 kHz (dB)";
}

// A single note, where the triad's average does not hide it: one low and one high key of every
// preset at 44.1, 48 and 96 kHz keep their level within 0.5 dB and their peak within 1 dB of the
// 44.1 kHz take, both measured below 16 kHz (a steep low-pass), as a listener hears them. The
// stereo reverb's whole-sample delays (its tank's sections and its reflections' taps) move the
// comb and the modes a single partial meets with the rate, and two single notes by up to 0.75 dB
// (listed above).
TEST(FactoryRateLevelNotes, EveryPresetKeepsTheLevelOfASingleNoteAtEveryRate) {
    const std::vector<RateCase> rates{{44100.0, 512}, {48000.0, 256}, {96000.0, 480}};
    const std::vector<std::unique_ptr<FactoryRig>> rigs = rigsAt(rates);
    for (const auto& rig : rigs)
        ASSERT_NE(rig->engine->getInstrument(), nullptr);
    const std::vector<std::string> presets = factoryPresetsToPlay(rigs.front()->pack().getPresets(), 5);
    ASSERT_FALSE(presets.empty());
    constexpr double kNoteHeld = 0.4, kNoteTail = 0.3;
    for (const std::string& preset : presets) {
        for (const uint8_t key : {uint8_t{43}, uint8_t{84}}) {
            std::vector<Sound> sounds;
            for (size_t r = 0; r < rigs.size(); ++r)
                sounds.push_back(play(*rigs[r], rates[r], preset, {key}, kNoteHeld, kNoteTail));
            const Sound& reference = sounds.front();
            ASSERT_TRUE(reference.finite) << preset;
            ASSERT_GT(reference.audiblePower, 1e-8) << preset << " is silent at key " << int(key);
            for (size_t r = 1; r < sounds.size(); ++r) {
                const Sound& s = sounds[r];
                ASSERT_TRUE(s.finite) << preset << " at " << rates[r].rate;
                expectWithin(db(s.audiblePower) - db(reference.audiblePower), kLevelToleranceDb, preset, key,
                             rates[r].rate, false);
                expectWithin(20.0 * std::log10(s.audiblePeak / reference.audiblePeak), kPeakToleranceDb, preset,
                             key, rates[r].rate, true);
            }
        }
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
