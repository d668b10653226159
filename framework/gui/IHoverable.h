#pragma once
// Views with a hover look: `hoverChanged` is called after the view's hover flag changed.
//
// Threading: main (editor) thread only.

namespace Halvern {

class IHoverable {
public:
    virtual ~IHoverable() = default;
    virtual void hoverChanged() = 0;
};

} // namespace Halvern
