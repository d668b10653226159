/*
 * Maps two gain knobs and two frequency properties onto an embedded equaliser, whose process call
 * handles the whole block. The constructor gives the shelves their starting frequencies and sends
 * 0 to both mid-band In parameters. Later calls change a shelf gain through setParameter or a
 * shelf frequency through setProperty.
 */
#include "dsp/effects/eq_tone_distortion/Vimo.h"

#include <cstring>

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeBiPercent kVimoKnobType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);

const xrParameterEntry* vimoTable() {
    static const xrParameterEntry rows[Vimo::kNumParameters] = {
        {"VimoLow", "Low", &kVimoKnobType, nullptr, 0, 0, 0.5f, 0},
        {"VimoHi", "High", &kVimoKnobType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

} // namespace

Vimo::Vimo(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : Q6Effect(parent_, stream_), eq(std::make_unique<ParametricEQ>(parent_, stream_)) {
    setParameterTable(vimoTable(), kNumParameters, kNumParameters);
    eq->setParameter(ParametricEQ::kLowFreq, 0.4114f);
    eq->setParameter(ParametricEQ::kHighFreq, 0.5721f);
    eq->setParameter(ParametricEQ::kLowMidIn, 0.0f);
    eq->setParameter(ParametricEQ::kHighMidIn, 0.0f);
}

Vimo::~Vimo() = default;

void Vimo::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    // Both objects get the same normalised value: the base class for the knob itself, the
    // equaliser for the matching shelf gain.
    xrDSP::setParameter(index, value);
    eq->setParameter(index == kLow ? ParametricEQ::kLowGain : ParametricEQ::kHighGain, value);
}

bool Vimo::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id != kLowFreqProperty && id != kHighFreqProperty)
        return false;
    // A known id returns true even if the data is null or not four bytes long; the shelf frequency
    // then stays as it was.
    if (data != nullptr && size == 4) {
        float x = 0.0f;
        std::memcpy(&x, data, sizeof x);
        eq->setParameter(id == kLowFreqProperty ? ParametricEQ::kLowFreq : ParametricEQ::kHighFreq, x);
    }
    return true;
}

bool Vimo::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    return eq->prepare(stream_);
}

void Vimo::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    eq->process(inputs, outputs, frames, status, offset);
}

} // namespace Vantor::Q6Z
