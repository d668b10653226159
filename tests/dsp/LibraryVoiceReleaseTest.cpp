// Every library effect that takes notes lets them go on each way a note can end: the patch's
// note-off, the MIDI note-offs (0x80, 0x90 and 0x10 with velocity 0), all-notes-off and
// all-sound-off in the patch's and in the MIDI controller form. The harmonizer's voices are
// heard (a +5 voice released while a +7 voice plays on, at two rates and block sizes); the vocal
// harmonizer's chord recogniser holds no note after each.
#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "dsp/effects/pitch/Harmonizer.h"
#include "dsp/effects/pitch/VocalHarmonizer.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::LibraryTestParent;
using zorv::test::StereoSignal;
using zorv::test::toneLevel;

using Record = std::array<unsigned char, 20>;

Record record(unsigned char kind, int a, int b) {
    Record r{};
    r[0] = kind;
    r[1] = static_cast<unsigned char>(a);
    r[2] = static_cast<unsigned char>(b);
    return r;
}

// A way of ending note `note`: the record that does it.
struct Release {
    const char* name;
    std::function<Record(int note)> make;
};

const std::vector<Release>& releases() {
    static const std::vector<Release> forms = {
        {"patch note-off", [](int n) { return record(0x20, n, 0); }},
        {"MIDI note-off", [](int n) { return record(0x80, n, 64); }},
        {"MIDI note-on velocity 0", [](int n) { return record(0x90, n, 0); }},
        {"patch note-on velocity 0", [](int n) { return record(0x10, n, 0); }},
        {"patch all-notes-off", [](int) { return record(0x40, 123, 0); }},
        {"MIDI all-notes-off", [](int) { return record(0xB0, 123, 0); }},
        {"patch all-sound-off", [](int) { return record(0x40, 120, 0); }},
        {"MIDI all-sound-off", [](int) { return record(0xB0, 120, 0); }},
    };
    return forms;
}

// One effect type that takes notes: checks that a note ended by `release` lets go.
struct NoteTaker {
    const char* name;
    std::function<void(const Release& release)> check;
};

// Input 220 Hz; note 65 (+5) held 0.1..0.4 s, note 67 (+7) from 0.6 s, polyphonic. 0.4 s after
// the first note's end only the +7 voice sounds, and the released voice is handed back.
void harmonizerLetsGo(const Release& release) {
    for (const auto& [rate, block] : {std::pair{44100.0f, 64}, std::pair{48000.0f, 512}}) {
        SCOPED_TRACE(rate);
        LibraryEffectRig<Harmonizer> rig(rate, block, 120.0, LibraryTestParent::Patch::WithVoices);
        rig.set(Harmonizer::kPoly, 1.0f);
        const float sampleRate = rate; // a structured binding is not captured before C++20
        const auto at = [sampleRate](double seconds) { return static_cast<size_t>(seconds * sampleRate); };
        const size_t total = at(1.0) / static_cast<size_t>(block) * static_cast<size_t>(block);
        const StereoSignal in = StereoSignal::sine(total, 220.0, 0.5f, rate);
        StereoSignal out(total);
        const std::vector<std::pair<size_t, Record>> events = {
            {at(0.1), record(0x10, 65, 127)}, {at(0.4), release.make(65)}, {at(0.6), record(0x10, 67, 127)}};
        size_t next = 0;
        for (size_t done = 0; done < total; done += static_cast<size_t>(block)) {
            for (; next < events.size() && events[next].first <= done; ++next)
                ASSERT_TRUE(rig.effect.processEvent(events[next].second.data()));
            StereoSignal part(static_cast<size_t>(block));
            std::copy_n(in.left.begin() + static_cast<std::ptrdiff_t>(done), block, part.left.begin());
            std::copy_n(in.right.begin() + static_cast<std::ptrdiff_t>(done), block, part.right.begin());
            part = rig.run(part, block);
            std::copy_n(part.left.begin(), block, out.left.begin() + static_cast<std::ptrdiff_t>(done));
        }
        const double fourth = 220.0 * std::pow(2.0, 5.0 / 12.0);
        const double fifth = 220.0 * std::pow(2.0, 7.0 / 12.0);
        const size_t window = at(0.15);
        const double heldFourth = toneLevel(out.left, at(0.22), window, fourth, rate);
        const double lateFourth = toneLevel(out.left, at(0.8), window, fourth, rate);
        const double lateFifth = toneLevel(out.left, at(0.8), window, fifth, rate);
        EXPECT_GT(heldFourth, 0.2);
        EXPECT_GT(lateFifth, 0.2);
        EXPECT_LT(lateFourth, 0.01 * lateFifth) << lateFourth << " against " << lateFifth;
        EXPECT_EQ(1, rig.effect.getNumVoices());
    }
}

// The chord recogniser holds C, E and G; the release of E (or of all) leaves no E held.
void vocalHarmonizerLetsGo(const Release& release) {
    LibraryEffectRig<VocalHarmonizer> rig;
    for (const int note : {60, 64, 67})
        rig.effect.processEvent(record(0x90, note, 100).data());
    ASSERT_EQ(3u, rig.effect.chords().size());
    rig.effect.processEvent(release.make(64).data());
    const std::string kind = release.name;
    const size_t expected = kind.find("all-") != std::string::npos ? 0u : 2u;
    EXPECT_EQ(expected, rig.effect.chords().size());
}

TEST(LibraryVoiceRelease, EveryEffectThatTakesNotesLetsThemGo) {
    const std::vector<NoteTaker> takers = {
        {"Harmonizer", harmonizerLetsGo},
        {"VocalHarmonizer", vocalHarmonizerLetsGo},
    };
    for (const NoteTaker& taker : takers)
        for (const Release& release : releases()) {
            SCOPED_TRACE(std::string(taker.name) + ", " + release.name);
            taker.check(release);
        }
}

} // namespace ZORV_TEST_FILE
