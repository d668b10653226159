#pragma once
// The host's song position as the plug-in instance received it for the block being rendered,
// offered by instances whose host reports one.
//
// Threading: written and read on the audio thread (the instance updates it before the engine
// renders a block).

#include <cstdint>

namespace Halvern {

// The position at the first frame of the current host block. `block` counts the host blocks
// the instance has rendered; `valid` only while the host plays and reports a position in
// quarter notes.
struct HostSongPosition {
    double quarterNotes = 0.0;
    uint64_t block = 0;
    bool valid = false;
};

class IHostSongPositionSource {
public:
    virtual ~IHostSongPositionSource() = default;
    virtual HostSongPosition getHostSongPosition() const noexcept = 0;
};

} // namespace Halvern
