/*
 * Turns a text list of whole numbers into a table of floats and looks inputs up in it. Both
 * reset() and setState() end in parseMapping(), which checks the text, divides the numbers and
 * hands the result to publish(). A voice reads through mapInput(), which holds a reader scope
 * while it uses the current table. Changing the mapping text or the divisor directly has no effect
 * on the output until parseMapping() runs.
 */
#include "engine/modules/modulators/DiscreteValueMapper.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {
// A single entry after the modulator base's seven, hence index 7 for kValue.
constexpr ParameterSpec kDiscreteValueMapperSpecs[] = {
    ParameterSpec::percent("Value", 0.0f),
};

// The whole numbers of an accepted mapping text: an array of at least two JSON integers.
bool wholeNumbers(const std::string& text, std::vector<int64_t>& out) {
    picojson::value parsed;
    std::string error;
    if (!Halvern::parseJson(text, parsed, error) || !parsed.is<picojson::array>())
        return false;
    const picojson::array& a = parsed.get<picojson::array>();
    if (a.size() < 2)
        return false;
    // On failure the numbers before the offending element remain in the output, so the caller must
    // replace them: [1, "a"] returns false with 1 already added.
    for (const picojson::value& element : a) {
        if (Halvern::jsonKind(element) != Halvern::JsonKind::Integer)
            return false;
        out.push_back(element.get<int64_t>());
    }
    return true;
}
} // namespace

// ---- settings -------------------------------------------------------------------------------

DvkDiscreteValueMapper::DvkDiscreteValueMapperSettings::DvkDiscreteValueMapperSettings() { reset(); }

// Nothing waits for readers here, so no voice may be in mapInput() any more.
DvkDiscreteValueMapper::DvkDiscreteValueMapperSettings::~DvkDiscreteValueMapperSettings() {
    delete table.exchange(nullptr);
}

void DvkDiscreteValueMapper::DvkDiscreteValueMapperSettings::reset() {
    interpolate.store(false, std::memory_order_relaxed);
    nsteps = 4;
    mapping = kDefaultMapping;
    parseMapping();
}

// The order matters: after the exchange new readers get the new table, and only those already
// inside can hold the old one. Waiting for them before the delete keeps their pointer valid. The
// caller blocks for that time; the first call finds no previous table and does not wait.
void DvkDiscreteValueMapper::DvkDiscreteValueMapperSettings::publish(std::vector<float> entries) {
    const std::vector<float>* previous = table.exchange(new std::vector<float>(std::move(entries)));
    if (previous != nullptr) {
        readers.waitForReaders();
        delete previous;
    }
}

void DvkDiscreteValueMapper::DvkDiscreteValueMapperSettings::parseMapping() {
    std::vector<int64_t> numbers;
    if (!wholeNumbers(mapping, numbers)) {
        interpolate.store(false, std::memory_order_relaxed);
        // The text is replaced too, so getState() writes the mapping actually in use. The divisor
        // is kept: with 8 the fallback gives 0.125, 0.25, 0.375 and 0.5.
        mapping = kDefaultMapping;
        numbers = {1, 2, 3, 4};
    }
    // A divisor of 0 reads as 4, as the fallback does.
    if (nsteps == 0)
        nsteps = 4;
    // Entries are not limited to 0 .. 1: a 6 over 4 gives 1.5, and a negative divisor flips the
    // signs.
    const auto divisor = static_cast<float>(nsteps);
    std::vector<float> entries;
    entries.reserve(numbers.size());
    for (int64_t n : numbers)
        entries.push_back(static_cast<float>(n) / divisor);
    publish(std::move(entries));
}

