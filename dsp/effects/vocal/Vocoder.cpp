/*
 * Drives a carrier channel with the spectrum of a modulator channel. process splits both signals
 * into low and high parts, feeds the low parts to the chosen engine once every decimation samples,
 * holds the result between steps and smooths it with a third crossover before mixing. setParameter
 * stores targets and marks the bands dirty, and the next process call rebuilds them in
 * updateBands. prepare must come first, because it sets the decimation and empties the filters and
 * frames.
 */
#include "dsp/effects/vocal/Vocoder.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeString& vocoderChannelType() {
    static const xrParameterTypeString type("Left|Right", 1);
    return type;
}
const xrParameterTypeString& vocoderModeType() {
    static const xrParameterTypeString type("Digital|Analog", 1);
    return type;
}
const xrParameterTypeExp& vocoderLowBandType() {
    static const xrParameterTypeExp type("Hz", "%.0f", 50.0f, 800.0f);
    return type;
}
const xrParameterTypeExp& vocoderHighBandType() {
    static const xrParameterTypeExp type("kHz", "%.1f", 2.0f, 8.0f);
    return type;
}
const xrParameterTypeInt kVocoderBandsType("%d", nullptr, 4, 20, true, 1);
const xrParameterTypePercent kVocoderPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kVocoderFormantType("%+.2f", "", 0, 0, true, -12.0f, 12.0f);
const xrParameterTypedB kVocoderLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");

const xrParameterEntry* vocoderTable() {
    static const xrParameterEntry rows[Vocoder::kNumParameters] = {
        {"Modulator", "Modulator", &vocoderChannelType(), "", 0, 0, 0.0f, 0},
        {"Mode", "Mode", &vocoderModeType(), "", 0, 0, 1.0f, 0},
        {"Bands", "Bands", &kVocoderBandsType, "", 0, 0, 0.5f, 0},
        {"LowBand", "Low Band", &vocoderLowBandType(), "", 0, 0, 0.25f, 0},
        {"HighBand", "High Band", &vocoderHighBandType(), "", 0, 0, 0.793f, 0},
        {"LogLin", "Log / Lin", &kVocoderPercentType, "", 0, 0, 0.0f, 0},
        {"Resonance", "Resonance", &kVocoderPercentType, "", 0, 0, 0.5f, 0},
        {"Attack", "Attack", &kVocoderPercentType, "", 0, 0, 0.2f, 0},
        {"Release", "Release", &kVocoderPercentType, "", 0, 0, 0.2f, 0},
        {"Formant", "Formant Shift", &kVocoderFormantType, "", 0, 0, 0.5f, 0},
        {"ModMix", "Modulator Mix", &kVocoderLevelType, "", 0, 0, 0.0f, 0},
        {"ModHigh", "Modulator Hi", &kVocoderLevelType, "", 0, 0, 0.0f, 0},
        {"VocMix", "Vocoder Mix", &kVocoderLevelType, "", 0, 0, 0.5f, 0},
        {"VocHigh", "Vocoder Hi", &kVocoderLevelType, "", 0, 0, 0.5f, 0},
        {"CarMix", "Carrier Mix", &kVocoderLevelType, "", 0, 0, 0.0f, 0},
    };
    return rows;
}

} // namespace

Vocoder::Vocoder(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(vocoderTable(), kNumParameters, kNumParameters);
}

Vocoder::~Vocoder() = default;

// Solves g * g + K * c * g = 2 * c for its positive root. Without damping this is 2 * sin(omega /
// 2); at omega = π / 2, K = 0.25 gives 1.295 instead of 1.414.
float Vocoder::stageCoefficient(float omega, float K) noexcept {
    const float c = 1.0f - std::cos(omega);
    const float a = 0.5f * K * c;
    return std::sqrt(a * a + 2.0f * c) - a;
}

