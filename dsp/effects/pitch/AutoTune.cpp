#include "dsp/effects/pitch/AutoTune.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/effects/pitch/PitchScales.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeExp kCorrectionRetuneType("ms", "%.0f", 1.0f, 1000.0f);
const xrParameterTypeFloat kCorrectionReferenceType("%.1f", "Hz", 0, 0, true, 420.0f, 460.0f);

const xrParameterTypeString& correctionDetectionType() {
    static const xrParameterTypeString type("Unworried|Default|Selective|Picky|Blind", -1);
    return type;
}

const xrParameterEntry* pitchCorrectionTable() {
    static const xrParameterEntry rows[AutoTune::kNumParameters] = {
        {"RetuneTime", "Retune Time", &kCorrectionRetuneType, nullptr, 0, 0, 0.5f, 0},
        {"Detection", "Detection", &correctionDetectionType(), nullptr, 0, 0, 0.33f, 0},
        {"Range", "Voice Range", &pitchRangeType(), nullptr, 0, 0, 0.5f, 0},
        {"Key", "Key", &pitchKeyType(), nullptr, 0, 0, 0.0f, 0},
        {"Scale", "Scale", &pitchScaleType(), nullptr, 0, 0, 0.08f, 0},
        {"Reference", "Reference", &kCorrectionReferenceType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// High shelf of the output: +3.5 dB (A = 1.224) above 8 kHz, slope 0.7.
constexpr float kShelfHz = 8000.0f;
constexpr float kShelfAmplitude = 1.224f;
constexpr float kShelfSlope = 0.7f;

} // namespace

float lateGlideTime(float t) noexcept {
    if (t < 5.0f)
        return t;
    if (t < 20.0f)
        return (t - 5.0f) * 5.0f + 5.0f;
    return std::max(80.0f, t);
}

float glideStep(float choice, float current, float elapsedMs, float earlyMs, float lateMs, float periodMs,
                float maxStep) noexcept {
    const float w = std::min(1.0f, elapsedMs / 200.0f);
    const float T = 0.5f * ((1.0f - w) * earlyMs + w * lateMs);
    const float diff = choice - current;
    float step = T > 0.0f ? diff / T * periodMs : diff;
    if (diff > 0.0f)
        step = std::min(diff, step);
    else if (diff < 0.0f)
        step = std::max(diff, step);
    if (std::fabs(step) > maxStep)
        step = step > 0.0f ? maxStep : -maxStep;
    return step;
}

AutoTune::AutoTune(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(pitchCorrectionTable(), kNumParameters, kNumParameters);
}

AutoTune::~AutoTune() = default;

const void* AutoTune::getProperty(uint64_t id, int64_t& size) {
    if (id == static_cast<uint64_t>(kNoteProperty)) {
        const char* name = target >= 0 && target < kPitchKeyCount ? kPitchNoteNames[target] : "-";
        std::strncpy(noteText, name, sizeof noteText - 1);
        noteText[sizeof noteText - 1] = '\0';
        size = static_cast<int64_t>(std::strlen(noteText));
        return noteText;
    }
    if (id == static_cast<uint64_t>(kTuneProperty)) {
        tuneProperty = std::clamp(tuneValue, -1.0f, 1.0f);
        size = static_cast<int64_t>(sizeof tuneProperty);
        return &tuneProperty;
    }
    size = 0;
    return nullptr;
}

void AutoTune::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kRetuneTime:
        retuneMs = kCorrectionRetuneType.normalisedToPlain(x);
        lateRetuneMs = lateGlideTime(retuneMs);
        break;
    case kDetection: tracker.setDetection(pitchOptionIndex(x, 5)); break;
    case kRange:
        rangeIndex = pitchOptionIndex(x, kPitchRangeCount);
        rangeChanged = true;
        break;
    case kKey: keyIndex = pitchOptionIndex(x, kPitchKeyCount); break;
    case kScale: scaleIndex = pitchOptionIndex(x, kPitchScaleCount); break;
    case kReference: referenceHz = 420.0f + 40.0f * x; break;
    default: break;
    }
}

