#pragma once
// Views that can take drops: a view takes drops when it implements this interface and
// `accepts` answers true (DropTargetTracker.h).
//
// Threading: main (editor) thread only.

namespace Halvern {

class IDropable {
public:
    virtual ~IDropable() = default;
    virtual bool accepts() = 0;
};

} // namespace Halvern
