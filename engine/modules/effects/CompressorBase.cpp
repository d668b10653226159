/*
 * Supplies what compressor modules share: parameter texts and ranges, the mappings from normalized
 * values to milliseconds, decibels and slopes, the display curve, and the base voice's reaction to
 * changes. The texts, the curve and the voices all go through the same mapping methods, so what is
 * shown agrees with what is processed. A voice turns each parameter change into a detector value
 * or a smoothing target, and its endBlock hands the measured levels back to the module's outputs.
 * Changes to parameters that shape the curve raise a version counter.
 */
#include "engine/modules/effects/CompressorBase.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "engine/model/DvkPluginVoice.h"
#include "framework/core/FrameworkHelpers.h"

namespace Dvk {

namespace {

// An unchecked cast: the functions below may only be used in the parameter table of a
// CompressorBase module.
const CompressorBase& asCompressor(const Halvern::InternalPlugin& owner) {
    return static_cast<const CompressorBase&>(owner);
}

std::string compressorBaseAttackText(const Halvern::InternalPlugin& owner, float v) {
    // The mapping gives milliseconds and the factor turns them into seconds.
    return Halvern::formatTime(asCompressor(owner).attackMs(v) * 0.001f);
}
std::string compressorBaseReleaseText(const Halvern::InternalPlugin& owner, float v) {
    return Halvern::formatTime(asCompressor(owner).releaseMs(v) * 0.001f);
}
std::string compressorBaseWindowText(const Halvern::InternalPlugin& owner, float v) {
    return Halvern::formatTime(asCompressor(owner).windowMs(v) * 0.001f);
}
// One decimal, with the sign of the value: a level just below zero reads "-0.0 dB". A level of
// exactly zero reads "0.0 dB": the threshold at 0 is 0 x minThreshold, a negative zero whose
// sign says nothing (adding 0 makes it positive).
std::string decibelText(float db) {
    return fmt::format("{:.1f} dB", db + 0.0f);
}

std::string compressorBaseThresholdText(const Halvern::InternalPlugin& owner, float v) {
    return decibelText(asCompressor(owner).thresholdDb(v));
}
std::string ratioText(const Halvern::InternalPlugin& owner, float v) {
    return fmt::format("{:.2f}:1", asCompressor(owner).shownRatio(v));
}
std::string autogainText(const Halvern::InternalPlugin& /*owner*/, float v) {
    // Only an exact zero reads "OFF": 0.004 rounds to "0 %". A non-finite value also reads "0 %",
    // since lround has no defined result for it.
    if (v == 0.0f)
        return "OFF";
    return fmt::format("{} %", static_cast<long long>(std::lround(std::isfinite(v) ? v * 100.0f : 0.0f)));
}
std::string rangeText(const Halvern::InternalPlugin& owner, float v) {
    return decibelText(asCompressor(owner).rangeDb(v));
}
std::string upwardsText(const Halvern::InternalPlugin& /*owner*/, float v) {
    return v <= 0.5f ? "Downwards" : "Upwards";
}
std::string kneeText(const Halvern::InternalPlugin& owner, float v) {
    const float width = asCompressor(owner).kneeDb(v);
    // Any width below 0.05, a negative one included, shows as 0.0, so "-0.0" cannot appear.
    return fmt::format("{:.1f}", width < 0.05f ? 0.0f : width);
}

std::pair<float, float> compressorBaseAttackRange(const Halvern::InternalPlugin& owner) {
    const auto& s = asCompressor(owner).getCompressorSettings();
    return {s.minAttack, s.maxAttack};
}
std::pair<float, float> compressorBaseReleaseRange(const Halvern::InternalPlugin& owner) {
    const auto& s = asCompressor(owner).getCompressorSettings();
    return {s.minRelease, s.maxRelease};
}
std::pair<float, float> windowRange(const Halvern::InternalPlugin& owner) {
    const auto& s = asCompressor(owner).getCompressorSettings();
    return {s.minWindow, s.maxWindow};
}
// Runs against the parameter: thresholdDb gives 0 dB at value 0 and minThreshold at value 1.
std::pair<float, float> thresholdRange(const Halvern::InternalPlugin& owner) {
    return {asCompressor(owner).getCompressorSettings().minThreshold, 0.0f};
}
std::pair<float, float> rangeRange(const Halvern::InternalPlugin& owner) {
    const auto& s = asCompressor(owner).getCompressorSettings();
    return {s.minRange, s.maxRange};
}
std::pair<float, float> compressorBaseKneeRange(const Halvern::InternalPlugin& owner) {
    return {0.0f, asCompressor(owner).getCompressorSettings().maxKneeDb};
}

// The inverse of thresholdDb: with a minimum of -100, a typed -25 gives 0.25. A minimum of 0 has
// no inverse, so every text then reads as 0.
float parseThreshold(const Halvern::InternalPlugin& owner, float shown) {
    const float minimum = asCompressor(owner).getCompressorSettings().minThreshold;
    // "0.0 dB" gives 0, not -0 (adding 0 turns a negative zero positive).
    return minimum != 0.0f ? shown / minimum + 0.0f : 0.0f;
}
float parseRatio(const Halvern::InternalPlugin& owner, float shown) {
    return asCompressor(owner).normalizedRatio(shown);
}

// An entry's index is its position after the effect base's parameters, so the order must match the
// indices the voice switches on. The static_assert below checks only the total count, not the
// order.
constexpr ParameterSpec kCompressorBaseSpecs[] = {
    ParameterSpec::custom("Attack", 0.0f, &compressorBaseAttackText).shownRange(&compressorBaseAttackRange),
    ParameterSpec::custom("Release", 0.5f, &compressorBaseReleaseText).shownRange(&compressorBaseReleaseRange),
    ParameterSpec::custom("Window", 0.5f, &compressorBaseWindowText).shownRange(&windowRange),
    ParameterSpec::custom("Threshold", 0.5f, &compressorBaseThresholdText)
        .shownRange(&thresholdRange)
        .parsedBy(&parseThreshold)
        .signedZero(),
    ParameterSpec::custom("Ratio", 0.5f, &ratioText).parsedBy(&parseRatio),
    ParameterSpec::custom("Autogain", 1.0f, &autogainText),
    ParameterSpec::custom("Range", 0.0f, &rangeText).shownRange(&rangeRange).signedZero(),
    ParameterSpec::custom("Upwards", 0.0f, &upwardsText),
    ParameterSpec::custom("Knee Width", 0.0f, &kneeText).shownRange(&compressorBaseKneeRange),
};

// The static curve under the module's stored parameter values (a unipolar display source).
class CompressorBaseCurveProvider : public Halvern::SampleProvider {
public:
    // A width of zero or less gives no points, and getSample then returns 0 for every index.
    CompressorBaseCurveProvider(CompressorBase& owner, int32_t width)
        : module(owner), points(static_cast<size_t>(width > 0 ? width : 0), 0.0f) {
        // Read before the points are computed, so a parameter change after this line raises the
        // module's version past the stored one.
        version = owner.waveformVersion;
        fill();
    }
    uint64_t getLength() override { return points.size(); }
    float getSample(uint64_t index) override { return index < points.size() ? points[index] : 0.0f; }
    int32_t getPolarity() override { return 0; }
    void update() override {
        fill();
        Halvern::SampleProvider::update();
    }

private:
    void fill() {
        const auto width = static_cast<int32_t>(points.size());
        for (int32_t i = 0; i < width; ++i)
            points[static_cast<size_t>(i)] = module.curveValue(i, width);
    }

