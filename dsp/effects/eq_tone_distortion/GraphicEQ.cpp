/*
 * Turns eleven slider positions into resonator weights and runs both channels through the weighted
 * bank. prepare designs each channel's coefficients and norms, then replays the stored values
 * through setParameter, where applyWeight multiplies a norm by the slider's gain to give a target.
 * process hands each channel to run, which moves one weight per sample toward its target, so a
 * slider move is heard as a glide. The targets rest on the norms, so design has to come before the
 * weights are computed.
 */
#include "dsp/effects/eq_tone_distortion/GraphicEQ.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeCutBoost kGraphicBandType("%+.1f", "dB", 0, 0, true, -12.0f, 12.0f);
const xrParameterTypeCutBoost kGraphicOutputType("%+.1f", "dB", 0, 0, true, -20.0f, 20.0f);

// Row order is the parameter index, and applyWeight uses index k both as the band and as the value
// to read, so a moved row would drive another band.
const xrParameterEntry* graphicEqTable() {
    static const xrParameterEntry rows[GraphicEQ::kNumParameters] = {
        {"Band31", "31 Hz", &kGraphicBandType, nullptr, 0, 0, 0.5f, 0},
        {"Band63", "63 Hz", &kGraphicBandType, nullptr, 0, 0, 0.5f, 0},
        {"Band125", "125 Hz", &kGraphicBandType, nullptr, 0, 0, 0.5f, 0},
        {"Band250", "250 Hz", &kGraphicBandType, nullptr, 0, 0, 0.5f, 0},
        {"Band500", "500 Hz", &kGraphicBandType, nullptr, 0, 0, 0.5f, 0},
        {"Band1k", "1 kHz", &kGraphicBandType, nullptr, 0, 0, 0.5f, 0},
        {"Band2k", "2 kHz", &kGraphicBandType, nullptr, 0, 0, 0.5f, 0},
        {"Band4k", "4 kHz", &kGraphicBandType, nullptr, 0, 0, 0.5f, 0},
        {"Band8k", "8 kHz", &kGraphicBandType, nullptr, 0, 0, 0.5f, 0},
        {"Band16k", "16 kHz", &kGraphicBandType, nullptr, 0, 0, 0.5f, 0},
        {"Output", "Output", &kGraphicOutputType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// The top two bands' corrections by rate row: pole radius, band-8 angle, band-9 radius,
// band-9 angle, band-9 normalisation.
constexpr float kGraphicRateRows[6][5] = {
    {0.86f, 1.27f, 0.78f, 0.91f, 1.8f}, {0.86f, 1.27f, 0.78f, 0.91f, 1.8f}, {0.98f, 0.96f, 0.90f, 0.93f, 2.5f},
    {0.98f, 0.96f, 0.90f, 0.93f, 2.5f}, {1.0f, 1.0f, 1.0f, 0.93f, 2.5f},   {1.0f, 1.0f, 1.0f, 0.91f, 2.5f},
};

// The output weight at 0 dB (norms[10]).
constexpr float kGraphicFlatOutput = 0.318f;

} // namespace

GraphicEQ::GraphicEQ(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(graphicEqTable(), kNumParameters, kNumParameters);
}

GraphicEQ::~GraphicEQ() = default;

void GraphicEQ::design(Channel& c) noexcept {
    c = Channel{};
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const float W = 156.25f / rate;
    c.lowCoefficient = 0.2f * W;
    c.smoothing = 4.0f * W;
    std::array<float, kNumBands> w{}, r{};
    for (int k = 0; k < 8; ++k) {
        w[static_cast<size_t>(k)] = static_cast<float>(1 << k) * W;
        r[static_cast<size_t>(k)] = 1.0f - w[static_cast<size_t>(k)] / 2.0f;
    }
    // The rate is halved until it falls near 44.1 or 48 kHz, and the path picks the row: 44100
    // gives row 0, 48000 row 1, 96000 halves to 48000 for row 3, 192000 halves twice for row 5.
    float reduced = rate;
    int row = 0;
    if (rate > 65000.0f) {
        reduced = rate / 2.0f;
        row = 2;
        if (reduced > 65000.0f) {
            reduced /= 2.0f;
            row = 4;
        }
    }
    if (reduced > 46000.0f)
        ++row;
    designRow = row;
    const float* T = kGraphicRateRows[row];
    // At 44100 the plain angle 256 * W is 0.907; row 0 widens it to 1.152, and band 9 lands at 2 *
    // 1.152 * 0.91 = 2.10, still below pi.
    w[8] = 256.0f * W * T[1];
    r[8] = 1.0f - 128.0f * W * T[0];
    w[9] = 2.0f * w[8] * T[3];
    r[9] = 1.0f - 2.0f * 128.0f * W * T[0] * T[2];
    for (size_t k = 0; k < kNumBands; ++k) {
        const float r2 = r[k] * r[k];
        c.e[k] = -r2;
        // The factor 2r / (1 + r2) inside this puts the recursion's peak, rather than its pole, at
        // angle w.
        c.d[k] = 4.0f * r2 * std::cos(w[k]) / (1.0f + r2);
    }
    for (size_t k = 0; k <= 8; ++k)
        c.norms[k] = w[k] * (1.0f - 0.33f * w[k]);
    c.norms[9] = w[9] * (1.0f - 0.33f * w[9]) * T[4];
    c.norms[10] = kGraphicFlatOutput;
}

void GraphicEQ::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    xrDSP::setParameter(index, value);
    // A slider enters its own weight and its neighbours', so three are recomputed: index 5 redoes
    // 4, 5 and 6. At the ends the window shifts to stay within 0..10.
    const int a = index == 0 ? 0 : (index == kOutput ? 8 : static_cast<int>(index) - 1);
    for (int k = a; k < a + 3; ++k)
        applyWeight(k);
}

void GraphicEQ::applyWeight(int k) noexcept {
    const float* v = values;
    // The output row keeps b at 0.5, which makes s zero, so band cuts leave it alone.
    float b = 0.5f;
    if (k >= 1 && k <= 9)
        b = v[k - 1];
    if (k <= 8)
        b = std::min(b, v[k + 1]);
    // A neighbour pulls when it is below the middle: with v[k] = 0.5 and a neighbour at 0.3, s =
    // -0.2, w = 0.7 and g = exp(-0.14 * 3.7) = 0.60. A band at 0 has w = 0 and is pulled no
    // further.
    const float s = b > 0.5f ? 0.0f : b - 0.5f;
    const float w = v[k] < 0.5f ? 1.4f * v[k] : 1.0f - 0.6f * v[k];
    // 4.605 makes a full output slider exp(2.3025) = 10, the +20 dB its row shows.
    const float K = k == kOutput ? 4.605f : 3.7f;
    const float g = std::exp((v[k] - 0.5f + w * s) * K);
    for (Channel& c : channels) {
        c.targets[static_cast<size_t>(k)] = c.norms[static_cast<size_t>(k)] * g;
        // The low path follows band 0 down but stays at -4 when the band is boosted.
        if (k == 0)
            c.lowGain = g <= 1.0f ? -4.0f * g : -4.0f;
    }
}

bool GraphicEQ::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (Channel& c : channels)
        design(c);
    // design has wiped the whole Channel, targets included, so the stored values are replayed to
    // rebuild them.
    for (int64_t i = 0; i < kNumParameters; ++i)
        GraphicEQ::setParameter(i, values[i]);
    for (Channel& c : channels)
        c.weights = c.targets;
    settled = true;
    return true;
}

