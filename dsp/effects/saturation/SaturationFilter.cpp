/*
 * Runs a stereo or mono signal through one of two filter kernels per channel, with smoothed drive
 * and output gain. setParameter only stores the targets of the three type choices. When a running
 * slice sees that one differs from the applied value, it fades the output to zero and publishes
 * kSilent; idle then claims the kernels, applies the targets and publishes kApplied, and the next
 * rendered slice fades in again. fadeState carries this hand-over, so the kernels' types are
 * changed only while no audio is taken from them.
 */
#include "dsp/effects/saturation/SaturationFilter.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

namespace {

// Length of each half of a type change: 1440 samples at 48 kHz for the fade out and as many for
// the fade in.
constexpr float kSaturationFadeSeconds = 0.03f;

// The row order is the parameter index order, because setParameter and saturationOption use the
// index to pick a row. The types are statics since the rows keep pointers to them.
const xrParameterEntry* saturationFilterRows() {
    static const xrParameterTypeString engines("DCF|VCF", -1);
    // An option's position is passed to the kernels unchanged as their `mode`, so the order has to
    // match the rows of kFourStageTaps: "HP4" is option 8 and row 8.
    static const xrParameterTypeString responses(
        "LP4|LP3|LP2|LP1|BP2|BP4|HP2_LP1|HP3_LP1|HP4|HP3|HP2|HP1|BR2|BR4|BR2_LP1|BR2_LP2|HP1_BR2|BP2_BR2|HP1_LP2|"
        "HP1_LP3|AP3|AP3_LP1|HP1_AP3",
        -1);
    static const xrParameterTypeString types("Resample|Bit Crush|Rectify|Hard Clip|Distort|Overdrive", -1);
    static const xrParameterTypeFloat drive("%.1f", "dB", 0, 0, true, 0.0f, 12.0f);
    static const xrParameterTypeExp cutoff("Hz", nullptr, 55.0f, 20000.0f);
    static const xrParameterTypeExp resonance("", "%.1f", 0.707f, 20.0f);
    static const xrParameterTypedB output("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
    static const xrParameterEntry rows[SaturationFilter::kNumParameters] = {
        {"FilterType", "Filter Mode", &engines, nullptr, 0, 0, 0.0f, 0},
        {"FilterAlgorithm", "Filter Type", &responses, nullptr, 0, 0, 0.0f, 0},
        {"DistortionMode", "Saturation Type", &types, nullptr, 0, 0, 1.0f, 0},
        {"DistortionGain", "Saturation Drive", &drive, nullptr, 0, 0, 0.0f, 0},
        {"CutoffFrequency", "Cutoff Frequency", &cutoff, nullptr, 0, 0, 1.0f, 0},
        {"ResonanceFactor", "Resonance", &resonance, nullptr, 0, 0, 0.1f, 0},
        {"OutputGain", "Output Gain", &output, nullptr, 0, 0, 1.0f, 0},
    };
    return rows;
}

int saturationOption(int64_t row, float x) noexcept {
    return saturationFilterRows()[row].type->normalisedToIndex(x);
}

} // namespace

SaturationFilter::SaturationFilter(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(saturationFilterRows(), kNumParameters, kNumParameters);
}

SaturationFilter::~SaturationFilter() = default;

void SaturationFilter::setParameter(int64_t index, float x) noexcept {
    if (!storeParameter(index, x))
        return;
    switch (index) {
    // Anything but option 1, VCF, selects the DCF kernels.
    case kFilterType: modeTarget.store(saturationOption(index, x) == 1 ? 1 : 0, std::memory_order_relaxed); break;
    case kFilterAlgorithm: algorithmTarget.store(saturationOption(index, x), std::memory_order_relaxed); break;
    case kDistortionMode: saturationTarget.store(saturationOption(index, x), std::memory_order_relaxed); break;
    case kDistortionGain:
        driveTarget.store(x, std::memory_order_relaxed);
        changePending = true;
        break;
    case kCutoffFrequency: {
        // Before any stream the rate is unknown: 44.1 kHz until prepare applies the value again.
        const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
        const float f = saturationFilterRows()[index].type->normalisedToPlain(x) / rate;
        // Stored cubed because the kernels' setCutoff expects (f / rate)³ and takes the cube root
        // itself. 1 kHz at 48 kHz is 0.02083, stored as about 9.04e-6.
        cutoffCubed.store(f * f * f, std::memory_order_relaxed);
        // When this is false the stored value is not lost: applyTargets, or the slice that starts
        // the fade in, hands it to the kernels.
        if (kernelsWithAudio())
            applyCutoffAndResonance();
        break;
    }
    case kResonanceFactor:
        resonance.store(x, std::memory_order_relaxed);
        if (kernelsWithAudio())
            applyCutoffAndResonance();
        break;
    case kOutputGain:
        outputGain.target = x;
        changePending = true;
        break;
    default: break;
    }
}

void SaturationFilter::applyCutoffAndResonance() noexcept {
    const float c = cutoffCubed.load(std::memory_order_relaxed);
    const float r = resonance.load(std::memory_order_relaxed);
    for (int ch = 0; ch < kChannels; ++ch) {
        dcf[ch].setCutoff(c);
        vcf[ch].setCutoff(c);
        dcf[ch].setResonance(r);
        vcf[ch].setResonance(r);
    }
}

// Copies the targets into the plain members and kernels that the audio slices read, so no slice
// may be rendering meanwhile. prepare calls it before publishing kApplied, idle while it holds
// kApplying.
void SaturationFilter::applyTargets() noexcept {
    mode = modeTarget.load(std::memory_order_relaxed);
    algorithm = algorithmTarget.load(std::memory_order_relaxed);
    saturation = saturationTarget.load(std::memory_order_relaxed);
    const float d = driveTarget.load(std::memory_order_relaxed);
    for (int ch = 0; ch < kChannels; ++ch) {
        dcf[ch].mode = vcf[ch].mode = algorithm;
        dcf[ch].distortion = vcf[ch].distortion = saturation;
        dcf[ch].setAmount(d);
        vcf[ch].setAmount(d);
    }
    applyCutoffAndResonance();
}

bool SaturationFilter::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // Only channels 0 and 1 have kernels; a mono stream uses the first pair alone.
    channelCount = 2;
    if (stream_ != nullptr && (stream_->numInputs == 1 || stream_->numOutputs == 1))
        channelCount = 1;
    // The cut-off is a fraction of the rate: the stored value is converted for this one.
    setParameter(kCutoffFrequency, values[kCutoffFrequency]);
    changePending = false;
    // The output gain starts at its row's value (the default before any is set).
    outputGain.target = values[kOutputGain];
    outputGain.settle();
    drive.target = driveTarget.load(std::memory_order_relaxed);
    drive.settle();
    // Every kernel starts from its constructed state, so a prepared effect renders the same
    // whatever it rendered before.
    for (int ch = 0; ch < kChannels; ++ch) {
        // The reset discards mode, distortion, cut-off and resonance, which is why applyTargets
        // has to follow, and the kernels' own prepare after that.
        dcf[ch].resetForRate(sampleRate > 0.0f ? sampleRate : 44100.0f);
        vcf[ch] = SaturationVcfKernel();
        dcf[ch].setAmount(drive.current);
        vcf[ch].setAmount(drive.current);
        dcf[ch].setupDistortion();
        vcf[ch].setupDistortion();
    }
    fadeGain = 1.0f;
    fadeStep = 0.0f;
    applyTargets();
    for (int ch = 0; ch < kChannels; ++ch) {
        dcf[ch].prepare(inverseSampleRate);
        vcf[ch].prepare(inverseSampleRate);
    }
    // The first rendered slice after prepare therefore starts with a fade in from zero.
    fadeState.store(kApplied, std::memory_order_release);
    return true;
}