    // Held by reference: the module must outlive the provider.
    CompressorBase& module;
    std::vector<float> points;
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kCompressorBaseSpecs) == CompressorBase::kNumParameters);
const ParameterTable CompressorBase::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kCompressorBaseSpecs, &DvkEffect::kParameterTable);

CompressorBase::CompressorBase(InstrumentServices* instrument, const std::string& uid,
                               std::unique_ptr<CompressorSettings> owned)
    : DvkEffect(instrument, uid), settings(std::move(owned)) {
    // The base gets a plain pointer, while ownership stays in the settings member.
    setSettings(settings.get());
    addOutput("RMS", 0.0f);
    addOutput("Gain Reduction", 0.0f);
}

CompressorBase::~CompressorBase() {
    // The settings member is destroyed before the base class destructor runs, so the base must let
    // go of its pointer first.
    setSettings(nullptr);
}

void CompressorBase::setParameter(int32_t index, float value) noexcept {
    DvkEffect::setParameter(index, value);
    // These are the five parameters curveValue reads; attack, release, window and autogain leave
    // the curve unchanged.
    if (index == kThreshold || index == kRatio || index == kRange || index == kUpwards || index == kKneeWidth)
        ++waveformVersion;
}

// Linear between the limits and not clamped: with limits of 0 and 100 ms, 0.25 gives 25 ms.
// releaseMs, windowMs and rangeDb work the same way.
float CompressorBase::attackMs(float value) const noexcept {
    return settings->minAttack + (settings->maxAttack - settings->minAttack) * value;
}

float CompressorBase::releaseMs(float value) const noexcept {
    return settings->minRelease + (settings->maxRelease - settings->minRelease) * value;
}

float CompressorBase::windowMs(float value) const noexcept {
    return settings->minWindow + (settings->maxWindow - settings->minWindow) * value;
}

float CompressorBase::thresholdDb(float value) const noexcept {
    return value * settings->minThreshold;
}

