/*
 * Turns parameter values and host properties into the state that the step and rendering code
 * reads. setParameter maps each normalised value to a factor, offset or index in a member, and
 * prepare replays the stored values through it after resetting the step state. Pattern edits go
 * through setProperty into the bank, and changeCounter lets a polling reader notice them. Groove
 * offsets travel in two hops: idle fetches them from the parent into pendingGroove and raises
 * grooveWaiting, then takeGroove moves them into the groove table.
 */
#include "dsp/effects/rhythm/TranceGate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6ParameterTypeInt.h"

// Implementation files: TranceGate.cpp (rows, parameters, properties, idle), TranceGateProcess.cpp
// (steps and rendering).

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeFloat kTranceSwingType("%.1f", "%", 0, 0, true, 50.0f, 66.6667f);
const xrParameterTypePercent kTrancePercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kTranceBiPercentType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
// The pattern slot rows carry no value of their own; a plain number type keeps them describable.
const xrParameterTypeFloat kTranceSlotType("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f);

// "Pattern" is an integer 1..32 shown by the name of its built-in pattern: the names are there
// from construction on, so the row always carries the name list (option i of 32 is i/31, the
// same value the integer 1 + i has).
const xrParameterTypeString& trancePatternType() {
    static const xrParameterTypeString type(trancePatternNames(), -1);
    return type;
}
// The option order must match kTranceStepsPerBeat, which is indexed by the chosen option. The row
// default 0.58 selects index 8, "1/16 note", hence 4 steps per beat, the same as the member's
// initial value.
const xrParameterTypeString& tranceRateType() {
    static const xrParameterTypeString type("1/2 dotted|1/4 dotted|1/8 dotted|1/16 dotted|1/32 dotted|1/2 note|"
                                            "1/4 note|1/8 note|1/16 note|1/32 note|1/2 triplet|1/4 triplet|"
                                            "1/8 triplet|1/16 triplet|1/32 triplet",
                                            -1);
    return type;
}
// The option order must match the FilterMode enum, because setParameter stores the index directly
// as the mode.
const xrParameterTypeString& tranceFilterType() {
    static const xrParameterTypeString type("Off|LP|BP|HP|Phaser", -1);
    return type;
}
// Each option pairs by position with an entry of kTranceLfoSteps, so both lists have to grow
// together.
const xrParameterTypeString& tranceLfoType() {
    static const xrParameterTypeString type("Random|2 steps|3 steps|4 steps|5 steps|6 steps|7 steps|8 steps|9 steps|"
                                            "10 steps|11 steps|12 steps|16 steps|24 steps|32 steps|48 steps|"
                                            "64 steps|96 steps|128 steps|192 steps|256 steps",
                                            -1);
    return type;
}

// Steps per beat of each "Rate" option.
constexpr float kTranceStepsPerBeat[] = {1.0f / 3.0f, 2.0f / 3.0f, 4.0f / 3.0f, 8.0f / 3.0f, 16.0f / 3.0f,
                                         0.5f,        1.0f,        2.0f,        4.0f,        8.0f,
                                         0.75f,       1.5f,        3.0f,        6.0f,        12.0f};
// LFO cycle lengths in steps of each "LFO Wave" option (0: a random value every step).
constexpr int32_t kTranceLfoSteps[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};

const char* const kTranceSlotIds[kTrancePatternCount] = {
    "Pattern1",  "Pattern2",  "Pattern3",  "Pattern4",  "Pattern5",  "Pattern6",  "Pattern7",  "Pattern8",
    "Pattern9",  "Pattern10", "Pattern11", "Pattern12", "Pattern13", "Pattern14", "Pattern15", "Pattern16",
    "Pattern17", "Pattern18", "Pattern19", "Pattern20", "Pattern21", "Pattern22", "Pattern23", "Pattern24",
    "Pattern25", "Pattern26", "Pattern27", "Pattern28", "Pattern29", "Pattern30", "Pattern31", "Pattern32"};

struct TranceGateRows {
    std::array<xrParameterEntry, TranceGate::kNumValues> rows{};
    TranceGateRows() {
        // The rows must follow the order of the Parameter enum, since setParameter switches on the
        // row index.
        const xrParameterEntry listed[TranceGate::kNumParameters] = {
            {"Pattern", "Pattern", &trancePatternType(), nullptr, 0, 0, 0.0f, 2},
            {"Rate", "Rate", &tranceRateType(), nullptr, 0, 0, 0.58f, 2},
            {"Swing", "Swing", &kTranceSwingType, nullptr, 0, 0, 0.0f, 0},
            {"Attack", "Attack", &kTrancePercentType, nullptr, 0, 0, 0.25f, 0},
            {"Gate", "Hold", &kTrancePercentType, nullptr, 0, 0, 0.5f, 0},
            {"Release", "Release", &kTrancePercentType, nullptr, 0, 0, 0.25f, 0},
            {"FilterMode", "Filter Mode", &tranceFilterType(), nullptr, 0, 0, 0.25f, 2},
            {"Cutoff", "Cutoff", &kTranceBiPercentType, nullptr, 0, 0, 0.5f, 0},
            {"Reso", "Resonance", &kTranceBiPercentType, nullptr, 0, 0, 0.5f, 0},
            {"EnvMod", "Env Mod", &kTranceBiPercentType, nullptr, 0, 0, 0.5f, 0},
            {"LfoMod", "LFO Mod", &kTrancePercentType, nullptr, 0, 0, 0.0f, 0},
            {"LfoSteps", "LFO Wave", &tranceLfoType(), nullptr, 0, 0, 0.0f, 2},
            {"Mix", "Mix", &kTrancePercentType, nullptr, 0, 0, 1.0f, 0},
        };
        std::copy(std::begin(listed), std::end(listed), rows.begin());
        for (int i = 0; i < kTrancePatternCount; ++i)
            rows[static_cast<size_t>(TranceGate::kFirstPatternRow + i)] = {
                kTranceSlotIds[i], "", &kTranceSlotType, nullptr, 0, 0, 0.0f, 0};
    }
};

// One table serves all instances. It is built on the first call and lives until the program ends,
// so the pointer handed to setParameterTable stays valid.
const xrParameterEntry* tranceGateRows() {
    static const TranceGateRows table;
    return table.rows.data();
}

// The ranges must stay apart, because setProperty and getProperty test them in sequence: the slots
// end at 13 + 31 = 44, the single ids are 46 to 49, and the read range starts at 50.
constexpr uint64_t kTranceFirstSlotProperty = 13;
constexpr uint64_t kTranceFirstReadProperty = 50;
constexpr uint64_t kTranceStepCountProperty = 48;
constexpr uint64_t kTranceEditedProperty = 49;
constexpr uint64_t kTranceCurrentStepProperty = '.';
constexpr uint64_t kTranceCounterProperty = '/';
// Must equal the size of pendingGroove, which is indexed up to this count.
constexpr int kTranceGrooveEntries = 16;

} // namespace

