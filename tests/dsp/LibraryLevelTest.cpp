// Every effect of the library's module factory, made by name as a patch makes it, at its defaults,
// against the level a listener hears: a steady -6 dBFS input (noise, a saw, a sine) for 2.5 s, the
// output's RMS over its last half second (after four echoes of a quarter note at 120 BPM and more
// than two of the 775 ms ProDelay and SynthMulti default to, so echoes and feedback have built up)
// within 3 dB of the input's, and its peaks over all of it at most 3 dB over the input's for a sine
// (6 dB for noise and a saw, whose crest a filter may raise). An effect whose defaults change the
// level by its nature (a boost, a drive, a filter, echoes adding in phase) is listed with its
// reason and the figures measured; those figures are checked too, so the list stays true. An
// effect takes a -6 dBFS input past full scale only when its entry says so (pastFullScale), and an
// entry that says so must still do it. dsp/README.md's level table
// lists the same effects with the same figures; a test checks that both name the same effects.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FactoryEffectRig.h"

namespace ZORV_TEST_FILE {

using zorv::test::FactoryEffect;
using zorv::test::FactoryEffectUnderTest;
using zorv::test::StereoSignal;

// An effect whose defaults change the level by design: why, and the figures measured at both
// rates (the largest change of RMS either way and the largest peak rise, in dB, over the three
// signals), which the measurement must keep within 1 dB of.
struct LevelException {
    const char* name;
    double rmsLow;
    double rmsHigh;
    double peakHigh;
    const char* reason;
    // Its peaks pass full scale for a -6 dBFS input (the figures above still hold it). The test
    // asks this of every effect so marked and of no other, so the marks stay true.
    bool pastFullScale = false;
};

// An effect that does not pass its input on as a level at all: a meter, a source of its own
// sound, a part that reads the host's inputs, a recorder, a router of surround channels.
struct NotALevel {
    const char* name;
    const char* reason;
};

const std::vector<NotALevel>& notLevels() {
    static const std::vector<NotALevel> kinds = {
        {"AudioInput", "plays the host's inputs in place of what it is given"},
        {"AudioRecorder", "records what passes; it passes it unchanged"},
        {"ChannelRouter", "routes surround channels"},
        {"ChordDisplay", "a display of the notes played"},
        {"Harmonizer", "plays the notes it is given: without notes it is silent"},
        {"Q6Part", "a container of parts"},
        {"Metronome", "adds its clicks"},
        {"Oscilloscope", "a display"},
        {"SurroundTester", "writes its own test signals"},
    };
    return kinds;
}

#include "tests/dsp/LibraryLevelExceptions.inc"

struct Level {
    double rmsDb = 0.0;
    double peakDb = 0.0;
};

constexpr double kSeconds = 2.5;
constexpr double kSteadyFrom = 2.0;

StereoSignal sawOf(size_t frames, double hz, float amplitude, double rate) {
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double phase = std::fmod(hz * static_cast<double>(i) / rate, 1.0);
        s.left[i] = s.right[i] = amplitude * static_cast<float>(2.0 * phase - 1.0);
    }
    return s;
}

// RMS (dB, both channels) over the steady part and the peak (dBFS) over all of it.
Level levelOf(const std::vector<float>& left, const std::vector<float>& right, double rate) {
    const auto from = static_cast<size_t>(kSteadyFrom * rate);
    // Plain pointer loops: test code is built unoptimised, and this runs over every rendered
    // sample of every effect (an indexed std::max over a list of three cost most of its time).
    const float* lp = left.data();
    const float* rp = right.data();
    const size_t frames = left.size();
    double sum = 0.0;
    float peak = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        const float a = std::fabs(lp[i]);
        const float b = std::fabs(rp[i]);
        if (a > peak)
            peak = a;
        if (b > peak)
            peak = b;
    }
    for (size_t i = from; i < frames; ++i)
        sum += static_cast<double>(lp[i]) * lp[i] + static_cast<double>(rp[i]) * rp[i];
    Level l;
    l.rmsDb = 10.0 * std::log10(sum / static_cast<double>(2 * (left.size() - from)) + 1e-30);
    l.peakDb = 20.0 * std::log10(static_cast<double>(peak) + 1e-30);
    return l;
}

// Rendered in place, as a patch runs its parts on one set of buffers.
Level renderLevel(const FactoryEffect& e, const StereoSignal& in, float rate, int block) {
    // The effects that draw on the library's random generator (crackle, grain scatter, random
    // modulation) measure the same every run.
    Vantor::Q6Z::fastRandomSetState(0x2545F4u);
    FactoryEffectUnderTest effect(e, rate, block);
    if (!effect.dsp)
        return {};
    effect.dsp->prepare(&effect.stream);
    StereoSignal out = in;
    for (size_t at = 0; at < in.frames(); at += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in.frames() - at));
        float* io[2] = {out.left.data() + at, out.right.data() + at};
        uint64_t status = 0;
        effect.stream.songPosition = effect.position;
        effect.dsp->process(io, io, n, &status, 0);
        effect.position += static_cast<double>(n) * effect.stream.beatsPerSample;
    }
    return levelOf(out.left, out.right, rate);
}

bool isNotALevel(const char* name) {
    return std::any_of(notLevels().begin(), notLevels().end(),
                       [&](const NotALevel& n) { return std::strcmp(n.name, name) == 0; });
}

