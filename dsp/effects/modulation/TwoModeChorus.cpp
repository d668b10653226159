/*
 * Turns two chorus switches, a noise switch and a mix value into kernel settings, and hands the
 * kernel its audio. setParameter derives the kernel's mode, its wet target and the hiss level from
 * the stored values. prepare sizes the kernel's line and the hiss buffer first and replays the
 * stored values afterwards. For each slice, processSlice takes one of four routes: a
 * flagged-silent exit, hiss alone, zeros into the line, or the full chorus. The tail counter
 * carries over between calls and decides when silent input may end in flagged-silent output.
 */
#include "dsp/effects/modulation/TwoModeChorus.h"

#include <algorithm>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOnOff kTwoModeOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kTwoModePercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterEntry* twoModeChorusTable() {
    static const xrParameterEntry rows[TwoModeChorus::kNumParameters] = {
        {"Mode1Param", "Chorus I", &kTwoModeOnOffType, "", 0, 0, 0.0f, 0},
        {"Mode2Param", "Chorus II", &kTwoModeOnOffType, "", 0, 0, 0.0f, 0},
        {"NoiseOnOffParam", "Chorus Noise", &kTwoModeOnOffType, "", 0, 0, 0.0f, 0},
        {"DryWetMixParam", "Chorus Dry/Wet Mix", &kTwoModePercentType, "", 0, 0, 0.5f, 0},
    };
    return rows;
}

} // namespace

TwoModeChorus::TwoModeChorus(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(twoModeChorusTable(), kNumParameters, kNumParameters);
}

TwoModeChorus::~TwoModeChorus() = default;

// The base call comes first because switchOn reads the stored values, and the mode needs both
// switches even when only one has changed.
void TwoModeChorus::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kChorusOne:
    case kChorusTwo:
        chorus.setMode((switchOn(kChorusTwo) ? 2 : 0) + (switchOn(kChorusOne) ? 1 : 0));
        // Worked out again after setMode because the hiss depends on the mode: with both switches
        // off it is 0 even if the noise switch is on. processSlice relies on this, so a non-zero
        // hiss implies a non-zero mode.
        hiss = chorus.getMode() != 0 && switchOn(kNoise) ? kNoiseLevel : 0.0f;
        break;
    case kNoise:
        hiss = x > 0.5f && chorus.getMode() != 0 ? kNoiseLevel : 0.0f;
        break;
    case kMix:
        chorus.setWetTarget(x);
        break;
    default:
        break;
    }
}

bool TwoModeChorus::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float rate = stream_ != nullptr ? stream_->sampleRate : 44100.0f;
    chorus.prepare(rate, rate > 0.0f ? 1.0f / rate : 0.0f);
    const int32_t block = stream_ != nullptr ? stream_->blockSize : 512;
    // At least one cell, because the buffer size is also the loop step in process, and a step of 0
    // would never end.
    noiseBuffer.resize(static_cast<size_t>(std::max(1, block)));
    // Must follow chorus.prepare: setMode computes the LFO step and the delays from the rate
    // stored there.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    return true;
}

void TwoModeChorus::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (!chorus.hasLine() || noiseBuffer.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    // The hiss buffer holds one prepared block: longer calls go in slices of that size.
    const auto slice = static_cast<int>(noiseBuffer.size());
    // With a buffer of 512, a call of 1200 frames runs as slices of 512, 512 and 176.
    for (int done = 0; done < frames; done += slice)
        processSlice(inputs, outputs, std::min(slice, frames - done), status, offset + done);
}

void TwoModeChorus::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    const bool silentInput = status != nullptr && (*status & kInputSilent) != 0;
    if (status != nullptr) {
        if (silentInput) {
            // This exit comes before any noise is made, so the hiss also ends with the tail. The
            // outputs are flagged, not written.
            if (tailCounter <= 0) {
                *status |= kOutputSilent;
                return;
            }
            // Counted before rendering, so the slice that uses up the tail is still rendered
            // whole: 100 left and 512 frames give -412, and the next silent slice exits above.
            tailCounter -= frames;
        } else {
            tailCounter = tailLength;
        }
        *status &= ~kOutputSilent;
    }
    if (hiss != 0.0f)
        fastRandomFillBipolar(noiseBuffer.data(), frames);
    const float* noise = hiss != 0.0f ? noiseBuffer.data() : nullptr;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    if (silentInput) {
        if (noise != nullptr) {
            passStereoInput(inputs, outputs, frames, offset);
            chorus.processNoiseOnly(left, right, frames, noise, hiss);
            return;
        }
        // The outputs stay as they are (in place: the silent input); the line takes zeros.
        passStereoInput(inputs, outputs, frames, offset);
        chorus.feedSilence(frames);
        if (!isInputSilent(outputs, frames, offset, 2))
            tailCounter = tailLength;
        return;
    }
    if (chorus.getMode() != 0) {
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        for (int i = 0; i < frames; ++i)
            left[i] = (inL[i] + inR[i]) * 0.5f;
    } else {
        // Both switches off: the kernel reads the left channel as handed in and may leave the
        // outputs unwritten, so separate outputs first take the input.
        passStereoInput(inputs, outputs, frames, offset);
    }
    // The left output doubles as the mono input, which needs no scratch buffer because the kernel
    // reads sample i before writing it.
    chorus.process(left, left, right, frames, noise, hiss);
}

} // namespace Vantor::Q6Z
