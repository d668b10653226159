/*
 * Loads a named transfer curve for the waveshaper, publishes it to the voices and offers it to
 * displays as samples. A program state leads to setModel, which checks the name, reads and parses
 * the file, builds a table and publishes it through the shared curve slot. Each step that fails
 * ends the load early and leaves the earlier table in use, so the stored name and the active curve
 * can differ. Voices and the display provider read the same slot.
 */
#include "engine/modules/effects/shaping/CustomShaperEffect.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "engine/modules/effects/shaping/CustomShaperVoice.h"
#include "engine/modules/effects/shaping/ShapingHelpers.h"
#include "engine/project/FileSystem.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

constexpr ParameterSpec kCustomShaperSpecs[] = {
    ParameterSpec::percent("Drive", 0.5f),
};

// A name that stays inside the curve folder: no separator, no parent step, no NUL.
bool isPlainCurveName(const std::string& name) {
    // The test for two dots is a plain substring search, so a harmless name such as a..b is
    // refused as well. NUL is tested because a std::string can hold one in its middle.
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

// The raw curve as a display shows it, one sample per column.
class CustomShaperCurveProvider : public Halvern::SampleProvider {
public:
    // A width of zero or less gives an empty provider, for which getSample returns 0 at every
    // index.
    CustomShaperCurveProvider(CustomShaperEffect& owner, int32_t width)
        : module(owner), samples(static_cast<size_t>(width > 0 ? width : 0), 0.0f) {
        version = owner.waveformVersion;
        fill();
    }
    uint64_t getLength() override { return samples.size(); }
    // 0 outside the samples, as every provider answers.
    float getSample(uint64_t index) override { return index < samples.size() ? samples[index] : 0.0f; }
    void update() override {
        fill();
        Halvern::SampleProvider::update();
    }

private:
    void fill() {
        // Read again on each fill, so update picks up a changed Drive as well as a new curve. A
        // Drive of 0.5 gives a scale of 0.325.
        const float s = CustomShaperEffect::scaleFor(module.getParameter(CustomShaperEffect::kDrive));
        const auto n = static_cast<float>(samples.size());
        ShaperCurveSlot::Reader table(module.getCurve());
        for (size_t i = 0; i < samples.size(); ++i) {
            // Four columns give -1, -0.5, 0 and 0.5: the left end is included, the right end at 1
            // is not. Centre and normalisation gain are left out, so this is not the exact output
            // of a voice.
            const float x = -1.0f + static_cast<float>(i) * 2.0f / n;
            samples[i] = table->at(ShaperCurveTable::position(x, s));
        }
    }

    // Held by reference, so the effect must outlive each provider it hands out.
    CustomShaperEffect& module;
    std::vector<float> samples;
};

} // namespace

// The new specs are numbered after the base's, so adding one here needs a matching entry in the
// Parameter enum before kNumParameters.
static_assert(DvkEffect::kNumEffectParameters + std::size(kCustomShaperSpecs) == CustomShaperEffect::kNumParameters);
const ParameterTable CustomShaperEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kCustomShaperSpecs, &DvkEffect::kParameterTable);

// ---- settings -------------------------------------------------------------------------------

void CustomShaperEffect::CustomShaperSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["dryWetDezipperTime"] = picojson::value(static_cast<double>(dryWetDezipperTime.load()));
    members["scaleDezipperTime"] = picojson::value(static_cast<double>(scaleDezipperTime.load()));
    members["oversample"] = picojson::value(oversample.load());
}

bool CustomShaperEffect::CustomShaperSettings::setState(const picojson::value& value) {
    // Runs first so that keys absent from the new state fall back to their defaults instead of
    // keeping values from the previous one.
    reset();
    if (!value.is<picojson::object>())
        return false;
    readSettingFloat(value, "dryWetDezipperTime", dryWetDezipperTime);
    readSettingFloat(value, "scaleDezipperTime", scaleDezipperTime);
    readSettingBool(value, "oversample", oversample);
    return true;
}

void CustomShaperEffect::CustomShaperSettings::reset() {
    dryWetDezipperTime = 0.0f;
    scaleDezipperTime = 0.0f;
    oversample = false;
}

// ---- module ---------------------------------------------------------------------------------

CustomShaperEffect::CustomShaperEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), shaperSettings(std::make_unique<CustomShaperSettings>()) {
    setSettings(shaperSettings.get());
}

CustomShaperEffect::~CustomShaperEffect() {
    // The base holds a plain pointer to settings this class owns, and those are gone by the time
    // the base destructor runs.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> CustomShaperEffect::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

bool CustomShaperEffect::setProgramState(const picojson::value& value, bool fullState) {
    const bool result = DvkEffect::setProgramState(value, fullState);
    // Without an object the current model stays as it is. An object without the key sets the empty
    // name instead, which still leaves the loaded curve in place.
    if (!value.is<picojson::object>())
        return result;
    const picojson::value* name = Halvern::jsonMember(value, "model");
    setModel(name != nullptr && name->is<std::string>() ? name->get<std::string>() : std::string());
    return result;
}

void CustomShaperEffect::getProgramState(picojson::value& object, bool forState) {
    DvkEffect::getProgramState(object, forState);
    // Relies on the base call having left an object in the value.
    object.get<picojson::object>()["model"] = picojson::value(model);
}

std::string CustomShaperEffect::getModelPath() const {
    if (model.empty())
        return {};
    // A model called Tube gives panelPresets/@CustomShaper/Tube.dat. The name is not tested here;
    // setModel does that before it reads the path.
    return "panelPresets/" + std::string(kTypeId) + "/" + model + ".dat";
}

void CustomShaperEffect::setModel(const std::string& name) {
    // Stored before any check, so getProgramState writes the name back even when its curve could
    // not be loaded.
    model = name;
    if (model.empty() || !isPlainCurveName(model))
        return;
    ProjectServices* project = getProject();
    FileSystem* pack = project != nullptr ? project->getMainPackFileSystem() : nullptr;
    if (pack == nullptr)
        return;
    const std::optional<std::vector<float>> values = parseShaperCurveFile(pack->readText(getModelPath()));
    if (!values || values->empty())
        return;
    // The table is built completely before it is published, and the version goes up only
    // afterwards, so a display that sees a new version finds the new curve.
    curve.publish(buildShaperCurveTable(*values));
    ++waveformVersion;
}

std::unique_ptr<Halvern::SampleProvider> CustomShaperEffect::getWaveformProvider(int32_t /*index*/, int32_t width,
                                                                                int32_t /*cycles*/) {
    return std::make_unique<CustomShaperCurveProvider>(*this, width);
}

std::string CustomShaperEffect::getWaveformName(int32_t /*index*/) {
    return {};
}

float CustomShaperEffect::normalisationGain(const ShaperCurveTable& table, float s) noexcept {
    // The ends are taken at the driven range, not at the ends of the table, so the gain changes
    // with Drive and has to be worked out again for each scale.
    const float high = std::fabs(table.at(ShaperCurveTable::position(1.0f, s)));
    const float low = std::fabs(table.at(ShaperCurveTable::position(-1.0f, s)));
    // Equal magnitudes, such as ends at -0.5 and 0.5, take a gain of 1 whatever their level.
    if (high == low)
        return 1.0f;
    // With end magnitudes 0.8 and 0.5 and a centre of 0.1 the gain is 1 / 0.7, about 1.43. A
    // larger end equal to the centre divides by zero, which the next line turns into 1.
    const float gain = 1.0f / ((high > low ? high : low) - table.centre());
    return std::isfinite(gain) ? gain : 1.0f;
}

} // namespace Dvk::Fx
