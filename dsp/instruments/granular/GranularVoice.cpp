/*
 * Renders one synth voice: noise, a cloud of sample grains and a self-modulating wave are mixed,
 * filtered, shaped by the amplitude envelope and added to the outputs. start sets up a note and
 * changeNote moves a sounding voice to another; render then cuts each block at tick boundaries, so
 * that tick refreshes modulation, glide and grain settings at a fixed spacing while renderChunk
 * makes the audio in between. Parameter values, tempo, scratch buffers and the last note's pitch
 * sit in one GranularVoiceShared that voices both read and write, so voices must render one after
 * another. A voice lives until its amplitude envelope finishes.
 */
#include "dsp/instruments/granular/GranularVoice.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6StreamInfo.h"
#include "dsp/instruments/granular/GranularParameters.h"
#include "dsp/instruments/granular/GranularRows.h"
#include "dsp/instruments/granular/GranularVoiceLoops.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Granular {

namespace R = GranularRows;

// Returns 0 for a stream without a usable tempo, which callers test before dividing. The negated
// comparisons also catch NaN, for which a plain "<= 0" would be false.
float granularSamplesPerBeat(const xrStreamInfo& s) noexcept {
    if (!(s.tempo > 0.0) || !std::isfinite(s.tempo) || !(s.samplesPerBeat > 0.0) || !std::isfinite(s.samplesPerBeat))
        return 0.0f;
    return static_cast<float>(s.samplesPerBeat);
}

float GranularVoice::modulated(int index) const noexcept {
    return std::clamp(shared->values[index] + modulation[index], 0.0f, 1.0f);
}

// Common to start and changeNote. It reads the shared last frequency, which render keeps up to
// date, so a glide sets out from the pitch actually reached, even in the middle of an earlier
// glide.
void GranularVoice::setNote(const Q6NoteOn& event, bool glideOnAll) noexcept {
    GranularVoiceShared& s = *shared;
    noteNumber = event.note & 127;
    velocity = static_cast<float>(event.velocity & 127) / 127.0f;
    noteValue = static_cast<float>(noteNumber) / 127.0f;
    setSource(kNote, noteValue);
    setSource(kVelocity, velocity);
    s.lastNote = noteNumber;
    noteFrequency = 440.0f * std::exp2(static_cast<float>(noteNumber - 69) / 12.0f);
    // A last frequency of 0 means there is nothing to glide from. Mode 2 glides on every note;
    // mode 1 does so on a new voice only while more than one note is held, but always when a
    // sounding voice changes note.
    const bool glides =
        s.lastFrequency != 0.0f &&
        (glideOnAll ? s.glideMode == 1 || s.glideMode == 2 : s.glideMode == 2 || (s.glideMode == 1 && s.heldNotes > 1));
    if (glides) {
        // Glide length in ticks of 64 samples: a factor of 0.5 at 48000 Hz is 2.5 s, or 1875
        // ticks. A length of 0 leaves both steps at 0, so the next glide update lands on the
        // target at once.
        const auto m = static_cast<int32_t>(s.glideFactor * 5.0f * s.rate / 64.0f);
        glideRatio = s.lastFrequency / noteFrequency;
        glideRatioStep = m > 0 ? (1.0f - glideRatio) / static_cast<float>(m) : 0.0f;
        glideOffset = s.lastPitch - static_cast<float>(noteNumber);
        glideStep = m > 0 ? -glideOffset / static_cast<float>(m) : 0.0f;
        glideTicks = m;
    } else {
        glideRatio = 1.0f;
        glideOffset = 0.0f;
        glideStep = 0.0f;
        glideRatioStep = 0.0f;
        glideTicks = 0;
    }
}

