/*
 * Connects the granulator's parameters, settings, envelope display and saved loop to the module;
 * the voices make the grains. Changes to the envelope parameters raise a version counter, and the
 * display's provider computes its curve with the same grainEnvelope function the voice shares.
 * When a frozen loop is saved, it is copied from the first active voice in buffer order together
 * with its glitch point. Loading rotates it so that the loop starts at index 0, then swaps it in
 * while processing is held.
 */
#include "engine/modules/effects/time/GranulatorEffect.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/model/Decibels.h"
#include "engine/modules/effects/time/GranulatorSettings.h"
#include "engine/modules/effects/time/GranulatorVoice.h"
#include "framework/core/Base64.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

const DvkGranulator& granulatorOf(const Halvern::InternalPlugin& owner) {
    return static_cast<const DvkGranulator&>(owner);
}

// Nearest integer, ties to even (the default rounding mode).
int32_t nearestEven(float x) noexcept {
    return static_cast<int32_t>(std::nearbyint(x));
}

std::string rangeText(const Halvern::InternalPlugin& owner, float v) {
    // The setting is in milliseconds and formatTime is given seconds, hence the factor 0.001.
    const float maxDelay = granulatorOf(owner).getGranulatorSettings().maxDelayTime.load(std::memory_order_relaxed);
    return Halvern::formatTime(maxDelay * 0.001f * v);
}

std::string lengthText(const Halvern::InternalPlugin& owner, float v) {
    return Halvern::formatTime(granulatorOf(owner).grainSeconds(v));
}

std::string simultText(const Halvern::InternalPlugin& /*owner*/, float v) {
    // Linear from 1.00 to 8.00.
    return fmt::format("{:.2f}", 1.0f + 7.0f * v);
}

std::string pitchText(const Halvern::InternalPlugin& /*owner*/, float v) {
    // Whole steps from -12 to 12 with 0 at the centre. Rounding makes 0.52 (12.48) show 0 as well.
    return fmt::format("{}", nearestEven(24.0f * v) - 12);
}

std::string fineText(const Halvern::InternalPlugin& /*owner*/, float v) {
    return fmt::format("{}", nearestEven(100.0f * v) - 50);
}

std::string levelText(const Halvern::InternalPlugin& /*owner*/, float v) {
    // Squaring gives finer control at the low end, and the floor of 0.01 (-40 dB) keeps the
    // logarithm finite. A value of 0.5 is a gain of 0.2575.
    return gainToDbText(0.01f + 0.99f * v * v);
}

// A row's position sets its parameter index, so the order must match the module's Parameter enum;
// the assertion further down compares only the count.
constexpr ParameterSpec kGranulatorSpecs[] = {
    ParameterSpec::custom("Range", 1.0f, &rangeText),
    ParameterSpec::custom("Simult", 0.0f, &simultText),
    ParameterSpec::percent("Shape", 1.0f).bipolarValue(),
    ParameterSpec::onOff("Reverse"),
    ParameterSpec::custom("Length", 0.5f, &lengthText),
    ParameterSpec::onOff("Steal"),
    ParameterSpec::onOff("Trigger"),
    ParameterSpec::percent("Feedback", 0.5f).bipolarValue(),
    ParameterSpec::custom("Pitch", 0.5f, &pitchText).bipolarValue(),
    ParameterSpec::percent("Sustain", 0.5f),
    ParameterSpec::percent("Skew", 0.5f).bipolarValue(),
    ParameterSpec::balance("Pan"),
    ParameterSpec::onOff("Freeze"),
    ParameterSpec::custom("Fine", 0.5f, &fineText).bipolarValue(),
    ParameterSpec::custom("Level", 1.0f, &levelText),
};