// Without legacyRatio the value is flipped, so parameter 0 gives minSlope and 1 gives maxSlope;
// with it the ends swap. For slopes from 0.2 to 1.0, a value of 0.25 gives 0.4 without legacyRatio
// and 0.8 with it.
float CompressorBase::slopeOf(float ratioValue) const noexcept {
    const float v = settings->legacyRatio ? ratioValue : 1.0f - ratioValue;
    const float maxSlope = settings->maxSlope;
    return maxSlope + (settings->minSlope - maxSlope) * v;
}

// Flipped by the same setting as in slopeOf, so the two stay paired: where the slope is maxSlope
// the factor is minMakeupGain, and where it is minSlope the factor is maxMakeupGain.
float CompressorBase::makeupFactorOf(float ratioValue) const noexcept {
    const float v = settings->legacyRatio ? ratioValue : 1.0f - ratioValue;
    const float minimum = settings->minMakeupGain;
    return minimum + (settings->maxMakeupGain - minimum) * v;
}

float CompressorBase::rangeDb(float value) const noexcept {
    return settings->minRange + (settings->maxRange - settings->minRange) * value;
}

float CompressorBase::kneeDb(float value) const noexcept {
    return value * settings->maxKneeDb;
}

// The text depends on the stored Upwards parameter as well: a slope of 0.25 reads 4.00:1 downwards
// and 0.25:1 upwards.
float CompressorBase::shownRatio(float ratioValue) const noexcept {
    const float s = slopeOf(ratioValue);
    const bool upward = getParameter(kUpwards) > 0.5f;
    return upward ? s : 1.0f / s;
}

// Undoes shownRatio and then slopeOf, under the current Upwards value. For slopes from 0.2 to 1.0,
// downwards and without legacyRatio, a typed 2.5 gives slope 0.4, h 0.75 and the result 0.25. A
// typed 0 counts as slope 1 downwards, which avoids the division by zero. The result is not
// clamped here.
float CompressorBase::normalizedRatio(float shownValue) const noexcept {
    const bool upward = getParameter(kUpwards) > 0.5f;
    const float slope = upward ? shownValue : (shownValue == 0.0f ? 1.0f : 1.0f / shownValue);
    const float minSlope = settings->minSlope;
    const float maxSlope = settings->maxSlope;
    if (minSlope == maxSlope)
        return 0.0f;  // one ratio only: every text reads as the first value
    const float h = (slope - maxSlope) / (minSlope - maxSlope);
    return settings->legacyRatio ? h : 1.0f - h;
}

std::unique_ptr<Halvern::SampleProvider> CompressorBase::getWaveformProvider(int32_t /*index*/, int32_t width,
                                                                            int32_t /*cycles*/) {
    return std::make_unique<CompressorBaseCurveProvider>(*this, width);
}

std::string CompressorBase::getWaveformName(int32_t /*index*/) {
    return std::string(getPluginInfo().displayName);
}

float CompressorBase::curveValue(int32_t i, int32_t width) const noexcept {
    if (width <= 0)
        return 0.0f;
    const float low = settings->uiLowRange;
    const float high = settings->uiHighRange;
    // Dividing by width leaves the last point one step short of the upper end: from -100 to 0 with
    // 100 points, the last x is -1.
    const float x = low + (high - low) * static_cast<float>(i) / static_cast<float>(width);
    // A local detector is set up from the stored parameters, so drawing does not touch the
    // detector of a sounding voice.
    CompressorDetector curve;
    curve.threshold = thresholdDb(getParameter(kThreshold));
    curve.slope = slopeOf(getParameter(kRatio));
    curve.range = rangeDb(getParameter(kRange));
    curve.downward = getParameter(kUpwards) <= 0.5f;
    curve.setKneeWidth(kneeDb(getParameter(kKneeWidth)));
    // The output level is scaled by the same range as the input, so a gain of 0 dB draws the
    // diagonal. Equal range ends divide by zero, and the finite test below turns that into 0.
    const float y = (x + curve.staticGainDb(x) - low) / (high - low);
    return std::isfinite(y) ? std::clamp(y, 0.0f, 1.0f) : 0.0f;
}

void CompressorBase::publishLevels(float rms, float lowestGainDb) noexcept {
    const float minRange = settings->minRange;
    const float maxRange = settings->maxRange;
    writeQmodValue(kRmsOutput, std::clamp(rms * settings->rmsQmodScale, 0.0f, 1.0f));
    // minRange maps to 0 and maxRange to 1: with -60 and 0, a lowest gain of -15 dB gives 0.75.
    writeQmodValue(kGainReductionOutput, std::clamp((lowestGainDb - minRange) / (maxRange - minRange), 0.0f, 1.0f));
}