TranceGate::TranceGate(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    for (auto& entry : pendingGroove)
        entry.store(0.0f, std::memory_order_relaxed);
    setParameterTable(tranceGateRows(), kNumParameters, kNumValues);
    // The built-in patterns are loaded by the bank's constructor (as 'PTCC' loads them again).
}

TranceGate::~TranceGate() = default;

void TranceGate::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    const float x = std::clamp(value, 0.0f, 1.0f);
    switch (index) {
    case kPattern: {
        // Rounds to the nearest of 32 slots, counted from 0: x = 0.5 gives 16 and x = 1 gives 31.
        const int p = std::min(1 + static_cast<int>(31.0f * x + 0.5f), kTrancePatternCount) - 1;
        // The exchange returns the old slot, so storing the same pattern again, as prepare does,
        // leaves the counter alone.
        if (pattern.exchange(p, std::memory_order_relaxed) != p)
            changeCounter.fetch_add(1, std::memory_order_relaxed);
        break;
    }
    case kRate: stepsPerBeat = kTranceStepsPerBeat[tranceRateType().normalisedToIndex(x)]; break;
    // At most 1/6. startStep slows even steps and speeds up odd ones by this share, and re-aims at
    // the beat each time. At 4 steps per beat without groove offsets, full swing settles at even
    // steps of 4/3 and odd steps of 2/3 step length, which is the 66.7 % shown.
    case kSwing: swing = x / 6.0f; break;
    // Multiplies the phase increment of the attack ramp: x = 1 gives 1, a ramp as long as the
    // step, x = 0.25 gives about 48, and x = 0 about 990, which is nearly instant.
    case kAttack: attackFactor = std::exp(6.9f * (1.0f - x) * (1.0f - x)); break;
    // Ranges from −1 to 1 around the step's own gate length. For a gate of 0.4, x = 0.75 moves it
    // halfway to 1, giving 0.7, and x = 0.25 halves it to 0.2.
    case kGate: holdOffset = 2.0f * x - 1.0f; break;
    case kRelease: {
        // Below 0.1 the line is steeper but joins without a jump (0.4 − 0.3 = 0.1). The time
        // constant is 1 s at x = 1, about 3.4 ms at 0.1 and about 0.3 ms at 0.
        const float y = x < 0.1f ? 4.0f * x - 0.3f : x;
        releaseFactor = std::exp(-std::exp(6.3f - 6.3f * y) * inverseSampleRate);
        break;
    }
    case kFilterMode: filterMode = tranceFilterType().normalisedToIndex(x); break;
    // An offset in natural-log units, zero at the centre and finer around it: x = 0.75 gives 2.5,
    // x = 1 gives 8.
    case kCutoff: cutoffOffset = (24.0f * std::fabs(x - 0.5f) + 4.0f) * (x - 0.5f); break;
    // The sign is reversed on purpose of the filter maths: a higher setting lowers the step's
    // resonance value, and setStepFilter turns a lower value into less damping and stronger phaser
    // feedback.
    case kResonance: resonanceOffset = 1.0f - 2.0f * x; break;
    case kEnvMod: envelopeModulation = 3.0f * (x - 0.5f); break;
    case kLfoMod: lfoModulation = 4.0f * x * x; break;
    // Zero makes startStep draw a random value; any other entry is the divisor of its cosine
    // cycle.
    case kLfoSteps: lfoSteps = kTranceLfoSteps[tranceLfoType().normalisedToIndex(x)]; break;
    case kMix: mix = x; break;
    default: break; // the pattern slot rows change nothing
    }
}

