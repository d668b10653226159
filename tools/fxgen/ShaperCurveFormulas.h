#pragma once
// The factory curves of the custom shaper, made from formulas, and the text of their curve
// files (the form panelPresets/@CustomShaper/<name>.dat takes in the data pack):
//   line 1   "-1 1 <count>"    (the input range, which the shaper does not read, and the count)
//   then     one value a line, the curve's output for inputs evenly spaced from -1 to +1
// The curves:
//   "soft"  tanh(2.5 x), normalised to reach 1 at the ends: a gentle saturation
//   "hard"  1.6 x clipped to +-1: linear in the middle, flat beyond +-0.625
//   "fold"  sin(1.5 pi x): the signal folds back once it passes +-1/3
// Each is odd, so silence stays silence, and peaks at 1.
//
// Threading: plain functions over their arguments; no shared state.

#include <cstdint>
#include <string>
#include <vector>

namespace Dvk::FxGen {

struct ShaperCurveFormula {
    const char* name;
    const char* description;
    double (*value)(double x);
};

// Values per factory curve.
constexpr int32_t kCurvePoints = 257;

const std::vector<ShaperCurveFormula>& shaperCurveFormulas();
// The formula of that name, or none.
const ShaperCurveFormula* findShaperCurve(const std::string& name);

// The curve at `points` inputs evenly spaced from -1 to +1.
std::vector<float> renderShaperCurve(const ShaperCurveFormula& formula, int32_t points = kCurvePoints);
// The curve file's text for those values.
std::string shaperCurveFileText(const std::vector<float>& values);
// Writes <folder>/<name>.dat; empty on success, else what went wrong.
std::string writeShaperCurveFile(const std::string& folder, const ShaperCurveFormula& formula);

} // namespace Dvk::FxGen
