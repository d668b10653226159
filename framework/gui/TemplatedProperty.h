#pragma once
// Style values of a class with the class's template as fallback: the class named by the
// class's "template" entry supplies a value the class lacks. One level only: the template's own
// "template" entry is not consulted.
//
// `getTemplatedViewRect` is the view rectangle of the generic style class "CustomClass" (its
// keys "CustomClass.position" and "CustomClass.size", template fallback, default (0, 0, 1, 1)),
// at the current scale.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "framework/gui/GuiProperties.h"

namespace Halvern {

// The generic style class name (a character array, so that templates on a style class name can
// be instantiated on it).
inline constexpr char CustomClassName[] = "CustomClass";

// Instances: std::string, bool, int32_t, float, CColor, CPoint, CBitmapEx*.
template <typename T>
T getTemplatedProperty(GuiProperties& sheet, const std::string& cls, const std::string& key, const T& def);

// The same on the process-wide style sheet.
template <typename T>
T getTemplatedProperty(const std::string& cls, const std::string& key, const T& def) {
    return getTemplatedProperty<T>(*GuiProperties::instance(), cls, key, def);
}

// The view rectangle of `cls` ("<cls>.position", "<cls>.size") with the template fallback.
CRect getTemplatedRect(GuiProperties& sheet, const std::string& cls, const CRect& def = GuiProperties::defaultRect());

CRect getTemplatedViewRect();

} // namespace Halvern
