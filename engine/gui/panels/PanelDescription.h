#pragma once
// Reading the JSON description of a panel and of its children, with every member checked for
// its type: a member of the wrong type counts as absent and nothing here throws.
//
// - "items": an array (else none);
// - "type", "class": texts (else absent);
// - "modal": only the boolean true makes a child modal;
// - "x", "y": a child moves only when both are numbers; they are read as 64-bit integers
//   (truncated toward zero, limited to the 64-bit range) and placed as doubles;
// - "parameter": an integer number (no fraction, inside the 64-bit range) truncated to 32
//   bits; anything else gives -1 (unbound).
// A child without "class" gets "<container name>.<number of views + 1>", or the empty name in
// an unnamed container.
//
// Threading: main (editor) thread only.

#include <picojson.h>

#include <cstdint>
#include <string>

namespace zorv::gui {
class CView;
}

namespace Halvern::PanelDescription {

const picojson::array* itemsOf(const picojson::value& json);
const std::string* textMember(const picojson::value& json, const char* key);
bool isModal(const picojson::value& element);
std::string childClass(const picojson::value& element, const std::string& containerName, int64_t numViews);
// Moves the view's top-left corner to ("x", "y") keeping its size; nothing without both.
void placeAt(const picojson::value& element, zorv::gui::CView& view);
int32_t parameterOf(const picojson::value& json);

} // namespace Halvern::PanelDescription