// The grain envelope at the module's own parameter values, one point per column at the
// positions 0, 1/N, ..., (N - 1)/N a grain of N samples plays.
class GranulatorEnvelopeProvider : public Halvern::SampleProvider {
public:
    // Keeps a reference to the module, which must therefore outlive the provider. A negative width
    // gives an empty provider of length 0.
    GranulatorEnvelopeProvider(DvkGranulator& owner, int32_t width)
        : module(owner), samples(static_cast<size_t>(width > 0 ? width : 0), 0.0f) {
        // Version 0 would leave the curve flat at 0; the module starts at 1, so the first curve is
        // computed here.
        if (owner.waveformVersion != 0) {
            version = owner.waveformVersion;
            recompute();
        }
    }
    uint64_t getLength() override { return samples.size(); }
    // 0 outside the samples, as every provider answers.
    float getSample(uint64_t index) override { return index < samples.size() ? samples[index] : 0.0f; }
    // Values between 0 and 1: a display draws the positive half only.
    int32_t getPolarity() override { return 0; }
    void update() override {
        // The points are renewed before the base's update runs, so whatever it triggers finds the
        // new curve.
        recompute();
        Halvern::SampleProvider::update();
    }

private:
    void recompute() {
        // Without columns there is nothing to draw, and the step below would divide by zero.
        if (samples.empty())
            return;
        const float shape = 2.0f * module.getParameter(DvkGranulator::kShape) - 1.0f;
        const float skew = 2.0f * module.getParameter(DvkGranulator::kSkew) - 1.0f;
        // The factor 0.99 keeps sustain below 1, so the inverse span on the next line never
        // divides by zero.
        const float sustain = 0.99f * module.getParameter(DvkGranulator::kSustain);
        const float inverseSpan = 1.0f / (sustain - 1.0f);
        const float step = 2.0f / static_cast<float>(samples.size());
        // The phase runs from -1 in steps of 2/N and is mapped to 0 to 1 for the envelope. Four
        // columns give positions 0, 0.25, 0.5 and 0.75; with Shape, Skew and Sustain all at 0.5
        // the points are 0, about 0.99, 1 and about 0.99.
        float h = -1.0f;
        for (float& point : samples) {
            point = grainEnvelope((h + 1.0f) * 0.5f, skew, sustain, shape, inverseSpan);
            h += step;
        }
    }

    DvkGranulator& module;
    std::vector<float> samples;
};

// One channel of a loop as little-endian 32-bit floats.
std::string channelBytes(const std::vector<float>& channel) {
    std::string bytes(channel.size() * 4, '\0');
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        // The floats' own bytes are the stored ones: one copy (loops hold seconds of audio).
        std::memcpy(bytes.data(), channel.data(), bytes.size());
    } else {
        for (size_t i = 0; i < channel.size(); ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, &channel[i], sizeof bits);
            // Lowest byte first, whatever the host's own order, which is what sampleAt expects.
            for (size_t b = 0; b < 4; ++b)
                bytes[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFFu);
        }
    }
    return bytes;
}

// Sample i of little-endian float bytes; 0 past the data.
float sampleAt(const std::string& bytes, size_t i) noexcept {
    if (i * 4 + 4 > bytes.size())
        return 0.0f;
    uint32_t bits = 0;
    // The cast to unsigned char stops bytes of 0x80 and above from being sign-extended over the
    // higher bits. The bytes 00 00 80 3F give 0x3F800000, which is 1.0.
    for (size_t b = 0; b < 4; ++b)
        bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i * 4 + b])) << (8 * b);
    float x = 0.0f;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// A missing member and one that is not a string both give empty text, so a state without a right
// channel loads with that channel at 0.
std::string memberText(const picojson::value& object, const char* key) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    return member != nullptr && member->is<std::string>() ? member->get<std::string>() : std::string();
}

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kGranulatorSpecs) == DvkGranulator::kNumParameters);
const ParameterTable DvkGranulator::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kGranulatorSpecs, &DvkEffect::kParameterTable);

DvkGranulator::DvkGranulator(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), granulatorSettings(std::make_unique<DvkGranulatorSettings>()) {
    // Anything but 0 makes a new envelope provider compute its curve at once.
    waveformVersion = 1;
    // A single zero sample stands in until a state brings a loop, so the buffer is not empty.
    loadedFrozenBuffer.resize(1);
    setSettings(granulatorSettings.get());
}