bool TranceGate::setProperty(uint64_t id, const void* data, int64_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool done = false;
    if (id >= kTranceFirstSlotProperty && id < kTranceFirstSlotProperty + kTrancePatternCount)
        done = patterns.write(static_cast<int>(id - kTranceFirstSlotProperty), bytes, size);
    else if (id == kTranceStepCountProperty)
        done = bytes != nullptr && size >= 1 && patterns.setStepCount(currentPattern(), bytes[0]);
    else if (id == kTranceEditedProperty) {
        patterns.markEdited(currentPattern());
        done = true;
    } else if (id == static_cast<uint64_t>(fourCharCode("PTCC"))) {
        patterns.loadBuiltIns();
        return true;
    }
    if (done)
        changeCounter.fetch_add(1, std::memory_order_relaxed);
    return done;
}

const void* TranceGate::getProperty(uint64_t id, int64_t& size) {
    size = 0;
    // These three ids share intAnswer, so a caller must read one answer before asking for the
    // next.
    if (id == kTranceCurrentStepProperty || id == kTranceCounterProperty || id == kTranceStepCountProperty) {
        if (id == kTranceCurrentStepProperty)
            intAnswer = currentStep.load(std::memory_order_relaxed);
        else if (id == kTranceCounterProperty)
            intAnswer = changeCounter.load(std::memory_order_relaxed);
        else
            intAnswer = patterns.stepCount(currentPattern());
        size = static_cast<int64_t>(sizeof intAnswer);
        return &intAnswer;
    }
    int slot = -1;
    // The write ids answer null with size 0 until the slot is edited, which lets a caller tell
    // changed patterns from untouched ones. The read ids below skip that test.
    if (id >= kTranceFirstSlotProperty && id < kTranceFirstSlotProperty + kTrancePatternCount) {
        slot = static_cast<int>(id - kTranceFirstSlotProperty);
        if (!patterns.isEdited(slot))
            return nullptr;
    } else if (id >= kTranceFirstReadProperty && id < kTranceFirstReadProperty + kTrancePatternCount) {
        slot = static_cast<int>(id - kTranceFirstReadProperty);
    } else {
        return nullptr;
    }
    patterns.copyRecord(slot, recordAnswer);
    size = kTrancePatternSize;
    return recordAnswer.data();
}

