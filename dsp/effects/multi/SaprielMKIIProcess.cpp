// SaprielMKII: the block (six slots in series) and the global output stage.
#include <algorithm>
#include <cmath>

#include "dsp/effects/multi/SaprielMKII.h"

namespace Vantor::Q6Z {

namespace {

// A per-block linear ramp step toward the target; a step below 1e-6 snaps the value.
float saprielRampStep(float& value, float target, float k) noexcept {
    // The caller adds this step once per sample, so over n frames the value covers n · k of the
    // distance measured at the start of the block. With k = 0.001 and 256 frames that is 25.6 %.
    const float step = (target - value) * k;
    if (std::fabs(step) < 1e-6f) {
        value = target;
        return 0.0f;
    }
    return step;
}

float saprielBlockPeak(const float* channel, int frames) noexcept {
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i)
        peak = std::max(peak, std::fabs(channel[i]));
    return peak;
}

} // namespace

void SaprielMKII::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (scratch[0] == nullptr) { // never prepared with a stream: nothing to fade with
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    // The slots' fades render into the scratch, which holds one stream block: a longer call is
    // taken in pieces of that size.
    for (int done = 0; done < frames;) {
        // With a scratch block of 512, a call of 1200 frames runs as 512, 512 and 176. The scratch
        // pointer is set only together with a positive block size, so each piece makes progress.
        const int piece = std::min(frames - done, static_cast<int>(scratchBlock));
        const int at = offset + done;
        // The input peaks are taken before the first slot runs, because outputs may be the same
        // buffers as inputs.
        for (int c = 0; c < 2; ++c)
            peaks[c] = std::max(peaks[c], saprielBlockPeak(inputs[c] + at, piece));
        // Only the first slot reads the inputs; the others work in place on the outputs.
        slots[0].process(inputs, outputs, piece, status, at);
        for (std::size_t s = 1; s < slots.size(); ++s)
            slots[s].process(outputs, outputs, piece, status, at);
        runOutputStage(outputs, piece, at);
        done += piece;
    }
}

void SaprielMKII::runOutputStage(float** outputs, int frames, int offset) noexcept {
    const float k = smoothingCoefficient;
    const float gainStep = saprielRampStep(gain, gainTarget, k);
    const float widthStep = saprielRampStep(width, widthTarget, k);
    const float lowPassStep = saprielRampStep(lowPassBlend, lowPassBlendTarget, k);
    const float highPassStep = saprielRampStep(highPassBlend, highPassBlendTarget, k);
    const float R = sampleRate > 0.0f ? sampleRate : 44100.0f;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        // The countdown is a member, so the spacing of the low-pass updates does not depend on how
        // the host divides its blocks.
        if (--controlCountdown <= 0) {
            controlCountdown = controlPeriod;
            if (lowPassFrequency != lowPassTarget) {
                lowPassFrequency += (lowPassTarget - lowPassFrequency) * glideCoefficient;
                // Landing exactly on the target makes the comparison above fail from then on,
                // which ends the redesigns.
                if (std::fabs(lowPassTarget - lowPassFrequency) < 0.01f)
                    lowPassFrequency = lowPassTarget;
                lowPass.setLowPass(false, designCorner(lowPassFrequency, R), 0.7f, 1.0f, R);
            }
        }
        // The high-pass follows its frequency in steps of 10 ms, each blended in linearly.
        crossfade += crossfadeIncrement;
        if (crossfade > 1.0f) {
            // At this moment the new filter carries almost the full weight, so making it the old
            // one continues the sound without a jump. The retuned filter then starts at weight 0
            // and is faded in.
            oldHighPass = newHighPass;
            newHighPass.setHighPass(true, designCorner(highPassFrequency, R), 0.7f, 1.0f, R);
            crossfade = 0.0f;
        }
        gain += gainStep;
        width += widthStep;
        lowPassBlend += lowPassStep;
        highPassBlend += highPassStep;

        float aL = left[i] * gain, aR = right[i] * gain;
        float oL = 0.0f, oR = 0.0f, nL = 0.0f, nR = 0.0f;
        oldHighPass.processStereo(&oL, &oR, aL, aR);
        newHighPass.processStereo(&nL, &nR, aL, aR);
        const float hL = oL * (1.0f - crossfade) + nL * crossfade;
        const float hR = oR * (1.0f - crossfade) + nR * crossfade;
        // Both filters run even at blend 0, so their states already follow the signal when a
        // filter is faded in.
        aL = aL * (1.0f - highPassBlend) + hL * highPassBlend;
        aR = aR * (1.0f - highPassBlend) + hR * highPassBlend;
        float lL = 0.0f, lR = 0.0f;
        lowPass.processStereoSmoothed(&lL, &lR, aL, aR);
        const float bL = lL * lowPassBlend + aL * (1.0f - lowPassBlend);
        const float bR = lR * lowPassBlend + aR * (1.0f - lowPassBlend);
        const float mid = (bL + bR) * 0.5f, side = (bL - bR) * 0.5f;
        // Width 1 restores left and right, 0 gives mono, and 2 doubles the side: an input of 1 and
        // 0 becomes 1.5 and −0.5.
        left[i] = mid + width * side;
        right[i] = mid - width * side;
        // Measured after gain, filters and width, and held across blocks until a meter read halves
        // it.
        peaks[2] = std::max(peaks[2], std::fabs(left[i]));
        peaks[3] = std::max(peaks[3], std::fabs(right[i]));
    }
}

} // namespace Vantor::Q6Z