// Approximates exp(-1 / n), where n is the time in whole samples. At 44100 Hz, 10 ms gives n = 441
// and about 0.9977.
float CompressorBase::timeCoefficient(float ms, float rate) noexcept {
    auto n = static_cast<float>(std::trunc(rate * ms * 0.001f));
    if (!(n >= 1.0f))
        n = 1.0f;  // shorter than one sample (and a NaN) counts as one sample
    const float x = -1.0f / n;
    // The exponential series up to the fourth power, in nested form. It is least exact at n = 1,
    // where it gives 0.375 instead of about 0.368.
    return 1.0f + x * (1.0f + (x / 24.0f) * (12.0f + x * (4.0f + x)));
}

// ---- voices ----------------------------------------------------------------------------

using VoiceBase = CompressorBase::VoiceBase;

// Detector values change at once, while the ratio's slope and the makeup gain only get new targets
// and glide there.
void VoiceBase::handleParameterChange(int32_t index, float value) noexcept {
    const float rate = compressor->getSampleRate();
    switch (index) {
    case kAttack: detector.attackCoefficient = timeCoefficient(compressor->attackMs(value), rate); break;
    case kRelease: detector.releaseCoefficient = timeCoefficient(compressor->releaseMs(value), rate); break;
    case kWindow: detector.windowCoefficient = timeCoefficient(compressor->windowMs(value), rate); break;
    case kThreshold:
        // Kept in the voice as well because the makeup gain is computed from it.
        thresholdDbValue = compressor->thresholdDb(value);
        detector.threshold = thresholdDbValue;
        updateMakeupTarget();
        break;
    case kRatio:
        // Set before updateMakeupTarget, which reads it.
        makeupFactor = compressor->makeupFactorOf(value);
        slopeSmoothing.setTarget(compressor->slopeOf(value));
        updateMakeupTarget();
        break;
    // The passed value is not used: updateMakeupTarget reads the voice's modulation value, which
    // must already be the new one.
    case kAutogain: updateMakeupTarget(); break;
    case kRange: detector.range = compressor->rangeDb(value); break;
    case kUpwards: detector.downward = value <= 0.5f; break;
    case kKneeWidth: detector.setKneeWidth(compressor->kneeDb(value)); break;
    default: break;
    }
}

void VoiceBase::onSettingsChanged() noexcept {
    updateMakeupTarget();
    updateSmoothingCoefficients();
    // The jumps come last so that they land on the targets and do not glide from the old gain.
    makeup.jump();
    slopeSmoothing.jump();
}

void VoiceBase::updateVoice() noexcept {
    // The level restarts from full scale; the mean square of the RMS window carries on (a
    // restarted note measures on from what the window last held). Only a mean square that a
    // NaN or an infinity reached is emptied: it would otherwise stay non-finite for good, and
    // this reset is also how the instrument clears an effect after a non-finite block.
    detector.level = 0.0f;
    if (!std::isfinite(detector.meanSquare)) {
        detector.meanSquare = 1e-25f;
        detector.rms = 0.0f;
    }
    // Reads the sample rate afresh, then places both smoothers on their targets so that a restart
    // does not glide from earlier values.
    updateSmoothingCoefficients();
    makeup.jump();
    slopeSmoothing.jump();
}

void VoiceBase::updateMakeupTarget() noexcept {
    // Until the voice has enough modulation values the amount is 0, which gives a makeup gain of
    // exactly 1.
    const float amount = getNumModulationValues() > kAutogain ? getModulationValue(kAutogain) : 0.0f;
    const float gainScale = compressor->getCompressorSettings().gainScale;
    // With a threshold of -20 dB, a factor of 0.5, a gainScale of 0 and full amount this is -10 +
    // 20 = 10 dB, a linear gain of about 3.16.
    const float db = (makeupFactor * thresholdDbValue - thresholdDbValue + gainScale) * amount;
    // The constant is ln(10) / 20, which turns decibels into a natural exponent.
    makeup.setTarget(std::exp(db * 0.115129255f));
}

void VoiceBase::updateSmoothingCoefficients() noexcept {
    const auto& settings = compressor->getCompressorSettings();
    const float rate = compressor->getSampleRate();
    makeup.coefficient = Dezipper::coefficientFor(settings.autogainDezipper, rate);
    slopeSmoothing.coefficient = Dezipper::coefficientFor(settings.ratioDezipper, rate);
}

void VoiceBase::endBlock(float lowestGainDb) noexcept {
    makeup.endBlock();
    slopeSmoothing.endBlock();
    // Publishes the RMS as it stands at the end of the block, but the gain as the lowest value the
    // caller passes in.
    compressor->publishLevels(detector.rms, lowestGainDb);
}

} // namespace Dvk
