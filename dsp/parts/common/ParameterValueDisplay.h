#pragma once
// Vantor::Q6Z::SpecialParameterDisplay<Base, N>: a parameter type that shows a word in place of
// the number at N chosen normalised values ("OFF" at the top of a decay time that then means
// "no decay") and reads that word back. Everywhere else it is exactly `Base`.
//
// The special values are compared exactly: a row that means "off" is set to the special value
// itself (its option or its end stop), never to something near it. A word is read back only when
// the text is exactly that word (case and blanks included); any other text goes to Base.
//
// Threading: immutable once built, like every parameter type; readable from any thread.

#include "dsp/core/base/Q6TypeText.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace Vantor::Q6Z {

template <class Base, std::size_t N = 1>
class SpecialParameterDisplay : public Base {
public:
    // The specials first, then the arguments of Base's constructor.
    template <class... BaseArgs>
    SpecialParameterDisplay(const std::array<float, N>& values, const std::array<const char*, N>& words,
                            BaseArgs&&... args)
        : Base(std::forward<BaseArgs>(args)...),
          specialValues(values) {
        for (std::size_t i = 0; i < N; ++i)
            specialTexts[i] = words[i] != nullptr ? words[i] : "";
    }

    void valueText(char* buffer, std::size_t size, float x) const override {
        if (const std::string* word = special(x))
            TypeText::copy(buffer, size, word->c_str());
        else
            Base::valueText(buffer, size, x);
    }
    void valueWithUnit(char* buffer, std::size_t size, float x) const override {
        if (const std::string* word = special(x))
            TypeText::copy(buffer, size, word->c_str());
        else
            Base::valueWithUnit(buffer, size, x);
    }
    float textToNormalised(const char* text, float current) const override {
        if (text != nullptr)
            for (std::size_t i = 0; i < N; ++i)
                if (!specialTexts[i].empty() && std::strcmp(text, specialTexts[i].c_str()) == 0)
                    return specialValues[i];
        return Base::textToNormalised(text, current);
    }

private:
    const std::string* special(float x) const noexcept {
        for (std::size_t i = 0; i < N; ++i)
            if (x == specialValues[i])
                return &specialTexts[i];
        return nullptr;
    }

    std::array<float, N> specialValues;
    std::array<std::string, N> specialTexts;
};

} // namespace Vantor::Q6Z