// The order matters: setNote supplies the note sources, tick(true) turns them into modulation, and
// only then are the grains, envelopes and LFOs started, so their settings already include this
// note's modulation.
void GranularVoice::start(const Q6NoteOn& event) noexcept {
    GranularVoiceShared& s = *shared;
    setNote(event, false);
    const float r = s.rate / 44100.0f;
    // Adapts the wave's coefficient to the sample rate: 0.75 at 44100 Hz (r = 1) and 0.5625 at
    // 88200 Hz (r = 2).
    vaCoefficient = ((4.0f / (r + 1.0f) - 2.0f / r) * 0.75f + 1.0f / r) * 0.75f;
    vaFeedback = 0.0f;
    vaPhase = 0.0f;
    vaOutput = 0.0f;
    vaOffset = 0.0f;
    outputOffset[0] = outputOffset[1] = 0.0f;
    noiseColour = 0;
    pink[0] = 0.0f;
    pink[1] = 0.01f;
    pink[2] = 0.0f;
    pink[3] = 0.0f;
    brown = 0.0f;
    for (int c = 0; c < 2; ++c)
        filterY[c] = filterH[c] = filterZ[c] = 0.0f;
    tick(true);
    // The grains start after the note-start tick, on this note's settings.
    s.sampleReaders->fetch_add(1, std::memory_order_acquire);
    // The reader count goes up before the pointer is loaded. The main thread swaps the pointer and
    // then waits for the count to reach zero, so the sample cannot be released between this load
    // and the scheduler's start.
    Sample* current = s.sample->load(std::memory_order_acquire);
    scheduler.start(current, row(R::kSteadyState) > 0.5f);
    s.sampleReaders->fetch_sub(1, std::memory_order_release);
    GranularEnvelopeSettings settings;
    for (int e = 0; e < 3; ++e) {
        envelopeSettings(e + 1, settings);
        // The first envelope produces a value per sample, the other two a value per tick, hence
        // the rate divided by 64.
        envelopes[e].start(settings, e == 0 ? s.rate : s.rate / 64.0f);
    }
    const GranularTypes& types = granularTypes();
    for (int n = 0; n < 2; ++n) {
        const int lfo = n + 1;
        // Delay and ramp are counted in ticks, since the LFOs advance once per tick: 0.5 s at
        // 48000 Hz is 375.
        const auto delay = static_cast<int>(
            types.lfoTime.normalisedToPlain(std::clamp(row(R::lfoRow(lfo, R::kLfoDelay)), 0.0f, 1.0f)) * s.rate /
            64.0f);
        const auto ramp = static_cast<int>(
            types.lfoTime.normalisedToPlain(std::clamp(row(R::lfoRow(lfo, R::kLfoRamp)), 0.0f, 1.0f)) * s.rate / 64.0f);
        lfos[n].start(types.lfoShape.normalisedToIndex(row(R::lfoRow(lfo, R::kLfoShape))),
                      row(R::lfoOneShotRow(lfo)) > 0.5f, lfoRate(n), delay, ramp);
        // Centres the step pitches on 0.5: index 0 gives 0.5 and index 12 gives 0.75.
        for (int j = 1; j <= 16; ++j)
            lfos[n].steps[j - 1] =
                static_cast<float>(types.stepPitch.normalisedToIndex(row(R::lfoStepRow(lfo, j)))) / 48.0f + 0.5f;
        lfos[n].stepCount = static_cast<float>(types.stepCount.normalisedToIndex(row(R::lfoRow(lfo, R::kLfoSteps))));
    }
    // The note-start tick has just run, so render plays a full tick's length before the next one.
    untilTick = kTick;
}

// Moves a sounding voice to a new note without restarting envelopes, LFOs or grains.
void GranularVoice::changeNote(const Q6NoteOn& event) noexcept {
    setNote(event, true);
    updateTargets();
}

void GranularVoice::noteOff(const Q6NoteOn&) noexcept {
    for (GranularEnvelope& e : envelopes)
        e.release();
}

