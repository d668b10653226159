/*
 * Renders one drum hit, block by block. start() turns the engine settings into per-engine state: a
 * switch, an envelope level, a hold time and a per-sample decay factor. Each render() call uses up
 * any start delay, then either replays the cache or runs the live engines one after another, and
 * emitRun() adds their output to the block and the cache. After the engines, finish() zeroes faint
 * envelopes and moves nearly silent ones to the context's finish factor, and active() decides
 * whether the voice goes on. release() and glideTo() change state that the following samples read,
 * so start() has to come first.
 */
#include "dsp/instruments/drumsynth/DrumSynthVoice.h"

#include "dsp/instruments/drumsynth/DrumEngineSettings.h"
#include "dsp/instruments/drumsynth/DrumRecordings.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/kernels/AddScaled.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vantor::Q6Z::DrumSynth {

namespace {

constexpr float kDrumKickSilence = 1e-4f;
constexpr float kDrumOtherSilence = 5e-5f;
// Envelope level at which finish() replaces an engine's own decay with the context's finish
// factor; about -54 dB.
constexpr float kDrumFinishLevel = 0.002f;
// A replay ends once its fade is no longer above this. With the choke factor 0.95 per frame, that
// takes 270 frames.
constexpr float kDrumReplaySilence = 1e-6f;
// The 909-kick hold of a key-held hit with the hold-forever setting: longer than any note.
constexpr float kDrumHoldForever = 90000000.0f;
// Frames a layer renders into the voice's stack buffers at a time.
constexpr int kDrumRun = 64;

// Below this an engine is no longer rendered and its level is dropped to 0.
float drumSilence(int engine) noexcept {
    return engine == kDrumKick || engine == kDrumNine ? kDrumKickSilence : kDrumOtherSilence;
}

// Above this an engine keeps its voice going: the first tonal and noise engines end the voice
// at the kick's level, while they go on sounding down to their own silence as long as another
// engine keeps the voice alive.
float drumActiveLevel(int engine) noexcept {
    return engine == kDrumKick || engine == kDrumNine || engine == kDrumTone1 || engine == kDrumNoise1
               ? kDrumKickSilence
               : kDrumOtherSilence;
}

} // namespace

namespace {

// drumCacheAdd's body, inlined into the per-sample emit below.
[[gnu::always_inline]] inline int16_t drumCacheSum(int16_t stored, float value) noexcept {
    float scaled = value * DrumSynthVoice::kCacheScale;
    // Written as a negated comparison so that NaN, which fails every comparison, lands here too
    // and becomes 0.
    if (!(scaled > -65536.0f))
        scaled = std::isnan(scaled) ? 0.0f : -65536.0f;
    // The bound keeps the cast to int defined for huge or infinite input. It costs no accuracy:
    // even from -32768, adding 65536 already passes the top of the 16-bit range.
    scaled = std::min(scaled, 65536.0f);
    const int sum = static_cast<int>(stored) + static_cast<int>(scaled);
    // Example: a value of 1.0 scales to 27306 after truncation; adding it twice to an empty entry
    // gives 54612, which is stored as 32767.
    return static_cast<int16_t>(std::clamp(sum, -32768, 32767));
}

} // namespace

int16_t drumCacheAdd(int16_t stored, float value) noexcept {
    return drumCacheSum(stored, value);
}

// Both paths must give identical entries, because which samples fall into the vector loop depends
// only on the run length: 20 frames take two rounds of eight and four scalar steps.
void drumCacheAddRun(int16_t* cache, const float* values, int frames) noexcept {
    int i = 0;
#if defined(__SSE2__)
    // Eight entries at a time, each lane drumCacheSum's steps: NaN to 0 (kept where v == v), the
    // scaled value held to ±65536 (maxps(v, −65536) and minps(65536, v) select as the
    // comparisons do), truncated, added to the entry, and held to the 16-bit range by the
    // saturating pack.
    const __m128 scale = _mm_set1_ps(DrumSynthVoice::kCacheScale);
    const __m128 low = _mm_set1_ps(-65536.0f);
    const __m128 high = _mm_set1_ps(65536.0f);
    const auto limited = [&](__m128 v) {
        v = _mm_mul_ps(v, scale);
        v = _mm_and_ps(v, _mm_cmpeq_ps(v, v));
        return _mm_cvttps_epi32(_mm_min_ps(high, _mm_max_ps(v, low)));
    };
    for (; i + 8 <= frames; i += 8) {
        const __m128i first = limited(_mm_loadu_ps(values + i));
        const __m128i second = limited(_mm_loadu_ps(values + i + 4));
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cache + i));
        // Pairing each 16-bit entry with itself puts it in the upper half of a 32-bit lane; the
        // arithmetic shift then brings it down with its sign.
        const __m128i storedLow = _mm_srai_epi32(_mm_unpacklo_epi16(stored, stored), 16);
        const __m128i storedHigh = _mm_srai_epi32(_mm_unpackhi_epi16(stored, stored), 16);
        const __m128i sum = _mm_packs_epi32(_mm_add_epi32(storedLow, first), _mm_add_epi32(storedHigh, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cache + i), sum);
    }
