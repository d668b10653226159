#pragma once
// The sampler's factory instruments, made from formulas and physical models (no recording):
// each is a set of mono 44.1 kHz samples at three root keys (C3, C4, C5; 32-bit float frames),
// written as sample descriptions of the data pack's "samples/" folder, and a multisample of
// the pack's "multisamples/" folder that maps the keyboard onto them:
//   "mallet"      a struck bar: modes at 1, 4 and 10 times the key (a tuned bar's first three)
//                 with a short felt-mallet contact; the higher modes die first; 2.5 s
//   "pluck"       a plucked string: harmonics weighted by the plucking point (a seventh of the
//                 string), each decaying faster the higher it is, over a short noise pick; 3 s
//   "breathpad"   a breathy pad: a soft harmonic tone in three voices a few cents apart, with
//                 band-passed breath noise, swelling in over 0.3 s and then steady; 4 s, with a
//                 sustain loop, so a held note sounds for as long as the key is down
// Every sample starts at 0, peaks at 0.9 and fades to 0 over its last 5 %; the noise comes from
// a seeded generator of our own, so every build writes the same bytes. Each sample plays at its
// root exactly: every partial is a whole multiple of the root's frequency (equal temperament,
// A4 = 440 Hz).
//
// Threading: plain functions over their arguments; no shared state.

#include <cstdint>
#include <string>
#include <vector>

namespace Dvk::SmpGen {

struct InstrumentFormula {
    const char* name;
    const char* description;
    double seconds;
    bool sustained; // loops its steady part
};

// A sample's sustain loop: the frames start .. start + frames - 1, the last followed by the
// first again. None when frames is 0.
struct SampleLoop {
    int32_t start = 0;
    int32_t frames = 0;
};

constexpr uint32_t kSampleRate = 44100;
constexpr float kSamplePeak = 0.9f;
// The root keys of every instrument, and the data pack folders the files go to.
constexpr int kRootKeys[] = {48, 60, 72};
constexpr const char* kSampleFolder = "samples";
constexpr const char* kMultisampleFolder = "multisamples";

const std::vector<InstrumentFormula>& instrumentFormulas();
// The formula of that name, or none.
const InstrumentFormula* findInstrument(const std::string& name);

// The sustain loop of a sustained instrument's sample at a root key: from 1 s (past the swell)
// for about 2.5 s, ending well before the closing fade, as a whole number of the root's periods
// (the one nearest to whole frames), so the tone's partials meet themselves in phase.
SampleLoop sampleLoop(const InstrumentFormula& formula, int rootKey);
// The sample of the instrument at a root key (a MIDI note). A sustained sample's loop end is
// crossfaded into the frames just before the loop start, so the jump back joins without a step.
std::vector<float> renderSample(const InstrumentFormula& formula, int rootKey);
// The multisample's ".dvkm" text: one region per root key, each from half-way to the roots
// beside it (the lowest from note 0, the highest to 127), all velocities, lifted by 6 dB; a
// sustained instrument's regions play the samples' loop ("li" 0).
std::string multisampleText(const InstrumentFormula& formula);
// Writes <pack>/samples/<name>-<root>.dvks and .dvkr for each root, then
// <pack>/multisamples/<name>.dvkm; empty on success, else what went wrong.
std::string writeInstrument(const std::string& packFolder, const InstrumentFormula& formula);

} // namespace Dvk::SmpGen
