#include "framework/core/ShownValueSearch.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "framework/core/FloatOrder.h"
#include "framework/core/NoteLengthText.h"
#include "framework/core/TypedValueText.h"

namespace Halvern {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

float below(float v) noexcept {
    return v > 0.0f ? floatAtOrder(floatOrder(v) - 1) : 0.0f;
}

// The display's quantities along the value as a rising key (the quantity, negated where the
// display falls), for the bisections of a quantity search.
class ShownQuantities {
public:
    ShownQuantities(const std::function<std::string(float)>& displayToUse, ValueDimension dimensionToUse)
        : display(displayToUse),
          dimension(dimensionToUse) {}

    // Samples the display and tells whether its quantities are ordered along the value.
    bool ordered() {
        constexpr int kSamples = 32;
        double first = 0.0, last = 0.0;
        double previous = 0.0;
        int defined = 0;
        int direction = 0;
        bool gapAfterDefined = false;
        for (int i = 0; i <= kSamples; ++i) {
            const float v = static_cast<float>(i) / kSamples;
            const std::optional<double> q = quantityAt(v);
            if (!q) {
                gapAfterDefined = defined > 0;
                continue;
            }
            // Texts of another kind only at the ends of the travel ("Off" at 0, "Max" at 1): one
            // among the quantities ("6 1/4" between "4" and "8") leaves them unordered.
            if (gapAfterDefined)
                return false;
            if (defined == 0) {
                first = *q;
                firstDefined = v;
            } else {
                const int step = *q > previous ? 1 : (*q < previous ? -1 : 0);
                if (step != 0 && direction != 0 && step != direction)
                    return false;
                if (step != 0)
                    direction = step;
            }
            last = *q;
            lastDefined = v;
            previous = *q;
            ++defined;
        }
        if (defined < 2 || first == last)
            return false;
        rising = last > first;
        return true;
    }

    // The key at v. A text of another kind (a word at an end of the travel, "Off") sorts
    // below every quantity before the middle of the sampled span and above it after.
    double key(float v) const {
        if (const std::optional<double> q = quantityAt(v))
            return rising ? *q : -*q;
        return v < 0.5f * (firstDefined + lastDefined) ? -kInfinity : kInfinity;
    }

    double keyOf(double quantity) const { return rising ? quantity : -quantity; }

    // The smallest value whose key is at least `k` (strictly above `k` when `strictly`), or none.
    std::optional<float> firstReaching(double k, bool strictly) const {
        auto reaches = [&](float v) {
            const double x = key(v);
            return strictly ? x > k : x >= k;
        };
        if (reaches(0.0f))
            return 0.0f;
        if (!reaches(1.0f))
            return std::nullopt;
        uint32_t low = floatOrder(0.0f), high = floatOrder(1.0f);
        while (high - low > 1) {
            const uint32_t middle = low + (high - low) / 2;
            if (reaches(floatAtOrder(middle)))
                high = middle;
            else
                low = middle;
        }
        return floatAtOrder(high);
    }

private:
    std::optional<double> quantityAt(float v) const {
        const std::optional<TypedValue> shown = readTypedValue(display(v));
        if (!shown || shown->dimension != dimension || std::isnan(shown->quantity))
            return std::nullopt;
        return shown->quantity;
    }

