/*
 * Turns a control position into a tempo-synced rate, time or label by picking an entry from a list
 * of divisions. A division is a multiplier in cycles per beat together with its reciprocal, the
 * length in beats. `selectIndex` does the picking for `getValue`, `valueToTime` and `getLabel`, so
 * the three agree on how positions map to entries. The project-wide table holds all divisions, the
 * short list and the labels, and is loaded from JSON rows or from the built-in text.
 */
#include "engine/project/TempoSyncDivisions.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "framework/core/JsonHelpers.h"

namespace Dvk {

TempoSyncDivision TempoSyncDivision::fromMultiplier(float multiplier) {
    TempoSyncDivision d;
    d.multiplier = multiplier;
    // The off entry gets length 0, so `valueToTime` answers 0 for it; any other multiplier is
    // inverted, 0.25 cycles per beat giving 4 beats.
    d.length = multiplier == kOffMultiplier ? 0.0f : 1.0f / multiplier;
    return d;
}

namespace {
// Ascending multipliers, entries of equal multiplier in their order, NaN last. (A sort on
// positions in place of std::stable_sort, whose libstdc++ 12 form uses a function the same
// library marks deprecated, which clang reports in our code.)
void sortByMultiplier(std::vector<TempoSyncDivision>& list) {
    // Sorts indices rather than entries because the original position is needed to break ties.
    std::vector<size_t> order(list.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&list](size_t a, size_t b) {
        const float x = list[a].multiplier, y = list[b].multiplier;
        // NaN compares false with everything, which would break the strict ordering `std::sort`
        // requires; treating it as greater than each number restores that.
        if (std::isnan(x) != std::isnan(y))
            return std::isnan(y);
        if (x < y || y < x)
            return x < y;
        // Equal multipliers, or two NaNs, fall back to position, which makes the unstable sort
        // behave as a stable one.
        return a < b;
    });
    std::vector<TempoSyncDivision> sorted;
    sorted.reserve(list.size());
    for (size_t index : order)
        sorted.push_back(list[index]);
    list.swap(sorted);
}
} // namespace

// Sorting after each insertion keeps the list ascending, so positions chosen through `selectIndex`
// run from slow to fast rates.
void TempoSyncDivisionsManager::addDivision(float multiplier) {
    divisions.push_back(TempoSyncDivision::fromMultiplier(multiplier));
    sortByMultiplier(divisions);
}

// Only multipliers are stored; `setState` rebuilds the lengths from them.
void TempoSyncDivisionsManager::writeState(picojson::array& out) const {
    for (const TempoSyncDivision& d : divisions)
        out.emplace_back(static_cast<double>(d.multiplier));
}

// Replaces the whole list and keeps the stored order, without sorting. An item that is not a
// number becomes an off entry instead of being dropped, so the entries after it keep their
// positions and a control position still selects the same one.
bool TempoSyncDivisionsManager::setState(const picojson::array& in) {
    divisions.clear();
    for (const picojson::value& item : in) {
        if (Halvern::jsonKind(item) == Halvern::JsonKind::Number)
            divisions.push_back(TempoSyncDivision::fromMultiplier(static_cast<float>(item.get<double>())));
        else
            divisions.push_back(TempoSyncDivision::fromMultiplier(TempoSyncDivision::kOffMultiplier));
    }
    return true;
}

// Spreads x from 0 to 1 evenly over the list and answers -1 when it is empty. Without the flip, x
// = 0 selects the last entry: with 5 entries, x = 0.25 gives t = 0.75, scaled 3 and index 3, while
// the flip gives index 1.
int TempoSyncDivisionsManager::selectIndex(bool flipTimes, float x) const noexcept {
    const int n = static_cast<int>(divisions.size());
    if (n == 0)
        return -1;
    const float t = flipTimes ? x : 1.0f - x;
    const float scaled = static_cast<float>(n - 1) * t;
    // Both range checks must come before the conversion to int, which is undefined for NaN and for
    // values too large for an int.
    if (!(scaled > 0.0f))
        return 0; // also NaN
    if (scaled >= static_cast<float>(n - 1))
        return n - 1;
    // With 4 entries a midway x of 0.5 scales to 1.5 and gives 2; with 6 entries it scales to 2.5
    // and also gives 2.
    return static_cast<int>(std::nearbyint(scaled)); // default rounding: ties to even
}

