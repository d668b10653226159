#include "dsp/effects/pitch/VocalDoubler.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeFloat kDoublerPitchType("+/- %.0f%%", "", 0, 0, true, 0.0f, 250.0f);
const xrParameterTypePercent kDoublerPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeSquared kDoublerTimingType("%.0f ms", "", 0, 0, true, 0.0f, 800.0f);
const xrParameterTypedB kDoublerVolumeType("%+.1f", "dB", 0, 0, true, -100.0f, 6.0f, "-Inf");

const xrParameterTypeString& doublerVoicesType() {
    static const xrParameterTypeString type("1|2|4|6|8", -1);
    return type;
}

const xrParameterEntry* vocalDoublerTable() {
    static const xrParameterEntry rows[VocalDoubler::kNumParameters] = {
        {"VoiceNum", "Voices", &doublerVoicesType(), nullptr, 0, 0, 0.5f, 0},
        {"Pitch", "Pitch Vari", &kDoublerPitchType, nullptr, 0, 0, 0.15f, 0},
        {"PitchSpeed", "Pitch Vari Speed", &kDoublerPercentType, nullptr, 0, 0, 0.75f, 0},
        {"Delay", "Timing Vari", &kDoublerTimingType, nullptr, 0, 0, 0.28f, 0},
        {"Spread", "Stereo Spread", &kDoublerPercentType, nullptr, 0, 0, 0.7f, 0},
        {"LeadVol", "Lead Vol", &kDoublerVolumeType, nullptr, 0, 0, 0.7071f, 0},
        {"DoubVol", "Doubler Vol", &kDoublerVolumeType, nullptr, 0, 0, 0.7071f, 0},
    };
    return rows;
}

constexpr int kDoublerVoices[VocalDoubler::kVoiceOptions] = {1, 2, 4, 6, 8};
constexpr float kDoublerLevels[VocalDoubler::kVoiceOptions] = {1.0f, 0.9f, 0.7f, 0.6f, 0.5f};

// Rates at which the line, the crossfades and the detector still have room to work, and no more
// than a sensible studio rate: outside them no line is built and the input passes unchanged.
constexpr float kDoublerLowestRate = 1000.0f;
constexpr float kDoublerHighestRate = 1.0e6f;

float doublerNormalised(float x) noexcept {
    return x > 0.0f ? std::min(x, 1.0f) : 0.0f;
}

} // namespace

VocalDoubler::VocalDoubler(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    for (int i = 0; i < kVoiceObjects; ++i)
        voices[static_cast<size_t>(i)].setSide(VocalDoublerVoice::driftsUp(i));
    setParameterTable(vocalDoublerTable(), kNumParameters, kNumParameters);
}

VocalDoubler::~VocalDoubler() = default;

int VocalDoubler::voicesOfOption(int option) noexcept {
    return kDoublerVoices[std::clamp(option, 0, kVoiceOptions - 1)];
}

float VocalDoubler::levelOfOption(int option) noexcept {
    return kDoublerLevels[std::clamp(option, 0, kVoiceOptions - 1)];
}

void VocalDoubler::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    Q6Effect::setParameter(index, value);
    const float x = doublerNormalised(values[index]);
    switch (index) {
    case kVoiceNum:
        voiceOption = std::clamp(doublerVoicesType().normalisedToIndex(x), 0, kVoiceOptions - 1);
        setVoiceCount(voicesOfOption(voiceOption));
        break;
    case kPitchVari: {
        const float semitones = kDoublerPitchType.normalisedToPlain(x) * 0.01f;
        settings.up = std::exp(semitones * kSemitone) - 1.0f;
        settings.down = std::exp(-semitones * kSemitone) - 1.0f;
        break;
    }
    case kPitchSpeed:
        settings.driftSmoothing = 1.0f - 0.9f * (1.0f - x);
        settings.driftRange = 1.0f - x;
        break;
    case kTimingVari: settings.timingVariation = kDoublerTimingType.normalisedToPlain(x) * 0.001f; break;
    case kSpread:
        spread = 1.0f - (1.0f - x) * (1.0f - x);
        spreadLevel = 0.5f * spread + 1.0f;
        applyPanning();
        break;
    case kLeadVol: leadGainTarget = 2.0f * x * x; break;
    case kDoublerVol: doublerGainTarget = 2.0f * x * x; break;
    default: break;
    }
}

