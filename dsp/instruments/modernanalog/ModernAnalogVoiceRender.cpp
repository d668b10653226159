// ModernAnalogV2Voice's block: the oscillators of each stretch between control ticks (the rest of
// the chain is mixStretch's), and the release and legato operations the note handling uses.
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/modernanalog/ModernAnalogVoice.h"
#include "dsp/parts/voice/Q6Voice.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// Oscillator 1's sub-samples (factor `from`) as oscillator 2 (factor `to`) reads them.
void modernConvertSubSamples(const float* in, int from, int to, float* out) noexcept {
    out[0] = in[0];
    if (from == 1) {
        out[1] = out[2] = out[3] = in[0];
    } else if (from == 4 && to == 2) {
        out[1] = in[2];
    } else if (from == 2 && to == 4) {
        out[1] = in[0];
        out[2] = in[1];
        out[3] = in[1];
    }
}

} // namespace

bool ModernAnalogV2Voice::render(Q6Voice& header, float* left, float* right, int frames) noexcept {
    namespace M = ModernAnalogMod;
    ModernAnalogV2& s = *synth;
    const ModernAnalogSettings& set = s.settings;
    for (EnvelopeVoice& e : env)
        e.update();
    songPosition = s.blockPosition;
    if (!firstTick)
        updateRamps(false);
    filters.beginBlock(set.filter1Cutoff, set.filter2Cutoff);
    sources[M::kSeqNote] = static_cast<float>(s.seqNote);
    sources[M::kSeqVelocity] = static_cast<float>(s.seqVelocity);
    sources[M::kSeqGate] = static_cast<float>(s.seqGate);
    sources[M::kGate] = header.state == 4 ? 1.0f : 0.0f;
    const float millisStep = 1000.0f * s.inverseRate;
    for (int i = 0; i < frames;) {
        sampleIndex = i;
        if (startDelay > 0) {
            --startDelay;
            header.lastOutputLeft = header.lastOutputRight = 0.0f;
            ++i;
            continue;
        }
        if (--controlCountdown <= 0) {
            controlCountdown = ModernAnalogV2::kControlPeriod;
            controlTick(header);
        }
        // The stretch up to the next control tick, stage by stage.
        const int count = std::min(frames - i, static_cast<int>(controlCountdown));
        renderPiece(header, left + i, right + i, count, millisStep);
        controlCountdown -= count - 1;
        i += count;
        sampleIndex = i - 1;
    }
    if (displayTick) {
        displayTick = false;
        if (s.displayVoice == &header)
            s.writeDisplay(*this);
    }
    if (glideRole == 2 && s.currentVoice == &header)
        std::copy(std::begin(pitchCurrent), std::end(pitchCurrent), s.lastPitch);
    header.level = static_cast<float>(header.state) + header.priority + amplitude;
    return env[1].stage() != EnvelopeVoice::kFinished;
}

// Oscillator 2 and what it makes (its wave, sub, ring product, the right noise when the noise
// is stereo, the post source's second sine and ring) reach the voice only through their level
// ramps, the post level and the filters' inputs. While all of those that carry it stand at 0
// and no scope reader watches this voice, it is not rendered and its outputs read 0 (a term
// at level 0 adds 0 either way); its phase rests until it is heard again.
bool ModernAnalogV2Voice::oscillator2Heard() const noexcept {
    const ModernAnalogSettings& set = synth->settings;
    auto on = [this](int ramp) { return ramps[ramp].current != 0.0f || ramps[ramp].increment != 0.0f; };
    return on(kLevel2) || on(kSub2Level) || on(kRingLevel) || (set.noiseStereo && on(kNoiseLevel)) ||
           (set.postSelect != 0 && on(kPostLevel)) || oscillator2Routed ||
           (synth->displayVoice == self && synth->scopeWatched());
}