// The constant is 1/60, turning beats per minute into beats per second: tempo 120 with multiplier
// 4 gives 2 x 4 = 8 cycles per second. An empty list gives 0.
float TempoSyncDivisionsManager::getValue(float tempo, const TempoSyncProjectView& project, float x) const noexcept {
    const int index = selectIndex(project.flipTempoSyncTimes(), x);
    if (index < 0)
        return 0.0f;
    return tempo * 0.016666668f * divisions[static_cast<size_t>(index)].multiplier;
}

float TempoSyncDivisionsManager::valueToTime(float inverseTempo, const TempoSyncProjectView& project,
                                             float x) const noexcept {
    // This flip comes on top of the one in `selectIndex`, so with both project flags set they
    // cancel and the choice is the same as with neither.
    if (project.flipTempoSyncDelays())
        x = 1.0f - x;
    const int index = selectIndex(project.flipTempoSyncTimes(), x);
    if (index < 0)
        return 0.0f;
    return divisions[static_cast<size_t>(index)].length * 60.0f * inverseTempo;
}

// The index comes from this list but the text from the project's table, so a multiplier the table
// does not name gives an empty label.
std::string TempoSyncDivisionsManager::getLabel(const TempoSyncProjectView& project, float x) const {
    const int index = selectIndex(project.flipTempoSyncTimes(), x);
    if (index < 0)
        return {};
    return project.tempoSyncDivisions().labelFor(divisions[static_cast<size_t>(index)].multiplier);
}

bool ProjectTempoSyncDivisionsManagers::setState(const picojson::value& value) {
    // Leaves before anything is cleared, so a value that is not an array keeps the present table.
    if (!value.is<picojson::array>())
        return false;
    allDivisions.divisions.clear();
    shortList.divisions.clear();
    for (const picojson::value& row : value.get<picojson::array>()) {
        if (!row.is<picojson::array>())
            continue;
        const picojson::array& cells = row.get<picojson::array>();
        double m = 0;
        // The size test must come first, as it guards the cell accesses after it. A malformed row
        // is skipped alone and the rest still load; cells past the third are ignored.
        if (cells.size() < 3 || !Halvern::jsonReadDouble(cells[0], m) || !cells[1].is<bool>() ||
            !cells[2].is<std::string>())
            continue;
        // The same narrowed float goes into the division and the label key, so the exact lookup in
        // `labelFor` matches. When rows repeat a multiplier, the last label wins.
        const float multiplier = static_cast<float>(m);
        const TempoSyncDivision d = TempoSyncDivision::fromMultiplier(multiplier);
        allDivisions.divisions.push_back(d);
        if (cells[1].get<bool>())
            shortList.divisions.push_back(d);
        labels[multiplier] = cells[2].get<std::string>();
    }
    // Sorting once at the end gives the lists that adding each row in turn would give.
    sortByMultiplier(allDivisions.divisions);
    sortByMultiplier(shortList.divisions);
    return true;
}

// Writes rows in the three-cell form `setState` reads, in ascending order and not in the order
// they were loaded.
void ProjectTempoSyncDivisionsManagers::getState(picojson::value& value) {
    picojson::array rows;
    for (const TempoSyncDivision& d : allDivisions.divisions) {
        // The short list keeps no link to its rows, so membership is found again by multiplier; if
        // two rows share one and either was shown, both are written as shown.
        const bool shown = std::any_of(shortList.divisions.begin(), shortList.divisions.end(),
                                       [&](const TempoSyncDivision& s) { return s.multiplier == d.multiplier; });
        picojson::array row;
        row.emplace_back(static_cast<double>(d.multiplier));
        row.emplace_back(shown);
        row.emplace_back(labelFor(d.multiplier));
        rows.emplace_back(std::move(row));
    }
    value = picojson::value(std::move(rows));
}

// The qualified call picks the base's `setState` for text, not the one above for a parsed value.
// Only empty text selects the built-in table.
bool ProjectTempoSyncDivisionsManagers::setStateOrBuiltIn(const std::string& text) {
    return Serializable::setState(text.empty() ? builtInTempoDivisionsTable() : text);
}

// Answers a reference, so an unknown multiplier needs a static empty string that outlives the
// call. The match is on the exact float, with no tolerance.
const std::string& ProjectTempoSyncDivisionsManagers::labelFor(float multiplier) const {
    static const std::string none;
    const auto it = labels.find(multiplier);
    return it == labels.end() ? none : it->second;
}

