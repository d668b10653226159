/*
 * Splits each channel into three bands, scales them and adds them up again, with parameter work
 * kept apart from the sample loop. setParameter stores a value and updates gain targets or split
 * fractions; process picks both up at the start of a block, retuning the crossovers when the
 * version counters differ and working out one step per band when ramping is set. The crossovers
 * hold state for one channel each, so each is run once per sample with its own side. prepare and
 * silence skip the ramp and put the gains on their targets.
 */
#include "dsp/effects/eq_tone_distortion/KillEQ.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypedB kKillGainType("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
const xrParameterTypeExp kKillLowFreqType("Hz", nullptr, 50.0f, 800.0f);
const xrParameterTypeExp kKillHighFreqType("Hz", nullptr, 500.0f, 8000.0f);
const xrParameterTypeBiPercent kKillOffsetType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeCutBoost kKillOutputType("%+.1f", "dB", 0, 0, true, -20.0f, 20.0f);

const xrParameterTypeString& killSwitchType() {
    static const xrParameterTypeString type("Thru|Kill", -1);
    return type;
}

const xrParameterEntry* killEqTable() {
    static const xrParameterEntry rows[KillEQ::kNumParameters] = {
        {"Low", "Low", &killSwitchType(), nullptr, 0, 0, 0.0f, 0},
        {"Mid", "Mid", &killSwitchType(), nullptr, 0, 0, 0.0f, 0},
        {"High", "High", &killSwitchType(), nullptr, 0, 0, 0.0f, 0},
        {"LowGain", "Low Gain", &kKillGainType, nullptr, 0, 0, 0.5f, 0},
        {"LowFreq", "Low Freq", &kKillLowFreqType, nullptr, 0, 0, 0.5f, 0},
        {"MidGain", "Mid Gain", &kKillGainType, nullptr, 0, 0, 0.5f, 0},
        {"HighFreq", "High Freq", &kKillHighFreqType, nullptr, 0, 0, 0.5f, 0},
        {"HighGain", "High Gain", &kKillGainType, nullptr, 0, 0, 0.5f, 0},
        {"FreqOffset", "Freq Offset", &kKillOffsetType, nullptr, 0, 0, 0.5f, 0},
        {"Output", "Output", &kKillOutputType, nullptr, 0, 0, 0.5001f, 0},
    };
    return rows;
}

// Maps a band to its gain row, because the frequency rows lie between the gain rows.
constexpr int64_t kKillGainIndex[KillEQ::kNumBands] = {KillEQ::kLowGain, KillEQ::kMidGain, KillEQ::kHighGain};

} // namespace

KillEQ::KillEQ(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(killEqTable(), kNumParameters, kNumParameters);
}

KillEQ::~KillEQ() = default;

void KillEQ::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    xrDSP::setParameter(index, value);
    applyParameter(index);
    ramping = true;
}

// The switch rows share their numbers with the bands, so values[band] is the band's Kill switch.
// The gain is squared: with outputFactor 4, 0.5 gives 4 * 0.25 = 1 and 1.0 gives 4, about +12 dB.
void KillEQ::applyGain(int band) noexcept {
    const float x = values[kKillGainIndex[band]];
    targets[static_cast<size_t>(band)] = values[band] > 0.5f ? 0.0f : outputFactor * x * x;
}

float KillEQ::splitOf(int64_t index) const noexcept {
    // The row's exponential curve continued past 0..1: the offset multiplies the frequency by up
    // to 256 either way.
    const float low = index == kLowFreq ? 50.0f : 500.0f;
    // With Low Freq at 0.5 and the offset centred the split is 50 * 4 = 200 Hz; an offset of 0.75
    // raises the position to 1.5 and the split to 3200 Hz.
    const float position = values[index] + 4.0f * (values[kFreqOffset] - 0.5f);
    const float f = low * std::pow(16.0f, position);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // The result is a fraction of Nyquist, so 3200 Hz at 48000 is 0.133. The cap at 0.9 matters
    // because the offset can push the frequency far beyond Nyquist.
    return std::min(0.9f, 2.0f * f / rate);
}

