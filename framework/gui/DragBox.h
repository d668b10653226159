#pragma once
// The floating box that follows the pointer during a drag (IDragable.h): a text box of the
// style class "DragBox".
//
// Threading: main (editor) thread only.

#include <cstring>

#include "framework/gui/TextVectorBox.h"

namespace Halvern {

inline constexpr char DragBoxName[] = "DragBox";

class DragBox : public TextVectorBox<DragBoxName> {
public:
    using TextVectorBox::TextVectorBox;

    bool isTypeOf(const char* name) const override {
        return (name != nullptr && std::strcmp(name, DragBoxName) == 0) || TextVectorBox::isTypeOf(name);
    }
};

} // namespace Halvern