// Kept as JSON text so that it loads through the same row parsing as "tempoDivisions.json". The
// string is built on the first call and shared afterwards. Each label is the reciprocal of its
// multiplier: 0.26666668 is 1 / 3.75, hence "3 3/4".
const std::string& builtInTempoDivisionsTable() {
    // Rows in stored order: [cycles per beat, shown in the short list, label]. The labels count
    // beats per cycle ("1/4": a quarter of a beat, "8": eight beats).
    static const std::string table = R"JSON([
[0.125,true,"8"],
[0.12903225,false,"7 3/4"],
[0.13043478,false,"7 2/3"],
[0.13333334,false,"7 1/2"],
[0.13636364,false,"7 1/3"],
[0.13793103,false,"7 1/4"],
[0.14285715,false,"7"],
[0.14814815,false,"6 3/4"],
[0.15000001,false,"6 2/3"],
[0.15384616,false,"6 1/2"],
[0.15789473,false,"6 1/3"],
[0.16,false,"6 1/4"],
[0.16666667,true,"6"],
[0.17391305,false,"5 3/4"],
[0.17647059,false,"5 2/3"],
[0.18181819,false,"5 1/2"],
[0.1875,false,"5 1/3"],
[0.19047619,false,"5 1/4"],
[0.2,true,"5"],
[0.21052632,false,"4 3/4"],
[0.21428572,false,"4 2/3"],
[0.22222222,false,"4 1/2"],
[0.23076923,false,"4 1/3"],
[0.23529412,false,"4 1/4"],
[0.25,true,"4"],
[0.26666668,false,"3 3/4"],
[0.27272728,false,"3 2/3"],
[0.2857143,true,"3 1/2"],
[0.30000001,false,"3 1/3"],
[0.30769232,false,"3 1/4"],
[0.33333334,true,"3"],
[0.36363637,false,"2 3/4"],
[0.375,false,"2 2/3"],
[0.40000001,true,"2 1/2"],
[0.42857143,false,"2 1/3"],
[0.44444445,false,"2 1/4"],
[0.5,true,"2"],
[0.5714286,true,"1 3/4"],
[0.60000002,true,"1 2/3"],
[0.66666669,true,"1 1/2"],
[0.75,true,"1 1/3"],
[0.80000001,true,"1 1/4"],
[1.0,true,"1"],
[1.03225803,false,"31/32"],
[1.04347825,false,"23/24"],
[1.06666672,false,"15/16"],
[1.09090912,false,"11/12"],
[1.10344827,false,"29/32"],
[1.14285719,false,"7/8"],
[1.18518519,false,"27/32"],
[1.20000005,false,"10/12"],
[1.23076928,false,"13/16"],
[1.26315784,false,"19/24"],
[1.27999997,false,"25/32"],
[1.33333337,true,"3/4"],
[1.39130437,false,"23/32"],
[1.41176474,false,"17/24"],
[1.4545455,false,"11/16"],
[1.5,true,"2/3"],
[1.52380955,false,"21/32"],
[1.60000002,false,"5/8"],
[1.68421054,false,"19/32"],
[1.71428573,false,"7/12"],
[1.77777779,false,"9/16"],
[1.84615386,false,"13/24"],
[1.88235295,false,"17/32"],
[2.0,true,"1/2"],
[2.13333344,false,"15/32"],
[2.18181825,false,"11/24"],
[2.28571439,false,"7/16"],
[2.4000001,false,"5/12"],
[2.46153855,false,"13/32"],
[2.66666675,false,"3/8"],
[2.909091,false,"11/32"],
[3.0,true,"1/3"],
[3.20000005,false,"5/16"],
[3.42857146,false,"7/24"],
[3.55555558,false,"9/32"],
[4.0,true,"1/4"],
[4.57142878,false,"7/32"],
[4.80000019,false,"5/24"],
[5.0,true,"1/5"],
[5.33333349,false,"3/16"],
[6.0,true,"1/6"],
[6.4000001,false,"5/32"],
[8.0,true,"1/8"],
[10.66666698,false,"3/32"],
[12.0,true,"1/12"],
[16.0,true,"1/16"],
[24.0,true,"1/24"],
[32.0,true,"1/32"],
[48.0,false,"1/48"],
[64.0,false,"1/64"],
[96.0,false,"1/96"],
[128.0,false,"1/128"],
[99999999999999.0,false,"OFF"]
])JSON";
    return table;
}

} // namespace Dvk