#endif
    for (; i < frames; ++i)
        cache[i] = drumCacheSum(cache[i], values[i]);
}

// Resets the voice for a new hit. The enabled flags must be final before envelopes, decays and
// kernels are set up, since all of these depend on them.
void DrumSynthVoice::start(const DrumVoiceStart& request, const DrumVoiceContext& context) noexcept {
    startDelay = request.offset;
    glideDelay = 0;
    held = true;
    glideNote = -1;
    mode = request.mode;
    state = 4;
    note = request.note;
    const float v = static_cast<float>(request.velocity);
    const float s = request.velocitySensitivity;
    // Velocity acts by its square and reaches unity at 100. With sensitivity 1, velocity 50 gives
    // 0.25; with sensitivity 0.5 it gives 0.5 + 0.125 = 0.625; with sensitivity 0 velocity has no
    // effect.
    level = (1.0f - s + s * v * v * 0.0001f) * request.gain * request.volume;
    replayFade = 1.0f;
    replayFadeFactor = 1.0f;
    cachePosition = 0;
    // A replay reads only the cache and the fade, so the engine state is left as it was.
    if (mode == 3)
        return;
    // A recording hit starts the cache afresh. Mode 2 leaves the length alone, so its frames are
    // appended to what is already there.
    if (mode == 0 && context.cacheLength != nullptr)
        *context.cacheLength = 0;
    elapsed = 0.0f;
    const DrumEngineSettings& set = *context.settings;
    const DrumRecordings* rec = context.recordings;
    const bool recorded = rec != nullptr && rec->isComplete();
    for (int e = 0; e < kDrumEngineCount; ++e) {
        const bool tonal = e == kDrumTone1 || e == kDrumTone2;
        // The tonal engines are the only ones that can run without recordings. An enabled engine
        // of another kind therefore implies that rec is non-null and complete, which the kernel
        // starts below rely on.
        enabled[e] = context.engineOn[e] && (tonal || recorded);
        releaseApplied[e] = false;
    }
    // A noise engine whose option names no recording set has nothing to play: it stays off.
    for (int k = 0; k < 2; ++k)
        if (set.noiseSet[k] >= DrumEngineSettings::kNoiseSets)
            enabled[kDrumNoise1 + k] = false;
    // Testing recorded first keeps rec from being dereferenced when it is null.
    for (int k = 0; k < 3; ++k)
        if (recorded && rec->cymbal(set.sampleRecording[k]) == nullptr)
            enabled[kDrumSample1 + k] = false;
    for (int e = 0; e < kDrumEngineCount; ++e)
        envelope[e] = enabled[e] ? 1.0f : 0.0f;
    ringFactor = 1.0f;
    ringEnvelope = enabled[kDrumRing] ? 1.0f : 0.0f;
    ringIncrement = enabled[kDrumRing] ? set.ringIncrement : 0.0f;

    decay[kDrumKick] = set.kickDecay;
    decay[kDrumNine] = set.nineDecay;
    hold[kDrumKick] = set.kickHold;
    // The endless hold needs both the setting and a key-held hit; release() ends it by setting the
    // hold to 0.
    hold[kDrumNine] = !context.oneShot && set.nineHoldForever ? kDrumHoldForever : set.nineHold;
    for (int k = 0; k < 2; ++k) {
        decay[kDrumTone1 + k] = set.toneDecay[k];
        hold[kDrumTone1 + k] = set.toneHold[k];
        decay[kDrumNoise1 + k] = set.noiseDecay[k];
        hold[kDrumNoise1 + k] = set.noiseHold[k];
    }
    for (int k = 0; k < 3; ++k) {
        decay[kDrumSample1 + k] = set.sampleDecay[k];
        hold[kDrumSample1 + k] = set.sampleHold[k];
        holdDecay[k] = set.sampleHoldDecay[k];
        linearStep[k] = set.sampleLinearStep[k];
        linearDecay[k] = set.sampleLinearDecay[k];
        sampleGate[k] = false;
    }
    // The ring engine does not use these two: its level follows ringFactor and ringEnvelope
    // instead.
    decay[kDrumRing] = 1.0f;
    hold[kDrumRing] = 0.0f;
    for (int e = 0; e < kDrumEngineCount; ++e)
        if (!enabled[e]) {
            decay[e] = 0.0f;
            hold[e] = 0.0f;
        }

    const float T = context.samplePeriod;
    const float p = request.pitch;
    if (enabled[kDrumKick])
        kick.start(T, p, rec->bandNoise(), rec->bandNoiseLength(), set.kick);
    if (enabled[kDrumNine])
        nine.start(T, p, rec->set(0)[0], DrumRecordings::kSetFrames[0], set.nine);
    for (int k = 0; k < 2; ++k) {
        if (enabled[kDrumTone1 + k])
            tone[k].start(T, p, set.tone[k]);
        if (enabled[kDrumNoise1 + k]) {
            const int which = set.noiseSet[k];
            noise[k].start(T, rec->set(which), DrumRecordings::kSetFrames[which], which == 0, set.noise[k]);
        }
    }
    for (int k = 0; k < 3; ++k)
        if (enabled[kDrumSample1 + k]) {
            const int which = set.sampleRecording[k];
            // The 808 cymbals ("808-1".."808-5") loop; the 909 ones play once.
            sample[k].start(rec->cymbal(which), rec->cymbalFrames(which), which < 5, set.sample[k], T);
        }
    if (enabled[kDrumRing])
        ring.start(T, set.ring, rec->bandNoise(), rec->bandNoiseLength(), p);
}