// Fades over 50 ms (2400 samples at 48000 Hz). Stopping the amplitude envelope is enough, because
// render ends the voice on that envelope alone.
void GranularVoice::stopFast() noexcept {
    envelopes[0].stop(static_cast<int64_t>(0.05f * shared->rate));
}

// Result is in cycles per tick, not per second: a free rate of 3 Hz at 48000 Hz gives 0.004. When
// synced without a usable tempo, beatsPerSample is 0 and so is the rate.
float GranularVoice::lfoRate(int n) const noexcept {
    const GranularTypes& types = granularTypes();
    const int lfo = n + 1;
    const float x = std::clamp(row(R::lfoRow(lfo, R::kLfoSpeed)), 0.0f, 1.0f);
    if (row(R::lfoSyncRow(lfo)) > 0.5f)
        return shared->beatsPerSample * granularSyncFactor(types.syncDivision.normalisedToIndex(x)) * 64.0f;
    return types.lfoRate.normalisedToPlain(x) * 64.0f / shared->rate;
}

// Takes a 1-based envelope number, while the envelopes array is 0-based. Envelope 1 has no delay,
// and attack and decay are kept at 1 ms or more.
void GranularVoice::envelopeSettings(int e, GranularEnvelopeSettings& s) const noexcept {
    const GranularTypes& types = granularTypes();
    const auto time = [&](int field, int type) {
        return types.envelopeTime[type].normalisedToPlain(modulated(R::envelopeRow(e, field)));
    };
    s.mode = types.envelopeMode1.normalisedToIndex(row(R::envelopeRow(e, R::kEnvMode)));
    s.tempoSync = types.envelopeSync.normalisedToIndex(row(R::envelopeRow(e, R::kEnvSync)));
    s.delay = e == 1 ? 0.0f : time(R::kEnvDelay, 0);
    s.attack = std::max(time(R::kEnvAttack, 1), 0.001f);
    s.decay = std::max(time(R::kEnvDecay, 2), 0.001f);
    s.release = time(R::kEnvRelease, 3);
    s.sustain = modulated(R::envelopeRow(e, R::kEnvSustain));
    const float attackCurve = raw(R::envelopeRow(e, R::kEnvAttackCurve));
    const float decayCurve = raw(R::envelopeRow(e, R::kEnvDecayCurve));
    const float releaseCurve = raw(R::envelopeRow(e, R::kEnvReleaseCurve));
    // A negative curve value selects the middle setting, 0.5. From 0 to 1 the attack curve runs
    // from 0.5 down to 0, while decay and release run from 0.5 up to 1.
    s.attackCurve = attackCurve < 0.0f ? 0.5f : (1.0f - std::min(attackCurve, 1.0f)) * 0.5f;
    s.decayCurve = decayCurve < 0.0f ? 0.5f : (std::min(decayCurve, 1.0f) + 1.0f) * 0.5f;
    s.releaseCurve = releaseCurve < 0.0f ? 0.5f : (std::min(releaseCurve, 1.0f) + 1.0f) * 0.5f;
    s.timeScale = 1.0f;
    const float cycle = s.delay + s.attack + s.decay + s.release;
    // Fits the sum of the four times to one sync division. At 0.5 s per beat, a factor of 2 and a
    // 1 s cycle, the scale is 0.25. Sync index 0 means unsynced, so the divisions start at index
    // 1.
    if (s.mode != 0 && s.tempoSync > 0 && shared->samplesPerBeat > 0.0f && cycle > 0.0f) {
        const float secondsPerBeat = shared->samplesPerBeat / shared->rate;
        s.timeScale = secondsPerBeat / granularSyncFactor(s.tempoSync - 1) / cycle;
    }
}

void GranularVoice::updateTargets() noexcept {
    const GranularTypes& types = granularTypes();
    cutoff.setTarget(types.cutoff.normalisedToPlain(modulated(R::kCutoff)));
    resonance.setTarget(modulated(R::kResonance));
    filterMode.setTarget(modulated(R::kFilterMode));
    position.setTarget(modulated(R::kGrainPosition));
    vaLevel.setTarget(modulated(R::kVaLevel));
}

