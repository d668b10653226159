/*
 * Sets up the drive module: its "Drive" parameter, its oversampling setting, its voices and the
 * transfer curve drawn for it. The oversampling setting picks a voice type at the moment the voice
 * manager is created. The drawn curve is computed from the current "Drive" with the static
 * functions at the end, and a version number, raised whenever "Drive" is set, goes out with each
 * new provider.
 */
#include "engine/modules/effects/shaping/GarrowDriveEffect.h"

#include <iterator>
#include <vector>

#include "engine/modules/effects/shaping/GarrowDriveVoice.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

constexpr ParameterSpec kGarrowDriveSpecs[] = {
    ParameterSpec::percent("Drive", 0.5f),
};

// The oversampling stage is part of the voice's type, so each setting gets its own instantiation
// and a voice cannot change stage later.
template <class Stage>
std::unique_ptr<Halvern::IVoiceManager> garrowDriveManager(GarrowDriveEffect* module, int32_t voices) {
    return std::make_unique<Halvern::VoiceManager<GarrowDriveEffect::Voice<Stage>>>(module, 2, voices);
}

} // namespace

// The transfer curve over inputs -1, -1 + 2/n, .., 1 - 2/n (the identity ramp below the
// threshold). Points past the end read 0, as every sample source answers outside its samples.
class GarrowDriveEffect::CurveProvider : public Halvern::SampleProvider {
public:
    // A width of zero or less gives an empty curve. The points stay 0 until update() is called.
    CurveProvider(GarrowDriveEffect& owner, int32_t width)
        : owner(owner),
          points(static_cast<size_t>(width > 0 ? width : 0), 0.0f) {}

    uint64_t getLength() override { return points.size(); }
    float getSample(uint64_t index) override { return index < points.size() ? points[index] : 0.0f; }
    void update() override {
        // The points are refilled before the base class's update runs, so anything it triggers
        // finds the new curve.
        recompute();
        SampleProvider::update();
    }

private:
    void recompute() {
        // An empty curve would make the step below a division by zero.
        if (points.empty())
            return;
        const float b = driveFactor(owner.getParameter(kDrive));
        // Four points give a step of 0.5 and the inputs -1, -0.5, 0 and 0.5; the input 1 itself is
        // not reached.
        const float step = 2.0f / static_cast<float>(points.size());
        const bool shaped = shapes(b);
        // The compensation depends on the drive alone, so it is computed once for all points, and
        // only when the curve is in use.
        const float c = shaped ? compensation(b) : 1.0f;
        float x = -1.0f;
        for (float& point : points) {
            point = shaped ? c * curveDividedForm(b * x) : x;
            x += step;
        }
    }

    // Read again at each update(), so the module must outlive the provider's updates.
    GarrowDriveEffect& owner;
    std::vector<float> points;
};

static_assert(DvkEffect::kNumEffectParameters + std::size(kGarrowDriveSpecs) == GarrowDriveEffect::kNumParameters);
const ParameterTable GarrowDriveEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kGarrowDriveSpecs, &DvkEffect::kParameterTable);

// ---- settings -------------------------------------------------------------------------------

void GarrowDriveEffect::GarrowDriveSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    value.get<picojson::object>()["oversample"] = picojson::value(static_cast<int64_t>(oversample.load()));
}

bool GarrowDriveEffect::GarrowDriveSettings::setState(const picojson::value& value) {
    // A missing, non-numeric or unreadable member leaves the default of 0, and the call still
    // succeeds. Any integer that can be read is stored without a range check.
    reset();
    const picojson::value* member = Halvern::jsonMember(value, "oversample");
    int64_t amount = 0;
    if (member != nullptr && Halvern::jsonIsNumber(*member) && Halvern::jsonReadInt64(*member, amount))
        oversample = amount;
    return true;
}

void GarrowDriveEffect::GarrowDriveSettings::reset() {
    oversample = 0;
}

// ---- module ---------------------------------------------------------------------------------

GarrowDriveEffect::GarrowDriveEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid),
      driveSettings(std::make_unique<GarrowDriveSettings>()) {
    waveformVersion = 1;
    setSettings(driveSettings.get());
}

GarrowDriveEffect::~GarrowDriveEffect() {
    // The base class outlives the settings member, so its pointer is cleared first.
    setSettings(nullptr);
}

void GarrowDriveEffect::setParameter(int32_t index, float value) noexcept {
    DvkEffect::setParameter(index, value);
    // Raised after the base class has taken the value, and even when the value is the same as
    // before.
    if (index == kDrive)
        ++waveformVersion;
}

std::unique_ptr<Halvern::IVoiceManager> GarrowDriveEffect::createVoiceManager() {
    using Halvern::Dsp::StereoFloat;
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    // The setting is the power of two of the oversampling: 0 runs at the plain rate, 3 at eight
    // times. A later change needs a new manager to take effect, and callers must expect null for
    // values outside 0 to 3.
    switch (driveSettings->oversample.load(std::memory_order_relaxed)) {
    case 0: return garrowDriveManager<Halvern::Dsp::OversampleNone<StereoFloat>>(this, voices);
    case 1: return garrowDriveManager<Halvern::Dsp::Oversample2X<StereoFloat>>(this, voices);
    case 2: return garrowDriveManager<Halvern::Dsp::Oversample4X<StereoFloat>>(this, voices);
    case 3: return garrowDriveManager<Halvern::Dsp::Oversample8X<StereoFloat>>(this, voices);
    default: return nullptr;
    }
}

std::unique_ptr<Halvern::SampleProvider> GarrowDriveEffect::getWaveformProvider(int32_t /*index*/, int32_t width,
                                                                                int32_t /*cycles*/) {
    auto provider = std::make_unique<CurveProvider>(*this, width);
    // A version of 0 leaves the provider with the one it was built with.
    if (waveformVersion != 0)
        provider->setVersion(waveformVersion);
    return provider;
}

std::string GarrowDriveEffect::getWaveformName(int32_t /*index*/) {
    return getPresetName();
}

float GarrowDriveEffect::curveDividedForm(float y) noexcept {
    const float s = y * y;
    // An odd function with slope 1 at zero that stays close to tanh for small inputs: y = 1 gives
    // 671 / 881.04, about 0.7616. For large y it falls back towards 0, roughly as 24 / y. The
    // denominator is at least 600, so any finite y of moderate size divides cleanly.
    return ((s + 70.0f) * s + 600.0f) * y / (((s / 24.0f + 11.0f) * s + 270.0f) * s + 600.0f);
}

float GarrowDriveEffect::compensation(float b) noexcept {
    const float b2 = b * b;
    // Dividing by the curve at b makes a full-scale input come out at exactly q, up to rounding.
    // For b = 1, q is about 0.7558 and the result about 0.992. The curve is 0 at b = 0, so b must
    // not be zero here.
    const float q = 0.999996f - 0.2979094f * b + 0.05881076f * b2 - 0.005281829f * b2 * b + 0.0001783854f * b2 * b2;
    return q / curveDividedForm(b);
}

} // namespace Dvk::Fx