// Replaces the decay factors and ends every hold, so the new decay applies from the next rendered
// sample. Sample engines also wait for their gate before they use it.
void DrumSynthVoice::release(DrumRelease kind, float r) noexcept {
    const bool choke = kind == DrumRelease::Choke;
    state = choke ? 0 : 1;
    for (int e = 0; e < kDrumEngineCount; ++e) {
        const bool kickLike = e == kDrumKick || e == kDrumNine;
        switch (kind) {
        case DrumRelease::Choke: decay[e] = 0.95f; break;
        // The kicks take r as it is; other engines keep their own decay if it is faster. With r =
        // 0.999, a decay of 0.9995 becomes 0.999 while 0.99 stays.
        case DrumRelease::NoteOff: decay[e] = kickLike ? r : std::min(decay[e], r); break;
        case DrumRelease::Retrigger: decay[e] = kickLike ? 0.95f : 0.99f; break;
        }
        hold[e] = 0.0f;
        // Keeps finish() from overwriting the release decay with the finish factor.
        releaseApplied[e] = true;
    }
    // Used only by a replaying voice, which has no engine envelopes to shorten; a retrigger fades
    // it by r, like a note-off.
    replayFadeFactor = choke ? 0.95f : r;
    ringFactor = choke ? 0.95f : 0.99f;
}

void DrumSynthVoice::glideTo(float pitch, int newNote, float coefficient) noexcept {
    // Leaving the recording modes keeps the glide out of the cache: emitRun() reads the mode after
    // a run is filled, so the change covers the whole run in which it happens.
    mode = 1;
    glideNote = newNote;
    // Only this engine follows a glide; the others keep the pitch they were started with.
    nine.setPitchTarget(coefficient, pitch);
}

void DrumSynthVoice::emitRun(float* left, float* right, int16_t* cacheLeft, int16_t* cacheRight, int start,
                             int frames, const float* l, const float* r) const noexcept {
    if (mode != 2 && left != nullptr) {
        Halvern::Dsp::addScaled(left + start, l, frames, level);
        Halvern::Dsp::addScaled(right + start, r, frames, level);
    }
    if (mode != 1 && cacheLeft != nullptr) {
        // The cache takes the samples before the voice level is applied, so a replay can scale
        // them by the level of its own hit.
        drumCacheAddRun(cacheLeft + start, l, frames);
        drumCacheAddRun(cacheRight + start, r, frames);
    }
}

void DrumSynthVoice::renderReplay(float* left, float* right, int frames, const DrumVoiceContext& context) noexcept {
    const int32_t length = *context.cacheLength;
    for (int i = 0; i < frames && cachePosition < length; ++i) {
        // kReplayScale is the inverse of kCacheScale, so a stored 27306 comes back as roughly 1.0
        // before fade and level.
        const float g = kReplayScale * replayFade * level;
        if (left != nullptr) {
            left[i] += static_cast<float>(context.cacheLeft[cachePosition]) * g;
            right[i] += static_cast<float>(context.cacheRight[cachePosition]) * g;
        }
        // The fade and the position advance even without outputs, so the replay still reaches its
        // end.
        replayFade *= replayFadeFactor;
        ++cachePosition;
    }
}

