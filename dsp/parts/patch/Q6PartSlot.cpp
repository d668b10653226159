/*
 * Manages a slot's resources through explicit calls: init empties the fields, buildParameterRows
 * allocates the rows, and release gives up module, name and rows. Deleting a slot does none of
 * this, so an owning list entry calls release first. Copies share the pointers, so only one of
 * them may be released.
 */
#include "dsp/parts/patch/Q6PartSlot.h"

#include <algorithm>

namespace Vantor::Q6Z {

Q6PartSlot::Q6PartSlot(const Q6PartSlot& other) noexcept {
    *this = other;
}

Q6PartSlot& Q6PartSlot::operator=(const Q6PartSlot& other) noexcept {
    module = other.module;
    typeName = other.typeName;
    name = other.name;
    // std::atomic has no copy assignment, so the state needs an explicit load and store.
    state.store(other.state.load(std::memory_order_acquire), std::memory_order_release);
    fade = other.fade;
    rows = other.rows;
    count = other.count;
    category = other.category;
    mute = other.mute;
    solo = other.solo;
    receivesNotes = other.receivesNotes;
    return *this;
}

void Q6PartSlot::init() noexcept {
    module = nullptr;
    typeName = nullptr;
    name = nullptr;
    rows = nullptr;
    state = 3;
    count = 0;
    mute = false;
    solo = false;
    receivesNotes = false;
}

void Q6PartSlot::buildParameterRows() {
    if (module == nullptr)
        return;
    // The upper limit leaves room for the two extra rows within int32_t.
    const int64_t entries = std::clamp<int64_t>(module->getCount(0), 0, INT32_MAX - 2);
    // Rows past the module's value array (a table longer than its values) read as 0.
    const int64_t values = module->getCount(1);
    // A rebuild invalidates pointers into the old rows and starts with empty Relative lists, so
    // those must be linked again.
    delete[] rows;
    count = static_cast<int32_t>(entries);
    rows = new ParameterRow[static_cast<std::size_t>(count) + 2];
    for (int32_t i = 0; i < count; ++i)
        rows[i] = {i < values ? module->getParameter(i) : 0.0f, nullptr};
    rows[count] = {mute ? 1.0f : 0.0f, nullptr};
    rows[count + 1] = {solo ? 1.0f : 0.0f, nullptr};
}

void Q6PartSlot::release() {
    if (module != nullptr)
        module->release();
    module = nullptr;
    delete[] name;
    name = nullptr;
    delete[] rows;
    rows = nullptr;
}

Q6PartListEntry::~Q6PartListEntry() {
    if (owned && slot != nullptr) {
        slot->release();
        delete slot;
    }
}

Q6PartListEntry& Q6PartListEntry::operator=(const Q6PartListEntry& other) noexcept {
    slot = other.slot;
    childCount = other.childCount;
    return *this;
}

} // namespace Vantor::Q6Z