    const std::function<std::string(float)>& display;
    ValueDimension dimension;
    bool rising = true;
    float firstDefined = 0.0f;
    float lastDefined = 1.0f;
};

// Step 2: a typed quantity along an ordered display; none when the display is not ordered or
// shows another kind of quantity.
std::optional<float> searchQuantity(const std::function<std::string(float)>& display, const std::string& text,
                                    const TypedValue& typed, float guess) {
    ShownQuantities shown(display, typed.dimension);
    if (!shown.ordered())
        return std::nullopt;
    const double target = shown.keyOf(typed.quantity);
    // The first value showing the target or more, and the last one showing less: the nearer of
    // the two shows the quantity nearest to the typed one.
    const std::optional<float> reaching = shown.firstReaching(target, false);
    if (!reaching)
        return 1.0f;
    float chosen = *reaching;
    double chosenKey = shown.key(chosen);
    if (chosenKey != target && chosen > 0.0f) {
        const float before = below(chosen);
        const double beforeKey = shown.key(before);
        const double above = chosenKey - target, under = target - beforeKey;
        if (std::isnan(above) || std::isnan(under) || under < above) {
            chosen = before;
            chosenKey = beforeKey;
        }
    }
    // The run of values showing that quantity.
    const std::optional<float> runStart = shown.firstReaching(chosenKey, false);
    const std::optional<float> pastRun = shown.firstReaching(chosenKey, true);
    if (!runStart)
        return guess;
    if (*runStart == 0.0f)
        return pastRun ? 0.0f : guess; // every value shows it: the guess is as good as any
    if (!pastRun)
        return 1.0f;
    const float runEnd = below(*pastRun);
    const float middle = 0.5f * (*runStart + runEnd);
    if (shown.key(middle) != chosenKey)
        return *runStart;
    // One quantity may show as two texts ("1000 Hz" just below 1 kHz, "1.00 kHz" from there):
    // the typed text, when it is one of them, keeps its own part of the run.
    if (sameShownText(display(middle), text))
        return middle;
    auto showsText = [&](float v) { return sameShownText(display(v), text); };
    if (showsText(*runStart)) {
        uint32_t low = floatOrder(*runStart), high = floatOrder(middle);
        while (high - low > 1) {
            const uint32_t between = low + (high - low) / 2;
            (showsText(floatAtOrder(between)) ? low : high) = between;
        }
        return 0.5f * (*runStart + floatAtOrder(low));
    }
    if (showsText(runEnd)) {
        uint32_t low = floatOrder(middle), high = floatOrder(runEnd);
        while (high - low > 1) {
            const uint32_t between = low + (high - low) / 2;
            (showsText(floatAtOrder(between)) ? high : low) = between;
        }
        return 0.5f * (floatAtOrder(high) + runEnd);
    }
    return middle;
}

constexpr int kGridSteps = 1000;

float gridValue(int i) noexcept {
    return static_cast<float>(i) / static_cast<float>(kGridSteps);
}

// The value answered for a run of grid points [first, last]: its middle, or the end it touches.
float runValue(int first, int last) noexcept {
    if (first == 0)
        return 0.0f;
    if (last == kGridSteps)
        return 1.0f;
    return gridValue(first + last) * 0.5f;
}

// Step 3: the text itself on a grid, letter case aside; none when no value shows it (or every
// value does).
std::optional<float> searchText(const std::function<std::string(float)>& display, const std::string& text,
                                float guess) {
    constexpr int kSteps = kGridSteps;
    auto at = gridValue;
    int bestFirst = -1, bestLast = -1, runFirst = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int i = 0; i <= kSteps + 1; ++i) {
        const bool shows = i <= kSteps && sameShownText(display(at(i)), text);
        if (shows && runFirst < 0)
            runFirst = i;
        if (shows || runFirst < 0)
            continue;
        const int runLast = i - 1;
        const float distance = guess < at(runFirst) ? at(runFirst) - guess : std::fmax(0.0f, guess - at(runLast));
        if (distance < bestDistance) {
            bestDistance = distance;
            bestFirst = runFirst;
            bestLast = runLast;
        }
        runFirst = -1;
    }
    if (bestFirst < 0 || (bestFirst == 0 && bestLast == kSteps))
        return std::nullopt;
    return runValue(bestFirst, bestLast);
}

// Step 4: a note length typed for a tempo-synced display ("1/4", "1/8D"), whose texts are note
// lengths on a grid of divisions: the division nearest to it in beats (by ratio). The display
// counts as synced when at least two of its texts are lengths written with a "/" or a dotted or
// triplet mark, and every other text it shows is a word at an end ("OFF").
std::optional<float> searchNoteLength(const std::function<std::string(float)>& display, double beats) {
    struct Run {
        int first, last;
        std::string text;
    };
    std::vector<Run> runs;
    for (int i = 0; i <= kGridSteps; ++i) {
        std::string text = display(gridValue(i));
        if (!runs.empty() && runs.back().text == text)
            runs.back().last = i;
        else
            runs.push_back({i, i, std::move(text)});
    }
    bool marked = false;
    int written = 0;
    for (const Run& run : runs) {
        marked = marked || hasNoteMark(run.text);
        written += run.text.find('/') != std::string::npos || hasNoteMark(run.text) ? 1 : 0;
    }
    if (written < 2)
        return std::nullopt;
    const Run* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::optional<double> shown = shownNoteLength(runs[r].text, marked);
        if (!shown) {
            if (r == 0 || r + 1 == runs.size())
                continue;
            return std::nullopt;
        }
        const double distance = std::fabs(std::log(*shown / beats));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &runs[r];
        }
    }
    if (best == nullptr)
        return std::nullopt;
    return runValue(best->first, best->last);
}

