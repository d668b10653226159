// A new instance plays the same from its first block whenever the host starts rendering: the
// preset it opened on, or the one a host loads into it, has everything it names (wavetable sets,
// samples, impulses) in place when the load returns. A note rendered at once equals the same
// note rendered after a second of main-timer passes on the injected clock, at several rates and
// block sizes, and it sounds from its first block. Run through the engine's VST 2.4 face on the
// built pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/project/FileSystem.h"
#include "engine/project/PackedFile.h"
#include "framework/core/MainTimer.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// Appends an entry `name` holding `text` to the packed file at `packPath` (a later entry of a
// name supersedes an earlier one).
void appendToPack(const std::string& packPath, const std::string& name, const std::string& text) {
    TempFolder source{"zorv-first-block-entry"};
    source.write("entry", text);
    std::unique_ptr<Dvk::FileSystem> from = Dvk::FileSystem::open(source.path() + "/");
    ASSERT_NE(from, nullptr);
    Dvk::VirtualFileSystem pack(packPath);
    ASSERT_TRUE(pack.copyFile(*from, "entry", name, 0)) << name;
}

struct Case {
    const char* preset;  // a pack file name; empty: the pack's initial preset ("Init")
    bool initial;        // the preset is made the pack's initial preset rather than loaded
    double rate;
    VstInt32 block;
};

// A new instance on the built pack at a rate and block size, opened on its initial preset and
// resumed, then given the case's preset at once (or opened on it as its initial preset).
class NewInstance : public FactoryRig {
public:
    explicit NewInstance(const Case& c) : FactoryRig(options(c)), block(c.block) {
        if (*c.preset != 0 && !c.initial)
            loadPreset(c.preset);
    }

    // The host's message thread running for `ms` milliseconds: a main-timer pass every 10 ms.
    void idle(int ms) {
        for (int t = 0; t < ms; t += 10) {
            now += std::chrono::milliseconds(10);
            engine->getMainTimer()->fire();
        }
    }

    // A3 struck at the first frame and held for `seconds`: the left channel, block after block.
    std::vector<float> playA3(double seconds) {
        send(0x90, 57, 100);
        std::vector<float> taken;
        const auto frames = static_cast<size_t>(seconds * host.sampleRate);
        while (taken.size() < frames) {
            renderBlock(block);
            taken.insert(taken.end(), left.begin(), left.end());
        }
        taken.resize(frames);
        return taken;
    }

private:
    // The wavetable sets are kept for the test process: each is built once.
    static FactoryRigOptions options(const Case& c) {
        FactoryRigOptions o = FactoryRigOptions::at(c.rate, c.block);
        o.keepWavetableSets = true;
        if (c.initial && *c.preset != 0) {
            const std::string preset = c.preset;
            o.damage = [preset](const std::string& packPath) {
                std::string text = Dvk::FileSystem::open(packPath)->readTextFile("pluginDescription.json", true);
                const std::string key = "\"initialPreset\": \"Init.dvkp\"";
                ASSERT_NE(text.find(key), std::string::npos);
                text.replace(text.find(key), key.size(), "\"initialPreset\": \"" + preset + "\"");
                appendToPack(packPath, "pluginDescription.json", text);
            };
        }
        return o;
    }

    VstInt32 block;
};

float peakOf(const std::vector<float>& samples, size_t from, size_t to) {
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float largest = a.size() == b.size() ? 0.0f : INFINITY;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

// The initial preset (a wavetable and a single-cycle oscillator), a pad on a wavetable alone
// (loaded, and as the pack's initial preset), single-cycle keys through a convolver, and a
// sampled preset; each at a rate and block size of its own.
constexpr Case kCases[] = {
    {"", true, 44100.0, 512},
    {"", true, 48000.0, 64},
    {"Evolving Pad.dvkp", true, 96000.0, 1024},
    {"Evolving Pad.dvkp", false, 44100.0, 256},
    {"Glass Keys.dvkp", false, 48000.0, 128},
    {"Nylon Pluck.dvkp", false, 44100.0, 100},
};

TEST(FactoryFirstBlock, ANoteRenderedAtOnceEqualsOneRenderedASecondLater) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(*c.preset != 0 ? c.preset : "Init") + (c.initial ? " (initial)" : "") + " at " +
                     std::to_string(static_cast<int>(c.rate)) + " Hz, blocks of " + std::to_string(c.block));
        constexpr double kSeconds = 0.4;
        std::vector<float> atOnce, later;
        {
            NewInstance instance(c);
            atOnce = instance.playA3(kSeconds);
        }
        {
            NewInstance instance(c);
            instance.idle(1000);
            later = instance.playA3(kSeconds);
        }
        const float peak = peakOf(later, 0, later.size());
        ASSERT_GT(peak, 0.01f);
        EXPECT_LE(largestDifference(atOnce, later), 1e-5f * peak);
        // Sounding from the first block: the first 10 ms are not silent, whatever the attack.
        EXPECT_GT(peakOf(atOnce, 0, static_cast<size_t>(0.01 * c.rate)), 1e-6f);
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
