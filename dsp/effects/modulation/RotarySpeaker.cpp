#include "dsp/effects/modulation/RotarySpeaker.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/base/Q6TypeText.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

// Directivity of the horn at 16 points of a turn; the last repeats the first.
constexpr float kHornPattern[17] = {0.31f, 0.28f, 0.32f, 0.13f, 0.05f, 0.24f, 0.5f,  0.77f, 0.97f,
                                    0.67f, 0.33f, 0.28f, 0.21f, 0.28f, 0.16f, 0.38f, 0.31f};

// The horn's tube as a 20-section lattice, for a reduced rate near 44.1 kHz and near 48 kHz.
constexpr int kLatticeOrder = 20;
constexpr float kLattice44k[kLatticeOrder] = {
    -0.486413f, 0.418845f, 0.190945f, 0.295647f, 0.014368f,  0.232066f, 0.268487f, 0.156058f, 0.275748f,  0.212702f,
    0.108999f,  0.026464f, 0.236691f, 0.232340f, -0.081400f, 0.179234f, 0.069965f, 0.258535f, -0.078043f, 0.236505f};
constexpr float kLattice48k[kLatticeOrder] = {
    -0.470516f, 0.273727f, 0.270388f,  0.210434f, 0.149565f, 0.047009f, 0.272814f,  0.213043f, 0.108029f, 0.314345f,
    0.127739f,  0.153639f, -0.043008f, 0.209059f, 0.216511f, 0.004638f, -0.030756f, 0.149969f, 0.039422f, 0.152509f};
constexpr float kLatticeGain44k = 0.3556f;
constexpr float kLatticeGain48k = 0.4028f;

// Rest positions at "Stop": the horn at 2.2 of 16, the drum at 0.33 of a turn.
constexpr float kHornRest = 2.2f;
constexpr float kDrumRest = 0.33f;
// Up to this angle the parking horn settles back on its rest; further on it travels forward
// through the wrap (to 16.1) instead.
constexpr float kHornParkBack = 2.3f;

const xrParameterTypePercent kRotaryPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kRotarySlowType("%.1f", "Hz", 0, 0, true, 0.5f, 1.5f);
const xrParameterTypeFloat kRotaryFastType("%.1f", "Hz", 0, 0, true, 3.0f, 9.0f);

const xrParameterTypeString& rotarySpeedType() {
    static const xrParameterTypeString type("Slow|Stop|Fast", -1);
    return type;
}
const xrParameterTypeString& rotaryModelType() {
    static const xrParameterTypeString type("A|B", -1);
    return type;
}
const xrParameterTypeExp& rotaryCrossoverType() {
    static const xrParameterTypeExp type("Hz", nullptr, 400.0f, 1600.0f);
    return type;
}
const xrParameterTypeLoHiBal& rotaryBalanceType() {
    static const xrParameterTypeLoHiBal type;
    return type;
}

const xrParameterEntry* rotarySpeakerTable() {
    static const xrParameterEntry rows[RotarySpeaker::kNumParameters] = {
        {"Speed", "Speed", &rotarySpeedType(), "", 0, 0, 1.0f, 0},
        {"Slow", "Slow Speed", &kRotarySlowType, "", 0, 0, 0.5f, 0},
        {"Fast", "Fast Speed", &kRotaryFastType, "", 0, 0, 0.5f, 0},
        {"Xover", "Crossover", &rotaryCrossoverType(), "", 0, 0, 0.5f, 0},
        {"Balance", "Lo/Hi Balance", &rotaryBalanceType(), "", 0, 0, 0.5f, 0},
        {"Drive", "Overdrive", &kRotaryPercentType, "", 0, 0, 0.2f, 0},
        {"Width", "Width", &kRotaryPercentType, "", 0, 0, 1.0f, 0},
        {"Mix", "Mix", &kRotaryPercentType, "", 0, 0, 1.0f, 0},
        {"Model", "Model", &rotaryModelType(), "", 0, 0, 0.0f, 0},
        {"Chorus", "Chorus", &kRotaryPercentType, "", 0, 0, 0.5f, 0},
        {"FlaDepth", "Fla Mix", &kRotaryPercentType, "", 0, 0, 0.45f, 0},
        {"ChoDepth", "Cho Mix", &kRotaryPercentType, "", 0, 0, 0.5f, 0},
    };
    return rows;
}

