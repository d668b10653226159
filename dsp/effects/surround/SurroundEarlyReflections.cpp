/*
 * The setters write requested values into the five lines through request(), which either counts
 * the change towards a fade or has the lines adopt it at once. process() runs the lines in place
 * on the io buffers and, at the end of a block, lets the fade cycle say whether the requested
 * positions are due. The flag that decides whether reflections are written is held apart from the
 * requested one, so a change of it waits for that point.
 */
#include "dsp/effects/surround/SurroundEarlyReflections.h"

#include "dsp/effects/surround/SurroundRoomModels.h"

namespace Vantor::Q6Z {

SurroundEarlyReflections::SurroundEarlyReflections() {
    setSampleRate(44100.0f);
}

void SurroundEarlyReflections::setSampleRate(float rate) {
    // NaN and lower rates size as 32 kHz.
    sampleRate = rate >= 32000.0f ? rate : 32000.0f;
    const auto n = static_cast<int32_t>(sampleRate / 48000.0f * 24000.0f);
    for (ReflectionLine& line : channels)
        line.setLength(n + 2);
    fadeCycle.reset(sampleRate, 0.0f);
    active = true;
    // Deferral is off while the defaults load, so the lines take them at once. Rate and line
    // lengths must be set before this, because the delays and taps are computed from them.
    deferChanges = false;
    setPreDelay(0.0f);
    setDirectDelay(0.0f);
    setSize(1.0f);
    setRoomModel(0);
    deferChanges = true;
}

// One line answers for all five, since setSampleRate gives them the same length.
int32_t SurroundEarlyReflections::delaySamples(float x) const noexcept {
    return channels[0].delaySamples(sampleRate, x);
}

template <class Change>
void SurroundEarlyReflections::request(Change change) noexcept {
    if (deferChanges) {
        fadeCycle.beginWrite();
        change();
        fadeCycle.endWrite();
        return;
    }
    change();
    // Applied at once, the channels take their new taps, but whether the reflection buffers are
    // written changes only at the silent point of a fade (or in setSampleRate): a model of 0 set
    // here yields zero reflections, not unwritten buffers.
    for (ReflectionLine& line : channels)
        line.updatePositions();
}

void SurroundEarlyReflections::setPreDelay(float x) noexcept {
    const int32_t d = delaySamples(x);
    request([&] {
        for (ReflectionLine& line : channels)
            line.preDelay = d;
    });
}

void SurroundEarlyReflections::setDirectDelay(float x) noexcept {
    const int32_t d = delaySamples(x);
    request([&] {
        for (ReflectionLine& line : channels)
            line.reverbDelay = d;
    });
}

void SurroundEarlyReflections::setSize(float x) noexcept {
    request([&] {
        size = x;
        applyRoomModel();
    });
}

void SurroundEarlyReflections::setRoomModel(int model) noexcept {
    request([&] {
        roomModel = model;
        applyRoomModel();
    });
}

void SurroundEarlyReflections::applyRoomModel() noexcept {
    const SurroundRoomModel* model = surroundRoomModel(roomModel);
    // Size and model both shape the tap positions, so either setter rewrites every tap. A size of
    // 0.5 gives a scale of 0.505.
    const float scale = 0.99f * size + 0.01f;
    for (std::size_t c = 0; c < kChannels; ++c) {
        ReflectionLine& line = channels[c];
        line.tapsActive = model != nullptr;
        for (std::size_t k = 0; k < ReflectionLine::kTaps; ++k)
            line.setTap(k, model != nullptr ? model->times[c][k] : 0.0f, model != nullptr ? model->gains[c][k] : 0.0f,
                        sampleRate, scale);
    }
}

template <bool Faded>
void SurroundEarlyReflections::run(float* const* io, float* const* reflections, int64_t count) noexcept {
    for (int64_t i = 0; i < count; ++i) {
        // Stepped once per frame, outside the channel loop, so the five channels share one gain; a
        // step per channel would run the fade five times as fast.
        const float gain = Faded ? fadeCycle.step() : 1.0f;
        for (std::size_t c = 0; c < kChannels; ++c) {
            ReflectionLine& line = channels[c];
            float& x = io[c][i];
            if (active) {
                x = line.tick(x) * gain;
                reflections[c][i] = line.reflection * gain;
            } else {
                x = line.feedOnly(x) * gain;
            }
        }
    }
}

void SurroundEarlyReflections::process(float* const* io, float* const* reflections, int64_t count) noexcept {
    if (fadeCycle.isFading())
        run<true>(io, reflections, count);
    else
        run<false>(io, reflections, count);
    if (fadeCycle.endBlock()) {
        for (ReflectionLine& line : channels)
            line.updatePositions();
        // Channel 0 can stand for all, because applyRoomModel gives every line the same flag.
        active = channels[0].appliedTapsActive;
    }
}

} // namespace Vantor::Q6Z
