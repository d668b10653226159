/*
 * Moves frame positions to a nearby pair of samples whose signs meet or cross. The pair test reads
 * two neighbouring values, the directional search repeats it frame by frame, the nearest search
 * runs it both ways, and snapping applies that to a whole list in place.
 */
#include "engine/modules/sampledata/SampleDataSourceZeroCrossing.h"

#include <algorithm>

#include "framework/core/SampleProvider.h"

namespace Dvk {

namespace {

float valueAt(Halvern::SampleProvider& provider, int64_t frame) {
    // The check comes before the cast, since a negative frame would turn into a huge unsigned
    // index.
    return frame < 0 ? 0.0f : provider.getSample(static_cast<uint64_t>(frame));
}

} // namespace

bool isZeroCrossing(Halvern::SampleProvider& provider, int64_t frame, int type) {
    const float a = valueAt(provider, frame);
    const float b = valueAt(provider, frame + 1);
    switch (type) {
    case 0:
        return a <= 0.0f && b >= 0.0f;
    case 1:
        return a >= 0.0f && b <= 0.0f;
    case 2:
        return a * b <= 0.0f;
    default:
        return false;
    }
}

bool findZeroCrossing(Halvern::SampleProvider& provider, int64_t& position, int64_t range, bool forward,
                      int type) {
    if (position < 0 || range < 0)
        return false;
    if (forward) {
        // length - 1 taken unsigned: an empty provider gives the largest value.
        const uint64_t last = provider.getLength() - 1;
        const uint64_t reach = static_cast<uint64_t>(position) + static_cast<uint64_t>(range);
        // With position 100, range 10 and length 1000 this gives limit 109, so frames 100 to 108
        // are tested.
        const int64_t limit = static_cast<int64_t>(std::min<uint64_t>(std::min(reach, last), INT64_MAX)) - 1;
        for (int64_t f = position; f < limit; ++f) { // f + 1 <= limit
            if (isZeroCrossing(provider, f, type)) {
                position = f;
                return true;
            }
        }
        return false;
    }
    // Position 100 with range 10 gives 91 and tests 100 down to 92; position 5 gives 1 and tests 5
    // down to 2.
    const int64_t lower = range < position ? position - range + 1 : 1;
    for (int64_t f = position; f > lower; --f) {
        if (isZeroCrossing(provider, f, type)) {
            position = f;
            return true;
        }
    }
    return false;
}

bool findNearestZeroCrossing(Halvern::SampleProvider& provider, int64_t& position, int64_t range, int type) {
    // Each direction searches on its own copy, because a match overwrites the position it is
    // given.
    int64_t ahead = position;
    int64_t behind = position;
    const bool foundAhead = findZeroCrossing(provider, ahead, range, true, type);
    const bool foundBehind = findZeroCrossing(provider, behind, range, false, type);
    if (foundAhead && foundBehind)
        position = position - behind < ahead - position ? behind : ahead;
    else if (foundAhead)
        position = ahead;
    else if (foundBehind)
        position = behind;
    return foundAhead || foundBehind;
}

// The result is ignored: a position without a match keeps its frame, and two positions may land on
// the same one.
void snapToZeroCrossings(Halvern::SampleProvider& provider, std::vector<int64_t>& positions, int type) {
    for (int64_t& position : positions)
        findNearestZeroCrossing(provider, position, kZeroCrossingSnapRange, type);
}

} // namespace Dvk