float DvkDiscreteValueMapper::DvkDiscreteValueMapperSettings::mapInput(float x) const noexcept {
    // The scope must open before the pointer is loaded and last until the entry has been read, or
    // publish() could free the table in between.
    Halvern::ReaderHandOver::Scope scope(readers);
    const std::vector<float>* t = table.load();
    if (t == nullptr || t->empty())
        return 0.0f;
    const std::vector<float>& T = *t;
    const int32_t a = static_cast<int32_t>(T.size()) - 1;
    const float in = std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
    // Position in the table, from 0 to the last index a. For the default table 0.4 gives 1.2: the
    // nearest entry is 0.5, the blend 0.5 + 0.25 x 0.2 = 0.55. Halves round up, so 0.5 (position
    // 1.5) picks 0.75. Without blending, the first and last entries cover half as much input as
    // the inner ones.
    const float b = static_cast<float>(a) * in;
    if (!interpolate.load(std::memory_order_relaxed))
        return T[static_cast<size_t>(std::min(static_cast<int32_t>(b + 0.5f), a))];
    const int32_t c = static_cast<int32_t>(b);
    // An input of 1 lands on the last entry, which has no right neighbour to blend with.
    if (c >= a)
        return T[static_cast<size_t>(a)];
    return T[static_cast<size_t>(c)] + (T[static_cast<size_t>(c) + 1] - T[static_cast<size_t>(c)]) * (b - static_cast<float>(c));
}

std::vector<float> DvkDiscreteValueMapper::DvkDiscreteValueMapperSettings::getStepTable() const {
    // The copy is made while the scope is held, so the caller's vector does not depend on later
    // publishing.
    Halvern::ReaderHandOver::Scope scope(readers);
    const std::vector<float>* t = table.load();
    return t != nullptr ? *t : std::vector<float>();
}

void DvkDiscreteValueMapper::DvkDiscreteValueMapperSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& o = value.get<picojson::object>();
    o["nsteps"] = picojson::value(nsteps);
    o["mapping"] = picojson::value(mapping);
    o["interpolate"] = picojson::value(interpolate.load(std::memory_order_relaxed));
}

bool DvkDiscreteValueMapper::DvkDiscreteValueMapperSettings::setState(const picojson::value& value) {
    // Leaves a complete default table in place even when the value is not an object and the
    // function returns early.
    reset();
    if (!value.is<picojson::object>())
        return false;
    // Keys of another JSON type than their own keep their defaults.
    Halvern::jsonGetInteger(value, "nsteps", nsteps);
    Halvern::jsonGetString(value, "mapping", mapping);
    // The flag is atomic and cannot be filled by the helper directly, hence the local.
    bool on = false;
    if (Halvern::jsonGetBool(value, "interpolate", on))
        interpolate.store(on, std::memory_order_relaxed);
    // Must come after the flag is stored, since a rejected mapping switches blending off again
    // whatever the state said.
    parseMapping();
    return true;
}

// ---- module ---------------------------------------------------------------------------------

static_assert(DvkModulator::kNumModulatorParameters + std::size(kDiscreteValueMapperSpecs) ==
              DvkDiscreteValueMapper::kNumParameters);
const ParameterTable DvkDiscreteValueMapper::kParameterTable = ParameterTable::of(
    DvkModulator::kNumModulatorParameters, kDiscreteValueMapperSpecs, &DvkModulator::kParameterTable);

DvkDiscreteValueMapper::DvkDiscreteValueMapper(InstrumentServices* instrument, const std::string& uid)
    : DvkModulator(instrument, uid), settings(std::make_unique<DvkDiscreteValueMapperSettings>()) {
    setSettings(settings.get());
}

// Clears the base's pointer while the settings still exist; the member is destroyed after this
// body.
DvkDiscreteValueMapper::~DvkDiscreteValueMapper() { setSettings(nullptr); }

std::unique_ptr<Halvern::IVoiceManager> DvkDiscreteValueMapper::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

float DvkDiscreteValueMapper::Voice::computeOutput() const noexcept {
    // A voice that holds no "Value" yet reads as 0 and so gets the table's first entry.
    const float x = getNumModulationValues() > kValue ? getModulationValue(kValue) : 0.0f;
    return mapper->getMapperSettings().mapInput(x);
}

} // namespace Dvk::Mod
