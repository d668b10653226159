#include "dsp/instruments/obsynth/OBSynthEnvelope.h"

#include "dsp/core/kernels/FloatLanes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z::OBSynth {

float OBSynthEnvelope::curve(int curveModel, float p) noexcept {
    if (curveModel == 0)
        return p * (2.0f - p);
    const float q = (4.0f / 3.0f) * p;
    return p * (2.0f - q) * q * 1.125f;
}

namespace {

// The curve of a position (float) or of four (FloatLanes), inline.
template <int Model, class T>
inline T obEnvelopeCurve(T p) noexcept {
    if constexpr (Model == 0) {
        return p * (2.0f - p);
    } else {
        const T q = (4.0f / 3.0f) * p;
        return p * (2.0f - q) * q * 1.125f;
    }
}

// Sample i of a segment piece whose count starts at `first`: curve(xEnd - (first - i) x step),
// scaled; the last position is returned. Four samples at a time in vectors, the rest one by
// one: the same operations for every sample (the count's conversion to float included).
template <int Model>
float obEnvelopeSegment(float* out, int m, int32_t first, float xEnd, float step, float scale, float offset) noexcept {
    using Halvern::Dsp::FloatLanes;
    typedef int32_t CountLanes __attribute__((vector_size(16)));
    float p = 0.0f;
    int i = 0;
    if (m >= 4) {
        CountLanes counts{first, first - 1, first - 2, first - 3};
        FloatLanes position{};
        for (; i + 4 <= m; i += 4) {
            position = xEnd - __builtin_convertvector(counts, FloatLanes) * step;
            const FloatLanes value = obEnvelopeCurve<Model>(position) * scale + offset;
            std::memcpy(out + i, &value, sizeof value);
            counts -= 4;
        }
        p = position[3];
    }
    for (; i < m; ++i) {
        p = xEnd - static_cast<float>(first - i) * step;
        out[i] = obEnvelopeCurve<Model>(p) * scale + offset;
    }
    return p;
}

} // namespace

void OBSynthEnvelope::enter(int64_t length) noexcept {
    xEnd = 1.0f;
    if (length <= 0) {
        x = 1.0f;
        step = 0.0f;
        remaining = 0;
        return;
    }
    x = 0.0f;
    step = 1.0f / static_cast<float>(length);
    remaining = length;
}

void OBSynthEnvelope::enterFirstStage() noexcept {
    if (lengths[kDelay] == 0) {
        stage = kAttack;
        enter(lengths[kAttack]);
        scale = 1.0f;
    } else {
        stage = kDelay;
        enter(lengths[kDelay]);
        scale = 0.0f;
    }
    offset = 0.0f;
}

void OBSynthEnvelope::setTimes(const OBSynthEnvelopeTimes& t, float rate) noexcept {
    auto length = [&](float seconds) {
        const double samples = static_cast<double>(seconds) * t.timeScale * rate;
        // Non-finite or negative times count as 0; absurd ones stay within a day at 1 MHz.
        return samples > 0.0 ? static_cast<int64_t>(std::min(samples, 8.64e10)) : int64_t{0};
    };
    const int64_t fresh[5] = {length(t.delay), length(t.attack), length(t.decay), 0, length(t.release)};
    if (stage != kSustain && remaining >= 0) {
        const int64_t changed = std::max<int64_t>(remaining + fresh[stage] - lengths[stage], 1);
        step = (xEnd - x) / static_cast<float>(changed);
        remaining = changed;
    }
    for (int i = 0; i < 5; ++i)
        lengths[i] = fresh[i];
    sustain = t.sustain;
    if (stage == kDecay) {
        scale = sustain - 1.0f;
        offset = 1.0f;
    } else if (stage == kSustain) {
        scale = 0.0f;
        offset = sustain;
    }
    mode = t.mode;
}

void OBSynthEnvelope::start() noexcept {
    looping = true;
    // A new note starts a live envelope: left set from the voice's previous note, `done` would
    // silence the new one at once and the reused voice would end before it sounded.
    done = false;
    last = 0.0f;
    enterFirstStage();
}

void OBSynthEnvelope::next() noexcept {
    switch (stage) {
    case kDelay:
        stage = kAttack;
        enter(lengths[kAttack]);
        scale = 1.0f;
        offset = 0.0f;
        break;
    case kAttack:
        stage = kDecay;
        enter(lengths[kDecay]);
        scale = sustain - 1.0f;
        offset = 1.0f;
        break;
    case kDecay:
        if (mode == kLoop || mode == kOneShot) {
            stage = kRelease;
            enter(lengths[kRelease]);
            scale = -last;
            offset = last;
            break;
        }
        [[fallthrough]];
    case kSustain:
        stage = kSustain;
        x = 0.0f;
        xEnd = 1.0f;
        step = 1e-9f;
        remaining = 1000000000;
        scale = 0.0f;
        offset = sustain;
        break;
    default:
        if (mode == kLoop && looping) {
            last = 0.0f;
            enterFirstStage();
        } else {
            done = true;
        }
        break;
    }
}

void OBSynthEnvelope::renderBlock(float* buffer, int n) noexcept {
    int at = 0;
    while (at < n) {
        if (done) {
            std::fill(buffer + at, buffer + n, 0.0f);
            break;
        }
        const auto m = static_cast<int>(std::min<int64_t>(remaining + 1, n - at));
        float p = x;
        if (m > 0 && remaining <= INT32_MAX) {
            // The counts of the piece fit 32 bits (their float is the 64-bit count's).
            const auto first = static_cast<int32_t>(remaining);
            if (model == 0)
                p = obEnvelopeSegment<0>(buffer + at, m, first, xEnd, step, scale, offset);
            else
                p = obEnvelopeSegment<1>(buffer + at, m, first, xEnd, step, scale, offset);
            remaining -= m;
        } else {
            for (int i = 0; i < m; ++i) {
                p = xEnd - static_cast<float>(remaining) * step;
                buffer[at + i] = curve(model, p) * scale + offset;
                --remaining;
            }
        }
        x = p;
        at += m;
        if (remaining < 0)
            next();
    }
    if (n > 0)
        last = buffer[n - 1];
}

void OBSynthEnvelope::release() noexcept {
    if (mode == kOneShot)
        return;
    stop(lengths[kRelease]);
}

void OBSynthEnvelope::stop(int64_t length) noexcept {
    stage = kRelease;
    enter(length > 0 ? length : lengths[kRelease]);
    scale = -last;
    offset = last;
    looping = false;
}

} // namespace Vantor::Q6Z::OBSynth
