/*
 * Runs two plate reverbs on a shared tank, one with an octave shifter in its path and one without.
 * For each block, process reads the parameters, builds a small section object and hands it to the
 * tank's render, between beginBlock and endBlock of the base class. The section type is the main
 * difference between the two; the cross factor for width and the output scale differ too. prepare
 * must come first, as it sizes the lines that process uses.
 */
#include "dsp/effects/reverbs/DattorroReverb.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterEntry* octavePlateTable() {
    static const auto rows = PlateRows::plateTable<DattorroReverb::kNumParameters>({
        {"OctaveMix", "Octaves", &PlateRows::percentType(), nullptr, 0, 0, 0.25f, 0},
        {"OctaveMode", "Octaves Mode", &PlateRows::onceInfiniteType(), nullptr, 0, 0, 0.0f, 0},
        {"OctaveFeedback", "Octaves Feedback", &PlateRows::biPercentType(), nullptr, 0, 0, 0.5f, 0},
    });
    return rows.data();
}

// The 3 is the number of octave rows in the table above and has to change with it; the simplified
// plate adds none and passes 0.
constexpr auto kOctavePlateRoles = PlateRows::plateRoles<DattorroReverb::kNumParameters>(3);

const xrParameterEntry* simplifiedPlateTable() {
    static const auto rows = PlateRows::plateTable<DattorroReverbSimplified::kNumParameters>({});
    return rows.data();
}

constexpr auto kSimplifiedPlateRoles = PlateRows::plateRoles<DattorroReverbSimplified::kNumParameters>(0);

// The octave section: v·shift(x) + (1 − v)·x at the place the mode picks, the other place plain.
struct OctaveSection {
    // A reference, because the section is rebuilt for each block while the shifter's contents must
    // carry on from one block to the next.
    OctaveShifter& shifter;
    float share; // v = 0.75 × "Octaves"
    float feedback;
    bool infiniteMode;
    // At the default Octaves of 0.25, v is 0.1875 and 0.8125 of the plain signal stays. Even at 1
    // a quarter of it remains.
    float shifted(float x) noexcept { return share * shifter.output(x, feedback) + (1.0f - share) * x; }
    float once(float u) noexcept { return infiniteMode ? u : shifted(u); }
    float infinite(float b) noexcept { return infiniteMode ? shifted(b) : b; }
};

// Offers the same two calls as OctaveSection but passes the signal through unchanged.
struct NoSection {
    float once(float u) noexcept { return u; }
    float infinite(float b) noexcept { return b; }
};

} // namespace

DattorroReverb::DattorroReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : PlateEffect(parent_, stream_, octavePlateTable(), kOctavePlateRoles.data(), kNumParameters) {}

DattorroReverb::~DattorroReverb() = default;

// Only the id counts; data and size are ignored. The change lasts, since neither prepare nor
// another method here puts the scale back to 1.
bool DattorroReverb::setProperty(uint64_t id, const void*, int64_t) {
    if (id != static_cast<uint64_t>(fourCharCode("gain")))
        return false;
    scale = 0.25f;
    return true;
}

bool DattorroReverb::prepare(xrStreamInfo* stream_) {
    prepareTank(stream_);
    // Sized and then emptied, so octave sound from before a new prepare does not return; the
    // parameters are reapplied last, when the lines have their new sizes.
    shifter.resize(shifterFrames());
    shifter.clear();
    reapplyParameters();
    return true;
}

void DattorroReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (!beginBlock(status, frames))
        return;
    // Read once, so these values hold for the whole block. Feedback is centred: 0.5 means none, 0
    // gives -0.5 and 1 gives +0.5.
    OctaveSection section{shifter, 0.75f * getParameter(kOctaveMix), getParameter(kOctaveFeedback) - 0.5f,
                          getParameter(kOctaveMode) >= 0.5f};
    const float w = getParameter(kStereoWidth);
    // The cross factor runs from 1 at width 0 through 0 at 0.5 to -1 at width 1.
    tank.render(inputs[0] + offset, inputs[1] + offset, outputs[0] + offset, outputs[1] + offset, frames,
                blockValues(getParameter(kDecay), 1.0f - 2.0f * w, scale), section);
    endBlock(outputs, frames, offset, status);
}

DattorroReverbSimplified::DattorroReverbSimplified(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : PlateEffect(parent_, stream_, simplifiedPlateTable(), kSimplifiedPlateRoles.data(), kNumParameters) {}

DattorroReverbSimplified::~DattorroReverbSimplified() = default;

bool DattorroReverbSimplified::prepare(xrStreamInfo* stream_) {
    prepareTank(stream_);
    reapplyParameters();
    return true;
}

void DattorroReverbSimplified::process(float** inputs, float** outputs, int frames, uint64_t* status,
                                       int offset) noexcept {
    if (!beginBlock(status, frames))
        return;
    NoSection section;
    const float w = getParameter(kStereoWidth);
    // Here the cross factor falls from 1 to 0 and does not change sign.
    tank.render(inputs[0] + offset, inputs[1] + offset, outputs[0] + offset, outputs[1] + offset, frames,
                blockValues(getParameter(kDecay), 1.0f - w, 0.25f), section);
    endBlock(outputs, frames, offset, status);
}

} // namespace Vantor::Q6Z