void VocalDoubler::setVoiceCount(int count) noexcept {
    // The count the voices settle at: the one being faded down to while a fall runs. A change
    // during a fall measures from there, so that voices still fading out which the new count
    // keeps start again, and the fall is re-aimed at the new count.
    const int settled = pendingCount >= 0 ? pendingCount : voiceCount;
    if (count == settled)
        return;
    for (int i = settled; i < count; ++i)
        voices[static_cast<size_t>(i)].requestRestart();
    applyPanning();
    fadingOut = false;
    if (count >= voiceCount) {
        voiceCount = count;
        pendingCount = -1;
    } else {
        pendingCount = count;
    }
}

void VocalDoubler::applyPanning() noexcept {
    // For the count of the chosen option: while a fall runs, the voices that stay are panned for
    // the count they settle at.
    const int count = voicesOfOption(voiceOption);
    if (count <= 1) {
        leadPanTarget = {1.0f, 1.0f - spread};
        const float level = 0.5f * spreadLevel;
        voices[0].setGainTargets((1.0f - spread) * level, level);
        return;
    }
    leadPanTarget = {1.0f, 1.0f};
    const float f = 0.5f * spreadLevel * levelOfOption(voiceOption);
    const int pairs = count / 2;
    const int step = 15 / pairs;
    const float q = 16.0f * spread * spread * spread;
    for (int k = 0; k < pairs; ++k) {
        float u = static_cast<float>(k * step) / 16.0f;
        if (u < 1.0f)
            u = 1.0f - (1.0f - u) * q;
        const float h = std::max(0.0f, u) * f;
        voices[static_cast<size_t>(2 * k)].setGainTargets(h, f);
        voices[static_cast<size_t>(2 * k + 1)].setGainTargets(f, h);
    }
}

bool VocalDoubler::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    fadingOut = false;
    pendingCount = -1;
    if (!(sampleRate >= kDoublerLowestRate && sampleRate <= kDoublerHighestRate)) {
        length = 0;
        lastRate = -1.0f;
        return true;
    }
    if (sampleRate != lastRate) {
        voiceCount = 1;
        length = static_cast<int>(sampleRate);
        const auto size = static_cast<size_t>(length) + 3;
        if (line.size() != size)
            line.assign(size, 0.0f);
        settings.rate = sampleRate;
        // Restores the voice count of "Voices" among the rest.
        for (int64_t i = 0; i < kNumParameters; ++i)
            setParameter(i, values[i]);
        crossfadeLength = 0.058f * sampleRate;
        settings.fadeStep = 1.0f / crossfadeLength;
        detectorCoefficient = 665.0f * inverseSampleRate;
        minimumPeriod = 0.002f * sampleRate;
        settings.glideLength = 0.04f * sampleRate - 1.0f;
        s1 = s2 = s3 = 0.0f;
        period = sinceCrossing = 500.0f;
    } else {
        // All voices start afresh below: a fall of "Voices" still fading completes at once.
        voiceCount = voicesOfOption(voiceOption);
    }
    // The voices read up to the whole line back: after as many silent frames as it holds, they
    // read nothing but silence.
    tailLength = static_cast<int64_t>(length) + 3;
    lastRate = sampleRate;
    doublerGain = doublerGainTarget;
    leadGain = leadGainTarget;
    leadPan = {1.0f, 1.0f};
    std::fill(line.begin(), line.end(), 0.0f);
    writePosition = 0;
    for (VocalDoublerVoice& v : voices)
        v.reset(settings);
    applyPanning();
    return true;
}