void Vocoder::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kModulator: modulatorChannel = x >= 0.5f ? 1 : 0; return;
    case kMode:
        digital = x < 0.5f ? 1 : 0;
        // Schedules the clearing of old engine states in small portions, so that the mode change
        // itself stays cheap on the audio thread.
        bandClear = kMaxBands;
        frameClear = 45;
        // process subtracts the low-pass this coefficient drives from the modulator, so it sets
        // the corner of a high-pass: 9000 for the digital engine, 300 for the analog one.
        preCoefficient = onePoleCoefficient((digital != 0 ? 9000.0f : 300.0f) / rate);
        return;
    // Gives 4 to 24 bands, which must not exceed kMaxBands; 0.5 gives 14.
    case kBands: requested = 4 + std::min(20, static_cast<int>(20.0f * x + 0.5f)); break;
    case kLowBand: lowBand = vocoderLowBandType().normalisedToPlain(x) * 6.2831855f / rate; break;
    // The type counts in kHz, so the factor is 2000π: 5 kHz at 48 kHz gives 0.654 radians per
    // sample.
    case kHighBand: highBand = vocoderHighBandType().normalisedToPlain(x) * 6283.1855f / rate; break;
    case kLogLin: spacing = x * x; break;
    // Ranges from 0.45 down to 0.05; less damping makes narrower, longer ringing bands.
    case kResonance: damping = 0.4f * (1.0f - x) * (1.0f - x) + 0.05f; break;
    case kAttack: attack = 1.0f - std::exp(-std::exp(9.0f - 6.0f * x) / rate); break;
    // From 0.99 up the coefficient is 0, so an envelope holds its highest level and can only rise.
    case kRelease: release = x < 0.99f ? 1.0f - std::exp(-std::exp(6.0f - 6.0f * x) / rate) : 0.0f; break;
    // The factor moves the modulator's bands against the carrier's. At +12 it is 0.5: each carrier
    // band follows the modulator an octave lower, which moves the formants up an octave.
    case kFormant: formant = std::exp(-kVocoderFormantType.normalisedToPlain(x) * 0.6931472f / 12.0f); break;
    case kModMix: modMix = 4.0f * x * x; return;
    case kModHigh: modHigh = 40.0f * x * x; return;
    case kVocMix: vocMix = 1.2f * x * x; return;
    case kVocHigh: vocHigh = 500.0f * x * x; return;
    case kCarMix: carMix = 4.0f * x * x; return;
    default: return;
    }
    // Reached only by the cases that leave the switch with break, whose values feed the band
    // coefficients. The plain gains return early because process and analogStep read them
    // directly.
    dirty = true;
}

bool Vocoder::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // 44.1 and 48 kHz give 2, 96 kHz gives 4, and rates below 22 kHz give 0.
    decimation = static_cast<int32_t>(std::floor(sampleRate / 22000.0f));
    countdown = decimation;
    held = preState = previousCarrierLow = previousModulatorLow = highEnv = 0.0f;
    for (AllpassCrossover* split : {&carrierSplit, &modulatorSplit, &outputSplit})
        split->reset();
    if (sampleRate > 0.0f)
        modulatorSplit.setFrequency(11500.0 / static_cast<double>(sampleRate));
    for (auto* frame : {&carrierA, &carrierB, &modulatorA, &modulatorB})
        frame->fill(0.0f);
    reflection.fill(0.0f);
    latticeGain = 0.0f;
    lattice.setup(reflection.data(), kOrder, &latticeGain, 1);
    lattice.clear();
    indexA = 0;
    // Half a frame ahead of indexA, so the two frames overlap by half.
    indexB = kHalfFrame;
    // Dividing by one more than the frame length keeps both ends of the window just above 0 and
    // the window symmetric.
    const float step = 6.2831855f / static_cast<float>(kFrame + 1);
    float theta = step;
    for (float& w : window) {
        w = 0.5f - 0.5f * std::cos(theta);
        theta += step;
    }
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // With no active bands, the next updateBands clears the states of all the bands it enables.
    active = 0;
    // Has to follow the loop above, in which the mode parameter schedules clearing again.
    bandClear = frameClear = 0;
    return true;
}

void Vocoder::updateBands() noexcept {
    dirty = false;
    // Both crossovers move together with the high band, from 11 to 18 kHz; the modulator's stays
    // where prepare set it.
    const double split = (11000.0 + 7000.0 * static_cast<double>(values[kHighBand])) / static_cast<double>(sampleRate);
    carrierSplit.setFrequency(split);
    outputSplit.setFrequency(split);
    if (requested != active) {
        // Only newly enabled bands are cleared, since they may hold states from earlier use. Going
        // from 14 to 20 clears 14 to 19, and the running bands go on without a break.
        for (int j = active; j < requested; ++j)
            bands[static_cast<size_t>(j)].clearStates();
        active = requested;
    }
    const int b = active;
    const float resonance = 1.0f - values[kResonance];
    // Compensates the level for band count and resonance; with 14 bands and both settings at 0.5
    // it comes to 1.0 * 28 / 14 = 2.
    bandGain = ((0.5f + values[kBands]) * resonance * resonance + 0.75f) * 28.0f / static_cast<float>(b);
    const float D = static_cast<float>(decimation);
    // The step from band to band in logarithmic spacing: 100 Hz to 6 kHz over 14 bands gives 1.37.
    // There are at least 4 bands, so the divisor is not 0.
    const float ratio = std::exp(std::log(highBand / lowBand) / static_cast<float>(b - 1));
    float logarithmic = lowBand * D;
    for (int j = 0; j < b; ++j) {
        const float linear = lowBand * D + static_cast<float>(j) * (highBand - lowBand) * D / static_cast<float>(b - 1);
        // Band 1 of that example lies at 137 Hz logarithmically and 554 Hz linearly; a spacing of
        // 0.25 puts it at 241 Hz. D converts to radians at the reduced rate.
        const float omega = logarithmic + spacing * (linear - logarithmic);
        logarithmic *= ratio;
        Band& band = bands[static_cast<size_t>(j)];
        band.damping = damping;
        band.attack = attack;
        band.release = release;
        band.g = stageCoefficient(omega, damping);
        // The second stage is tuned slightly lower than the first, which widens the top of the
        // band.
        band.g2 = 0.95f * band.g;
        band.gm = stageCoefficient(std::min(6.0f, omega * formant), damping);
        band.gm2 = 0.95f * band.gm;
    }
}

