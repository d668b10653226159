/*
 * Filters each channel through a lattice whose coefficients move between rows of a vowel table.
 * process tracks the input peak per sample and, once every period samples, runs controlTick, which
 * combines the vowel setting, LFO and envelope into a position, picks a row and glides the shared
 * model towards it. setParameter only prepares the coefficients these steps read. prepare must run
 * first, since the tick period, LFO step and lattice spacing all come from the sample rate.
 */
#include "dsp/effects/vocal/TalkBox.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/base/Q6TypeText.h"
#include "dsp/core/helpers/ModulationDivisions.h"

namespace Vantor::Q6Z {

namespace {

// The first name returns at the end because positions wrap around the table.
const char* const kTalkBoxVowelNames[13] = {"OO", "OU", "AU", "AH", "AA", "AE", "EA",
                                            "EE", "EH", "ER", "UH", "OH", "OO"};

const TalkBox::xrParameterTypeVowel& talkBoxVowelType() {
    static const TalkBox::xrParameterTypeVowel type;
    return type;
}
const xrParameterTypeString& talkBoxWaveType() {
    static const xrParameterTypeString type("Sine|Tri|Saw|Square|S&H|Random", 5);
    return type;
}
const xrParameterTypeExp& talkBoxEnvTimeType() {
    static const xrParameterTypeExp type("s", "%.1f", 0.1f, 10.0f);
    return type;
}
const xrParameterTypeFloat kTalkBoxFormantType("%.2f", "", 0, 0, true, -12.0f, 12.0f);
const xrParameterTypeOnOff kTalkBoxOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeBiPercent kTalkBoxDepthType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeFloat kTalkBoxThresholdType("%.1f", "dB", 0, 0, true, -60.0f, 0.0f);
const xrParameterTypePercent kTalkBoxPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterEntry* talkBoxTable() {
    static const xrParameterEntry rows[TalkBox::kNumParameters] = {
        {"Vowel", "Vowel", &talkBoxVowelType(), "", 0, 0, 0.3f, 0},
        {"Formant", "Formant Shift", &kTalkBoxFormantType, "", 0, 0, 0.5f, 0},
        {"LfoSync", "LFO Sync", &kTalkBoxOnOffType, "", 0, 0, 0.0f, 0},
        {"LfoRate", "LFO Rate", &sharedLfoRateType(), "", 0, 0, 0.5f, 0},
        {"LfoWave", "LFO Wave", &talkBoxWaveType(), "", 0, 0, 0.0f, 0},
        {"LfoDepth", "LFO Depth", &kTalkBoxDepthType, "", 0, 0, 0.5f, 0},
        {"EnvThresh", "Env Thresh", &kTalkBoxThresholdType, "", 0, 0, 0.5f, 0},
        {"EnvAttack", "Env Attack", &talkBoxEnvTimeType(), "", 0, 0, 0.33f, 0},
        {"EnvRelease", "Env Release", &talkBoxEnvTimeType(), "", 0, 0, 0.33f, 0},
        {"EnvDepth", "Env Depth", &kTalkBoxDepthType, "", 0, 0, 0.5f, 0},
        {"Mix", "Mix", &kTalkBoxPercentType, "", 0, 0, 1.0f, 0},
    };
    return rows;
}

// "LFO Rate" while "LFO Sync" is on: the same row with the 16 note divisions. getParameterInfo
// answers it for this instance instead of pointing the shared table's row at it: the table is
// read by every instance and from the main thread, so writing it from one instance would show
// that instance's type in all of them and race with the audio thread.
const xrParameterEntry& talkBoxSyncedRateRow() {
    static const xrParameterEntry row = {"LfoRate", "LFO Rate", &modulationDivisionType(), "", 0, 0, 0.5f, 0};
    return row;
}

// A negative x wraps upwards: -0.25 gives 0.75.
float fractionOf(float x) noexcept {
    return x - std::floor(x);
}

} // namespace

TalkBox::xrParameterTypeVowel::xrParameterTypeVowel() noexcept
    : xrParameterTypeFloat(nullptr, nullptr, 0, 0, true, 0.0f, 1.0f) {}

TalkBox::xrParameterTypeVowel::~xrParameterTypeVowel() = default;

void TalkBox::xrParameterTypeVowel::valueText(char* buffer, std::size_t size, float x) const {
    // The factor 12.9 keeps x = 1 at index 12 without relying on the clamp; x = 0.3 gives 3.87,
    // index 3, "AH".
    const int index = std::clamp(static_cast<int>(std::floor(12.9f * x)), 0, 12);
    TypeText::copy(buffer, size, kTalkBoxVowelNames[index]);
}

TalkBox::TalkBox(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(talkBoxTable(), kNumParameters, kNumParameters);
    // The synced "LFO Rate" row and its division list are built here, not on first use.
    talkBoxSyncedRateRow();
    // Gives getProperty a meaningful position before the first control tick.
    position = values[kVowel];
}

TalkBox::~TalkBox() = default;

const void* TalkBox::getProperty(uint64_t id, int64_t& size) {
    if (id == kVowelPositionProperty) {
        size = 4;
        // The pointer leads into this instance, so it lasts only as long as the effect, and the
        // value behind it changes with later ticks.
        return &position;
    }
    size = 0;
    return nullptr;
}

bool TalkBox::isDependentParameter(int64_t index) const noexcept {
    return index == kLfoRate;
}

const xrParameterEntry* TalkBox::getParameterInfo(int64_t index) const noexcept {
    if (index == kLfoRate && lfoSync.load(std::memory_order_relaxed))
        return &talkBoxSyncedRateRow();
    return Q6Effect::getParameterInfo(index);
}

void TalkBox::applyRate() noexcept {
    const float x = values[kLfoRate];
    // The division is looked up even when the LFO runs free; process reads syncedRate to place the
    // phase from the song position.
    syncedRate = modulationCyclesPerBeat(modulationDivisionIndex(x));
    float perSample;
    if (lfoSync.load(std::memory_order_relaxed)) {
        // A tempo that is not a finite number above 0 stops the synced LFO.
        const double beatsPerSample = stream != nullptr ? usableBeatsPerSample(stream->beatsPerSample) : 0.0;
        perSample = syncedRate * static_cast<float>(beatsPerSample);
    } else {
        perSample = sharedLfoRateType().normalisedToPlain(x) * inverseSampleRate;
    }
    // lfoTick runs once per period samples, so the step covers a whole period: 2 Hz at 48 kHz with
    // a period of 35 gives 0.00146 cycles per tick.
    increment = perSample * static_cast<float>(period);
    // These two shapes draw a new value at each phase wrap; the doubled step gives two values per
    // LFO cycle.
    if (shape == kSampleHold || shape == kRandom)
        increment *= 2.0f;
}

void TalkBox::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kVowel:
        vowel = x;
        position = x;
        break;
    // The setting spans 0.67 to 1.33 with 1.0 at the centre. 0.91875 is 44.1 / 48 and makes up for
    // the lattice's higher rate in the 48 kHz family.
    case kFormant: formant = (0.66f * x + 0.67f) * (family48 ? 0.91875f : 1.0f); break;
    case kLfoSync:
        // The flag has to be stored before the rate is set again, because applyRate chooses
        // between Hz and note divisions by it. The observer is told last, when getParameterInfo
        // already answers with the new row.
        lfoSync.store(kTalkBoxOnOffType.normalisedToIndex(x) != 0, std::memory_order_relaxed);
        setParameter(kLfoRate, values[kLfoRate]);
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kLfoRate, nullptr, 0, 0.0f);
        break;
    case kLfoRate: applyRate(); break;
    case kLfoWave:
        shape = std::clamp(talkBoxWaveType().normalisedToIndex(x), 0, static_cast<int>(kRandom));
        // The LFO step depends on the shape, so a change of shape has to recompute it.
        setParameter(kLfoRate, values[kLfoRate]);
        break;
    case kLfoDepth: {
        const float d = x - 0.5f;
        // A square that keeps its sign: 0.75 gives 0.25, 1 gives 1, and settings below the centre
        // sweep the vowel the other way.
        lfoDepth = 4.0f * d * std::fabs(d);
        break;
    }
    // Maps 0 to about 0.001, which is -60 dB, and 1 to 1.0.
    case kEnvThresh: threshold = std::exp((x - 1.0f) * 6.9f); break;
    case kEnvAttack:
    case kEnvRelease: {
        const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
        // The fraction of the remaining distance that the envelope covers per control tick; a
        // larger x makes it smaller and the movement slower.
        const float c = 1.0f - std::exp(-std::exp(10.0f - 9.0f * x) / rate);
        (index == kEnvAttack ? attack : release) = c;
        break;
    }
    case kEnvDepth: {
        const float d = x - 0.5f;
        // The depth is never exactly 0, so the envelope settles on a tiny normal number instead of
        // decaying into denormals.
        envelopeDepth = std::fabs(d) < 1e-8f ? 1e-8f : d;
        break;
    }
    case kMix: mixTarget = 2.0f * x - x * x; break;
    default: break;
    }
}