bool DrumSynthVoice::render(float* left, float* right, int frames, const DrumVoiceContext& context) noexcept {
    if (startDelay > 0) {
        // A hit choked before its first frame ends without having sounded.
        if (state == 0)
            return false;
        // Example: a delay of 100 with blocks of 64 passes the first block and leaves 36; the
        // second block then starts at frame 36 and renders 28 frames.
        if (startDelay > frames) {
            startDelay -= frames;
            return true;
        }
        if (left != nullptr) {
            left += startDelay;
            right += startDelay;
        }
        frames -= startDelay;
        startDelay = 0;
    }
    if (mode == 3) {
        renderReplay(left, right, frames, context);
        return replayFade > kDrumReplaySilence && cachePosition < *context.cacheLength;
    }
    return renderEngines(left, right, frames, context);
}

bool DrumSynthVoice::renderEngines(float* left, float* right, int frames, const DrumVoiceContext& context) noexcept {
    int16_t* cacheLeft = nullptr;
    int16_t* cacheRight = nullptr;
    if (mode == 0 || mode == 2) {
        const int32_t length = *context.cacheLength;
        // The test is >=, so a block that would fill the cache exactly is refused as well.
        if (context.cacheLeft == nullptr || length + frames >= context.cacheSize) {
            // Recordings stop at the cache's length: the hit ends there.
            for (float& e : envelope)
                e = 0.0f;
            ringEnvelope = 0.0f;
            return false;
        }
        cacheLeft = context.cacheLeft + length;
        cacheRight = context.cacheRight + length;
        // The engines add into the cache one after another, so the new stretch has to start at
        // zero.
        std::fill(cacheLeft, cacheLeft + frames, int16_t{0});
        std::fill(cacheRight, cacheRight + frames, int16_t{0});
    }
    const float T = context.samplePeriod;
    // Evaluated once per block for each engine: one that falls below its silence level inside a
    // block is still rendered to the block's end.
    const auto live = [&](int e) { return enabled[e] && envelope[e] > drumSilence(e); };
    // Each engine renders a run of frames into l/r (its body fills frames 0..n of the run, the
    // run starting at frame `start` of the block), which then goes to the outputs and the cache
    // in one pass.
    float l[kDrumRun];
    float r[kDrumRun];
    const auto runs = [&](auto&& body) {
        for (int start = 0; start < frames; start += kDrumRun) {
            const int n = std::min(kDrumRun, frames - start);
            body(n);
            emitRun(left, right, cacheLeft, cacheRight, start, n, l, r);
        }
    };

    if (live(kDrumKick)) {
        kick.wrapPhases();
        // Each engine counts from its own copy of elapsed, so all of them see the same time; the
        // member moves on once, after the last engine.
        float t = elapsed;
        runs([&](int n) {
            for (int i = 0; i < n; ++i) {
                t += T;
                if (t > hold[kDrumKick])
                    envelope[kDrumKick] *= decay[kDrumKick];
                l[i] = r[i] = kick.process() * envelope[kDrumKick];
            }
        });
    }
    if (live(kDrumNine)) {
        nine.wrapPhases();
        float t = elapsed;
        runs([&](int n) {
            for (int i = 0; i < n; ++i) {
                t += T;
                // The countdown runs per sample, so a pending glide begins on its exact frame. It
                // advances only while this engine is being rendered.
                if (glideDelay > 0 && --glideDelay == 0)
                    glideTo(pendingGlidePitch, pendingGlideNote, context.glideCoefficient);
                if (t > hold[kDrumNine])
                    envelope[kDrumNine] *= decay[kDrumNine];
                l[i] = r[i] = nine.process() * envelope[kDrumNine];
            }
        });
    }
    for (int k = 0; k < 2; ++k) {
        const int te = kDrumTone1 + k;
        if (live(te)) {
            tone[k].wrapPhases();
            float t = elapsed;
            // The envelope works on local copies and is written back after the block.
            float env = envelope[te];
            const float holdTime = hold[te];
            const float factor = decay[te];
            runs([&](int n) {
                tone[k].render(l, r, n);
                for (int i = 0; i < n; ++i) {
                    t += T;
                    if (t > holdTime)
                        env *= factor;
                    l[i] *= env;
                    r[i] *= env;
                }
            });
            envelope[te] = env;
            tone[k].update();
        }
        const int ne = kDrumNoise1 + k;
        if (live(ne)) {
            float t = elapsed;
            bool finished = false;
            float env = envelope[ne];
            const float holdTime = hold[ne];
            const float factor = decay[ne];
            // The layer renders the run, the envelope follows sample by sample.
            runs([&](int n) {
                bool done = false;
                noise[k].render(l, r, n, done);
                finished = finished || done;
                for (int i = 0; i < n; ++i) {
                    t += T;
                    if (t > holdTime)
                        env *= factor;
                    l[i] *= env;
                    r[i] *= env;
                }
            });
            // A layer that reports its end is dropped after this block, whatever its envelope
            // level.
            envelope[ne] = finished ? 0.0f : env;
        }
    }
    for (int k = 0; k < 3; ++k) {
        const int se = kDrumSample1 + k;
        if (!live(se))
            continue;
        float t = elapsed;
        runs([&](int n) {
            for (int i = 0; i < n; ++i) {
                t += T;
                float& env = envelope[se];
                // The gate comes from the previous sample's process() call and persists between
                // blocks. Until both the hold has passed and the gate is set, the envelope follows
                // holdDecay.
                if (t > hold[se] && sampleGate[k]) {
                    env *= decay[se];
                    // The linear part is subtracted after the exponential step, and the floor at 0
                    // stops the envelope from turning negative.
                    if (linearDecay[k])
                        env = std::max(0.0f, env - linearStep[k]);
                } else {
                    env *= holdDecay[k];
                }
                bool gate = false;
                // The envelope is handed to the kernel, so unlike the other engines nothing is
                // multiplied in here.
                sample[k].process(l[i], r[i], gate, env);
                sampleGate[k] = gate;
            }
        });
    }
    // The ring's level is the product of two envelopes, so this tests the product instead of using
    // live().
    if (enabled[kDrumRing] && envelope[kDrumRing] * ringEnvelope > kDrumKickSilence) {
        ring.wrapPhases();
        runs([&](int n) {
            for (int i = 0; i < n; ++i) {
                envelope[kDrumRing] *= ringFactor;
                bool gated = false;
                const float y0 = ring.process(gated);
                if (gated) {
                    // The linear envelope moves only on samples the kernel reports as gated;
                    // clearing the increment at the bottom keeps it at 0 from then on.
                    ringEnvelope += ringIncrement;
                    if (ringEnvelope < 1e-4f) {
                        ringEnvelope = 0.0f;
                        ringIncrement = 0.0f;
                    }
                }
                l[i] = r[i] = y0 * envelope[kDrumRing] * ringEnvelope;
            }
        });
    }

    elapsed += static_cast<float>(frames) * T;
    if (cacheLeft != nullptr)
        *context.cacheLength += frames;
    finish(context);
    return active();
}