// Must follow the glide update in tick, because the pitch ratio combines glide and bend. Skew and
// tune are capped only at 1, so negative values pass through.
void GranularVoice::updateGrainSettings() noexcept {
    const GranularVoiceShared& s = *shared;
    GrainSettings& g = grainSettings;
    g.positionStart = modulated(R::kPositionStart);
    g.positionEnd = modulated(R::kPositionEnd);
    g.skew = std::min(raw(R::kSpreadSkew), 1.0f);
    g.slope = modulated(R::kSpreadSlope);
    g.spread = modulated(R::kGrainSpread);
    g.stereoSpread = modulated(R::kStereoSpread);
    g.reverse = modulated(R::kReverse);
    g.level = modulated(R::kGrainLevel);
    g.transpose = modulated(R::kGrainTranspose);
    g.tune = std::min(raw(R::kGrainTune), 1.0f);
    g.lengthRow = modulated(R::kGrainLength);
    g.intervalRow = modulated(R::kGrainInterval);
    g.oscillator = row(R::kPlaybackMode) > 0.5f;
    g.synced = row(R::kGrainSync) > 0.5f;
    g.samplesPerBeat = s.samplesPerBeat;
    g.outputRate = s.rate;
    // Relaxed order suffices: the gain is a single value, and no other data is read on the
    // strength of it.
    g.normalisationGain = s.normalisationGain.load(std::memory_order_relaxed);
    g.sampleSemitones = s.sampleSemitones;
    g.note = noteNumber;
    g.pitchRatio = glideRatio * bendRatio;
    g.position = position.current;
}

// Runs in a fixed order: gather the sources, run the matrix over them, then derive targets and
// grain settings from the result. A source set after the matrix would act one tick late.
void GranularVoice::tick(bool noteStart) noexcept {
    GranularVoiceShared& s = *shared;
    const GranularTypes& types = granularTypes();
    if (s.tempoSource != nullptr) {
        s.samplesPerBeat = granularSamplesPerBeat(*s.tempoSource);
        s.beatsPerSample = s.samplesPerBeat > 0.0f ? 1.0f / s.samplesPerBeat : 0.0f;
    }
    noiseColour = types.noiseColor.normalisedToIndex(row(R::kNoiseColor));
    setSource(kModWheel, s.modWheel);
    setSource(kPitchWheel, (s.rawBend + 1.0f) * 0.5f);
    setSource(kExpression, s.expression);
    bendRatio = s.bendRatio;
    // Redraws each random source on every tick, unless its note-on row is set; then it keeps the
    // value drawn at note start.
    for (int r = 1; r <= 4; ++r)
        if (noteStart || row(R::randomNoteOnRow(r)) <= 0.5f)
            setSource(kRandom1 + r - 1,
                      granularRandomDraw(raw(R::randomSkewRow(r)), row(R::randomBooleanRow(r)) > 0.5f));
    // start launches the envelopes only after this tick, so they still hold the previous note's
    // state and their sources are zeroed instead of read.
    if (noteStart) {
        setSource(kEnv1, 0.0f);
        setSource(kEnv2, 0.0f);
        setSource(kEnv3, 0.0f);
    } else {
        GranularEnvelopeSettings settings;
        envelopeSettings(1, settings);
        envelopes[0].apply(settings, s.rate);
        // render has already advanced this envelope through fill, so it is only read here; the
        // other two are advanced by next, once per tick.
        setSource(kEnv1, envelopes[0].linearValue());
        for (int e = 1; e < 3; ++e) {
            envelopeSettings(e + 1, settings);
            envelopes[e].apply(settings, s.rate / 64.0f);
            const float out = envelopes[e].next();
            envelopes[e].holdReleaseLevel(out);
            setSource(kEnv1 + e, out);
        }
    }
    setSource(kLfo1, lfos[0].tick());
    setSource(kLfo2, lfos[1].tick());
    // The matrix has not yet run in this tick, so a slot that modulates another slot's amount
    // takes effect one tick later.
    for (int k = 0; k < 8; ++k)
        modulation[kAmountBase + k] =
            std::clamp(row(R::amountRow(k + 1)) + modulation[R::amountRow(k + 1)], 0.0f, 1.0f);
    applyModulationMatrix(*this, s.slots, 8);
    updateTargets();
    // Jumps straight to the new targets; otherwise a reused voice would sweep audibly from its
    // previous note's cutoff and levels.
    if (noteStart) {
        cutoff.snap();
        resonance.snap();
        filterMode.snap();
        position.snap();
        vaLevel.snap();
    }
    vaShape = modulated(R::kVaShape);
    // Distance of the shape from its middle: 0.5 gives 0, 0.25 gives 0.5, and both ends give 1.
    vaDepth = std::fabs(vaShape - 0.5f) * 2.0f;
    // Counts down to exactly 1. From 220 to 440 Hz over 4 ticks the step is 0.125, giving 0.5,
    // 0.625, 0.75, 0.875 and 1; the counter then drops to -1 and the glide is over. A released
    // note keeps the pitch it had reached.
    if (held && glideTicks >= 0) {
        glideRatio = 1.0f - static_cast<float>(glideTicks) * glideRatioStep;
        glideOffset = -static_cast<float>(glideTicks) * glideStep;
        --glideTicks;
    }
    updateGrainSettings();
}

