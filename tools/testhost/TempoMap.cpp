/*
 * Keeps tempo changes sorted by time and walks them from the start to answer a query. A change
 * counts from its own instant on, so bpmAt and quartersAt include one that falls exactly on the
 * time asked, while nextChangeAfter skips it, so that stepping from change to change moves
 * forward.
 */
#include "tools/testhost/TempoMap.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace zorv::testhost {

namespace {
double checkedBpm(double bpm) {
    if (!std::isfinite(bpm) || bpm < TempoMap::kMinBpm || bpm > TempoMap::kMaxBpm)
        throw std::invalid_argument("a tempo must be 1-999 BPM");
    return bpm;
}
} // namespace

void TempoMap::setInitialBpm(double bpm) {
    initial = checkedBpm(bpm);
}

void TempoMap::addChange(double seconds, double bpm) {
    if (!std::isfinite(seconds) || seconds < 0.0)
        throw std::invalid_argument("a tempo change needs a time of 0 s or more");
    const Change change{seconds, checkedBpm(bpm)};
    // Finds the first change not earlier than the new one: the one to replace if the times are
    // equal, otherwise the place to insert that keeps the order.
    auto at = std::lower_bound(sorted.begin(), sorted.end(), seconds,
                               [](const Change& c, double t) { return c.seconds < t; });
    if (at != sorted.end() && at->seconds == seconds)
        *at = change;
    else
        sorted.insert(at, change);
}

double TempoMap::bpmAt(double seconds) const {
    double bpm = initial;
    for (const Change& c : sorted) {
        if (c.seconds > seconds)
            break;
        bpm = c.bpm;
    }
    return bpm;
}

// With 120 BPM at first and 60 BPM from 2 s, the position at 3 s is 2 * 120 / 60 + 1 * 60 / 60 = 5
// quarters.
double TempoMap::quartersAt(double seconds) const {
    double quarters = 0.0, from = 0.0, bpm = initial;
    for (const Change& c : sorted) {
        if (c.seconds > seconds)
            break;
        quarters += (c.seconds - from) * bpm / 60.0;
        from = c.seconds;
        bpm = c.bpm;
    }
    return quarters + (seconds - from) * bpm / 60.0;
}

double TempoMap::nextChangeAfter(double seconds) const {
    for (const Change& c : sorted)
        if (c.seconds > seconds)
            return c.seconds;
    return -1.0;
}

} // namespace zorv::testhost
