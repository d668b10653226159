#pragma once
// Vantor::Q6Z::ShownParameterRow: which of a row's descriptions getParameterInfo reports now,
// for a row whose description follows a setting (an LFO speed in Hz or in tempo divisions, a
// model list that follows the chosen instrument). Every form the row can take is built up front
// and never rewritten; the setting only chooses one by storing its address, so a display reading
// the row always gets one whole description.
//
// Threading: show runs on the thread that applies the setting (the audio thread); get runs on
// any thread. The forms must outlive this object and stay unchanged while it may point to them.

#include "dsp/core/base/Q6Processor.h"

#include <atomic>

namespace Vantor::Q6Z {

class ShownParameterRow {
public:
    explicit ShownParameterRow(const xrParameterEntry* initial = nullptr) noexcept : shown(initial) {}
    ShownParameterRow(const ShownParameterRow&) = delete;
    ShownParameterRow& operator=(const ShownParameterRow&) = delete;

    // Shows `form` from now on; true when that changed the row shown.
    bool show(const xrParameterEntry* form) noexcept { return shown.exchange(form, std::memory_order_acq_rel) != form; }
    const xrParameterEntry* get() const noexcept { return shown.load(std::memory_order_acquire); }

private:
    std::atomic<const xrParameterEntry*> shown;
};

} // namespace Vantor::Q6Z