void TranceGate::readBarLength() noexcept {
    // A bar length that is not a number, or absurdly long, counts as four beats (the length in
    // steps is an int).
    const double beats = stream != nullptr ? stream->beatsPerBar : 4.0;
    groove.setLength(std::isfinite(beats) && beats >= 0.0 && beats < 1e6 ? beats : 4.0);
}

bool TranceGate::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    readBarLength();
    // A phase of 1 plus an increment of 1 exceeds 1 on the first sample, so advance starts a step
    // at once from the current beat position.
    attackRamp = phaseIncrement = stepPhase = 1.0f;
    current = TranceGateStep{};
    previous = TranceGateStep{};
    gateLength = 0.5f;
    // Log of 2π · 100 Hz per sample, so adding a log cutoff relative to 100 Hz yields the phaser
    // corner in setStepFilter.
    logPhaserScale = std::log(200.0f * 3.14159265f * inverseSampleRate);
    accumulator = 1e-8f;
    inputLevel = 0.0f;
    lfo = 0.0f;
    // The release factor depends on the sample rate, so the stored values have to be converted
    // again here.
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    currentStep.store(0, std::memory_order_relaxed);
    // Must follow the replay, which sets mix; otherwise the first block would glide from an old
    // value.
    currentMix = mix;
    return true;
}

// Tempo and position need no handling here, since streamTiming reads them from the stream for each
// rendered slice.
void TranceGate::update(int flags, double value) {
    Q6Effect::update(flags, value);
    if ((flags & kBeatsPerBarChanged) != 0)
        readBarLength();
}

void TranceGate::idle() {
    Q6Effect::idle();
    // The countdown starts at 1, so the first call polls the parent and afterwards every tenth
    // does.
    if (--idleCountdown > 0)
        return;
    idleCountdown = 10;
    if (parent == nullptr)
        return;
    int64_t size = 0;
    const void* record = parent->getProperty(static_cast<uint64_t>(fourCharCode("grve")), size);
    // A record shorter than its 16 offsets keeps the table.
    if (record == nullptr || size < static_cast<int64_t>(kTranceGrooveEntries * sizeof(float)))
        return;
    float offsets[kTranceGrooveEntries];
    std::memcpy(offsets, record, sizeof offsets);
    for (int i = 0; i < kTranceGrooveEntries; ++i)
        pendingGroove[static_cast<size_t>(i)].store(std::isfinite(offsets[i]) ? offsets[i] : 0.0f,
                                                    std::memory_order_relaxed);
    // The release store makes the offsets written above visible to the thread that sees the flag.
    grooveWaiting.store(true, std::memory_order_release);
}

void TranceGate::takeGroove() noexcept {
    // The flag is cleared before the copy, so a record arriving meanwhile raises it again and is
    // taken at the next block. Such a copy may mix old and new offsets for one block, though each
    // float is whole.
    if (!grooveWaiting.exchange(false, std::memory_order_acquire))
        return;
    float offsets[kTranceGrooveEntries];
    for (int i = 0; i < kTranceGrooveEntries; ++i)
        offsets[i] = pendingGroove[static_cast<size_t>(i)].load(std::memory_order_relaxed);
    groove.setOffsets(offsets);
}

} // namespace Vantor::Q6Z
