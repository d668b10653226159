/*
 * Samples short formulas into tables of floats and writes them out as text curve files. A caller
 * takes a formula from one static table, by position or by name. writeShaperCurveFile then renders
 * it, builds the whole text in memory and writes it in one call, returning file errors as a
 * message.
 */
#include "tools/fxgen/ShaperCurveFormulas.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace Dvk::FxGen {

namespace {

constexpr double kPi = 3.141592653589793;

double softCurve(double x) {
    return std::tanh(2.5 * x) / std::tanh(2.5);
}

double hardCurve(double x) {
    const double y = 1.6 * x;
    return y > 1.0 ? 1.0 : (y < -1.0 ? -1.0 : y);
}

// Input 1/3 gives the peak of 1, 2/3 gives 0 and 1 gives -1, so the ends of the curve have the
// opposite sign to their input.
double foldCurve(double x) {
    return std::sin(1.5 * kPi * x);
}

} // namespace

const std::vector<ShaperCurveFormula>& shaperCurveFormulas() {
    static const std::vector<ShaperCurveFormula> formulas = {
        {"soft", "tanh(2.5 x): gentle saturation", &softCurve},
        {"hard", "1.6 x clipped to +-1: hard clipping", &hardCurve},
        {"fold", "sin(1.5 pi x): folds back beyond +-1/3", &foldCurve},
    };
    return formulas;
}

const ShaperCurveFormula* findShaperCurve(const std::string& name) {
    for (const ShaperCurveFormula& formula : shaperCurveFormulas())
        if (name == formula.name)
            return &formula;
    return nullptr;
}

// Fewer than two points give an empty result, since a single point would make the divisor zero.
// With 257 points the step is 1/128, and i = 128 lands exactly on x = 0.
std::vector<float> renderShaperCurve(const ShaperCurveFormula& formula, int32_t points) {
    std::vector<float> values;
    if (points < 2)
        return values;
    values.reserve(static_cast<size_t>(points));
    for (int32_t i = 0; i < points; ++i) {
        const double x = -1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(points - 1);
        values.push_back(static_cast<float>(formula.value(x)));
    }
    return values;
}

std::string shaperCurveFileText(const std::vector<float>& values) {
    std::string text = fmt::format("-1 1 {}\n", values.size());
    for (float v : values)
        text += fmt::format("{:.7f}\n", v);
    return text;
}

std::string writeShaperCurveFile(const std::string& folder, const ShaperCurveFormula& formula) {
    const std::string path = folder + "/" + formula.name + ".dat";
    const std::string text = shaperCurveFileText(renderShaperCurve(formula));
    // Binary mode keeps each line end a single "\n" on Windows too. The deleter closes the file on
    // both returns below and is not run for a null pointer.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return "cannot write " + path;
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        return "cannot write all of " + path;
    return {};
}

} // namespace Dvk::FxGen