void GraphicEQ::run(const float* in, float* out, int frames, Channel& c) noexcept {
    // The weight cycle starts at the output gain in every block.
    int next = kOutput;
    for (int i = 0; i < frames; ++i) {
        const float x = in[i];
        // The difference over two samples cancels DC and Nyquist; band 9 uses the one-sample
        // difference, which cancels DC alone. The tiny offset keeps the resonators from decaying
        // into denormals.
        const float t2 = (x + 1e-11f) - c.x2;
        const float t1 = (x + 1e-11f) - c.x1;
        c.x2 = c.x1;
        c.x1 = x;
        c.lowState += (x * c.lowGain - c.lowState) * c.lowCoefficient;
        float sum = c.lowState;
        for (size_t k = 0; k < kNumBands; ++k) {
            const float y = c.d[k] * c.y1[k] + c.e[k] * c.y2[k] + (k == 9 ? t1 : t2);
            c.y2[k] = c.y1[k];
            c.y1[k] = y;
            sum += c.weights[k] * y;
        }
        out[i] = c.weights[kOutput] * sum;
        const auto slot = static_cast<size_t>(next);
        c.weights[slot] += (c.targets[slot] - c.weights[slot]) * c.smoothing;
        next = next == 0 ? kOutput : next - 1;
    }
    if (c.lowState * c.lowState < 1e-8f)
        c.lowState = 0.0f;
}

void GraphicEQ::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        // The first silent block jumps the weights to their targets; settled then spares the copy
        // in the following silent blocks.
        if (!settled) {
            for (Channel& c : channels)
                c.weights = c.targets;
            settled = true;
        }
        return;
    }
    settled = false;
    run(inputs[0] + offset, outputs[0] + offset, frames, channels[0]);
    run(inputs[1] + offset, outputs[1] + offset, frames, channels[1]);
}

} // namespace Vantor::Q6Z
