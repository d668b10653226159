/*
 * Turns a stereo input into a two-rotor speaker sound. The channels are summed, two filters in
 * series split the sum into a low and a horn band, and four triangle oscillators move the bands'
 * levels and the delays at which circular lines are tapped. Parameter changes reach filters and
 * oscillators through handleParameterChange, while render itself reads just the dry/wet mix. Line
 * lengths follow the module's rate, so the lines are sized at construction and again before
 * parameters are re-applied.
 */
#include "engine/modules/effects/time/RotarySpeakerVoice.h"

#include <cmath>

namespace Dvk::Fx {

DvkRotarySpeaker::Voice::Voice(DvkRotarySpeaker* owner) : DvkVoice(owner), rotary(*owner) {
    prepareDelayLines();
}

// The four modulated lines hold one second, the reflections 40 and 35 ms (1920 and 1680 samples at
// 48 kHz). A reflection's length is its delay, because render reads a slot just before overwriting
// it.
void DvkRotarySpeaker::Voice::prepareDelayLines() noexcept {
    const auto n = static_cast<int32_t>(rotary.getSampleRate());
    for (RotaryDelayLine* line : {&hornLeft, &hornRight, &lowLeft, &lowRight})
        line->resize(n);
    const auto rate = static_cast<float>(n);
    leftReflection.resize(static_cast<int32_t>((40.0f * rate) * 0.001f));
    rightReflection.resize(static_cast<int32_t>((rate * 35.0f) * 0.001f));
}

void DvkRotarySpeaker::Voice::setRotorSpeed(RotaryTriangleLfo& a, RotaryTriangleLfo& b, float rpm) noexcept {
    // Limited (and a speed that is not a number stops the rotor): beyond the limit an
    // oscillator would leave 0 .. 1 and its taps their lines.
    rpm = rpm > kMaxRpm ? kMaxRpm : (rpm >= -kMaxRpm ? rpm : (rpm < 0.0f ? -kMaxRpm : 0.0f));
    // Rpm over 60 is turns per second. A triangle travels a distance of 2 per turn (0 to 1 and
    // back), hence the factor 2 below: 60 rpm at 48 kHz steps by 2/48000 and takes 48000 samples
    // per cycle.
    const float perSample = rotary.getSamplePeriod() * (rpm * 0.016666668f);
    a.setSpeed(2.0f * perSample);
    b.setSpeed(2.0f * perSample);
}

void DvkRotarySpeaker::Voice::handleParameterChange(int32_t index, float value) noexcept {
    DvkVoice::handleParameterChange(index, value);
    switch (index) {
    case kBottomSpeed: setRotorSpeed(bottomA, bottomB, rotary.bottomRpm(value)); break;
    case kTopSpeed: setRotorSpeed(topA, topB, rotary.topRpm(value)); break;
    case kSplitFrequency: split.setCutoff(rotary.getSamplePeriod() * rotary.splitHz(value)); break;
    case kSplitRez: split.setResonance(value); break;
    case kHornFrequency: horn.setCutoff(rotary.getSamplePeriod() * rotary.hornHz(value)); break;
    case kHornRez: horn.setResonance(value); break;
    default: break;
    }
}

void DvkRotarySpeaker::Voice::updateVoice() noexcept {
    DvkVoice::updateVoice();
    bottomA.phase = 0.0f;
    // Half-way along a triangle whose full cycle is 2 long puts B a quarter cycle from A.
    bottomB.phase = 0.5f;
    topA.phase = 0.0f;
    topB.phase = 0.5f;
    clearState();
}

void DvkRotarySpeaker::Voice::clearState() noexcept {
    split.clear();
    horn.clear();
    for (RotaryDelayLine* line : {&leftReflection, &rightReflection, &hornLeft, &hornRight, &lowLeft, &lowRight})
        line->clear();
}

void DvkRotarySpeaker::Voice::applyAllParameters() noexcept {
    prepareDelayLines();
    DvkVoice::applyAllParameters();
}

void DvkRotarySpeaker::Voice::noteOff(int32_t /*channel*/, int32_t /*note*/, int32_t /*velocity*/) noexcept {}

void DvkRotarySpeaker::Voice::deferNoteOff(int32_t /*velocity*/) noexcept {}

bool DvkRotarySpeaker::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const float mix = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    const double h = static_cast<double>(rotary.getSampleRate() * 0.001f);
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int32_t i = 0; i < frames; ++i) {
        const float xl = inL[i];
        const float xr = inR[i];
        const float x = (xl + xr) * 0.1f;
        const float low = split.process(x);
        // The remainder includes whatever the split filter's limiter cut off. This filter is a
        // low-pass too, so its cutoff bounds the horn band from above.
        const float hornBand = horn.process(x - low);
        const float d = 0.375f * low;
        const float e = bottomA.step();
        const float g = bottomB.step();
        const float iPhase = topA.step();
        const float kPhase = topB.step();
        const float hl = ((1.0f - 0.6f * e) + 1.0f) * hornBand;
        const float hr = (0.6f * g + 1.0f) * hornBand;
        const float dl = ((1.0f - iPhase) * 1.9f + 2.0f) * d;
        const float dr = (kPhase * 1.9f + 2.0f) * d;
        // Read before write: both indices point at the same slot, which still holds the sample
        // from one line length ago.
        const float a = leftReflection.read();
        leftReflection.write(hl + dl - 0.5f * hr);
        const float b = rightReflection.read();
        rightReflection.write(hr + dr - 0.5f * hl);
        leftReflection.advanceRead();
        leftReflection.advanceWrite();
        rightReflection.advanceRead();
        rightReflection.advanceWrite();
        hornLeft.write(hl);
        hornRight.write(hr);
        lowLeft.write(dl);
        lowRight.write(dr);
        hornLeft.advanceWrite();
        hornRight.advanceWrite();
        lowLeft.advanceWrite();
        lowRight.advanceWrite();
        // The lines are already written and advanced, so a delay of 0 would be the current sample.
        // At 48 kHz e = 0 taps 4 ms back (192 samples) and e = 1 taps 3.4 ms back (163.2,
        // interpolated).
        const float hornLeftTap = hornLeft.tap(static_cast<double>((1.0f - 0.6f * e) + 3.0f) * h);
        const float lowLeftTap = lowLeft.tap(static_cast<double>((1.0f - iPhase) + 20.0f) * h);
        const float hornRightTap = hornRight.tap(static_cast<double>(0.6f * g + 4.0f) * h);
        const float lowRightTap = lowRight.tap(static_cast<double>(kPhase + 25.0f) * h);
        const float busL = ((0.3f * hl + 1.5f * a) + hornLeftTap) + lowLeftTap;
        const float busR = ((-1.5f * b + 0.3f * hr) + hornRightTap) + lowRightTap;
        // The opposite bus enters at full level, the channel's own at 0.75; a mix of 0 leaves the
        // input.
        outL[i] = ((0.75f * busL + busR) - xl) * mix + xl;
        outR[i] = ((0.75f * busR + busL) - xr) * mix + xr;
    }
    return true;
}

} // namespace Dvk::Fx
