#include "engine/modules/oscillators/WavetableOscVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "framework/core/TuningScale.h"

namespace Dvk::Osc {

namespace {

constexpr float kWavetableOscVoiceTwoPi = 6.2831855f;

float wavetableOscVoiceUnit(float v) noexcept {
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// 1 - exp(-2 pi / (ms x 0.001 x rate)); 1 (no smoothing) for a time of 0.
float dezipCoefficient(float ms, float rate) noexcept {
    if (!(ms > 0.0f) || !(rate > 0.0f))
        return 1.0f;
    return 1.0f - std::exp(-kWavetableOscVoiceTwoPi / (0.001f * ms * rate));
}

uint32_t wavetableOscVoiceBits(float x) noexcept {
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

} // namespace

WavetableOsc::Voice::Voice(WavetableOsc* owner)
    : OscVoice(owner),
      module(*owner),
      currentPlayer(std::make_unique<TablePlayer>()),
      incomingPlayer(std::make_unique<TablePlayer>()) {
    const float smoothing = TablePlayer::incrementSmoothing(owner->getSampleRate());
    // Until a note chooses from the settings, a voice renders linearly without oversampling, so
    // no player is ever without a kernel.
    const TablePlayer::Kernel initial = TablePlayer::dispatcher(0, 0);
    for (TablePlayer* player : {currentPlayer.get(), incomingPlayer.get()}) {
        player->smoothingCoefficient = smoothing;
        player->kernel = initial;
    }
}

WavetableOsc::Voice::~Voice() = default;

// ---- parameters -----------------------------------------------------------------------------

void WavetableOsc::Voice::handleParameterChange(int32_t index, float v) noexcept {
    if (index < WavetableOsc::kIndex) {
        OscVoice::handleParameterChange(index, v);
        if (index == DvkOsc::kLevel || index == DvkOsc::kPan)
            levelsChanged = true;
        return;
    }
    if (index == WavetableOsc::kIndex) {
        const float rows = static_cast<float>(module.getWavetableSettings().numWavetables - 1);
        selectRow(static_cast<int32_t>(std::floor(rows * wavetableOscVoiceUnit(v) + 0.5f)));
    } else if (index < WavetableOsc::kPan1) {
        const float d = 2.0f * v - 1.0f;
        detuneRatios[index - WavetableOsc::kDetune1] = (0.00031250002f * d + 0.025f) * d + 1.0f;
    } else if (index < WavetableOsc::kVolume1) {
        const int32_t lane = index - WavetableOsc::kPan1;
        const auto gains = module.computePanGains(v);
        panValues[lane] = v;
        panLeftGains[lane] = gains.first;
        panRightGains[lane] = gains.second;
        levelsChanged = true;
    } else if (index < WavetableOsc::kXFade) {
        volumes[index - WavetableOsc::kVolume1] = v * 0.25f;
        levelsChanged = true;
    } else if (index == WavetableOsc::kXFade) {
        const float u = wavetableOscVoiceUnit(v);
        const float seconds = std::max(0.001f, u * u * 100.0f * 0.001f);
        crossfadeLength = static_cast<int32_t>(seconds * module.getSampleRate());
    } else if (index >= WavetableOsc::kPhase1 && index < WavetableOsc::kNumParameters) {
        phaseOffsets[index - WavetableOsc::kPhase1] = v;
        phasesChanged = true;
    }
    // "WavetableSelect" is the module's; indices above 29 are ignored.
}

// ---- note start -----------------------------------------------------------------------------

void WavetableOsc::Voice::start() noexcept {
    currentRow = -1;
    crossfadeOffset = crossfadeStep = crossfadeGain = 0.0f;
    crossfadeRemaining = 0;
    const int64_t amount = std::clamp<int64_t>(module.getWavetableSettings().oversampleAmount, 0,
                                               TablePlayer::kMaxOversamplingAmount);
    oversamplingFactor = 1 << amount;
    inverseOversamplingFactor = 1.0f / static_cast<float>(oversamplingFactor);
    OscVoice::start();
}

void WavetableOsc::Voice::noteOn(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    OscVoice::noteOn(channel_, note_, velocity_);
    {
        WavetableSetHolder::Reader reader(module.getSetHolder());
        if (boundSet.differsFrom(reader.get()))
            bindWavetableSet(reader.get());
    }
    Halvern::IVoiceWithFadeout::resetFade();
    // A new note starts at its own pitch: the increment smoother (a pitch de-zipper for
    // modulation) must not glide from the voice's previous note, or from no note at all (one
    // table sample per sample, some 20 Hz): such a sweep is a pitch the note does not have.
    snapIncrement = true;
    // The settings keep their values in range when they are read; a value set otherwise by code
    // leaves the kernel as it was (there always is one).
    const WavetableOscSettings& s = module.getWavetableSettings();
    const int64_t amount = std::clamp<int64_t>(s.oversampleAmount, 0, TablePlayer::kMaxOversamplingAmount);
    if (TablePlayer::Kernel kernel = TablePlayer::dispatcher(s.interpolation, amount)) {
        currentPlayer->kernel = kernel;
        incomingPlayer->kernel = kernel;
    }
}

void WavetableOsc::Voice::applyInitialModulation() noexcept {
    OscVoice::applyInitialModulation();
    if (crossfadeRemaining > 0) {
        const int32_t fadingTo = currentRow;
        endCrossfade();
        currentRow = fadingTo;
        if (requestedRow != currentRow) {
            // A later row was asked for while the fade ran: play it at once, so the row the
            // voice reports is the row it plays (taking the later row's number alone would leave
            // the earlier row sounding, and asking for the later row again would change nothing).
            WavetableSetHolder::Reader reader(module.getSetHolder());
            if (boundSet.set != nullptr && !boundSet.differsFrom(reader.get()))
                currentPlayer->definition = rowOf(*boundSet.set, requestedRow);
            currentRow = requestedRow;
        }
    }
    // The note's own gains and phase offsets are the dezippers' targets before they jump: left
    // to the first render, the smoothers would ramp from the previous note's values (from 0 for
    // a voice's first note), fading the level in and sweeping the phase, which bends the pitch.
    retargetDezippers();
    setupDezippers();
}

void WavetableOsc::Voice::followLevelInputs() noexcept {
    const ProjectServices* project = module.getProject();
    const uint32_t compensation = wavetableOscVoiceBits(project != nullptr ? project->getPanCenterGainCompensation() : 1.0f);
    const uint32_t boost = wavetableOscVoiceBits(module.getOscSettings().gainBoostFactor);
    if (compensation != compensationBits) {
        compensationBits = compensation;
        for (int lane = 0; lane < 4; ++lane) {
            const auto gains = module.computePanGains(panValues[lane]);
            panLeftGains[lane] = gains.first;
            panRightGains[lane] = gains.second;
        }
        levelsChanged = true;
    }
    if (boost != gainBoostBits) {
        gainBoostBits = boost;
        levelsChanged = true;
    }
}

void WavetableOsc::Voice::retargetDezippers() noexcept {
    followLevelInputs();
    if (levelsChanged) {
        levelsChanged = false;
        float l = 0.0f;
        float r = 0.0f;
        computeLevelAndPan(l, r);
        currentLeftLevel.retarget(l * panLeftGains * volumes);
        currentRightLevel.retarget(r * volumes * panRightGains);
        incomingLeftLevel = currentLeftLevel;
        incomingRightLevel = currentRightLevel;
    }
    if (phasesChanged) {
        phasesChanged = false;
        currentPhase.retarget(phaseOffsets);
        incomingPhase = currentPhase;
    }
}

void WavetableOsc::Voice::applyAllParameters() noexcept {
    const float smoothing = TablePlayer::incrementSmoothing(module.getSampleRate());
    currentPlayer->smoothingCoefficient = smoothing;
    incomingPlayer->smoothingCoefficient = smoothing;
    OscVoice::applyAllParameters();
}

void WavetableOsc::Voice::setTrackedNote(float trackedNote) noexcept {
    const float semitones = trackedNote + glideOffset + getChannelControllerValue();
    const float hz = getTuningScale().getFrequency(semitones) * totalRatio;
    normalisedFrequency = hz * module.getSamplePeriod() * inverseOversamplingFactor;
    frequencyChanged = true;
}

void WavetableOsc::Voice::onFreed() noexcept {
    OscVoice::onFreed();
    boundSet.clear(); // the next note binds again
}

void WavetableOsc::Voice::setupDezippers() noexcept {
    const WavetableOscSettings& s = module.getWavetableSettings();
    const float rate = module.getSampleRate();
    const float levels = dezipCoefficient(s.levelsDezipTimeMillis, rate);
    const float phases = dezipCoefficient(s.phaseDezipTimeMillis, rate);
    for (Dezipper* d : {&currentLeftLevel, &incomingLeftLevel, &currentRightLevel, &incomingRightLevel}) {
        d->coefficient = levels;
        d->jump();
    }
    for (Dezipper* d : {&currentPhase, &incomingPhase}) {
        d->coefficient = phases;
        d->jump();
    }
}

// ---- rows and sets --------------------------------------------------------------------------

const WavetableDefinition* WavetableOsc::Voice::rowOf(const WavetableSet& set, int32_t row) noexcept {
    if (set.empty())
        return nullptr;
    const size_t last = set.size() - 1;
    return set.getRow(row < 0 ? 0 : std::min(static_cast<size_t>(row), last));
}

void WavetableOsc::Voice::bindWavetableSet(const WavetableSet* set) noexcept {
    boundSet.bind(set);
    crossfadeOffset = crossfadeStep = crossfadeGain = 0.0f;
    crossfadeRemaining = 0;
    currentPlayer->definition = nullptr;
    incomingPlayer->definition = nullptr;
    if (set != nullptr)
        currentPlayer->bind(rowOf(*set, currentRow), note, normalisedFrequency);
}

void WavetableOsc::Voice::selectRow(int32_t row) noexcept {
    if (currentRow == -1) {
        currentRow = row;
        requestedRow = row;
        return;
    }
    if (crossfadeRemaining > 0) {
        requestedRow = row;
        return;
    }
    if (row == currentRow)
        return;
    WavetableSetHolder::Reader reader(module.getSetHolder());
    if (boundSet.differsFrom(reader.get()))
        bindWavetableSet(reader.get());
    if (boundSet.set == nullptr) {
        // Nothing sounds yet; the row is the one to play once a set arrives (binding plays
        // currentRow), not the row the note started with.
        currentRow = row;
        requestedRow = row;
        return;
    }

    TablePlayer& outgoing = *currentPlayer;
    TablePlayer& incoming = *incomingPlayer;
    incoming.bind(rowOf(*boundSet.set, row), note, normalisedFrequency);
    const uint64_t from = outgoing.tableSize();
    const uint64_t to = incoming.tableSize();
    // The new row starts at the same point of the cycle, at the same point of the pitch glide
    // and with the gains and phase offsets the outgoing row has now. (Left to their previous
    // values, the incoming row would sweep up from the increment it last had, 1 table sample per
    // sample for a voice that never faded, and ramp its level from a stale smoother.)
    if (from != 0 && to != 0) {
        const float scale = static_cast<float>(to) / static_cast<float>(from);
        incoming.lanePhases = outgoing.lanePhases * scale;
        incoming.smoothedIncrement = outgoing.smoothedIncrement * scale;
    } else {
        incoming.lanePhases = Lane4{};
    }
    incomingLeftLevel = currentLeftLevel;
    incomingRightLevel = currentRightLevel;
    incomingPhase = currentPhase;
    currentRow = row;
    requestedRow = row;
    if (crossfadeLength > 0) {
        crossfadeGain = 1.0f;
        crossfadeRemaining = crossfadeLength;
        crossfadeOffset = 0.0f;
        crossfadeStep = -1.0f / static_cast<float>(crossfadeLength);
    } else {
        // No fade (a rate below 1 kHz): the new row plays at once (without the swap the row the
        // voice names would never sound: the old one would go on playing).
        endCrossfade();
    }
}

void WavetableOsc::Voice::endCrossfade() noexcept {
    std::swap(currentPlayer, incomingPlayer);
    crossfadeOffset = crossfadeStep = crossfadeGain = 0.0f;
    crossfadeRemaining = 0;
}

// ---- rendering ------------------------------------------------------------------------------

void WavetableOsc::Voice::renderCrossfade(float* left, float* right, int32_t span, const Lane4& detune) noexcept {
    Halvern::IBlockSizeBuffers& scratch = module.getScratch();
    float* s0 = scratch.getChannel(0);
    float* s1 = scratch.getChannel(1);
    float* s2 = scratch.getChannel(2);
    float* s3 = scratch.getChannel(3);
    std::fill(s0, s0 + span, 0.0f);
    std::fill(s1, s1 + span, 0.0f);
    std::fill(s2, s2 + span, 0.0f);
    std::fill(s3, s3 + span, 0.0f);
    currentPlayer->kernel(*currentPlayer, s0, s1, currentLeftLevel, currentRightLevel, currentPhase, detune, span);
    incomingPlayer->kernel(*incomingPlayer, s2, s3, incomingLeftLevel, incomingRightLevel, incomingPhase, detune, span);
    for (int32_t j = 0; j < span; ++j) {
        const int32_t k = crossfadeRemaining - 1 - j;
        const float g = crossfadeOffset - crossfadeStep * static_cast<float>(k);
        s0[j] *= g;
        s1[j] *= g;
        s2[j] *= 1.0f - g;
        s3[j] *= 1.0f - g;
        crossfadeGain = g;
    }
    crossfadeRemaining -= span;
    for (int32_t j = 0; j < span; ++j) {
        left[j] += s0[j] + s2[j];
        right[j] += s1[j] + s3[j];
    }
}

bool WavetableOsc::Voice::render(float** /*inputs*/, float** outputs, int32_t offset, int32_t frames) noexcept {
    // Held across the whole call: the rows the players read stay alive until it returns.
    WavetableSetHolder::Reader reader(module.getSetHolder());

    retargetDezippers();
    const Lane4 detune = detuneRatios;
    if (boundSet.differsFrom(reader.get()))
        bindWavetableSet(reader.get());
    if (frequencyChanged) {
        frequencyChanged = false;
        currentPlayer->updateIncrement(normalisedFrequency);
        incomingPlayer->updateIncrement(normalisedFrequency);
        if (snapIncrement) {
            snapIncrement = false;
            currentPlayer->smoothedIncrement = currentPlayer->targetIncrement;
            incomingPlayer->smoothedIncrement = incomingPlayer->targetIncrement;
        }
    }
    if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || frames <= 0)
        return true;

    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    int32_t n = frames;
    const int32_t scratchSize = module.getScratch().getBlockSize();
    while (crossfadeRemaining > 0) {
        if (scratchSize <= 0) {
            endCrossfade(); // no scratch to mix in (never started): the new row plays at once
            break;
        }
        const int32_t span = std::min({n, crossfadeRemaining, scratchSize});
        renderCrossfade(left, right, span, detune);
        if (crossfadeRemaining == 0) {
            std::swap(currentPlayer, incomingPlayer); // the dezippers stay where they are
            selectRow(requestedRow);
        }
        left += span;
        right += span;
        n -= span;
        if (n == 0)
            return true;
    }
    currentPlayer->kernel(*currentPlayer, left, right, currentLeftLevel, currentRightLevel, currentPhase, detune, n);
    return true;
}

} // namespace Dvk::Osc
