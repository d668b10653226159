// The Garrow filters at the top of the keyboard fold nothing: a C8 (its harmonics under 20 kHz)
// through each resonant filter alone, the cutoff swept down by an envelope from the top of its
// range as modulation reaches a voice (a new value every control block, in host blocks that cut
// the control blocks into pieces), rendered at 44.1 and 48 kHz and compared with a 192 kHz render
// of the same (FoldedAgainstReference.h): what lies away from the harmonics and over the
// reference's stays 60 dB under the fundamental. The input is loud enough to drive the
// state-variable filter's saturating integrators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/modules/filters/garrow/GarrowDiodeFilter.h"
#include "engine/modules/filters/garrow/GarrowKorg35Filter.h"
#include "engine/modules/filters/garrow/GarrowMoogFilter.h"
#include "engine/modules/filters/garrow/GarrowSvfFilter.h"
#include "tests/engine/modules/filters/garrow/GarrowSweepRig.h"
#include "tests/support/FoldedAgainstReference.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::DvkGarrowDiodeFilter;
using Dvk::Filter::DvkGarrowKorg35Filter;
using Dvk::Filter::DvkGarrowMoogFilter;
using Dvk::Filter::DvkGarrowSVFFilter;

struct Take {
    double rate;
    int32_t block;  // host block: 160 at 48 kHz cuts the 64-frame control blocks into pieces
    size_t window;
};
constexpr Take kTakes[] = {{44100.0, 128, 8192}, {48000.0, 160, 8192}};
constexpr Take kReference{192000.0, 512, 32768};

// The cutoff's path: "Cutoff" from `from` toward `to`, `tau` seconds per e-fold from the note's
// start, a new value at every control tick; the take starts `skip` seconds in (before the note
// when negative: the filter is silent until its input starts), the input at `level`.
struct Sweep {
    double from, to, tau, skip, level;
};
// From 1 (12.5 kHz) down to 0.7 (1.4 kHz), 60 ms per e-fold, the first 10 ms left out.
constexpr Sweep kSlowSweep{1.0, 0.7, 0.06, 0.01, 0.7};

struct Kind {
    const char* name;
    std::vector<float> (*render)(const Take&, float rez, float extra, const Sweep&);
    float rez;
    float extra;  // an own parameter: "SEM" for the state-variable filter
};

// `Module` at `take`'s rate from the note's start: a low-pass, its cutoff on `sweep`'s path.
template <class Module>
std::vector<float> renderModule(const Take& take, float rez, float extra, const Sweep& sweep) {
    // The module's rate is its instrument's: without one every take ran at 44.1 kHz.
    FakeInstrument instrument;
    instrument.instance->sampleRate = static_cast<float>(take.rate);
    instrument.project.controlBlockSize = 64;
    Module module(&instrument, "folding");
    module.start();
    typename Module::Voice voice(&module);
    voice.start();
    voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    voice.setParameterValue(Module::kRez, rez);
    voice.setParameterValue(Module::kOutput, 0.0f);
    if constexpr (std::is_same_v<Module, DvkGarrowSVFFilter>)
        voice.setParameterValue(DvkGarrowSVFFilter::kSem, extra);
    // Silence before the note when the take starts ahead of it (the filter is silent until then).
    const auto skip = static_cast<size_t>(std::max(0.0, sweep.skip) * take.rate);
    std::vector<float> out(static_cast<size_t>(std::max(0.0, -sweep.skip) * take.rate), 0.0f);
    const std::vector<float> note = renderGarrowSweep(
        module, voice, take.rate, take.block, skip + take.window - out.size(),
        [&sweep](double t) { return garrowSweepSaw(t, sweep.level); },
        [&sweep](double t) { return static_cast<float>(sweep.to + (sweep.from - sweep.to) * std::exp(-t / sweep.tau)); });
    out.insert(out.end(), note.begin(), note.end());
    return {out.begin() + static_cast<std::ptrdiff_t>(skip),
            out.begin() + static_cast<std::ptrdiff_t>(skip + take.window)};
}

// `kind` on `sweep` at 44.1 and 48 kHz against its 192 kHz render: under -60 dB.
void expectNoFolding(const Kind& kind, const Sweep& sweep) {
    const std::vector<float> reference = kind.render(kReference, kind.rez, kind.extra, sweep);
    for (const Take& take : kTakes) {
        const ReferenceFolding f = measureFoldingAgainstReference(kind.render(take, kind.rez, kind.extra, sweep),
                                                                  take.rate, reference, kReference.rate, kGarrowSweepC8);
        EXPECT_LT(f.foldedDb, -60.0) << kind.name << " at " << take.rate << " Hz: " << f.foldedDb
                                     << " dB, strongest band at " << f.worstHz << " Hz, " << f.worstDb
                                     << " dB (the reference " << f.referenceDb << " dB)";
    }
}

TEST(GarrowFilterFolding, ASweptResonantC8FoldsNothingAgainstA192kHzRender) {
    const Kind kinds[] = {
        {"diode ladder", &renderModule<DvkGarrowDiodeFilter>, 0.4f, 0.0f},
        {"ladder", &renderModule<DvkGarrowMoogFilter>, 0.4f, 0.0f},
        {"Korg35", &renderModule<DvkGarrowKorg35Filter>, 0.4f, 0.0f},
        {"state-variable, tanh", &renderModule<DvkGarrowSVFFilter>, 0.4f, 1.0f},
        {"state-variable, cubic", &renderModule<DvkGarrowSVFFilter>, 0.4f, 0.0f},
    };
    for (const Kind& kind : kinds)
        expectNoFolding(kind, kSlowSweep);
}

// A pluck's sweep (Velvet Pluck's): the state-variable filter at Q 10.6, its cutoff falling from
// the top of its range through the fundamental about 30 ms into the note, the note's start inside
// the take, the input quiet enough to leave the saturators nearly linear. The ring the sweep
// strikes from each harmonic decays as the analogue filter's at every rate: with the bilinear
// transform's damping as it was (a resonance 6 % narrower at a tenth of the rate) the skirts
// beside the harmonics differed from the 192 kHz render's (-56.5 dB at 44.1 kHz; -70.6 dB now).
TEST(GarrowFilterFolding, APluckSweptThroughC8AtTheNoteStartRingsAlikeAtEveryRate) {
    constexpr Sweep kPluck{1.0, 0.6, 0.06, -0.02, 0.02};
    const Kind kinds[] = {
        {"state-variable, tanh", &renderModule<DvkGarrowSVFFilter>, 0.4f, 1.0f},
        {"state-variable, cubic", &renderModule<DvkGarrowSVFFilter>, 0.4f, 0.0f},
    };
    for (const Kind& kind : kinds)
        expectNoFolding(kind, kPluck);
}

// The same pluck fifteen times louder, its ring's peak deep in the tanh saturators: the
// harmonics the saturators make of the ring reach past the Nyquist frequency and fold. Each
// saturator takes tanh's mean over its integrator's step, which weakens them there; reading
// tanh at the sample alone folded -56.5 dB at 44.1 kHz and -57.5 dB at 48 kHz (-62.9 and -62.1
// now).
TEST(GarrowFilterFolding, ALoudPluckRingingIntoTheSaturatorsFoldsNothing) {
    constexpr Sweep kLoudPluck{1.0, 0.6, 0.06, -0.02, 0.3};
    expectNoFolding({"state-variable, tanh", &renderModule<DvkGarrowSVFFilter>, 0.4f, 1.0f}, kLoudPluck);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE

