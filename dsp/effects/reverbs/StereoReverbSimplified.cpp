/*
 * Wraps one complete StereoReverb behind six controls. Four of them are handed straight to the
 * inner reverb and read back from it, while a mode and a setup together pick one row of a preset
 * table that fills the reverb's other fourteen parameters. Audio passes through the inner reverb
 * untouched by this class, so it has to be prepared first. The two groups share no parameter, so
 * changing a preset leaves low cut, time, high cut and mix as they were.
 */
#include "dsp/effects/reverbs/StereoReverbSimplified.h"

#include <algorithm>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

namespace {

// The reverb's rows behind rows 0..3.
constexpr int64_t kPassThrough[4] = {StereoReverb::kLowCut, StereoReverb::kTime, StereoReverb::kHighCut,
                                     StereoReverb::kMix};

// The reverb parameters a preset sets, in the order they are applied.
constexpr int64_t kPresetOrder[StereoReverbSimplified::kPresetValues] = {
    StereoReverb::kPreDelay, StereoReverb::kRoomSize, StereoReverb::kERType,      StereoReverb::kERSpread,
    StereoReverb::kInWidth,  StereoReverb::kOutWidth, StereoReverb::kReverbDelay, StereoReverb::kAmbience,
    StereoReverb::kDensity,  StereoReverb::kTimeHigh, StereoReverb::kFreqHigh,    StereoReverb::kTimeLow,
    StereoReverb::kFreqLow,  StereoReverb::kERGain,
};

// [bank][preset][value in kPresetOrder]: bank 0 Synth, 1 Drums; presets Hall, Stadium, Room,
// Abstract.
// clang-format off
constexpr float kReverbPresets[2][4][StereoReverbSimplified::kPresetValues] = {
    {   // Synth
        {0.05f, 0.84f, 0.743333f, 1.0f,  0.5f, 0.5f, 0.0f,  0.5f,  1.0f, 0.4f, 0.6f,  0.6f, 0.3f, 0.85f},
        {0.5f,  1.0f,  0.676667f, 1.0f,  0.5f, 0.5f, 0.2f,  0.44f, 1.0f, 0.2f, 0.7f,  0.8f, 0.2f, 0.4f},
        {0.1f,  0.42f, 0.543333f, 0.79f, 0.5f, 0.5f, 0.25f, 0.87f, 0.9f, 0.5f, 0.75f, 0.5f, 0.0f, 0.25f},
        {0.0f,  0.2f,  0.143333f, 1.0f,  0.5f, 0.5f, 0.0f,  1.0f,  0.5f, 0.5f, 0.75f, 0.5f, 0.0f, 0.25f},
    },
    {   // Drums
        {0.1f,  1.0f,  0.543333f, 1.0f, 0.5f, 0.5f, 0.0f, 0.2f,  1.0f,  0.0f,  0.3f,  0.6f, 0.5f,  0.6f},
        {0.1f,  1.0f,  0.543333f, 1.0f, 0.5f, 0.5f, 0.2f, 0.78f, 0.8f,  0.25f, 0.45f, 0.5f, 0.5f,  0.28f},
        {0.06f, 0.5f,  0.543333f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f,  1.0f,  0.2f,  0.4f,  0.5f, 0.5f,  0.37f},
        {0.0f,  0.35f, 0.543333f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f,  0.77f, 0.3f,  0.33f, 0.5f, 0.66f, 0.18f},
    },
};
// clang-format on

const xrParameterTypePercent kSimplifiedPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterTypeString& simplifiedModeType() {
    static const xrParameterTypeString type("Hall|Stadium|Room|Abstract", -1);
    return type;
}

const xrParameterTypeString& simplifiedSetupType() {
    static const xrParameterTypeString type("Synth|Drums|3|4|5|6|7|8|9|10", -1);
    return type;
}

// The rows hold pointers to the type objects, so those live in function statics that are built
// before the table refers to them. The constructor calls this function, which means later calls
// from the audio thread find everything already built.
const xrParameterEntry* simplifiedTable() {
    static const xrParameterEntry rows[StereoReverbSimplified::kNumValues] = {
        {"LowCut", "UNUSED", &kSimplifiedPercent, nullptr, 0, 0, 0.0f, 0},
        {"Time", "UNUSED", &kSimplifiedPercent, nullptr, 0, 0, 0.0f, 0},
        {"HiCut", "UNUSED", &kSimplifiedPercent, nullptr, 0, 0, 0.5f, 0},
        {"Mix", "UNUSED", &kSimplifiedPercent, nullptr, 0, 0, 1.0f, 0},
        {"Mode", "Mode", &simplifiedModeType(), nullptr, 0, 0, 0.5f, 0},
        {"Setup", "Setup", &simplifiedSetupType(), nullptr, 0, 0, 0.0f, 0},
    };
    return rows;
}

} // namespace

