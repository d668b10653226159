#include "dsp/effects/reverbs/DattorroReverb.h"

namespace Vantor::Q6Z {

namespace {

using PlateRows::Role;

const xrParameterEntry* octavePlateTable() {
    static const xrParameterEntry rows[DattorroReverb::kNumParameters] = {
        {"PreDelay", "Pre-Delay", &PlateRows::preDelayType(), nullptr, 0, 0, 0.25f, 0},
        {"PreLowCut", "Pre-Low Cut", &sharedLowCutType(), nullptr, 0, 0, 0.5f, 0},
        {"PreHighCut", "Pre-High Cut", &sharedHighCutType(), nullptr, 0, 0, 0.5f, 0},
        {"Diffusion", "Diffusion", &PlateRows::percentType(), nullptr, 0, 0, 0.5f, 0},
        {"Decay", "Decay", &PlateRows::percentType(), nullptr, 0, 0, 0.75f, 0},
        {"DampingLowCut", "Damping (Low)", &sharedLowCutType(), nullptr, 0, 0, 0.5f, 0},
        {"DampingHighCut", "Damping (High)", &sharedHighCutType(), nullptr, 0, 0, 0.5f, 0},
        {"OctaveMix", "Octaves", &PlateRows::percentType(), nullptr, 0, 0, 0.25f, 0},
        {"OctaveMode", "Octaves Mode", &PlateRows::onceInfiniteType(), nullptr, 0, 0, 0.0f, 0},
        {"OctaveFeedback", "Octaves Feedback", &PlateRows::biPercentType(), nullptr, 0, 0, 0.5f, 0},
        {"ModulationSpeed", "Modulation Speed", &PlateRows::modulationSpeedType(), nullptr, 0, 0, 0.0f, 0},
        {"ModulationAmount", "Modulation Amount", &PlateRows::percentType(), nullptr, 0, 0, 0.0f, 0},
        {"StereoWidth", "Stereo Width", &PlateRows::percentType(), nullptr, 0, 0, 0.5f, 0},
        {"Mix", "Dry/Wet Mix", &PlateRows::percentType(), nullptr, 0, 0, 0.15f, 0},
    };
    return rows;
}

constexpr Role kOctavePlateRoles[DattorroReverb::kNumParameters] = {
    Role::PreDelay,        Role::PreLowCut,        Role::PreHighCut, Role::Diffusion, Role::Stored,
    Role::DampingLowCut,   Role::DampingHighCut,   Role::Stored,     Role::Stored,    Role::Stored,
    Role::ModulationSpeed, Role::ModulationAmount, Role::Stored,     Role::Mix,
};

const xrParameterEntry* simplifiedPlateTable() {
    static const xrParameterEntry rows[DattorroReverbSimplified::kNumParameters] = {
        {"PreDelay", "Pre-Delay", &PlateRows::preDelayType(), nullptr, 0, 0, 0.25f, 0},
        {"PreLowCut", "Pre-Low Cut", &sharedLowCutType(), nullptr, 0, 0, 0.5f, 0},
        {"PreHighCut", "Pre-High Cut", &sharedHighCutType(), nullptr, 0, 0, 0.5f, 0},
        {"Diffusion", "Diffusion", &PlateRows::percentType(), nullptr, 0, 0, 0.5f, 0},
        {"Decay", "Decay", &PlateRows::percentType(), nullptr, 0, 0, 0.75f, 0},
        {"DampingLowCut", "Damping (Low)", &sharedLowCutType(), nullptr, 0, 0, 0.5f, 0},
        {"DampingHighCut", "Damping (High)", &sharedHighCutType(), nullptr, 0, 0, 0.5f, 0},
        {"ModulationSpeed", "Modulation Speed", &PlateRows::modulationSpeedType(), nullptr, 0, 0, 0.0f, 0},
        {"ModulationAmount", "Modulation Amount", &PlateRows::percentType(), nullptr, 0, 0, 0.0f, 0},
        {"StereoWidth", "Stereo Width", &PlateRows::percentType(), nullptr, 0, 0, 0.5f, 0},
        {"Mix", "Dry/Wet Mix", &PlateRows::percentType(), nullptr, 0, 0, 0.15f, 0},
    };
    return rows;
}

constexpr Role kSimplifiedPlateRoles[DattorroReverbSimplified::kNumParameters] = {
    Role::PreDelay,      Role::PreLowCut,      Role::PreHighCut,      Role::Diffusion,        Role::Stored,
    Role::DampingLowCut, Role::DampingHighCut, Role::ModulationSpeed, Role::ModulationAmount, Role::Stored,
    Role::Mix,
};

// The octave section: v·shift(x) + (1 − v)·x at the place the mode picks, the other place plain.
struct OctaveSection {
    OctaveShifter& shifter;
    float share; // v = 0.75 × "Octaves"
    float feedback;
    bool infiniteMode;
    float shifted(float x) noexcept { return share * shifter.output(x, feedback) + (1.0f - share) * x; }
    float once(float u) noexcept { return infiniteMode ? u : shifted(u); }
    float infinite(float b) noexcept { return infiniteMode ? shifted(b) : b; }
};

struct NoSection {
    float once(float u) noexcept { return u; }
    float infinite(float b) noexcept { return b; }
};

} // namespace

DattorroReverb::DattorroReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : PlateEffect(parent_, stream_, octavePlateTable(), kOctavePlateRoles, kNumParameters) {}

DattorroReverb::~DattorroReverb() = default;

bool DattorroReverb::setProperty(uint64_t id, const void*, int64_t) {
    if (id != static_cast<uint64_t>(fourCharCode("gain")))
        return false;
    scale = 0.25f;
    return true;
}

bool DattorroReverb::prepare(xrStreamInfo* stream_) {
    prepareTank(stream_);
    shifter.resize(static_cast<int32_t>(0.75f * (sampleRate > 0.0f ? sampleRate : 44100.0f)));
    shifter.clear();
    reapplyParameters();
    return true;
}

void DattorroReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (!beginBlock(status, frames))
        return;
    OctaveSection section{shifter, 0.75f * getParameter(kOctaveMix), getParameter(kOctaveFeedback) - 0.5f,
                          getParameter(kOctaveMode) >= 0.5f};
    const float w = getParameter(kStereoWidth);
    tank.render(inputs[0] + offset, inputs[1] + offset, outputs[0] + offset, outputs[1] + offset, frames,
                blockValues(getParameter(kDecay), 1.0f - 2.0f * w, scale), section);
    endBlock(outputs, frames, offset, status);
}

DattorroReverbSimplified::DattorroReverbSimplified(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : PlateEffect(parent_, stream_, simplifiedPlateTable(), kSimplifiedPlateRoles, kNumParameters) {}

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
    tank.render(inputs[0] + offset, inputs[1] + offset, outputs[0] + offset, outputs[1] + offset, frames,
                blockValues(getParameter(kDecay), 1.0f - w, 0.25f), section);
    endBlock(outputs, frames, offset, status);
}

} // namespace Vantor::Q6Z