const LevelException* exceptionOf(const char* name) {
    for (const LevelException& e : levelExceptions())
        if (std::strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}

// What one effect did to the three signals at both rates.
struct Measured {
    double rmsLow = 1e9;
    double rmsHigh = -1e9;
    double peakHigh = -1e9;
    double peakDbfs = -1e9;
    // Whether it kept to the rule for ordinary effects.
    bool keepsLevel = true;
};

Measured measure(const FactoryEffect& e) {
    Measured m;
    for (const auto& [rate, block] : {std::pair{44100.0f, 256}, std::pair{48000.0f, 1024}}) {
        const auto frames = static_cast<size_t>(kSeconds * rate);
        const std::pair<const char*, StereoSignal> signals[] = {
            {"noise", StereoSignal::noise(frames, 0.5f, 3)},
            {"saw", sawOf(frames, 110.0, 0.5f, rate)},
            {"sine", StereoSignal::sine(frames, 440.0, 0.5f, rate)},
        };
        for (const auto& [name, in] : signals) {
            const Level before = levelOf(in.left, in.right, rate);
            const Level after = renderLevel(e, in, rate, block);
            const double rms = after.rmsDb - before.rmsDb;
            const double peak = after.peakDb - before.peakDb;
            m.rmsLow = std::min(m.rmsLow, rms);
            m.rmsHigh = std::max(m.rmsHigh, rms);
            m.peakHigh = std::max(m.peakHigh, peak);
            m.peakDbfs = std::max(m.peakDbfs, after.peakDb);
            const double peakLimit = std::strcmp(name, "sine") == 0 ? 3.0 : 6.0;
            m.keepsLevel = m.keepsLevel && std::fabs(rms) <= 3.0 && peak <= peakLimit;
        }
    }
    return m;
}

// The effects of the factory, measured once for the tests of this file.
const std::map<std::string, Measured>& measuredLevels() {
    static const std::map<std::string, Measured> levels = [] {
        std::map<std::string, Measured> all;
        for (const FactoryEffect& e : zorv::test::factoryEffects())
            if (!isNotALevel(e.name))
                all[e.name] = measure(e);
        return all;
    }();
    return levels;
}

TEST(LibraryLevels, DefaultsKeepTheInputLevelOrTheListedFigures) {
    const bool report = std::getenv("ZORV_LEVEL_REPORT") != nullptr;
    for (const auto& [name, m] : measuredLevels()) {
        if (report)
            std::printf("%-26s rms %+6.1f .. %+6.1f  peak %+6.1f dB (%+5.1f dBFS)%s\n", name.c_str(), m.rmsLow,
                        m.rmsHigh, m.peakHigh, m.peakDbfs, m.keepsLevel ? "" : "  OUTSIDE");
        // Full scale is passed by the effects whose entry says so, and by none else.
        const LevelException* listed = exceptionOf(name.c_str());
        const bool passesFullScale = listed != nullptr && listed->pastFullScale;
        EXPECT_EQ(passesFullScale, m.peakDbfs >= 0.0)
            << name << " peaks at " << m.peakDbfs << " dBFS"
            << (passesFullScale ? ", but is listed as passing full scale" : "");
        if (listed == nullptr) {
            EXPECT_TRUE(m.keepsLevel) << name << ": RMS " << m.rmsLow << " .. " << m.rmsHigh << " dB, peaks +"
                                      << m.peakHigh << " dB";
            continue;
        }
        EXPECT_NEAR(listed->rmsLow, m.rmsLow, 1.0) << name;
        EXPECT_NEAR(listed->rmsHigh, m.rmsHigh, 1.0) << name;
        EXPECT_NEAR(listed->peakHigh, m.peakHigh, 1.0) << name;
    }
    for (const LevelException& e : levelExceptions())
        EXPECT_EQ(1u, measuredLevels().count(e.name)) << e.name << " is listed but is no effect type";
}

// dsp/README.md's level table names the listed effects, each with its figures, and none else.
TEST(LibraryLevels, TheReadmeTableListsTheSameEffects) {
    std::ifstream in(std::string(ZORV_DSP_README));
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const std::string begin = "<!-- levels: begin -->";
    const std::size_t from = readme.find(begin);
    const std::size_t to = readme.find("<!-- levels: end -->");
    ASSERT_NE(std::string::npos, from);
    ASSERT_NE(std::string::npos, to);
    std::set<std::string> named;
    std::istringstream table(readme.substr(from, to - from));
    for (std::string line; std::getline(table, line);) {
        const std::size_t bar = line.find("| ");
        if (bar == std::string::npos || line.find("---") != std::string::npos)
            continue;
        const std::size_t end = line.find(" |", bar + 2);
        named.insert(line.substr(bar + 2, end - bar - 2));
    }
    named.erase("Effect");
    std::set<std::string> listed;
    for (const LevelException& e : levelExceptions())
        listed.insert(e.name);
    EXPECT_EQ(listed, named);
}

// The effects measured are the factory's (FactoryEffectRig.h), so none is left out; the ones set
// aside as no level are effect types of the factory too, so the list names no type that is gone.
TEST(LibraryLevels, TheEffectsSetAsideAreFactoryEffects) {
    std::set<std::string> effects;
    for (const FactoryEffect& e : zorv::test::factoryEffects())
        effects.insert(e.name);
    for (const NotALevel& n : notLevels())
        EXPECT_EQ(1u, effects.count(n.name)) << n.name << " is set aside but is no effect type";
}

} // namespace ZORV_TEST_FILE