// Runs once per block, so a decay changed here takes effect in the next one.
void DrumSynthVoice::finish(const DrumVoiceContext& context) noexcept {
    for (int e = 0; e < kDrumEngineCount; ++e)
        if (e != kDrumRing && envelope[e] < drumSilence(e))
            envelope[e] = 0.0f;
    if (envelope[kDrumRing] * ringEnvelope < kDrumKickSilence) {
        envelope[kDrumRing] = 0.0f;
        ringEnvelope = 0.0f;
    }
    for (int e = 0; e < kDrumEngineCount; ++e) {
        if (releaseApplied[e])
            continue;
        float threshold = kDrumFinishLevel;
        // These two keep their own decay down to silence: by the time they pass this threshold,
        // the loop above has already set them to 0.
        if (e == kDrumSample1 || e == kDrumSample3)
            threshold = kDrumOtherSilence;
        const float measured = e == kDrumRing ? envelope[e] * ringEnvelope : envelope[e];
        if (measured < threshold) {
            if (e == kDrumRing)
                ringFactor = context.finishFactor;
            else
                decay[e] = context.finishFactor;
            // Makes the switch happen once per engine and hit.
            releaseApplied[e] = true;
        }
    }
}

// Example: the first tonal engine at 0.00007 is still rendered while another engine sounds, but on
// its own it no longer keeps the voice alive.
bool DrumSynthVoice::active() const noexcept {
    for (int e = 0; e < kDrumEngineCount; ++e)
        if (e != kDrumRing && envelope[e] > drumActiveLevel(e))
            return true;
    return envelope[kDrumRing] * ringEnvelope > kDrumKickSilence;
}

} // namespace Vantor::Q6Z::DrumSynth