// `count` samples (up to one control period) without a control tick: oscillator 1 over them,
// then oscillator 2 (its sync, FM and ring inputs are oscillator 1's of the same sample, kept
// for it), then the rest of the chain (mixStretch). Within the stretch nothing the
// oscillators read moves, so each sample takes the operations the sample-by-sample chain took.
void ModernAnalogV2Voice::renderPiece(Q6Voice& header, float* left, float* right, int count,
                                      float millisStep) noexcept {
    ModernAnalogV2& s = *synth;
    const ModernAnalogSettings& set = s.settings;
    constexpr int kMax = ModernAnalogV2::kControlPeriod;
    BlepOutputs o1[kMax], o2[kMax];
    float fmCopy[kMax][BlepOscillator::kMaxOversampling];
    int syncIndices[kMax];
    float syncPhases[kMax];
    // The noise reaches the voice through its level ramp and the filters' noise buses (11, 12;
    // oscillator 2's only when the noise is stereo), the sine through the post source, each sub
    // through its level ramp and its filter bus (10, 17). A sub not read keeps its pitch and
    // polarity in step and settles its filters when read again (BlepOscillator::setOutputsRead).
    auto on = [this](int ramp) { return ramps[ramp].current != 0.0f || ramps[ramp].increment != 0.0f; };
    const bool noiseRead =
        on(kNoiseLevel) || filters.readsBus(ModernAnalogFilterSection::kNoiseL, ModernAnalogFilterSection::kNoiseR);
    const bool postRead = on(kPostLevel);
    osc[0].setOutputsRead(noiseRead, postRead && set.postSelect == 0,
                          on(kSub1Level) ||
                              filters.readsBus(ModernAnalogFilterSection::kSub1, ModernAnalogFilterSection::kSub1));
    osc[1].setOutputsRead(noiseRead && set.noiseStereo, postRead && set.postSelect == 1,
                          on(kSub2Level) ||
                              filters.readsBus(ModernAnalogFilterSection::kSub2, ModernAnalogFilterSection::kSub2));
    const float f1 = std::clamp(frequencyFactor[0], 0.0f, 20000.0f);
    // Only the voice the display watches writes the scope traces, and only while they are read.
    const bool watched = s.displayVoice == self && s.scopeWatched();
    // Oscillator 1 over the stretch: a free oscillator that hands out its wraps (for sync) and
    // its sub-samples (for FM and the ring product) when oscillator 2 is heard.
    const bool heard2 = oscillator2Heard();
    BlepRunIo io1;
    if (heard2) {
        std::fill_n(syncIndices, count, -1);
        std::fill_n(syncPhases, count, 0.0f);
        io1.syncIndices = syncIndices;
        io1.syncPhases = syncPhases;
        io1.published = fmCopy;
    }
    osc[0].renderRun(o1, count, f1, io1);
    if (watched)
        for (int k = 0; k < count; ++k)
            s.writeScope(self, 0, o1[k].main, f1);
    // The cycle counts step on a sample at a time, as the chain did (the same sums).
    const float cycleStep1 = f1 * s.inverseRate;
    float cycles1 = cycles[0];
    for (int k = 0; k < count; ++k)
        cycles1 += cycleStep1;
    cycles[0] = cycles1;
    const float f2 = std::clamp(frequencyFactor[1], 0.0f, 20000.0f);
    if (heard2) {
        // Oscillator 1's sub-samples as oscillator 2 reads them, and its wraps at oscillator 2's
        // factor (none without sync: oscillator 2 is then free).
        float converted[kMax][BlepOscillator::kMaxOversampling];
        const bool convert = oscFactor[0] != oscFactor[1];
        for (int k = 0; k < count; ++k) {
            if (convert) {
                modernConvertSubSamples(fmCopy[k], oscFactor[0], oscFactor[1], converted[k]);
                if (syncIndices[k] >= 0)
                    syncIndices[k] = syncIndices[k] * oscFactor[1] / oscFactor[0];
            }
            if (!set.sync2)
                syncIndices[k] = -1;
        }
        BlepRunIo io2;
        io2.syncIndices = syncIndices;
        io2.syncPhases = syncPhases;
        io2.fmInputs = io2.ringInputs = convert ? converted : fmCopy;
        osc[1].renderRun(o2, count, f2, io2);
        if (watched)
            for (int k = 0; k < count; ++k)
                s.writeScope(self, 1, o2[k].main, f2);
    } else {
        std::fill_n(o2, count, BlepOutputs{});
    }
    const float cycleStep2 = f2 * s.inverseRate;
    float cycles2 = cycles[1];
    for (int k = 0; k < count; ++k)
        cycles2 += cycleStep2;
    cycles[1] = cycles2;
    mixStretch(header, o1, o2, left, right, count, millisStep);
}

void ModernAnalogV2Voice::release(Q6Voice& header, bool fast, int releaseVelocityByte) noexcept {
    slopeStage = 2;
    slopePhase = 0.0f;
    slopeReleaseValue = slopeValue;
    header.state = 1;
    if (!fast && releaseVelocity >= 0.0f)
        releaseVelocity = releaseVelocityByte >= 1 ? static_cast<float>(releaseVelocityByte - 1) / 126.0f : 0.0f;
    header.level = header.priority + 1.0f + amplitude;
    env[0].release(false);
    env[1].release(fast);
    env[2].release(fast);
    mod[0].release();
    mod[1].release();
}

void ModernAnalogV2Voice::glideTo(Q6Voice& header, const MidiEventRecord& event, bool glide) noexcept {
    const ModernAnalogSettings& set = synth->settings;
    header.state = 4;
    glideTime = set.glideTime;
    glideRate = set.glideRate;
    glideShape = set.glideShape;
    glideByRate = set.glideByRate;
    glideMax = set.glideMax;
    glideLinear = set.glideMode == 2;
    const float diff = static_cast<float>(static_cast<int>(event.data1) - header.note);
    float jump = diff;
    if (glide)
        jump = std::fabs(diff) > glideMax ? (diff > 0.0f ? 1.0f : -1.0f) * (std::fabs(diff) - glideMax) : 0.0f;
    constexpr float k = 0.057762265f;
    header.note = event.data1;
    notePitch += k * diff;
    for (int i = 0; i < 3; ++i) {
        const float scale = i == 0 ? 1.0f : set.oscPitchTrack[i - 1];
        const float previous = pitchTarget[i];
        pitchStart[i] = pitchCurrent[i] = previous + k * jump * scale;
        pitchTarget[i] = previous + k * diff * scale;
    }
    glideElapsed = 0.0f;
    if (glideByRate)
        glideTime = std::fabs(pitchTarget[0] - pitchStart[0]) / 0.6931472f / std::max(glideRate, 1e-6f);
}

} // namespace Vantor::Q6Z::ModernAnalog
