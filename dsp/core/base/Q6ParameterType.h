#pragma once
// Vantor::Q6Z::xrParameterType and the float family: the shared, immutable conversion of a
// library parameter's normalised value x (0..1) into its plain value, its display text, and
// back from typed text. One type object serves every row and processor that points to it.
//
// Texts go into a caller's buffer of `size` bytes and are always NUL-terminated within it
// (callers use 72 bytes). Numbers are printed and read with '.' whatever the C locale.
//
// Threading: types are immutable once built and may be read from any thread at once;
// normalisedToPlain is real-time safe.

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

class xrParameterType {
public:
    xrParameterType(const char* format, const char* unit, int32_t offset, int32_t count, bool flag) noexcept;
    virtual ~xrParameterType();
    xrParameterType(const xrParameterType&) = delete;
    xrParameterType& operator=(const xrParameterType&) = delete;

    virtual void valueText(char* buffer, std::size_t size, float x) const = 0;
    virtual void unitText(char* buffer, std::size_t size, float x) const;
    // valueText, then one blank and unitText when the value text is not empty.
    virtual void valueWithUnit(char* buffer, std::size_t size, float x) const;
    virtual int normalisedToIndex(float x) const noexcept;
    virtual float indexToNormalised(int index) const noexcept;
    // No base conversion: answers `current`.
    virtual float textToNormalised(const char* text, float current) const;
    virtual float normalisedToPlain(float x) const noexcept;
    virtual float nudge(int steps, int mode, float x) const noexcept;
    virtual int getCount() const noexcept { return count; }
    virtual int getOffset() const noexcept { return offset; }
    virtual const char* const* getOptions(int& optionCount) const noexcept;
    // The flag is carried for the types' users; nothing in this system reads it.
    virtual bool getFlag() const noexcept { return flag; }
    virtual void setFlag(bool value) noexcept { flag = value; }
    virtual float getDisplayMinimum() const noexcept { return 0.0f; }
    virtual float getDisplayMaximum() const noexcept { return 1.0f; }
    virtual const char* getFormat() const noexcept { return format; }
    virtual const char* getUnit() const noexcept { return unit; }
    virtual int getKind() const noexcept { return 0; }

protected:
    const char* format;
    const char* unit;
    int32_t offset;
    int32_t count;
    bool flag;
};

// Kind 1: linear min..max.
class xrParameterTypeFloat : public xrParameterType {
public:
    xrParameterTypeFloat(const char* format, const char* unit, int32_t offset, int32_t count, bool flag, float min,
                         float max) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
    int getKind() const noexcept override { return 1; }
    float plainToNormalised(float value) const noexcept;
    float getMin() const noexcept { return min; }
    float getMax() const noexcept { return max; }

protected:
    // Reads a number into `value` (which holds the current plain value) and clamps it to min..max.
    float readClamped(const char* text, float current) const noexcept;
    float min;
    float max;
};

// Kind 2: min + (max - min)·x², used for delay times.
class xrParameterTypeSquared : public xrParameterTypeFloat {
public:
    using xrParameterTypeFloat::xrParameterTypeFloat;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
    int getKind() const noexcept override { return 2; }
    float plainToNormalised(float value) const noexcept;
};

// Kind 3: d = 2x − 1, plain d²·max with the sign of d.
class xrParameterTypeBiSquared : public xrParameterTypeFloat {
public:
    using xrParameterTypeFloat::xrParameterTypeFloat;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
    int getKind() const noexcept override { return 3; }
};

// Kind 4: min + (max − min)·x^p.
class xrParameterTypePower : public xrParameterTypeFloat {
public:
    xrParameterTypePower(const char* format, const char* unit, int32_t offset, int32_t count, bool flag, float min,
                         float max, float exponent) noexcept;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
    int getKind() const noexcept override { return 4; }

private:
    float exponent;
};

// Kind 5: base^trunc(min + (max − min)·x); min and max are exponents.
class xrParameterTypePot : public xrParameterTypeFloat {
public:
    xrParameterTypePot(int32_t base, int32_t minExponent, int32_t maxExponent, const char* unit,
                       const char* format) noexcept;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
    int getKind() const noexcept override { return 5; }
    float plainToNormalised(float value) const noexcept;

private:
    int32_t base;
    float logBase;
};

// Kind 6: decibels, 20·log10(x²) + max; below min the text is lowText.
class xrParameterTypedB : public xrParameterTypeFloat {
public:
    xrParameterTypedB(const char* format, const char* unit, int32_t offset, int32_t count, bool flag, float min,
                      float max, const char* lowText) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
    int getKind() const noexcept override { return 6; }
    float plainToNormalised(float value) const noexcept;

private:
    const char* lowText;
};

class xrParameterTypeCutBoost : public xrParameterTypeFloat {
public:
    using xrParameterTypeFloat::xrParameterTypeFloat;
    int getKind() const noexcept override { return 7; }
};

class xrParameterTypePercent : public xrParameterTypeFloat {
public:
    using xrParameterTypeFloat::xrParameterTypeFloat;
    int getKind() const noexcept override { return 11; }
};

class xrParameterTypeBiPercent : public xrParameterTypeFloat {
public:
    using xrParameterTypeFloat::xrParameterTypeFloat;
    int getKind() const noexcept override { return 12; }
};

// Kind 13: pan with the three side letters in `format` ("LCR").
class xrParameterTypePan : public xrParameterTypeFloat {
public:
    using xrParameterTypeFloat::xrParameterTypeFloat;
    void valueText(char* buffer, std::size_t size, float x) const override;
    float textToNormalised(const char* text, float current) const override;
    int getKind() const noexcept override { return 13; }
};

} // namespace Vantor::Q6Z
