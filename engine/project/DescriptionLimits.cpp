#include "engine/project/DescriptionLimits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "framework/core/JsonHelpers.h"
#include "framework/core/VstPlugin.h"

namespace Dvk {

namespace {

// Channels the in-process host and the VST3 shell lay out (a stereo instrument needs 2; 32
// leaves room for surround and multi-output layouts).
constexpr int64_t kMaxChannels = 32;
// Programs the host walks one by one when it reads their names.
constexpr int64_t kMaxPrograms = 128;
// Samples of one control block: every module sizes block buffers with it.
constexpr int64_t kMaxControlBlock = 4096;
// Voices per module voice manager = maxPolyphony x this; the product keeps it small.
constexpr int64_t kMaxPolyphonyScaling = 16;
// The layer's own voice limit (its settings limit "polyphony" to the same range).
constexpr int64_t kMaxPolyphony = 1024;
// The instrument's shared modulation-link pool (the instrument limits it to the same bound).
constexpr int64_t kMaxLinkPool = 65536;
constexpr int64_t kMaxLoaderQueue = 65536;
constexpr int64_t kMaxEditorSide = 16384;

std::string numberText(const picojson::value& value) {
    if (value.is<int64_t>())
        return std::to_string(value.get<int64_t>());
    const double number = Halvern::jsonToDouble(value, 0.0);
    if (std::trunc(number) == number && std::fabs(number) < 9.0e18)
        return std::to_string(static_cast<int64_t>(number));  // 1e9 reads as 1000000000
    return fmt::format("{}", number);
}

} // namespace

const std::vector<DescriptionLimit>& descriptionLimits() {
    static const std::vector<DescriptionLimit> limits = {
        {"numInputs", 0, kMaxChannels},
        // The instrument renders a stereo pair: fewer than two outputs would leave it writing
        // past the host's output buffers.
        {"numOutputs", 2, kMaxChannels},
        {"numPrograms", 1, kMaxPrograms},
        {"controlRate", 1, kMaxControlBlock},
        {"modulatorsRate", 1, kMaxControlBlock},
        {"maxPolyphony", 1, kMaxPolyphony},
        {"maxLinuxPolyphony", 1, kMaxPolyphony},
        {"voiceManagerPolyphonyScaling", 1, kMaxPolyphonyScaling},
        {"numDecimators", 0, Halvern::VstPlugin::kMaxOversamplingExponent},
        {"modulationLinksPoolSize", 0, kMaxLinkPool},
        {"backgroundSampleLoaderQueueSize", 1, kMaxLoaderQueue},
        {"editorWidth", 1, kMaxEditorSide},
        {"editorHeight", 1, kMaxEditorSide},
        {"editorMinWidth", 1, kMaxEditorSide},
        {"editorMinHeight", 1, kMaxEditorSide},
    };
    return limits;
}

std::vector<std::string> limitDescriptionSizes(picojson::value& description) {
    std::vector<std::string> changes;
    for (const DescriptionLimit& limit : descriptionLimits()) {
        picojson::value* member = Halvern::jsonMember(description, limit.key);
        if (member == nullptr || !Halvern::jsonIsNumber(*member))
            continue;
        double value = 0.0;
        Halvern::jsonReadDouble(*member, value);
        // Integer keys take the integer part of a number (as their getters do); NaN cannot come
        // from JSON text.
        const double whole = std::trunc(value);
        if (whole >= static_cast<double>(limit.minimum) && whole <= static_cast<double>(limit.maximum))
            continue;
        const int64_t used = whole < static_cast<double>(limit.minimum) ? limit.minimum : limit.maximum;
        changes.push_back(fmt::format("{} {} is outside {}..{}; {} is used", limit.key, numberText(*member),
                                      limit.minimum, limit.maximum, used));
        *member = picojson::value(used);
    }
    return changes;
}

} // namespace Dvk
