#pragma once
// An empty base that carries a view's style class name as a template argument, so one class
// template serves several style classes.
//
// Threading: none (no state).

namespace Halvern {

template <const char* Name>
struct NamedObject {
    static constexpr const char* className() { return Name; }
};

// The style class of the modal obscurer.
inline constexpr char ModalObscurerClassName[] = "ModalBackground";

} // namespace Halvern
