/*
 * Mixes a generated tone into a stereo signal. setParameter turns the normalised rows into two
 * working values, the phase step per sample and the level to fade to; processSlice runs the
 * oscillator from them while the level closes in on its target. prepare has to come before
 * processing, because the phase step depends on the sample rate.
 */
#include "dsp/effects/utility/TuningReference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeInt kTuningReferenceHzType("%d", "Hz", 400, 80, true, 1);
const xrParameterTypeNote kTuningNoteType("%s%d", nullptr, 0, 127, true, 12);
const xrParameterTypedB kTuningLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
const xrParameterTypeOnOff kTuningOnOffType("%d", nullptr, 0, 1, true, 1);

const xrParameterEntry kTuningRows[TuningReference::kNumParameters] = {
    {"Reference", "Reference", &kTuningReferenceHzType, nullptr, 0, 0, 0.5f, 0},
    {"Note", "Note", &kTuningNoteType, nullptr, 0, 0, 0.5433f, 0},
    {"Level", "Level", &kTuningLevelType, nullptr, 0, 0, 0.5f, 0},
    {"On", "Tone", &kTuningOnOffType, nullptr, 0, 0, 0.0f, 0},
};

constexpr float kTuningPi = 3.1415927f;

} // namespace

TuningReference::TuningReference(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(kTuningRows, kNumParameters, kNumParameters);
}

TuningReference::~TuningReference() = default;

bool TuningReference::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id != static_cast<uint64_t>(fourCharCode("Q6zz")))
        return false;
    // A null pointer or any other size changes nothing, yet the id still counts as handled and the
    // answer is true.
    if (data != nullptr && size == static_cast<int64_t>(sizeof(float))) {
        float value = 0.0f;
        std::memcpy(&value, data, sizeof value);
        setParameter(kTone, value);
    }
    return true;
}

void TuningReference::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    if (index == kReference || index == kNote) {
        const auto hz = static_cast<float>(kTuningReferenceHzType.normalisedToIndex(values[kReference]));
        const auto note = static_cast<float>(kTuningNoteType.normalisedToIndex(values[kNote]));
        // The phase spans 2, from -1 to 1, hence the factor 2: 440 Hz on note 69 at 48 kHz gives
        // 880 / 48000 = 0.0183 per sample.
        increment = 2.0f * hz * std::exp((note - 69.0f) * kSemitone) * inverseSampleRate;
    } else {
        const float L = values[kLevel];
        // At full level, 1.3 times the wave's peak of 0.385 gives 0.5.
        levelTarget = values[kTone] >= 0.5f ? 1.3f * L * L : 0.0f;
    }
}

bool TuningReference::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // Storing each value again recomputes the phase step for the new sample rate.
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    phase = 0.0f;
    level = 0.0f;
    return true;
}

void TuningReference::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void TuningReference::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    passStereoInput(inputs, outputs, frames, offset);
    // Neither term is negative, so the sum gets this small only once the fade-out has run its
    // course.
    if (levelTarget + level < 1e-8f) {
        if (status != nullptr && (*status & kInputSilent) == 0)
            *status &= ~kOutputSilent;
        return;
    }
    const float c = increment;
    // The blend from the cubic wave to a sine: 0 below an increment of 0.02, whole from 0.12.
    const float k = std::min(1.0f, (c - 0.02f) * 10.0f);
    const float w = k * (2.0f - k);
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        phase += c;
        if (phase > 1.0f)
            phase -= 2.0f;
        // The cubic is 0 at -1, 0 and 1, so the phase wrap makes no jump.
        const float e = phase - phase * phase * phase;
        // Below 0.02 the blend factor k is negative, so w must not be used there.
        const float shape = c < 0.02f ? e : (0.385f * std::sin(kTuningPi * phase) - e) * w + e;
        const float tone = shape * level;
        level += (levelTarget - level) * smoothingCoefficient;
        outL[i] += tone;
        outR[i] += tone;
    }
    if (status != nullptr)
        *status &= ~kOutputSilent;
}

} // namespace Vantor::Q6Z