bool TalkBox::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    int rows = 3;
    float r = sampleRate;
    // The lattice spacing doubles with each halving of the rate, which keeps the model's own rate
    // near that of the table: 96 kHz halves once to 48 kHz and gives 6, 192 kHz gives 12.
    while (r > 64000.0f) {
        r *= 0.5f;
        rows *= 2;
    }
    family48 = r > 46000.0f;
    rowDither.setSeed(9999);
    glide = sampleRate > 0.0f ? 1000.0f / sampleRate : 0.0f;
    // At least one sample per tick, whatever the rate.
    period = std::max(1, static_cast<int32_t>(sampleRate * 0.00073f));
    // Makes the first processed sample run a control tick.
    countdown = 1;
    peak = 0.0f;
    envelope = 0.0f;
    // Needs period and family48 from above: applyRate reads the one, the formant scale the other.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // A vowel of 1.0 gives row 42, one past the end, which wraps to row 0; 0.3 gives row 12.
    // Loading the row directly starts the model there without a glide.
    int row = static_cast<int>(vowel * static_cast<float>(kTalkBoxRows));
    if (row >= kTalkBoxRows || row < 0)
        row = 0;
    std::copy_n(kTalkBoxVowelTable[row], kTalkBoxRowSize, current.begin());
    for (StateMatrix* lattice : {&left, &right}) {
        lattice->setup(current.data() + 1, kTalkBoxOrder, current.data(), rows);
        lattice->clear();
    }
    mix = mixTarget;
    return true;
}