inline float rotaryTriangle(float y) noexcept {
    return y <= 0.5f ? y : 1.0f - y;
}

inline void startSmoothing(float& target, float& current, float& step, float k) noexcept {
    step = (target - current) * k;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        step = 0.0f;
    }
}

} // namespace

xrParameterTypeLoHiBal::xrParameterTypeLoHiBal() noexcept
    : xrParameterTypeFloat(nullptr, nullptr, 0, 0, true, 0.0f, 100.0f) {}

void xrParameterTypeLoHiBal::valueText(char* buffer, std::size_t size, float x) const {
    char high[32];
    TypeText::formatNumber(buffer, size, "%.0f", 100.0 - 100.0 * static_cast<double>(x));
    TypeText::formatNumber(high, sizeof high, "%.0f", 100.0 * static_cast<double>(x));
    TypeText::append(buffer, size, ":");
    TypeText::append(buffer, size, high);
}

RotarySpeaker::RotarySpeaker(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(rotarySpeakerTable(), kVisibleRows, kNumParameters);
}

RotarySpeaker::~RotarySpeaker() = default;

void RotarySpeaker::updateSpeedTargets() noexcept {
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // The stored value + 0.5 scales the speed; the Hz shown on the rows are labels.
    const float slow = values[kSlowSpeed] + 0.5f;
    const float fast = values[kFastSpeed] + 0.5f;
    switch (rotarySpeedType().normalisedToIndex(values[kSpeed])) {
    case kSlow:
        hornTarget = 217.6f * slow / fs;
        drumTarget = 22.72f * slow / fs;
        break;
    case kStop: hornTarget = drumTarget = 0.0f; break;
    default:
        hornTarget = 1669.12f * fast / fs;
        drumTarget = 92.32f * fast / fs;
        break;
    }
}

void RotarySpeaker::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kSpeed:
    case kSlowSpeed:
    case kFastSpeed: updateSpeedTargets(); break;
    case kCrossover: cx = std::exp(1.386f * x + 8.7f) / fs; break;
    case kBalance: balanceTarget = x + 1e-8f; break;
    case kDrive:
        driveGain.target = 8.0f * x;
        driveLowPassCoefficient = (5000.0f * x * x + 3160.0f) / fs;
        driveCurve.target = x - 0.5f * x * x;
        break;
    case kWidth: widthFactor = 0.5f - 0.65f * x; break;
    case kMix: mix.target = x; break;
    case kModel:
        // Read once per process call, so a model change takes effect at the next call.
        modelB = x >= 0.5f;
        break;
    case kChorus: dopplerDepth = 0.00136f * fs * x; break;
    case kFlaMix: q = 0.6f - 0.35f * x; break;
    default: break;
    }
}

bool RotarySpeaker::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;

    // The tube runs at the rate halved down to 64 kHz or below, its rows taking successive samples.
    float reduced = fs;
    rows = 3;
    while (reduced > 64000.0f) {
        reduced *= 0.5f;
        rows *= 2;
    }
    const bool near48k = reduced > 46000.0f;
    gain = near48k ? kLatticeGain48k : kLatticeGain44k;
    lattice.setup(near48k ? kLattice48k : kLattice44k, kLatticeOrder, &gain, rows);
    lattice.clear();

    countdown = 1;
    writeIndex = 0;
    for (int m = 0; m < 2; ++m) {
        readIndex[m] = 0;
        readFraction[m] = fractionStep[m] = 0.0f;
        hornGain[m] = hornGainStep[m] = 0.0f;
        // The drum gains' one-pole smoothers are filter states too: a prepared effect starts from
        // silence and renders as a fresh one, whatever the last voice left.
        drumGain[m] = drumTargetGain[m] = 0.0f;
    }
    h1 = h2 = l1 = l2 = driveLowPass = 0.0f;
    ca = cb = cc = 0.0f;
    hornPosition = hornVelocity = drumPosition = drumVelocity = 0.0f;
    hornAccel = 22000.0f / (fs * fs);
    drumAccel = 300.0f / (fs * fs);
    cabinetHigh = 20000.0f / fs;
    cabinetLow = 1200.0f / fs;
    dopplerCentre = 0.0004f * fs + 1.0f;

    // 50 ms of line and one guard value for the interpolation (at least a few samples at
    // absurdly low rates, so the index arithmetic never divides by zero).
    length = std::max<int64_t>(static_cast<int64_t>(0.05f * fs), 8);
    const auto size = static_cast<size_t>(length + 2);
    zeroBuffer(line, size);

    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    startup = 2;
    mix.current = mix.target;
    driveGain.current = driveGain.target;
    driveCurve.current = driveCurve.target;
    balance = balanceTarget;
    return true;
}