void KillEQ::applyParameter(int64_t index) noexcept {
    switch (index) {
    case kLow:
    case kMid:
    case kHigh: applyGain(static_cast<int>(index)); break;
    case kLowGain: applyGain(kLowBand); break;
    case kMidGain: applyGain(kMidBand); break;
    case kHighGain: applyGain(kHighBand); break;
    case kLowFreq:
        lowSplitFraction = splitOf(kLowFreq);
        // Counting the change instead of retuning here lets several moves within one block cost a
        // single retune in process.
        ++frequencyVersion;
        break;
    case kHighFreq:
        highSplitFraction = splitOf(kHighFreq);
        ++frequencyVersion;
        break;
    // The offset is part of both splits, so both are worked out again.
    case kFreqOffset:
        applyParameter(kLowFreq);
        applyParameter(kHighFreq);
        break;
    default:
        // The centre gives 0.4 * 10 = 4, which cancels the 0.25 of a centred gain slider. The
        // factor is built into the targets, so all three bands are refreshed.
        outputFactor = 0.4f * std::exp(4.60517f * values[kOutput]);
        for (int band = 0; band < kNumBands; ++band)
            applyGain(band);
        break;
    }
}

void KillEQ::applySplits() noexcept {
    lowLeft.setFrequency(lowSplitFraction);
    lowRight.setFrequency(lowSplitFraction);
    highLeft.setFrequency(highSplitFraction);
    highRight.setFrequency(highSplitFraction);
}

bool KillEQ::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (AllpassCrossover* splitter : {&lowLeft, &highLeft, &lowRight, &highRight})
        splitter->reset();
    for (int64_t i = 0; i < kNumParameters; ++i)
        KillEQ::setParameter(i, values[i]);
    // The splits go in directly and the counters are levelled, so the first block doesn't retune
    // again. Gains and ramping are set after the loop because each setParameter call turns ramping
    // on.
    applySplits();
    frequencyVersion = appliedFrequencyVersion = 0;
    gains = targets;
    ramping = false;
    return true;
}

// The upper split comes first and its low half feeds the lower split, which yields bass and mid.
// The small offset keeps the filter states away from denormals in silence.
float KillEQ::channel(float x, AllpassCrossover& high, AllpassCrossover& low,
                      const std::array<float, kNumBands>& g) noexcept {
    double lowHalf = 0.0, highHalf = 0.0, bass = 0.0, mid = 0.0;
    high.process(x + 1e-8f, lowHalf, highHalf);
    low.process(static_cast<float>(lowHalf), bass, mid);
    return static_cast<float>(bass) * g[0] + static_cast<float>(mid) * g[1] + static_cast<float>(highHalf) * g[2];
}

void KillEQ::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    // Nothing is heard here, so the gains can jump. A pending split change stays pending, as the
    // counters are left alone, and is applied at the next sounding block.
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        gains = targets;
        ramping = false;
        return;
    }
    if (frequencyVersion != appliedFrequencyVersion) {
        appliedFrequencyVersion = frequencyVersion;
        applySplits();
    }
    std::array<float, kNumBands> steps{};
    bool stepping = false;
    // The step is fixed for the block and taken from the remaining distance, so the approach slows
    // from block to block. Below 1e-6 the gain lands on its target, which lets a killed band reach
    // exact zero and ends the ramp.
    if (ramping) {
        ramping = false;
        for (size_t b = 0; b < kNumBands; ++b) {
            const float step = (targets[b] - gains[b]) * smoothingCoefficient;
            if (std::fabs(step) < 1e-6f) {
                gains[b] = targets[b];
            } else {
                steps[b] = step;
                ramping = stepping = true;
            }
        }
    }
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        if (stepping) {
            for (size_t b = 0; b < kNumBands; ++b)
                gains[b] += steps[b];
        }
        const float xl = inL[i], xr = inR[i];
        outL[i] = channel(xl, highLeft, lowLeft, gains);
        outR[i] = channel(xr, highRight, lowRight, gains);
    }
}

} // namespace Vantor::Q6Z
