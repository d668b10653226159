#pragma once
// Zero-crossing search over a sample provider, for moving frame positions (start, loop or slice
// points) onto nearby zero crossings.
//
// Pairs (f, f + 1) of the provider's values s match for type 0 (rising: s[f] <= 0 and
// s[f + 1] >= 0), type 1 (falling: s[f] >= 0 and s[f + 1] <= 0) and type 2 (either:
// s[f] x s[f + 1] <= 0); other types never match. Values outside the provider read as 0.
//
// Threading: runs on the main thread over a provider that nothing changes meanwhile.

#include <cstdint>
#include <vector>

namespace Halvern {
class SampleProvider;
}

namespace Dvk {

// The search range `snapToZeroCrossings` uses.
constexpr int64_t kZeroCrossingSnapRange = 1024;

bool isZeroCrossing(Halvern::SampleProvider& provider, int64_t frame, int type);
// Forward: tests f = position, position + 1, ... while f + 1 <= limit, with
// limit = min(position + range, length - 1) - 1 (the length compared unsigned, so an empty
// provider bounds nothing). Backward: tests f = position, position - 1, ... while f > lower,
// with lower = position - range + 1 when range < position, else 1. The first match becomes
// `position`. Returns whether one was found; the position is unchanged otherwise. A negative
// position or range finds nothing.
bool findZeroCrossing(Halvern::SampleProvider& provider, int64_t& position, int64_t range, bool forward,
                      int type);
// Both directions from the same position; the backward match wins only when strictly closer,
// so ties go forward.
bool findNearestZeroCrossing(Halvern::SampleProvider& provider, int64_t& position, int64_t range, int type);
// Moves every position to its nearest crossing within kZeroCrossingSnapRange frames.
void snapToZeroCrossings(Halvern::SampleProvider& provider, std::vector<int64_t>& positions, int type);

} // namespace Dvk