void RotarySpeaker::controlTick() noexcept {
    // Horn: the speed hovers within one acceleration step of its target.
    hornVelocity += hornVelocity < hornTarget ? hornAccel : -hornAccel;
    hornPosition += hornVelocity;
    // Near standstill the speed swings around 0, so the angle may step below 0 as well.
    if (hornPosition >= kHornTurn)
        hornPosition -= kHornTurn;
    else if (hornPosition < 0.0f)
        hornPosition += kHornTurn;
    const int n = std::clamp(static_cast<int>(hornPosition), 0, 15);
    const float f = hornPosition - static_cast<float>(n);
    const int second = (n + 5) & 15; // the second microphone sits 5/16 of a turn away
    const float u[2] = {kHornPattern[n] + (kHornPattern[n + 1] - kHornPattern[n]) * f,
                        kHornPattern[second] + (kHornPattern[second + 1] - kHornPattern[second]) * f};
    const float inverseInterval = 1.0f / static_cast<float>(kControlInterval);
    const float centre[2] = {dopplerCentre, 1.25f * dopplerCentre};
    for (int m = 0; m < 2; ++m) {
        hornGainStep[m] = ((1.5f * u[m] + 0.2f) * bb - hornGain[m]) * inverseInterval;
        const float target = centre[m] + dopplerDepth * u[m];
        const int64_t distance = ((readIndex[m] - writeIndex) % length + length) % length;
        const float current = readFraction[m] + static_cast<float>(distance);
        // Shrinking delays reach their target in one tick; growing ones by at most a sample a sample.
        fractionStep[m] = std::min(0.0f, (target - current) * inverseInterval - 1.0f);
    }

    drumVelocity += drumVelocity < drumTarget ? drumAccel : -drumAccel;
    drumPosition += drumVelocity;
    // As the horn's, the drum's speed swings around 0 near standstill: its angle may step below 0.
    if (drumPosition > 1.0f)
        drumPosition -= 1.0f;
    else if (drumPosition < 0.0f)
        drumPosition += 1.0f;

    balance += (balanceTarget - balance) * 0.01f;
    const float quarterOn = drumPosition + 0.25f >= 1.0f ? drumPosition - 0.75f : drumPosition + 0.25f;
    const float depth = 0.7f * (1.0f - balance);
    drumTargetGain[0] = depth * rotaryTriangle(quarterOn) + 0.05f;
    drumTargetGain[1] = depth * rotaryTriangle(drumPosition) + 0.05f;
    bb = 0.333f * balance;
    c = values[kFlaMix] * bb;
    d = values[kChoMix] * bb;
}

float RotarySpeaker::hornSample(float e, bool useModelB) noexcept {
    if (!useModelB) {
        h1 = h1 - cx * (e + h2 + q * h1 + 1e-8f);
        h2 = h2 + cx * h1;
        return h1;
    }
    const float previous = h1;
    h1 = h1 + cx * (e + 1e-8f - h1);
    float z = h1 + previous;
    lattice.synthesize(&z, 1, 1); // scales by the lattice gain, then runs the next row
    return z;
}

float RotarySpeaker::readMicrophone(int64_t& index, float& fraction, float step) noexcept {
    const float* data = line.data();
    const float value = data[index] + (data[index + 1] - data[index]) * fraction;
    fraction += step;
    while (fraction < 0.0f) {
        fraction += 1.0f;
        index = index == 0 ? length - 1 : index - 1;
    }
    return value;
}