bool AutoTune::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    if (stream_ != nullptr && sampleRate > 0.0f) {
        tracker.prepare(true, sampleRate, 0.0f);
        frontEnd.allocate(static_cast<int32_t>(0.1f * sampleRate));
        tailLength = static_cast<int64_t>(0.1f * sampleRate);
        frontEnd.setSampleRate(sampleRate);
        for (int64_t i = 0; i < kNumParameters; ++i)
            setParameter(i, values[i]);
    } else {
        tracker.prepare(false, sampleRate, 0.0f);
        frontEnd.clear();
    }
    if (sampleRate > 0.0f)
        shelf.setHighShelf(true, kShelfHz, kShelfAmplitude, kShelfSlope, 1.0f, sampleRate);
    shelf.reset();
    frontEnd.clear();
    tuneValue = 0.0f;
    noteElapsedMs = 0.0f;
    correctionNow = 0.0f;
    maxStep = 2.0f;
    tracker.attach(0, this, frontEnd.fullRing(), frontEnd.decimatedRing(), frontEnd.fullLength(),
                   frontEnd.decimatedLength());
    return true;
}

void AutoTune::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (rangeChanged) {
        rangeChanged = false;
        tracker.setRange(kPitchRanges[rangeIndex].lowestHz, kPitchRanges[rangeIndex].highestHz);
    }
    if (outputFallsSilent(status, frames, tailCounter, tailLength))
        return;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        frontEnd.push(inL[i], inR[i]);
        float y = tracker.process(frontEnd.fullIndex(), frontEnd.decimatedIndex());
        y = shelf.processSample(y);
        // A decaying input leaves the shelf ringing down through subnormal values.
        if (std::fabs(y) < 1e-15f)
            y = 0.0f;
        outL[i] = y;
        outR[i] = y;
    }
}

float AutoTune::correctPitch(int, bool voiced, float frequency, float periodMs) noexcept {
    // A frequency that names no pitch is taken as unvoiced.
    if (!voiced || !(frequency > 0.0f) || !std::isfinite(frequency)) {
        target = -1;
        tuneValue = 0.0f;
        lastChoice = -100.0f;
        noteElapsedMs = 0.0f;
        correctionNow *= 0.5f;
        return frequency;
    }
    const float c = std::log(frequency / referenceHz) / 0.05776231f + 120.0f;
    const int n = static_cast<int>(c);
    const float u = c - static_cast<float>(n);
    const int nearest = u > 0.5f ? n + 1 : n;
    const float dev = u > 0.5f ? u - 1.0f : u;
    const int* row = kPitchScaleOffsets[scaleIndex];
    const int pc = (((nearest % 12) + 12) % 12 - keyIndex + 12) % 12;
    const float h = static_cast<float>(row[pc]);
    const int neighbour = dev < 0.0f ? (pc + 11) % 12 : (pc + 1) % 12;
    const float l = static_cast<float>(dev < 0.0f ? row[neighbour] - 1 : row[neighbour] + 1);
    float m = h - dev;
    float o = l - dev;
    if (lastChoice != -100.0f) {
        // Bias the comparison toward the side of the previous choice.
        if (lastChoice < 0.0f) {
            if (m < 0.0f)
                m = std::min(0.0f, m + 0.2f);
            if (o < 0.0f)
                o = std::min(0.0f, o + 0.2f);
        } else if (lastChoice > 0.0f) {
            if (m > 0.0f)
                m = std::max(0.0f, m - 0.2f);
            if (o > 0.0f)
                o = std::max(0.0f, o - 0.2f);
        }
    }
    const float choice = (std::fabs(m) <= std::fabs(o) ? h : l) - dev;
    const int note = static_cast<int>(std::lround(c + choice));
    target = ((note % 12) + 12) % 12;
    lastChoice = choice;
    correctionNow += glideStep(choice, correctionNow, noteElapsedMs, retuneMs, lateRetuneMs, periodMs, maxStep);
    noteElapsedMs += periodMs;
    tuneValue = correctionNow;
    return frequency * std::pow(1.0594631f, correctionNow);
}

} // namespace Vantor::Q6Z