void SaturationFilter::idle() {
    Q6Effect::idle();
    int expected = kSilent;
    // Only the kSilent to kApplying step lets idle touch the kernels, so each completed fade out
    // is served once; in any other state there is nothing to apply.
    if (!fadeState.compare_exchange_strong(expected, kApplying, std::memory_order_acquire))
        return;
    applyTargets();
    // The release pairs with the acquire load in processSlice, so a slice that sees kApplied also
    // sees the new types and kernel settings.
    fadeState.store(kApplied, std::memory_order_release);
}

// Compares with what is applied, not with what was last requested: a choice changed and set back
// before a slice looks causes no fade.
bool SaturationFilter::typeChangePending() const noexcept {
    return modeTarget.load(std::memory_order_relaxed) != mode ||
           algorithmTarget.load(std::memory_order_relaxed) != algorithm ||
           saturationTarget.load(std::memory_order_relaxed) != saturation;
}

void SaturationFilter::takeSteps() noexcept {
    ramping = false;
    if (!changePending)
        return;
    // Cleared first and raised again only while a gain still moves, so ramping goes on slice by
    // slice until both aims report no movement.
    changePending = false;
    drive.target = driveTarget.load(std::memory_order_relaxed);
    const bool gainMoves = outputGain.aim(smoothingCoefficient);
    const bool driveMoves = drive.aim(smoothingCoefficient);
    if (gainMoves || driveMoves)
        changePending = ramping = true;
}