void GranularVoice::renderNoise(float* left, float* right, int frames) noexcept {
    float gain = 1.0f;
    switch (noiseColour) {
    case 1:
        fastRandomFillBipolar(left, frames);
        for (int i = 0; i < frames; ++i) {
            const float w = left[i] * 0.5f;
            // A bounded random walk: a step that would pass 1 or -1 is taken the other way. From
            // 0.98 with w = 0.4, 1.02 is refused and the walk goes to 0.94.
            const float moved = brown + 0.1f * w;
            brown = moved > 1.0f || moved < -1.0f ? brown - 0.1f * w : moved;
            left[i] = brown;
        }
        break;
    case 2:
        gain = 0.125f;
        for (int i = 0; i < frames; ++i) {
            // Approximates pink noise with three one-pole low-passes of different corners plus
            // scaled white noise, each fed its own random number. Their state lives in the voice,
            // so the noise runs on across chunks.
            left[i] = pink[0] + pink[1] + pink[2] + pink[3];
            const auto w = fastRandomBipolar4();
            pink[0] = pink[0] * 0.99765f + w[0] * 0.099046f;
            pink[1] = pink[1] * 0.963f + w[1] * 0.2965164f;
            pink[2] = pink[2] * 0.57f + w[2] * 1.0526913f;
            pink[3] = w[3] * 0.1848f;
        }
        break;
    default:
        fastRandomFillBipolar(left, frames);
        for (int i = 0; i < frames; ++i)
            left[i] *= 0.5f;
        break;
    }
    const float level = gain * row(R::kNoiseLevel);
    for (int i = 0; i < frames; ++i) {
        left[i] *= level;
        right[i] = left[i];
    }
}