void RotarySpeaker::takeSilentPath(int frames) noexcept {
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const float a = std::min(0.1f, static_cast<float>(frames) / fs);
    hornVelocity += (hornTarget - hornVelocity) * a;
    hornPosition = std::fmod(hornPosition + static_cast<float>(frames) / kControlInterval * hornVelocity, kHornTurn);
    // A speed slightly below 0 (standstill) leaves a negative remainder: read one turn on, so the
    // pattern lookup of the next control tick stays inside its table.
    if (hornPosition < 0.0f)
        hornPosition += kHornTurn;
    mix.current = mix.target;
    driveGain.current = driveGain.target;
    driveCurve.current = driveCurve.target;
    balance = balanceTarget;
}

void RotarySpeaker::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (line.empty()) {
        for (int ch = 0; ch < 2; ++ch)
            if (outputs[ch] != inputs[ch])
                std::copy(inputs[ch] + offset, inputs[ch] + offset + frames, outputs[ch] + offset);
        return;
    }
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        takeSilentPath(frames);
        return;
    }
    startSmoothing(mix.target, mix.current, mix.step, smoothingCoefficient);
    startSmoothing(driveGain.target, driveGain.current, driveGain.step, smoothingCoefficient);
    startSmoothing(driveCurve.target, driveCurve.current, driveCurve.step, smoothingCoefficient);

    if (startup > 0) {
        --startup;
        hornVelocity = hornTarget;
        drumVelocity = drumTarget;
        if (hornTarget == 0.0f) {
            hornPosition = kHornRest;
            drumPosition = kDrumRest;
        }
    }
    if (hornTarget == 0.0f) {
        // Park: the horn travels forward through the wrap unless it is just past its rest.
        const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
        const float a = std::min(0.1f, static_cast<float>(frames) / fs);
        const float rest = hornPosition <= kHornParkBack ? kHornRest : kHornTurn + 0.1f;
        hornPosition += (rest - hornPosition) * a;
        drumPosition += (kDrumRest - drumPosition) * a;
    }
    bb = 0.333f * balance;
    c = values[kFlaMix] * bb;
    d = values[kChoMix] * bb;

    const bool useModelB = modelB;
    float* const data = line.data();
    for (int i = offset; i < offset + frames; ++i) {
        if (--countdown <= 0) {
            controlTick();
            countdown = kControlInterval;
        }
        const float xL = inputs[0][i];
        const float xR = inputs[1][i];
        const float s = 2.0f * (xL + xR);

        // Overdrive: clamped before the cubic, so the curve never folds back.
        driveGain.current += driveGain.step;
        const float v = std::clamp(driveGain.current * s, -2.0f, 2.0f);
        const float shaped = v - v * v * v * (1.0f / 12.0f);
        driveLowPass += (shaped - s - driveLowPass + 1e-8f) * driveLowPassCoefficient;
        float signal = s + driveCurve.current * driveLowPass;
        driveCurve.current += driveCurve.step;

        if (!useModelB) {
            ca = ca - cabinetHigh * (signal + ca + cb + 1e-8f);
            cb = cb + cabinetHigh * ca;
            cc = cc + cabinetLow * (cb - cc);
            signal = cb + cc;
        }

        // Crossover: l2 is the drum's band, e the horn's.
        const float e = signal - (l1 + l2);
        l1 += 0.33f * cx * e;
        l2 += 0.33f * cx * l1;
        const float y = l2;
        const float h = hornSample(e, useModelB);

        data[writeIndex] = h;
        if (writeIndex == 0) {
            writeIndex = length - 1;
            data[length] = data[0];
        } else {
            --writeIndex;
        }
        const float e1 = readMicrophone(readIndex[0], readFraction[0], fractionStep[0]);
        const float g2 = readMicrophone(readIndex[1], readFraction[1], fractionStep[1]);

        drumGain[0] += (drumTargetGain[0] - drumGain[0]) * 0.002f;
        drumGain[1] += (drumTargetGain[1] - drumGain[1]) * 0.002f;

        float left = c * g2 + (d * h + e1) * hornGain[0] + drumGain[0] * y;
        float right = c * e1 + (d * h + g2) * hornGain[1] + drumGain[1] * y;
        const float k = (right - left) * widthFactor;
        left += k;
        right -= k;

        mix.current += mix.step;
        outputs[0][i] = xL + mix.current * (left - xL);
        outputs[1][i] = xR + mix.current * (right - xR);
        hornGain[0] += hornGainStep[0];
        hornGain[1] += hornGainStep[1];
    }
}

} // namespace Vantor::Q6Z
