#pragma once
// Vantor::Q6Z::SharedOptionList: an option-list parameter type (kind 17, options split at '|')
// that starts empty and is filled once, later, from outside data: the "Sample" lists that the
// FM synth and the granular synth read from their content folder's list file. One object
// serves every instance of its instrument, so the instance that fills it may run its main
// thread while another instance's audio thread chooses an option (reading the option count)
// and a display formats the row.
//
// The options are never changed in place: fill builds a complete list aside and publishes it by
// one atomic pointer, and every query answers from the one list it loaded. The first list
// published stays for the life of this object: a later fill leaves it as it is, so nothing a
// reader holds (an option text, the option array) is ever freed while the object lives. The
// instruments' lists are process-wide statics, so a published list lives until the process
// ends; at most one is ever kept besides the empty one.
//
// Threading: fill and isFilled on any thread (the instruments fill on their main thread); every
// query is lock-free, allocates nothing and may run on any thread, the audio thread included.

#include "dsp/core/base/Q6ParameterTypeInt.h"

#include <atomic>

namespace Vantor::Q6Z {

class SharedOptionList final : public xrParameterType {
public:
    SharedOptionList();
    ~SharedOptionList() override;

    // Publishes `options` ("first|second|...") when no list is published yet and `options`
    // holds at least one character; false when the list stays as it was.
    bool fill(const char* options);
    bool isFilled() const noexcept;

    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
    void valueWithUnit(char* buffer, std::size_t size, float x) const override;
    int normalisedToIndex(float x) const noexcept override;
    float indexToNormalised(int index) const noexcept override;
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
    float nudge(int steps, int mode, float x) const noexcept override;
    int getCount() const noexcept override;
    int getOffset() const noexcept override;
    const char* const* getOptions(int& optionCount) const noexcept override;
    const char* getFormat() const noexcept override;
    const char* getUnit() const noexcept override;
    int getKind() const noexcept override { return 17; }

private:
    const xrParameterTypeString& current() const noexcept;

    xrParameterTypeString empty;
    std::atomic<const xrParameterTypeString*> published{nullptr};
};

} // namespace Vantor::Q6Z