DvkGranulator::~DvkGranulator() {
    // The settings member is destroyed before the base class, so the base's pointer to it is
    // cleared first.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> DvkGranulator::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

void DvkGranulator::setParameter(int32_t index, float value) noexcept {
    DvkEffect::setParameter(index, value);
    // These are the three parameters the envelope curve reads. The counter moves after the base
    // has taken the new value.
    if (index == kShape || index == kSustain || index == kSkew)
        ++waveformVersion;
}

float DvkGranulator::grainSeconds(float length) const noexcept {
    const float low = granulatorSettings->minGrainLength.load(std::memory_order_relaxed);
    const float high = granulatorSettings->maxGrainLength.load(std::memory_order_relaxed);
    // The settings are in milliseconds, the result in seconds: limits of 20 and 220 with length
    // 0.5 give 0.12.
    return (low + length * (high - low)) * 0.001f;
}

bool DvkGranulator::clearsOnTransportStart() const {
    return granulatorSettings->clearOnTransportStart.load(std::memory_order_relaxed);
}

bool DvkGranulator::clearsOnTransportStop() const {
    return granulatorSettings->clearOnTransportStop.load(std::memory_order_relaxed);
}

std::unique_ptr<Halvern::SampleProvider> DvkGranulator::getWaveformProvider(int32_t /*index*/, int32_t width,
                                                                           int32_t /*cycles*/) {
    return std::make_unique<GranulatorEnvelopeProvider>(*this, width);
}

std::string DvkGranulator::getWaveformName(int32_t /*index*/) {
    return "Shape";
}

bool DvkGranulator::setProgramState(const picojson::value& value, bool fullState) {
    if (!DvkEffect::setProgramState(value, fullState))
        return false;
    // A state without a loop is still a success and leaves the current loop untouched.
    if (Halvern::jsonMember(value, "leftFrozenBuffer") == nullptr)
        return true;
    const std::string left = Halvern::decodeBase64(memberText(value, "leftFrozenBuffer"));
    const std::string right = Halvern::decodeBase64(memberText(value, "rightFrozenBuffer"));
    int64_t stored = 0;
    Halvern::jsonGetInteger(value, "frozenGlitchPoint", stored);
    // The left channel alone sets the length, at four bytes per sample; an incomplete last sample
    // is dropped.
    const size_t n = left.size() / 4;
    // The loop starts at its glitch point, taken modulo the loop length (a damaged state may
    // hold one outside it); the right channel reads 0 where its text ends early.
    const auto g = static_cast<int64_t>(static_cast<int32_t>(stored));
    // The remainder keeps the sign of g in C++, so n is added and the remainder taken again. With
    // n = 4, a glitch point of -1 gives 3 and the loop is read in the order 3, 0, 1, 2. An empty
    // loop skips the division by zero.
    const size_t first = n == 0 ? 0 : static_cast<size_t>(((g % static_cast<int64_t>(n)) + static_cast<int64_t>(n)) %
                                                          static_cast<int64_t>(n));
    StereoRingBuffer loop;
    loop.left.resize(n);
    loop.right.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const size_t from = (first + k) % n;
        loop.left[k] = sampleAt(left, from);
        loop.right[k] = sampleAt(right, from);
    }
    // Starting voices read the loop on the audio thread.
    ProcessingHold hold(getInstrument());
    // Decoding and copying are already done, so processing is held only for the swap. The hold is
    // declared after loop and ends first, so the old samples are freed once processing may run
    // again.
    std::swap(loadedFrozenBuffer, loop);
    return true;
}

void DvkGranulator::getProgramState(picojson::value& object, bool forState) {
    DvkEffect::getProgramState(object, forState);
    // The loop is written only when the setting asks for it and Freeze is on.
    if (!granulatorSettings->saveFrozenBuffer.load(std::memory_order_relaxed) || !(getParameter(kFreeze) > 0.5f))
        return;
    std::vector<float> left;
    std::vector<float> right;
    int32_t glitchPoint = 0;
    bool found = false;
    {
        Halvern::ScopedVoiceReader reader(*this);
        Halvern::IVoiceManager* manager = reader.manager();
        // Only the first active voice is saved, even when several are frozen with different
        // contents.
        Voice* voice = manager != nullptr && manager->getNumActiveVoices() > 0
                           ? dynamic_cast<Voice*>(manager->getActiveVoice(0))
                           : nullptr;
        if (voice != nullptr) {
            // The voice writes its record buffer whenever it is not frozen: copy it while no
            // block renders.
            ProcessingHold hold(getInstrument());
            // Only the copies are made under the hold; the slower encoding waits until both the
            // hold and the voice reader are gone.
            left = voice->getRecordBuffer().left;
            right = voice->getRecordBuffer().right;
            glitchPoint = voice->getGlitchPoint();
            found = true;
        }
    }
    // Without an active voice no loop members are added, and loading such a state keeps the loop
    // the module already has.
    if (!found)
        return;
    // Relies on the base call above having left an object here.
    picojson::object& members = object.get<picojson::object>();
    const std::string leftBytes = channelBytes(left);
    const std::string rightBytes = channelBytes(right);
    members["leftFrozenBuffer"] = picojson::value(Halvern::encodeBase64(leftBytes.data(), leftBytes.size()));
    members["rightFrozenBuffer"] = picojson::value(Halvern::encodeBase64(rightBytes.data(), rightBytes.size()));
    // The samples are stored unrotated, so this index has to go with them; setProgramState uses it
    // to find the loop's start.
    members["frozenGlitchPoint"] = picojson::value(static_cast<int64_t>(glitchPoint));
}

} // namespace Dvk::Fx
