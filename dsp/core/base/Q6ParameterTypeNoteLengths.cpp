/*
 * Matches typed or stored text to an option of a note length list. The text is compared with the
 * list's own options, then with a second list of names generated from the beat lengths, and last
 * handed to the base class parser. Both lists and the lengths share one index order, so an index
 * found in either list also selects the length.
 */
#include "dsp/core/base/Q6ParameterTypeNoteLengths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "dsp/core/base/NoteLengthName.h"

namespace Vantor::Q6Z {

namespace {

// Joins the names in the order of `beats`, so option i of the resulting list stands for beats[i].
std::string noteLengthOptions(const float* beats, int32_t count) {
    std::string options;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            options += '|';
        options += noteLengthText(static_cast<double>(beats[i]));
    }
    return options;
}

// Two texts alike but for blanks and letter case ("1/8D" and "1/8 d").
bool sameNoteText(const char* a, const char* b) noexcept {
    // Blanks are skipped before the end test, so trailing blanks do not count as a difference. The
    // casts matter because the ctype functions are undefined for negative char values.
    for (;;) {
        while (std::isspace(static_cast<unsigned char>(*a)))
            ++a;
        while (std::isspace(static_cast<unsigned char>(*b)))
            ++b;
        if (*a == '\0' || *b == '\0')
            return *a == *b;
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
        ++a;
        ++b;
    }
}

// The option of `list` whose text is `text`, or -1.
int optionNamed(const xrParameterTypeString& list, const char* text) noexcept {
    int count = 0;
    const char* const* options = list.getOptions(count);
    for (int i = 0; i < count; ++i)
        if (sameNoteText(options[i], text))
            return i;
    return -1;
}

} // namespace

// `beats` must point to at least `count` floats, which are copied. The joined names are a
// temporary that ends with this initialiser.
xrParameterTypeNoteLengths::xrParameterTypeNoteLengths(const char* options, const float* beats, int32_t count)
    : xrParameterTypeString(options, -1),
      lengths(beats, beats + count),
      namedLengths(std::make_unique<xrParameterTypeString>(noteLengthOptions(beats, count).c_str(), -1)) {}

xrParameterTypeNoteLengths::~xrParameterTypeNoteLengths() = default;

float xrParameterTypeNoteLengths::beatsOf(int index) const noexcept {
    if (lengths.empty())
        return 0.0f;
    return lengths[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(lengths.size()) - 1))];
}

float xrParameterTypeNoteLengths::textToNormalised(const char* text, float current) const {
    if (text == nullptr)
        return current;
    // Its own text first, then the product's name of the option's length.
    int index = optionNamed(*this, text);
    if (index < 0)
        index = optionNamed(*namedLengths, text);
    // An option without a matching length is not accepted here and goes on to the base class
    // parser.
    if (index >= 0 && index < static_cast<int>(lengths.size()))
        return indexToNormalised(index);
    return xrParameterTypeString::textToNormalised(text, current);
}

} // namespace Vantor::Q6Z
