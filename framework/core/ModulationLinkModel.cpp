/*
 * Converts one modulation link description to and from JSON, hands out process-wide serials and
 * supplies display names. Reading works in two stages: the two indices are checked before any
 * field is written, then the other members are read through helpers that replace a missing or
 * unsuitable member with a fallback. That order is what leaves a refused model untouched. Most
 * numeric fields advance the modulation epoch on every write, so loading a model also makes
 * targets rebuild their steps.
 */
#include "framework/core/ModulationLinkModel.h"

#include <array>
#include <atomic>

#include "framework/core/JsonHelpers.h"

namespace Halvern {

namespace {

// Holds the last serial handed out; 0 means none yet, so 0 is never a serial that was taken.
std::atomic<int64_t> modulationLinkModelSerialCounter{0};

// Only a real JSON boolean counts: a number such as 1 yields the fallback.
bool readBool(const picojson::value& object, const char* key, bool fallback) {
    const picojson::value* member = jsonMember(object, key);
    return (member != nullptr && member->is<bool>()) ? member->get<bool>() : fallback;
}

float modulationLinkModelReadFloat(const picojson::value& object, const char* key, float fallback) {
    const picojson::value* member = jsonMember(object, key);
    float value = 0.0f;
    return (member != nullptr && jsonReadFloat(*member, value)) ? value : fallback;
}

// Integer members: an integer, or a number truncated toward zero. `present` tells whether the
// member exists at all; `ok` whether it exists and is a number.
int64_t modulationLinkModelReadInt(const picojson::value& object, const char* key, int64_t fallback, bool& present,
                                   bool& ok) {
    const picojson::value* member = jsonMember(object, key);
    present = member != nullptr;
    int64_t value = 0;
    // Short-circuits when the member is missing, so `member` is never dereferenced as null.
    ok = present && jsonReadInt64(*member, value);
    return ok ? value : fallback;
}

// For members where a missing value and one of the wrong kind may be treated alike; the index
// members need the longer form to tell them apart.
int64_t modulationLinkModelReadInt(const picojson::value& object, const char* key, int64_t fallback) {
    bool present = false;
    bool ok = false;
    return modulationLinkModelReadInt(object, key, fallback, present, ok);
}

} // namespace

ModulationLinkModel::ModulationLinkModel() : serial(takeNextSerial()) {}

int64_t ModulationLinkModel::takeNextSerial() noexcept {
    // The addition is atomic, so two threads never get the same number. Relaxed order is enough
    // because no other data is published through the serial.
    return modulationLinkModelSerialCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Key names must match those in `fromJson`. The older "d" and "b" are not written, so saving a
// model that was loaded from them converts it to "uid" and "t".
void ModulationLinkModel::toJson(picojson::value& value) const {
    picojson::object object;
    object["t"] = picojson::value(static_cast<int64_t>(mappingMode));
    object["ls"] = picojson::value(static_cast<int64_t>(shape));
    object["x"] = picojson::value(x);
    object["e"] = picojson::value(enabled);
    object["o"] = picojson::value(oneShot);
    object["lsa"] = picojson::value(static_cast<double>(shapeAmount));
    object["M"] = picojson::value(static_cast<double>(max));
    object["m"] = picojson::value(static_cast<double>(min));
    object["k"] = picojson::value(static_cast<double>(amount));
    object["p"] = picojson::value(parameter);
    object["s"] = picojson::value(sourceOutput);
    object["uid"] = picojson::value(uid);
    value = picojson::value(std::move(object));
}

bool ModulationLinkModel::fromJson(const picojson::value& value) {
    if (!value.is<picojson::object>())
        return false;

    // The indices first: a model that could index past the modulation arrays is refused whole.
    bool present = false;
    bool ok = false;
    // A missing "p" is accepted as parameter 0, but one that is present must be a number in range:
    // 127 passes, while 128, -1 or a text refuses the model.
    const int64_t newParameter = modulationLinkModelReadInt(value, "p", 0, present, ok);
    if (present && (!ok || newParameter < 0 || newParameter >= kMaxParameters))
        return false;
    // The upper limit here is inclusive, unlike that of "p". Whether the source really has this
    // output is checked on connecting.
    const int64_t newOutput = modulationLinkModelReadInt(value, "s", 0, present, ok);
    if (present && (!ok || newOutput < 0 || newOutput > kMaxSourceOutput))
        return false;

    // "uid" wins when both names exist. With neither, the text is cleared so that a reused model
    // does not keep its previous target.
    if (jsonHasString(value, "uid"))
        uid = jsonMember(value, "uid")->get<std::string>();
    else if (jsonHasString(value, "d"))
        uid = jsonMember(value, "d")->get<std::string>();
    else
        uid.clear();

    // A boolean "b" takes precedence over "t"; a "b" of another kind is ignored and "t" is read.
    const picojson::value* bipolar = jsonMember(value, "b");
    if (bipolar != nullptr && bipolar->is<bool>()) {
        mappingMode = bipolar->get<bool>() ? Bipolar : Scaled;
    } else {
        // Values outside 0..5 are kept (the link then has no effect); anything beyond the
        // unsigned 32-bit range reads as the first mode without effect.
        const int64_t mode = modulationLinkModelReadInt(value, "t", 0);
        // 7 is kept as 7, whereas -1 and 2^32 both become 6. Checking before the cast matters,
        // since 2^32 would otherwise wrap to 0 and turn into Scaled.
        mappingMode = (mode >= 0 && mode <= UINT32_MAX) ? static_cast<uint32_t>(mode)
                                                        : kNumMappingModes;
    }
    // The range check guards the narrowing cast: 20 is kept, but a value beyond 32 bits becomes
    // Linear rather than some unrelated shape.
    const int64_t newShape = modulationLinkModelReadInt(value, "ls", 0);
    shape = (newShape >= INT32_MIN && newShape <= INT32_MAX) ? static_cast<int32_t>(newShape)
                                                             : Linear;
    x = readBool(value, "x", true);
    enabled = readBool(value, "e", true);
    oneShot = readBool(value, "o", false);
    // Missing members take these fallbacks, not the values the model held before. For "k" that is
    // 0, although a newly made model starts at 1.
    shapeAmount = modulationLinkModelReadFloat(value, "lsa", 1.0f);
    max = modulationLinkModelReadFloat(value, "M", 1.0f);
    min = modulationLinkModelReadFloat(value, "m", 0.0f);
    amount = modulationLinkModelReadFloat(value, "k", 0.0f);
    parameter = newParameter;
    sourceOutput = newOutput;
    return true;
}

// The entries must stay in the order of `MappingMode`, which indexes them. The strings are static,
// so the returned reference stays valid after the call.
const std::string& ModulationLinkModel::getMappingModeName(uint32_t mode) {
    static const std::array<std::string, kNumMappingModes> names{
        "Scaled", "Bipolar", "Center Scaled", "Reverse Scaled", "Unipolar", "Reverse Unipolar"};
    static const std::string none;
    return mode < names.size() ? names[mode] : none;
}

const std::string& ModulationLinkModel::getShapeName(int32_t shape) {
    static const std::array<std::string, kNumShapes> names{
        "Linear",       "Square",       "Cubic",        "InvSquare",    "InvCubic",
        "SquareRoot",   "CubeRoot",     "Sine",         "DoubleSine",   "Quantize0025",
        "Quantize0050", "Quantize0075", "Quantize2550", "Quantize5075", "Quantize75100"};
    static const std::string none;
    // The negative test must precede the cast to size_t, which would turn -1 into a huge index.
    return (shape >= 0 && shape < kNumShapes) ? names[static_cast<size_t>(shape)] : none;
}

} // namespace Halvern