void VocalDoubler::detect(float x) noexcept {
    // A resonant low-pass pair (s1, s2) and a one-pole smoother (s3) of the mono input; an upward
    // zero crossing of s3 at least the minimum period after the last one gives the period, to a
    // fraction of a sample.
    const float c = detectorCoefficient;
    const float v = 1e-8f + x - s1 - s2;
    s1 += c * v;
    s2 += c * s1;
    const float next = s3 + c * (v - s3);
    if (s3 < 0.0f && next > 0.0f && sinceCrossing > minimumPeriod) {
        const float phi = s3 / (s3 - next);
        period = sinceCrossing + phi;
        sinceCrossing = -phi;
    }
    s3 = next;
    sinceCrossing += 1.0f;
}

void VocalDoubler::write(float x) noexcept {
    if (writePosition <= 0) {
        const auto guard = static_cast<size_t>(length) + 1;
        line[guard] = line[0];
        line[guard + 1] = line[1];
        writePosition = length;
    } else {
        --writePosition;
    }
    line[static_cast<size_t>(writePosition)] = x;
}

void VocalDoubler::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (length <= 0) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    uint64_t noStatus = 0;
    uint64_t& flags = status != nullptr ? *status : noStatus;
    if (!continueTail(flags, frames)) {
        flags |= kOutputSilent;
        doublerGain = doublerGainTarget;
        leadGain = leadGainTarget;
        return;
    }
    flags &= ~kOutputSilent;

    if (pendingCount >= 0 && !fadingOut) {
        for (int i = pendingCount; i < voiceCount; ++i)
            voices[static_cast<size_t>(i)].startFadeOut(settings.fadeStep);
        fadingOut = true;
    }

    float doublerStep = (doublerGainTarget - doublerGain) * smoothingCoefficient;
    if (std::fabs(doublerStep) < 1e-6f) {
        doublerStep = 0.0f;
        doublerGain = doublerGainTarget;
    }
    float leadStep = (leadGainTarget - leadGain) * smoothingCoefficient;
    if (std::fabs(leadStep) < 1e-6f) {
        leadStep = 0.0f;
        leadGain = leadGainTarget;
    }

    const auto active = static_cast<size_t>(voiceCount);
    for (size_t i = 0; i < active; ++i)
        voices[i].beginBlock(frames, settings);

    DoublerLine view;
    view.samples = line.data();
    view.length = length;
    view.crossfadeLength = crossfadeLength;
    view.minimumPeriod = minimumPeriod;
    view.shortestOvershoot = 0.01f * sampleRate;
    const float* inLeft = inputs[0] + offset;
    const float* inRight = inputs[1] + offset;
    float* outLeft = outputs[0] + offset;
    float* outRight = outputs[1] + offset;
    for (int n = 0; n < frames; ++n) {
        const float L = inLeft[n], R = inRight[n];
        const float x = 0.5f * (L + R);
        detect(x);
        write(x);
        view.writePosition = writePosition;
        view.period = period;
        view.sinceCrossing = sinceCrossing;
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (size_t i = 0; i < active; ++i)
            voices[i].render(view, sumLeft, sumRight);
        leadPan[0] += (leadPanTarget[0] - leadPan[0]) * 0.1f;
        leadPan[1] += (leadPanTarget[1] - leadPan[1]) * 0.1f;
        outLeft[n] = sumLeft * doublerGain + L * leadPan[0] * leadGain;
        outRight[n] = sumRight * doublerGain + R * leadPan[1] * leadGain;
        doublerGain += doublerStep;
        leadGain += leadStep;
    }

    if (fadingOut && voices[active - 1].fadeIncrement() == 0.0f) {
        voiceCount = pendingCount;
        pendingCount = -1;
        fadingOut = false;
    }
}

} // namespace Vantor::Q6Z