float Vocoder::analogStep(float carrierLow, float modulatorLow) noexcept {
    // Adding the previous input puts a zero at half the reduced rate.
    const float xc = carrierLow + previousCarrierLow;
    float xm = modulatorLow + previousModulatorLow;
    if (active > 0) {
        // A tiny offset of alternating sign keeps the modulator's filter states away from
        // denormals.
        xm += dither;
        dither = -dither;
    }
    previousCarrierLow = carrierLow;
    previousModulatorLow = modulatorLow;
    float a = 1e-8f;
    for (int j = 0; j < active; ++j) {
        Band& s = bands[static_cast<size_t>(j)];
        const float K = s.damping;
        // The band-pass state is updated first and the low-pass then uses its new value; this
        // order is part of the filter and must stay.
        s.bp1 += s.g * (xc - K * s.bp1 - s.lp1);
        s.lp1 += s.g * s.bp1;
        s.bpm1 += s.gm * (xm - K * s.bpm1 - s.lpm1);
        s.lpm1 += s.gm * s.bpm1;
        // The level is read before the modulator's second stage advances, so the envelope trails
        // it by one step.
        const float level = std::fabs(s.bpm2);
        s.envelope += (level > s.envelope ? s.attack : s.release) * (level - s.envelope);
        // Multiplying the input by K cancels the stage's resonant gain of about 1 / K.
        s.bp2 += s.g2 * (K * (s.bp1 - s.bp2) - s.lp2);
        s.lp2 += s.g2 * s.bp2;
        s.bpm2 += s.gm2 * (K * (s.bpm1 - s.bpm2) - s.lpm2);
        s.lpm2 += s.gm2 * s.bpm2;
        // Subtracting the running sum flips the sign of all earlier bands: three bands give b2 -
        // b1 + b0.
        a = s.bp2 * s.envelope - a;
    }
    return a * vocMix * bandGain;
}

void Vocoder::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength))
        return;
    if (decimation < 1) {
        // Neither engine can run below 22 kHz: the block passes unchanged.
        for (int c = 0; c < 2; ++c)
            if (outputs[c] != inputs[c])
                std::copy_n(inputs[c] + offset, std::max(frames, 0), outputs[c] + offset);
        return;
    }
    // However many parameters changed since the last call, the bands are rebuilt once.
    if (dirty)
        updateBands();
    const float* modulator = inputs[modulatorChannel];
    const float* carrier = inputs[1 - modulatorChannel];
    const float n = static_cast<float>(countdown);
    const float highAttack = attack / n;
    const float highRelease = release / n;
    dither = 1e-8f;
    for (int i = offset; i < offset + frames; ++i) {
        // Both inputs are read before anything is written, so the outputs may share the input
        // buffers.
        const float m = modulator[i];
        const float k = carrier[i];
        preState += (m - 1e-6f - preState) * preCoefficient;
        double modulatorLow, modulatorHigh, carrierLow, carrierHigh;
        modulatorSplit.process(m - preState, modulatorLow, modulatorHigh);
        carrierSplit.process(k + 1e-6f, carrierLow, carrierHigh);
        if (--countdown <= 0) {
            countdown = decimation;
            held = digital != 0 ? digitalStep(static_cast<float>(carrierLow), static_cast<float>(modulatorLow))
                                : analogStep(static_cast<float>(carrierLow), static_cast<float>(modulatorLow));
        }
        if (digital == 0 && frameClear > 0) {
            --frameClear;
            for (auto* frame : {&carrierA, &carrierB, &modulatorA, &modulatorB})
                (*frame)[static_cast<size_t>(frameClear)] = 0.0f;
        }
        const float h = static_cast<float>(modulatorHigh) + 1e-8f;
        const float level = std::fabs(h);
        highEnv += (level > highEnv ? highAttack : highRelease) * (level - highEnv);
        double vocoded, unused;
        // The held value is a staircase at the full rate; only the low output is used, which
        // smooths the steps.
        outputSplit.process(held, vocoded, unused);
        const float y = static_cast<float>(vocoded) + (h * modHigh + m * modMix) +
                        static_cast<float>(carrierHigh) * highEnv * vocHigh + k * carMix;
        outputs[0][i] = y;
        outputs[1][i] = y;
    }
    // While the digital engine runs, one idle band is cleared per call, from 23 down to 0, so the
    // analog engine does not resume with old ringing once all 24 calls have passed.
    if (digital != 0 && bandClear > 0) {
        --bandClear;
        bands[static_cast<size_t>(bandClear)].clearStates();
    }
}

} // namespace Vantor::Q6Z
