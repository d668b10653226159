#pragma once
// Vantor::Q6Z integer parameter types: plain integers, on/off switches, off-or-number, MIDI
// notes and option lists. All of them nudge by whole steps.
//
// Threading: immutable once built (an option list is filled by its constructor); readable
// from any thread.

#include "dsp/core/base/Q6ParameterType.h"

namespace Vantor::Q6Z {

// Kind 10: an index offset..offset + count printed with `format`.
class xrParameterTypeInt : public xrParameterType {
public:
    xrParameterTypeInt(const char* format, const char* unit, int32_t offset, int32_t count, bool flag,
                       int32_t coarseStep) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    float nudge(int steps, int mode, float x) const noexcept override;
    int getKind() const noexcept override { return 10; }

protected:
    int clampIndex(int index) const noexcept;
    int32_t coarseStep;
};

// Kind 14: "On" above 0.5, else "Off".
class xrParameterTypeOnOff : public xrParameterTypeInt {
public:
    using xrParameterTypeInt::xrParameterTypeInt;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    int getKind() const noexcept override { return 14; }
};

// Kind 15: the format holds the word of the lowest index ("Off", "OMNI").
class xrParameterTypeOff123 : public xrParameterTypeInt {
public:
    using xrParameterTypeInt::xrParameterTypeInt;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    int getKind() const noexcept override { return 15; }
};

// Kind 16: note name and octave ("%s%d"), octave base 3 so that note 60 reads C3.
class xrParameterTypeNote : public xrParameterTypeInt {
public:
    using xrParameterTypeInt::xrParameterTypeInt;
    // The process-wide octave base; it is 3 and nothing in this system changes it.
    static constexpr int kOctaveBase = 3;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    int getKind() const noexcept override { return 16; }
};

// Kind 17: options given as one text split at '|'.
class xrParameterTypeString : public xrParameterTypeInt {
public:
    xrParameterTypeString(const char* options, int32_t count);
    ~xrParameterTypeString() override;
    void setOptions(const char* options, int32_t count);
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    const char* const* getOptions(int& optionCount) const noexcept override;
    int getKind() const noexcept override { return 17; }

private:
    char* optionText = nullptr;
    const char** optionList = nullptr;
    int optionCount = 0;
};

} // namespace Vantor::Q6Z