StereoReverbSimplified::StereoReverbSimplified(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : Q6Effect(parent_, stream_),
      reverb(std::make_unique<StereoReverb>(parent_, stream_)) {
    // The reverb exists before the table: rows 0..3 take their defaults from it.
    setParameterTable(simplifiedTable(), kNumEntries, kNumValues);
}

StereoReverbSimplified::~StereoReverbSimplified() = default;

// The result is the inner reverb's, since its prepare sizes the buffers that process renders into.
bool StereoReverbSimplified::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    return reverb->prepare(stream_);
}

void StereoReverbSimplified::process(float** inputs, float** outputs, int frames, uint64_t* status,
                                     int offset) noexcept {
    reverb->process(inputs, outputs, frames, status, offset);
}

// Rows 0..3 are read from the reverb rather than from the values stored here, so the reverb stays
// the one source for them. An index outside the six controls gives 0.
float StereoReverbSimplified::getParameter(int64_t index) const noexcept {
    if (index >= 0 && index < 4)
        return reverb->getParameter(kPassThrough[index]);
    if (index == kMode || index == kSetup)
        return values[index];
    return 0.0f;
}

// For rows 0..3 the caller gets the reverb's own entry, so the names and defaults that
// simplifiedTable gives those rows are not what is reported here.
const xrParameterEntry* StereoReverbSimplified::getParameterInfo(int64_t index) const noexcept {
    if (index >= 0 && index < 4)
        return reverb->getParameterInfo(kPassThrough[index]);
    if (index == kMode || index == kSetup)
        return &simplifiedTable()[index];
    return nullptr;
}

void StereoReverbSimplified::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumValues)
        return;
    Q6Effect::setParameter(index, x);
    if (index < 4) {
        reverb->setParameter(kPassThrough[index], x);
    } else if (index == kMode) {
        const int preset = simplifiedModeType().normalisedToIndex(x);
        // Only a change of index applies the preset, so moving the control within one mode's range
        // does not send fourteen parameters again.
        if (preset != presetIndex)
            applyPreset(preset);
    } else {
        const int setup = simplifiedSetupType().normalisedToIndex(x);
        if (setup != setupIndex) {
            // The setup is kept even while no preset has been chosen (a negative presetIndex); the
            // next mode change then uses it.
            setupIndex = setup;
            if (presetIndex >= 0)
                applyPreset(presetIndex);
        }
    }
}

void StereoReverbSimplified::applyPreset(int preset) noexcept {
    presetIndex = preset;
    // Every setup other than kDrumsSetup reads the Synth bank. With Drums and preset 2 (Room) the
    // row begins 0.06, 0.5, so pre-delay becomes 0.06 and room size 0.5, and ends with an ER gain
    // of 0.37.
    const int bank = setupIndex == kDrumsSetup ? 1 : 0;
    const float* presetValues = kReverbPresets[bank][std::clamp(preset, 0, 3)];
    for (int k = 0; k < kPresetValues; ++k)
        reverb->setParameter(kPresetOrder[k], presetValues[k]);
}

} // namespace Vantor::Q6Z