void GranularVoice::takeOffsetOff(float* left, float* right, int frames) noexcept {
    // The voice's output carries no offset: DC in a synth's output takes headroom from every
    // stage after it and clicks where notes start and stop (the patch renderer measured the
    // reference pad at -28 to -37 dBFS of DC without this stage and the wave's mean removal
    // below). The filter holds its low-pass state within +-1, and
    // the grains' sum at its default level (about three grains of a loud sample overlapping)
    // reaches that bound; a lopsided tone clipped there leaves an offset (the reference pad's
    // voice near -55 dBFS), and the grains add their own slow wander (each ends part way into a
    // cycle) and any offset the file has. The voice's output, after its amplitude envelope (so
    // that what the high-pass leaves sums to nothing by the voice's end), is taken through the
    // same 5 Hz high-pass as the wave's mean.
    const float blockCoefficient = kVaOffsetHz * 6.2831853f / shared->rate;
    // Subtracting a slow running mean acts as a high-pass. The mean is kept per channel between
    // blocks; restarting it at zero would put a step into the output.
    for (int channel = 0; channel < 2; ++channel) {
        float* samples = channel == 0 ? left : right;
        float offset = outputOffset[channel];
        for (int i = 0; i < frames; ++i) {
            offset += (samples[i] - offset) * blockCoefficient;
            // Once the voice is silent, what is left of the estimate (below -140 dBFS) goes, so
            // that silence stays exactly silent.
            if (samples[i] == 0.0f && std::fabs(offset) < 1e-7f)
                offset = 0.0f;
            samples[i] -= offset;
        }
        outputOffset[channel] = offset;
    }
}

void GranularVoice::renderChunk(float* left, float* right, int frames) noexcept {
    const GranularVoiceShared& s = *shared;
    const float smoothing = 1000.0f / s.rate;
    const float positionCoefficient = (1.0f - 0.95f * row(R::kGrainLag)) * smoothing;
    // Noise overwrites both buffers, so it has to come before the grains.
    renderNoise(left, right, frames);
    position.step(positionCoefficient);
    // Smoothed position moves on every chunk, so the value stored by the last tick is replaced
    // just before the grains use it.
    grainSettings.position = position.current;
    scheduler.render(s.window, left, right, frames);
    vaLevel.step(smoothing);
    // The fed-back wave is lopsided (at the default shape it stays below zero): added to the
    // mix, its mean is taken off (a one-pole estimate settling in about 30 ms) so the voice
    // carries no offset. Its own feedback and the multiplying mode keep the wave as it is.
    GranularWaveLoop wave;
    wave.phase = vaPhase;
    wave.output = vaOutput;
    wave.feedback = vaFeedback;
    wave.offset = vaOffset;
    wave.increment = noteFrequency * s.vaPitchRatio * glideRatio * bendRatio / s.rate;
    wave.shape = vaShape;
    wave.coefficient = vaCoefficient;
    wave.depth = vaDepth;
    wave.level = vaLevel.current;
    wave.offsetCoefficient = kVaOffsetHz * 6.2831853f / s.rate;
    wave.multiply = row(R::kVaMode) > 0.5f;
    cutoff.step(smoothing);
    resonance.step(smoothing);
    const float g = cutoff.current * (3.14159265f / 16.0f) / s.rate;
    // Damping falls from 1.4 at no resonance to 0.01 at full, so it never reaches zero.
    const float k = 1.4f - 1.39f * resonance.current;
    const float c0 = 1.0f - g * g - k * g;
    // a, b and c stand for the matrix [1-a, b; -b, c], which begins as the square of one small
    // step [1, g; -g, c0]. Each pass squares it again, so five passes equal 64 small steps.
    // Keeping a rather than 1-a saves precision: at a cutoff value of 20 and 48000 Hz, g * g is
    // about 7e-9, which a float would lose next to 1.
    float a = g * g, b = g * (1.0f + c0), c = c0 * c0 - g * g;
    for (int n = 0; n < 5; ++n) {
        const float a2 = (2.0f - a) * a + b * b;
        const float b2 = b * (1.0f - a + c);
        const float c2 = c * c - b * b;
        a = a2;
        b = b2;
        c = c2;
    }
    filterA = a;
    filterB = b;
    filterC = c;
    filterK = k;
    filterMode.step(smoothing);
    const float m = filterMode.current;
    GranularFilterLoop filter;
    filter.a = a;
    filter.b = b;
    filter.c = c;
    filter.k = k;
    // Crossfades low-pass to band-pass to high-pass with weights that sum to 1: m = 0.25 is half
    // low and half band, 0.5 is band alone, 0.75 is half band and half high.
    filter.low = m < 0.5f ? 1.0f - 2.0f * m : 0.0f;
    filter.band = m < 0.5f ? 2.0f * m : 2.0f * (1.0f - m);
    filter.high = m < 0.5f ? 0.0f : 2.0f * m - 1.0f;
    for (int channel = 0; channel < 2; ++channel) {
        filter.y[channel] = filterY[channel];
        filter.z[channel] = filterZ[channel];
        filter.h[channel] = filterH[channel];
    }
    runGranularVoiceLoops(left, right, frames, wave, filter);
    vaOutput = wave.output;
    vaFeedback = wave.feedback;
    vaOffset = wave.offset;
    // Wraps the phase once per chunk (1.25 becomes 0.25) so that it does not grow and lose float
    // precision over a long note.
    vaPhase = wave.phase - std::floor(wave.phase);
    for (int channel = 0; channel < 2; ++channel) {
        filterY[channel] = filter.y[channel];
        filterZ[channel] = filter.z[channel];
        filterH[channel] = filter.h[channel];
    }
}