void SaturationFilter::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void SaturationFilter::processSlice(float** inputs, float** outputs, int frames, uint64_t* status,
                                    int offset) noexcept {
    int state = fadeState.load(std::memory_order_acquire);
    // A change is picked up only in kRunning. One made during a fade in waits for it to finish;
    // one made during a fade out is included when idle reads the targets.
    const bool typeChange = state == kRunning && typeChangePending();
    const uint64_t flags = status != nullptr ? *status : 0;
    if (status != nullptr) {
        if ((flags & kInputSilent) != 0 && tailCounter < 1) {
            *status |= kOutputSilent;
            // With silent input and no tail left, the slice ends here without writing the outputs,
            // leaving only the flag. Pending gain or type changes are still rendered.
            if (!changePending && !typeChange) {
                outputGain.settle();
                drive.target = driveTarget.load(std::memory_order_relaxed);
                drive.settle();
                return;
            }
        } else {
            tailCounter = (flags & kInputSilent) != 0 ? tailCounter - frames : tailLength;
            *status &= ~kOutputSilent;
        }
    }
    const float fadeRate = 1.0f / (kSaturationFadeSeconds * sampleRate);
    if (typeChange) {
        state = kFadingOut;
        fadeGain = 1.0f;
        fadeStep = -fadeRate;
    } else if (state == kApplied) {
        // Values set while idle held the kernels reach them now.
        applyCutoffAndResonance();
        state = kFadingIn;
        fadeGain = 0.0f;
        fadeStep = fadeRate;
    } else if (state == kSilent || state == kApplying) {
        for (int ch = 0; ch < channelCount; ++ch)
            std::fill(outputs[ch] + offset, outputs[ch] + offset + frames, 0.0f);
        return;
    }
    takeSteps();
    for (int ch = 0; ch < channelCount; ++ch) {
        if (mode == 1) {
            vcf[ch].applySettings();
            vcf[ch].setupDistortion();
        } else {
            dcf[ch].applySettings();
            dcf[ch].setupDistortion();
        }
    }
    for (int i = offset; i < offset + frames; ++i) {
        if (ramping) {
            outputGain.advance();
            drive.advance();
        }
        // The step comes before the gain is used. On reaching either end the gain is pinned and
        // the step zeroed, so a fade that ends mid-slice holds 0 or 1 for the remaining samples.
        fadeGain += fadeStep;
        if (state == kFadingIn && fadeGain > 1.0f) {
            fadeStep = 0.0f;
            state = kRunning;
            fadeGain = 1.0f;
        } else if (state == kFadingOut && fadeGain < 0.0f) {
            fadeStep = 0.0f;
            state = kFadedOut;
            fadeGain = 0.0f;
        }
        const float gain = fadeGain * outputGain.current;
        for (int ch = 0; ch < channelCount; ++ch) {
            float y;
            if (mode == 1) {
                // While the drive glides, the amount and the gains derived from it are renewed for
                // each sample; otherwise the set-up before the loop serves the whole slice.
                if (ramping) {
                    vcf[ch].setAmount(drive.current);
                    vcf[ch].setupDistortion();
                }
                y = vcf[ch].process(inputs[ch][i]);
            } else {
                if (ramping) {
                    dcf[ch].setAmount(drive.current);
                    dcf[ch].setupDistortion();
                }
                y = dcf[ch].process(inputs[ch][i]);
            }
            outputs[ch][i] = gain * y;
        }
    }
    // Silent from the end of this block until idle has applied the change.
    fadeState.store(state == kFadedOut ? kSilent : state, std::memory_order_release);
    // Silent input whose output still sounds restarts the tail, so a long resonance is not cut off
    // when the counter runs out.
    if ((flags & kInputSilent) != 0 && !isInputSilent(outputs, frames, offset, channelCount))
        tailCounter = tailLength;
}

// Single-frame path: takeSteps runs on each call, and the settings are renewed per frame rather
// than once a slice. setAmount and applySettings come before setupDistortion, as the kernels
// require.
void SaturationFilter::processFrame(float** inputs, float** outputs) noexcept {
    if (!kernelsWithAudio()) {
        for (int ch = 0; ch < channelCount; ++ch)
            outputs[ch][0] = 0.0f;
        return;
    }
    takeSteps();
    if (ramping) {
        outputGain.advance();
        drive.advance();
    }
    for (int ch = 0; ch < channelCount; ++ch) {
        vcf[ch].setAmount(drive.current);
        vcf[ch].applySettings();
        vcf[ch].setupDistortion();
        outputs[ch][0] = vcf[ch].processUnheld(inputs[ch][0]);
    }
}

} // namespace Vantor::Q6Z
