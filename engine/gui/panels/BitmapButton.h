#pragma once
// The two bitmap button views of a style class (`Name`): bitmap boxes (BitmapBox.h) that only
// differ in kind. `BitmapButton` steps through its frames on each left press, `BitmapKickButton`
// is set while the left button is held; the panel's button items (GenericCustomButton.h) give
// them that behaviour, reading the kind from `momentary`.
//
// Threading: main (editor) thread only.

#include <cstring>

#include "framework/gui/BitmapBox.h"

namespace Halvern {

template <const char* Name>
class BitmapButton : public BitmapBox<Name> {
public:
    static constexpr bool momentary = false;
    using BitmapBox<Name>::BitmapBox;
    bool isTypeOf(const char* name) const override {
        return name != nullptr && (std::strcmp(name, "BitmapButton") == 0 || BitmapBox<Name>::isTypeOf(name));
    }
};

template <const char* Name>
class BitmapKickButton : public BitmapBox<Name> {
public:
    static constexpr bool momentary = true;
    using BitmapBox<Name>::BitmapBox;
    bool isTypeOf(const char* name) const override {
        return name != nullptr && (std::strcmp(name, "BitmapKickButton") == 0 || BitmapBox<Name>::isTypeOf(name));
    }
};

} // namespace Halvern