// Expects frames to be no larger than the shared capacity, as the right scratch channel starts at
// that offset. Returns false once the voice has ended.
bool GranularVoice::render(float* left, float* right, int frames) noexcept {
    GranularVoiceShared& s = *shared;
    float* block = s.block;
    float* scratchLeft = s.scratch;
    float* scratchRight = s.scratch + s.capacity;
    GranularEnvelope& amp = envelopes[0];
    // Fills the amplitude for the whole block before any tick runs, so settings a tick applies to
    // this envelope shape the next block.
    amp.fill(block, frames);
    if (frames > 0)
        amp.holdReleaseLevel(block[frames - 1]);
    int done = 0;
    while (done < frames) {
        if (untilTick <= 0) {
            tick(false);
            untilTick = kTick;
        }
        // Chunks stop at tick boundaries whatever the block size. With 20 frames left before a
        // tick, a kTick of 64 and a block of 100, the chunks are 20, 64 and 16, and 48 frames
        // carry over to the next block.
        const int chunk = std::min(untilTick, frames - done);
        renderChunk(scratchLeft + done, scratchRight + done, chunk);
        untilTick -= chunk;
        done += chunk;
    }
    for (int i = 0; i < frames; ++i) {
        scratchLeft[i] *= block[i];
        scratchRight[i] *= block[i];
    }
    takeOffsetOff(scratchLeft, scratchRight, frames);
    // The synth's Volume scales the voice as it is added: what the parts above left in the
    // outputs stays as it is (stacked instruments add).
    const float volume = row(R::kVolume) * 0.25f;
    for (int i = 0; i < frames; ++i) {
        scratchLeft[i] *= volume;
        scratchRight[i] *= volume;
        left[i] += scratchLeft[i];
        right[i] += scratchRight[i];
    }
    if (frames > 0) {
        lastOutputLeft = scratchLeft[frames - 1];
        lastOutputRight = scratchRight[frames - 1];
        // Adding 1 for a held note ranks it above released ones: held at 0.1 gives 1.1, released
        // at 0.9 gives 0.9.
        stealingLevel = (held ? 1.0f : 0.0f) + block[frames - 1];
    }
    cutoff.settle();
    resonance.settle();
    filterMode.settle();
    position.settle();
    vaLevel.settle();
    // Only a voice playing the latest note publishes its pitch, so older voices still ringing
    // cannot shift the start of the next glide. Pitch bend is left out.
    if (noteNumber == s.lastNote) {
        s.lastFrequency = glideRatio * noteFrequency;
        s.lastPitch = static_cast<float>(noteNumber) + glideOffset;
    }
    if (amp.isFinished()) {
        scheduler.stop();
        return false;
    }
    return true;
}

} // namespace Vantor::Q6Z::Granular
