/*
 * Turns a set of looping or one-shot noise recordings into enveloped, filtered noise. start fixes
 * the source mode, position and filter set-up for a note and must run before rendering. render
 * picks one of two routes: chunks through the combined three-filter kernel, or ticks through the
 * filters run by run. Either way the source and grains come first, then the filters, then the
 * levels. updateCounter carries an unfinished tick over to the next call, so the block size does
 * not move the points where coefficients are renewed.
 */
#include "dsp/instruments/drumsynth/drum/NoiseGenerator.h"

#include <algorithm>
#include <cmath>

#include "dsp/instruments/drumsynth/drum/DrumLadderTriple.h"
#include "dsp/instruments/drumsynth/drum/LoopSampleReader.h"

namespace Vantor::Q6Z::Drum {

namespace {

// One missing band makes the whole set unusable, even for the modes that read the last band alone,
// so the readers can index bands without checking them.
bool noiseBandsUsable(const int16_t* const* bands, int32_t frames) noexcept {
    if (bands == nullptr || frames < 2)
        return false;
    for (int b = 0; b < kNoiseBands; ++b)
        if (bands[b] == nullptr)
            return false;
    return true;
}

} // namespace

void NoiseGenerator::start(float newInvRate, const int16_t* const* newBands, int32_t newFrames, bool newLoops,
                           const NoiseBlock& newBlock) noexcept {
    const float invRate = newInvRate;
    block = newBlock;
    width = block.width;
    const bool lastBandOnly = block.morphBase > 0.99f && block.morphEnvelopeDepth < 0.01f;
    // The same 0.01 threshold sets the filters' mono flag further down, so the two tests have to
    // change together.
    if (width >= 0.01f)
        sourceMode = lastBandOnly ? 2 : 0;
    else
        sourceMode = lastBandOnly ? 3 : 1;

    bands = newBands;
    frames = newFrames;
    loops = newLoops;
    ended = !noiseBandsUsable(newBands, newFrames);
    tail = 1e-8f;
    morphBase = block.morphBase;
    morphEnvelope = block.morphEnvelopeDepth;
    morphDecay = block.morphDecay;
    morph = std::min(morphBase + morphEnvelope, 1.0f);
    // 2.2675737e-05 is 1 / 44100, so the step is the recorded rate over the output rate, times the
    // tuning: at 48000 Hz and tune 1 it is 0.91875 frames per sample.
    step = invRate / 2.2675737e-05f * block.tune;
    // A one-shot stops at its last frame, since nothing follows it to interpolate toward; a loop
    // runs on up to frames, with frame 0 as the neighbour.
    loopEnd = static_cast<float>(loops ? frames : frames - 1);
    position = block.startOffsetMs * 0.001f / invRate;
    // The readers rely on the position lying inside the recording whenever ended is false. An
    // offset past the end wraps in a loop and ends a one-shot at once; the negated test also ends
    // it on NaN.
    if (!ended) {
        if (loops)
            position = wrapFramePosition(position, frames);
        else if (!(position >= 0.0f && position < loopEnd))
            ended = true;
    }

    GrainClock& g = grains;
    g.invRate = invRate;
    g.level = 1.0f;
    g.smoothed = 0.0f;
    g.phase = 0.0f;
    // Mode 1 seeds each note differently, 0..9999, from the thread's own generator rather than
    // the C library's rand(), whose one process-wide state sits behind a lock the audio thread
    // may not take.
    g.random.setSeed(block.grainMode == 1
                         ? static_cast<uint16_t>(static_cast<int>(fastRandomUnipolar() * 10000.0f) % 10000)
                         : static_cast<uint16_t>(1234));
    g.counted = block.grainMode == 0;
    g.smoothing = block.grainSmoothing;
    g.baseRate = block.grainSpeed;
    g.variation = block.speedVariation;
    g.rateGlide = block.speedEnvelopeGlide;
    // Counted grains keep the plain speed; free-running ones start at speed * (depth + 1), so 10
    // Hz with a depth of 0.5 starts at 15 Hz.
    g.rateEnvelope = g.counted ? 1.0f : block.speedEnvelopeDepth + 1.0f;
    g.rate = g.baseRate * g.rateEnvelope;
    g.count = 1;
    g.countLimit = block.grainCount;
    g.lastGrain = false;
    g.decayAmount = block.grainDecay;
    g.decayFactor = grainDecayFactor(g.decayAmount, invRate);
    g.countStep = block.countStep / static_cast<float>(g.countLimit + 1) * 3.0f;

    const float sampleRate = 1.0f / invRate;
    const bool mono = width < 0.01f;
    const float m = block.middle;
    const float span = block.bandWidthSpan;
    // The edges lie half a span either side of the middle, clamped to the cut-off range: middle
    // 0.5 and span 0.475 give 0.7375 and 0.2625.
    const float high = std::clamp(m + span * 0.5f, 0.0f, 1.0f);
    const float low = std::clamp(m - span * 0.5f, 0.0f, 1.0f);
    const float res = block.resonance;
    const float decay = block.envelopeDecay;
    const float depth = block.envelopeDepth;
    advanceEnvelope = true;
    switch (block.bandpassOption) {
    case 0:
        filter[0].init(sampleRate, high, 0.0f, decay, depth, 1.0f, 0, mono);
        filter[1].init(sampleRate, low, res, decay, depth, 1.0f, 5, mono);
        filter[2].init(sampleRate, low, res, decay, depth, 1.0f, 5, mono);
        break;
    case 1:
    case 2:
        filter[0].init(sampleRate, high, res, decay, depth, 1.0f, block.bandpassOption == 1 ? 0 : 3, mono);
        filter[1].init(sampleRate, low, 0.0f, decay, depth, 1.0f, 5, mono);
        filter[2].init(sampleRate, low, 0.0f, decay, depth, 1.0f, 5, mono);
        break;
    case 3:
        filter[0].init(sampleRate, block.bandWidthHigh, 0.0f, 1.0f, 0.0f, 1.0f, 2, mono);
        filter[1].init(sampleRate, m, res, 1.0f, 0.0f, 0.975f, 4, mono);
        filter[2].init(sampleRate, m, 0.0f, 1.0f, 0.0f, 1.0f, 5, mono);
        advanceEnvelope = false; // until the last counted grain starts
        break;
    default: // 4 and 5 (5 runs filter 1 alone)
        filter[0].init(sampleRate, m, res, decay, depth, block.bandWidth, 4, mono);
        filter[1].init(sampleRate, m, res, decay, depth, block.bandWidth, 4, mono);
        filter[2].init(sampleRate, m, res, decay, depth, block.bandWidth, 4, mono);
        break;
    }

    gain = block.antiBoostStart;
    spike = block.spikeStart;
    fade = 0.0f;
    // A spikeRaw of 5 fades in over 5 ms, a step of 1 / 240 at 48000 Hz. Zero gives a step of 1,
    // which is full level on the first sample because levelRun adds the step before using the
    // fade.
    fadeStep = block.spikeRaw != 0.0f ? invRate / (block.spikeRaw * 0.001f) : 1.0f;
    outputGain = block.level * block.spikeNormaliser * block.volumeTweak;
    // Zero makes the first rendered sample compute coefficients for the new note.
    updateCounter = 0;
}

// Gives the sample at the current position and then moves on, so a one-shot that runs out still
// delivers this sample and the tail starts with the next call.
void NoiseGenerator::readSource(float& left, float& right) noexcept {
    if (ended) {
        left = right = tail;
        tail = -tail;
        return;
    }
    const auto i = static_cast<int32_t>(position);
    const int32_t j = i + 1 < frames ? i + 1 : 0;
    const float frac = position - static_cast<float>(i);
    const bool stereo = sourceMode == 0 || sourceMode == 2;
    if (sourceMode <= 1) {
        // Integer cross-fade: 256 steps between frames, 128 between the two bands.
        const float scaled = 11.0f * morph;
        // A morph of 0.5 gives 5.5: bands 5 and 6 with u = 64, an equal mix. At 1 both indices are
        // 11 and u is 0, so nothing past the last band is read.
        const int32_t b = std::clamp(static_cast<int32_t>(scaled), 0, 11);
        const int32_t c = std::min(b + 1, 11);
        const auto u = static_cast<int32_t>(128.0f * (scaled - std::floor(scaled)));
        const auto v = static_cast<int32_t>(256.0f * frac);
        const int16_t* bandB = bands[b];
        const int16_t* bandC = bands[c];
        const auto mixChannel = [&](int ch) {
            // The weights add up to 256 and then 128, so a 16-bit sample grows to at most 2^15 *
            // 2^8 * 2^7 = 2^30 in size, which fits 32 bits.
            const int32_t fromB = bandB[2 * i + ch] * (256 - v) + bandB[2 * j + ch] * v;
            const int32_t fromC = bandC[2 * i + ch] * (256 - v) + bandC[2 * j + ch] * v;
            return static_cast<float>(fromB * (128 - u) + fromC * u) * 9.3132257e-10f; // 2^-30
        };
        left = mixChannel(0);
        right = stereo ? mixChannel(1) : left;
    } else {
        const int16_t* last = bands[11];
        left = (static_cast<float>(last[2 * i]) * (1.0f - frac) + static_cast<float>(last[2 * j]) * frac) / 32768.0f;
        right =
            stereo
                ? (static_cast<float>(last[2 * i + 1]) * (1.0f - frac) + static_cast<float>(last[2 * j + 1]) * frac) /
                      32768.0f
                : left;
    }
    if (stereo) {
        // Width scales the difference against the sum: width 1 gives 2 * left and 2 * right, and
        // smaller widths draw both channels toward left + right. The mono modes skip this
        // doubling.
        const float sum = left + right;
        const float difference = width * (left - right);
        left = sum + difference;
        right = sum - difference;
    }
    position += step;
    if (loops) {
        // A position inside the recording wraps to itself: the call only for one outside.
        if (!(position >= 0.0f && position < static_cast<float>(frames)))
            position = wrapFramePosition(position, frames);
    } else if (!(position >= 0.0f && position < loopEnd)) {
        ended = true;
    }
}

// readSource's sample as (left, right, 0, 0); the stereo last band (mode 2, the common case)
// with both channels in one vector, each lane's operations those of its channel.
[[gnu::always_inline]] inline Halvern::Dsp::FloatLanes NoiseGenerator::readSourceLanes() noexcept {
    using Halvern::Dsp::FloatLanes;
    // Both readers share position, tail and ended, so a change to stepping, wrapping or ending in
    // one has to be made in the other too.
    if (ended || sourceMode != 2) {
        float l = 0.0f;
        float r = 0.0f;
        readSource(l, r);
        return FloatLanes{l, r, 0.0f, 0.0f};
    }
    const auto i = static_cast<int32_t>(position);
    const int32_t j = i + 1 < frames ? i + 1 : 0;
    const float frac = position - static_cast<float>(i);
    const int16_t* last = bands[11];
    const FloatLanes from = {static_cast<float>(last[2 * i]), static_cast<float>(last[2 * i + 1]), 0.0f, 0.0f};
    const FloatLanes to = {static_cast<float>(last[2 * j]), static_cast<float>(last[2 * j + 1]), 0.0f, 0.0f};
    const FloatLanes v = (from * (1.0f - frac) + to * frac) / 32768.0f;
    // (l + r) ± width (l − r): the right lane adds width (r − l), the same value.
    const FloatLanes swapped = __builtin_shufflevector(v, v, 1, 0, 2, 3);
    const FloatLanes out = (v + swapped) + width * (v - swapped);
    position += step;
    if (loops) {
        if (!(position >= 0.0f && position < static_cast<float>(frames)))
            position = wrapFramePosition(position, frames);
    } else if (!(position >= 0.0f && position < loopEnd)) {
        ended = true;
    }
    return FloatLanes{out[0], out[1], 0.0f, 0.0f};
}

void NoiseGenerator::sourceRun(Halvern::Dsp::FloatLanes* x, float* grain, bool* advance, int frames,
                               bool& done) noexcept {
    for (int i = 0; i < frames; ++i) {
        const Halvern::Dsp::FloatLanes source = readSourceLanes();
        morphEnvelope *= morphDecay;
        morph = std::min(morphEnvelope + morphBase, 1.0f);
        // The clock may switch advanceEnvelope during the run. The filters run later, so the value
        // that held at each sample is stored for them.
        grain[i] = grains.next(advanceEnvelope, done);
        advance[i] = advanceEnvelope;
        x[i] = source;
    }
}

void NoiseGenerator::levelRun(const Halvern::Dsp::FloatLanes* x, const float* grain, float* left, float* right,
                              int frames) noexcept {
    // The level stages' state in locals for the run (the outputs may lie anywhere).
    float adaptive = gain;
    float fadeIn = fade;
    float fadeRate = fadeStep;
    float onset = spike;
    const float onsetGlide = block.spikeGlide;
    const float level = outputGain;
    for (int i = 0; i < frames; ++i) {
        float l = x[i][0];
        float r = x[i][1];
        const float g = grain[i] * adaptive;
        l *= g;
        r *= g;
        // One peak for both channels keeps the stereo balance when the gain falls. With a gain of
        // 600 and a source times grain of 0.01 the peak is 6: the gain drops to 100, does not
        // recover within the note, and this sample comes out at 1 before the level scaling.
        const float peak = std::max(std::fabs(l), std::fabs(r));
        if (peak > 1.0f) {
            adaptive /= peak;
            l /= peak;
            r /= peak;
        }
        fadeIn += fadeRate;
        if (fadeIn >= 1.0f) {
            fadeIn = 1.0f;
            fadeRate = 0.0f;
        }
        const float scale = fadeIn * level * onset;
        left[i] = l * scale;
        right[i] = r * scale;
        // The spike moves toward 1 after use, so the first sample gets the whole spikeStart: from
        // 3 with a glide of 0.5 it goes to 2, 1.5, 1.25.
        onset += (1.0f - onset) * onsetGlide;
    }
    gain = adaptive;
    fade = fadeIn;
    fadeStep = fadeRate;
    spike = onset;
}

void NoiseGenerator::renderTick(float* left, float* right, int frames, bool& finished) noexcept {
    // Source and grain envelope first, then each filter over the whole run (their memories in
    // registers), then the level stages: each sample's operations those of a sample-by-sample
    // pass, as the filters read neither the source's nor the grains' state and feed neither.
    Halvern::Dsp::FloatLanes x[kNoiseTick] = {};
    float grain[kNoiseTick] = {};
    bool advance[kNoiseTick] = {};
    bool done = false;
    sourceRun(x, grain, advance, frames, done);
    finished = finished || done;
    if (block.bandpassOption < 4) {
        DrumLadderFilter::processTripleRun(filter[0], filter[1], filter[2], x, frames, advance);
    } else {
        // These filters work in place and in series: the second takes what the first left in x.
        filter[0].processRun(x, frames, advance);
        if (block.bandpassOption == 4)
            filter[1].processRun(x, frames, advance);
    }
    levelRun(x, grain, left, right, frames);
}

void NoiseGenerator::renderChunk(float* left, float* right, int frames, bool& finished) noexcept {
    Halvern::Dsp::FloatLanes x[kNoiseChunk] = {};
    float grain[kNoiseChunk] = {};
    bool advance[kNoiseChunk] = {};
    uint8_t segment[kNoiseChunk] = {};
    // A tick begun before the run, the whole ticks and one cut at its end.
    DrumLadderTripleCoefficients sets[kNoiseChunk / kNoiseTick + 2] = {};
    bool done = false;
    int count = 0;
    // count numbers the ticks of the chunk. With 3 samples left of an old tick, 64 frames split
    // into 3, seven times 8, and 5: nine entries, within the ten that sets holds.
    for (int i = 0; i < frames; ++count) {
        if (updateCounter == 0) {
            updateFilterCoefficients();
            updateCounter = kNoiseTick;
        }
        const int n = std::min(updateCounter, frames - i);
        updateCounter -= n;
        // The filters run after the loop, when their g and k hold the last tick's values, so each
        // tick's set is copied now and segment tells which one a sample uses.
        sets[count] = {{filter[0].g, filter[1].g, filter[2].g}, {filter[0].k, filter[1].k, filter[2].k}};
        std::fill(segment + i, segment + i + n, static_cast<uint8_t>(count));
        sourceRun(x + i, grain + i, advance + i, n, done);
        // The envelopes read nothing of the signal: they run here, tick by tick, so that the
        // next tick's coefficients see them where the sample-by-sample pass would.
        DrumLadderFilter::runChainEnvelopes(filter[0], filter[1], filter[2], n, advance + i);
        i += n;
    }
    finished = finished || done;
    drumLadderTripleSegments(filter[0], filter[1], filter[2], x, frames, segment, sets);
    levelRun(x, grain, left, right, frames);
}

void NoiseGenerator::updateFilterCoefficients() noexcept {
    filter[0].updateCoefficients();
    if (block.bandpassOption < 5)
        filter[1].updateCoefficients();
    // Filter 3 takes over filter 2's values, so filter 2 must be updated first.
    if (block.bandpassOption < 4)
        filter[2].setCoefficients(filter[1].g, filter[1].k);
}

void NoiseGenerator::render(float* left, float* right, int frames, bool& finished) noexcept {
    finished = false;
    // Options 4 and 5 use fewer than three filters and go to the tick loop, as do filters that
    // fail the fit test.
    if (block.bandpassOption < 4 && drumLadderTripleFits(filter[0], filter[1], filter[2])) {
        for (int done = 0; done < frames; done += kNoiseChunk)
            renderChunk(left + done, right + done, std::min(kNoiseChunk, frames - done), finished);
        return;
    }
    for (int done = 0; done < frames;) {
        if (updateCounter == 0) {
            updateFilterCoefficients();
            updateCounter = kNoiseTick;
        }
        const int n = std::min(updateCounter, frames - done);
        updateCounter -= n;
        renderTick(left + done, right + done, n, finished);
        done += n;
    }
}

void NoiseGenerator::process(float& left, float& right, bool& finished) noexcept {
    // updateCounter lives in the object, so eight single-sample calls use up one tick just as one
    // longer render does.
    render(&left, &right, 1, finished);
}

} // namespace Vantor::Q6Z::Drum
