/*
 * Turns pieces of a parsed JSON panel description into values a panel builder can use, and places
 * a child view from its coordinates. The lookups go through one member search that answers null
 * for a missing key or a non-object, and the typed readers add their own type check on top.
 * Pointers handed out refer into the caller's JSON, so they last only while that JSON lives
 * unchanged.
 */
#include "engine/gui/panels/PanelDescription.h"

#include <cmath>

#include "framework/gui/toolkit/CRect.h"
#include "framework/gui/toolkit/CView.h"

namespace Halvern::PanelDescription {

namespace {

// The object test comes first because picojson's get fails on a value of another type.
const picojson::value* member(const picojson::value& json, const char* key) {
    if (!json.is<picojson::object>())
        return nullptr;
    const picojson::object& object = json.get<picojson::object>();
    const auto found = object.find(key);
    return found != object.end() ? &found->second : nullptr;
}

// A number as a 64-bit integer (truncated toward zero, limited to the range); none else.
bool integerOf(const picojson::value* value, int64_t& result) {
    if (value == nullptr || !value->is<double>())
        return false;
    const double number = value->get<double>();
    // fmin and fmax ignore a NaN operand, so without this test NaN would come out as the limit
    // instead of being refused.
    if (std::isnan(number))
        return false;
    // Just below 2^63 (about 9.223e18), so the cast to int64_t is always defined; infinities end
    // up at the limit too.
    constexpr double kLimit = 9.2e18;
    result = static_cast<int64_t>(std::trunc(std::fmax(-kLimit, std::fmin(kLimit, number))));
    return true;
}

} // namespace

const picojson::array* itemsOf(const picojson::value& json) {
    const picojson::value* items = member(json, "items");
    return items != nullptr && items->is<picojson::array>() ? &items->get<picojson::array>() : nullptr;
}

const std::string* textMember(const picojson::value& json, const char* key) {
    const picojson::value* value = member(json, key);
    return value != nullptr && value->is<std::string>() ? &value->get<std::string>() : nullptr;
}

bool isModal(const picojson::value& element) {
    const picojson::value* modal = member(element, "modal");
    return modal != nullptr && modal->is<bool>() && modal->get<bool>();
}

std::string childClass(const picojson::value& element, const std::string& containerName, int64_t numViews) {
    if (const std::string* name = textMember(element, "class"))
        return *name;
    if (containerName.empty())
        return {};
    // With a container named "Main" that holds 2 views, the child is named "Main.3".
    return containerName + "." + std::to_string(numViews + 1);
}

void placeAt(const picojson::value& element, zorv::gui::CView& view) {
    int64_t x = 0;
    int64_t y = 0;
    if (!integerOf(member(element, "x"), x) || !integerOf(member(element, "y"), y))
        return;
    const zorv::gui::CRect& current = view.getViewSize();
    // The size is taken before the view changes: a 100 by 30 view placed at (10, 20) gets (10, 20,
    // 110, 50).
    const zorv::gui::CRect rect(static_cast<double>(x), static_cast<double>(y),
                                static_cast<double>(x) + current.getWidth(),
                                static_cast<double>(y) + current.getHeight());
    view.setViewSize(rect, true);
    view.setMouseableArea(rect);
}

int32_t parameterOf(const picojson::value& json) {
    const picojson::value* value = member(json, "parameter");
    int64_t index = 0;
    // The round trip detects lost information: 3.5 becomes 3 and differs, and 1e19 is limited to
    // 9.2e18 and differs, so both give -1. 4294967297 passes and keeps its low 32 bits, 1.
    if (value == nullptr || !integerOf(value, index) || static_cast<double>(index) != value->get<double>())
        return -1;
    // Truncation to 32 bits (modular, as the description's integers were always read).
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(index)));
}

} // namespace Halvern::PanelDescription