void TalkBox::update(int, double) noexcept {
    // The tempo may have changed; a free rate depends only on the parameter and the sample rate,
    // so it needs no refresh.
    if (lfoSync.load(std::memory_order_relaxed))
        applyRate();
}

float TalkBox::lfoTick() noexcept {
    phase += increment;
    if (phase > 1.0f) {
        phase -= 1.0f;
        const float previous = randomValue;
        randomValue = fastRandomUnipolar();
        // The difference runs from the new value back to the old, so the Random shape starts at
        // the old value at phase 0 and reaches the new one at phase 1.
        randomStep = previous - randomValue;
    }
    switch (shape) {
    case kSine:
        // Two parabolas stand in for a sine between 0 and 1: the peak lies at phase 0.25, the
        // trough at 0.75, and both halves meet at 0.5.
        return phase < 0.5f ? 1.0f - 8.0f * (phase - 0.25f) * (phase - 0.25f)
                            : 8.0f * (phase - 0.75f) * (phase - 0.75f);
    case kTri: return phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase;
    case kSaw: return phase;
    case kSquare: return phase < 0.5f ? 1.0f : 0.0f;
    case kSampleHold: return randomValue;
    default: return randomValue + (1.0f - phase) * randomStep;
    }
}

void TalkBox::controlTick() noexcept {
    // Above the threshold the envelope goes to almost 0 and the vowel returns to its setting;
    // below it the envelope drifts to the full depth. Peaks under 0.25 slow the attack in
    // proportion: 0.1 gives 0.4 of it.
    if (peak > threshold) {
        const float a = std::min(attack, 4.0f * peak * attack);
        envelope += a * (1e-8f - envelope);
    } else {
        envelope += release * (envelopeDepth - envelope);
    }
    peak *= 0.9f;
    const float u = lfoTick();
    // Adding 8 keeps the sum positive. A tiny negative sum could otherwise round to a fraction of
    // exactly 1.
    position = fractionOf(u * lfoDepth + vowel + envelope + 8.0f);
    // A NaN would pass through the clamp below and make the conversion to int undefined.
    if (!std::isfinite(position))
        position = 0.0f;
    const float q = position * static_cast<float>(kTalkBoxRows);
    const int w = std::clamp(static_cast<int>(std::floor(q)), 0, kTalkBoxRows - 1);
    const float f = q - static_cast<float>(w);
    const float dither = static_cast<float>(rowDither.next()) / 65535.0f;
    // The fraction between two rows becomes a chance: at f = 0.6 about six ticks in ten aim at the
    // next row, and the glide averages them into a blend.
    int row = f > dither ? w + 1 : w;
    if (row >= kTalkBoxRows)
        row = 0;
    const float* target = kTalkBoxVowelTable[row];
    current[0] += glide * (target[0] - current[0]);
    for (int j = 0; j < kTalkBoxOrder; ++j) {
        const float e = static_cast<float>(j) * formant;
        const int n = static_cast<int>(std::floor(e));
        float t = target[kTalkBoxOrder];
        // Reads the row at a stretched, interpolated index. With a formant of 1.33, stage 10 reads
        // at 13.3, between target[14] and target[15]; from index 19 on the last coefficient is
        // used, which keeps the read inside the row.
        if (n < kTalkBoxOrder - 1)
            t = target[1 + n] + (target[2 + n] - target[1 + n]) * (e - static_cast<float>(n));
        current[static_cast<size_t>(1 + j)] += glide * (t - current[static_cast<size_t>(1 + j)]);
    }
}

