#pragma once
// Vantor::Q6Z::Q6Patch as the modules inside a patch see it: the owner of the patch (the host
// side, which takes transport requests such as 'play') and its stream context, whose buses a
// module may render into. A module finds its patch through its parent's property 'Q6pp', whose
// data is the Q6Patch object itself (getOwningPatch).
//
// Threading: the links are set when the patch is built and do not change while modules render;
// getBusBuffers runs on the audio thread inside the patch's block.

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z {

class Q6StreamManager {
public:
    virtual ~Q6StreamManager();
    // The channel buffers of the 0-based bus for the current block, at least `channels` of them;
    // null when there is no such bus.
    virtual float** getBusBuffers(int bus, int channels) noexcept = 0;
};

class Q6Patch {
public:
    Q6Patch(xrDSP_Parent* owner, Q6StreamManager* streams) noexcept : owner(owner), streams(streams) {}
    virtual ~Q6Patch();
    Q6Patch(const Q6Patch&) = delete;
    Q6Patch& operator=(const Q6Patch&) = delete;

    xrDSP_Parent* getParent() const noexcept { return owner; }
    Q6StreamManager* getStreamContext() const noexcept { return streams; }

private:
    xrDSP_Parent* owner;
    Q6StreamManager* streams;
};

// The patch that owns `parent` (its 'Q6pp' property), or null without one.
Q6Patch* getOwningPatch(xrDSP_Parent* parent);

} // namespace Vantor::Q6Z