// A plain number typed for a display showing a quantity of another kind stands for that kind in
// the unit the display's quantities count in: "4000" or "4k" for a frequency is hertz, "-6" for a
// level decibels, "50" for a percentage percent, and "1" or "0" for a switch on or off (a number
// of at least 0.5 is on). Times keep the number: a display shows them in seconds or in
// milliseconds, and the parameter's own reading knows which it means.
void takeShownDimension(const std::function<std::string(float)>& display, float guess, TypedValue& typed) {
    const std::optional<TypedValue> atLow = readTypedValue(display(0.0f));
    const std::optional<TypedValue> atHigh = readTypedValue(display(1.0f));
    // A switch shows on or off at both ends ("Off" at one end alone is a word of a range).
    if (atLow && atHigh && atLow->dimension == ValueDimension::onOff && atHigh->dimension == ValueDimension::onOff) {
        typed = TypedValue{ValueDimension::onOff, typed.quantity >= 0.5 ? 1.0 : 0.0, 1.0};
        return;
    }
    for (const std::optional<TypedValue>& shown : {readTypedValue(display(guess)), atLow, atHigh}) {
        if (!shown)
            continue;
        switch (shown->dimension) {
        case ValueDimension::frequency:
        case ValueDimension::level:
        case ValueDimension::percent: typed.dimension = shown->dimension; return;
        default: break;
        }
    }
}

// Step 1: how the display at the guess stands to the typed text.
enum class GuessReading { shows, sameQuantity, other };

GuessReading readGuess(const std::string& shownText, const std::string& text, const std::optional<TypedValue>& typed) {
    if (sameShownText(shownText, text))
        return GuessReading::shows;
    const std::optional<TypedValue> shown = readTypedValue(shownText);
    if (!typed || !shown || shown->dimension != typed->dimension)
        return GuessReading::other;
    if (sameQuantity(*shown, *typed))
        return GuessReading::sameQuantity;
    // A typed quantity finer than the display: the guess came from the number itself.
    const bool finer = typed->resolution < shown->resolution &&
                       std::fabs(shown->quantity - typed->quantity) <= shown->resolution * (1.0 + 1e-6);
    return finer ? GuessReading::shows : GuessReading::other;
}

} // namespace

float valueShowing(const std::function<std::string(float)>& display, const std::string& text, float guess) {
    std::optional<TypedValue> typed = readTypedValue(text);
    if (typed && typed->dimension == ValueDimension::none)
        takeShownDimension(display, guess, *typed);
    const GuessReading reading = readGuess(display(guess), text, typed);
    if (reading == GuessReading::shows)
        return guess;
    if (typed) {
        if (const std::optional<float> found = searchQuantity(display, text, *typed, guess)) {
            // The same quantity in another spelling ("1 kHz" where the guess shows "1.00 kHz")
            // keeps the guess, unless the typed text is itself one the display shows for that
            // quantity ("20.0 ms" just below 20 ms, where the guess shows "20 ms").
            if (reading == GuessReading::sameQuantity && !sameShownText(display(*found), text))
                return guess;
            return *found;
        }
    }
    if (reading == GuessReading::sameQuantity)
        return guess;
    if (const std::optional<float> found = searchText(display, text, guess))
        return *found;
    if (const std::optional<double> beats = readNoteLength(text))
        if (const std::optional<float> found = searchNoteLength(display, *beats))
            return *found;
    return guess;
}

} // namespace Halvern