void TalkBox::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (status != nullptr) {
        if ((*status & kInputSilent) == 0) {
            tailCounter = tailLength;
        } else if (tailCounter > 0) {
            tailCounter -= frames;
        } else {
            *status |= kOutputSilent;
            // The free LFO keeps time while nothing is rendered.
            if (!lfoSync.load(std::memory_order_relaxed) && frames > 0)
                phase = fractionOf(phase + static_cast<float>(frames / period) * increment);
            peak = 0.0f;
            envelope = 0.0f;
            return;
        }
        *status &= ~kOutputSilent;
    }
    if (lfoSync.load(std::memory_order_relaxed)) {
        // The song position counts from the buffers' first frame: a call that starts at `offset`
        // lies offset samples later, so a block rendered in two calls keeps its phase instead of
        // restarting it at the split.
        float p = static_cast<float>(songBeatsAt(stream, offset) * static_cast<double>(syncedRate) + 1.0);
        p = std::isfinite(p) ? fractionOf(p) : 0.0f;
        // The song position replaces the phase. A drop of more than 0.9 means a new cycle, so 1 is
        // added for lfoTick to see the wrap and draw a new random value: 0.98 followed by 0.01
        // becomes 1.01. Random keeps its own running phase.
        if (shape != kRandom)
            phase = p < phase - 0.9f ? p + 1.0f : p;
    }
    float step = (mixTarget - mix) * smoothingCoefficient;
    if (std::fabs(step) < 1e-6f) {
        mix = mixTarget;
        step = 0.0f;
    }
    for (int i = offset; i < offset + frames; ++i) {
        float xL = inputs[0][i] + 1e-8f;
        float xR = inputs[1][i] + 1e-8f;
        // The channels are summed before the magnitude is taken, so content in opposite phase does
        // not raise the peak.
        peak = std::max(peak, std::fabs(xL + xR));
        if (--countdown <= 0) {
            countdown = period;
            controlTick();
        }
        float yL = xL;
        float yR = xR;
        left.synthesize(&yL, 1, 1);
        right.synthesize(&yR, 1, 1);
        // The step is fixed for the call, which makes the mix a straight ramp.
        mix += step;
        outputs[0][i] = xL + (yL - xL) * mix;
        outputs[1][i] = xR + (yR - xR) * mix;
    }
}

} // namespace Vantor::Q6Z
