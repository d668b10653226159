/*
 * Joins the classic instruments' own values to the common block of Q6Synth. Indices 3 to 194 go
 * straight to the base, 0 to 2 set fields here, and 195 is merely stored and counted as a change.
 * The constructor stores the defaults of all rows, and prepare then applies them, so it has to run
 * before the settings follow the rows.
 */
#include "dsp/instruments/synth/ClassicSynth.h"

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/instruments/synth/ClassicSynthRows.h"
#include "dsp/instruments/synth/Q6SynthVoice.h"

#include <cmath>

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeString kClassicDestinationType(
    "-|Delay|Pitch|Cutoff|Reso|Amp|Pan|Filt Attack|Filt Hold|Filt Decay|Filt Release|Amp Attack|Amp Hold|Amp Decay|"
    "Amp Release|LFO 3 Rate|LFO 4 Rate|Bus A|Bus B|Detune",
    -1);

} // namespace

ClassicSynth::ClassicSynth(xrDSP_Parent* parent_, xrStreamInfo* stream_, bool sampleRows) : Q6Synth(parent_, stream_) {
    setSubclassTable(ClassicSynthRows::rows(sampleRows), ClassicSynthRows::kOwnRows, ClassicSynthRows::kValues);
    setMatrixDestinationCount(kDestinations);
}

const xrParameterType* ClassicSynth::getModRowType(int field) const noexcept {
    if (field >= 0 && field < ModMatrixRow::kParameters &&
        field % ModMatrixRow::kFieldsPerRow == ModMatrixRow::kDestination)
        return &kClassicDestinationType;
    return Q6Synth::getModRowType(field);
}

bool ClassicSynth::prepare(xrStreamInfo* stream_) {
    Q6Synth::prepare(stream_);
    // Must follow the base's prepare, which updates sampleRate. The parameters are applied again
    // afterwards because some settings, such as the glide coefficient, are worked out from that
    // rate.
    pitchReference = std::log(523.25116f / sampleRate);
    applyAllParameters();
    return true;
}

void ClassicSynth::setParameter(int64_t index, float value) noexcept {
    if (index >= ClassicSynthRows::kOwnRows && index < ClassicSynthRows::kHiddenIndex) {
        Q6Synth::setParameter(index, value);
        return;
    }
    if (!storeParameter(index, value))
        return;
    switch (index) {
    case 0: detune = value; break;
    case 1: shape = value; break;
    // Squaring gives finer steps near zero: 0.5 becomes 0.25.
    case 2: sub = value * value; break;
    default: break;
    }
    ++changeCount;
}

float* ClassicSynth::getExtraDestination(Q6SynthVoice& voice, int destination) noexcept {
    return destination == kDetuneDestination ? &voice.detuneInput : nullptr;
}

} // namespace Vantor::Q6Z
