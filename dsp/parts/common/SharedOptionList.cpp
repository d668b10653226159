/*
 * Answers each query about an option list by passing it to one of two lists: the empty one built
 * with the object, or the one fill has published. current() makes that choice afresh on each call,
 * so two queries in a row can get different lists when a fill lands between them. The hand-over
 * rests on one atomic pointer, written with release order and read with acquire order.
 */
#include "dsp/parts/common/SharedOptionList.h"

#include <memory>

namespace Vantor::Q6Z {

SharedOptionList::SharedOptionList() : xrParameterType("%d", nullptr, 0, 0, true), empty(nullptr, 0) {}

SharedOptionList::~SharedOptionList() {
    // Deleting null does nothing, so an object that was never filled needs no test here.
    delete published.exchange(nullptr, std::memory_order_acq_rel);
}

bool SharedOptionList::fill(const char* options) {
    // The isFilled test only spares building a list in vain; the exchange below decides which list
    // stays.
    if (options == nullptr || options[0] == '\0' || isFilled())
        return false;
    auto list = std::make_unique<const xrParameterTypeString>(options, -1);
    const xrParameterTypeString* expected = nullptr;
    // Two instances filling at once: the first list published stays, the other is dropped unseen.
    if (!published.compare_exchange_strong(expected, list.get(), std::memory_order_acq_rel))
        return false;
    // Ownership has passed to `published`; without this release the unique_ptr would free a list
    // that readers already use.
    list.release();
    return true;
}

bool SharedOptionList::isFilled() const noexcept {
    return published.load(std::memory_order_acquire) != nullptr;
}

const xrParameterTypeString& SharedOptionList::current() const noexcept {
    // Loaded once, so the null test and the dereference see the same pointer.
    const xrParameterTypeString* list = published.load(std::memory_order_acquire);
    return list != nullptr ? *list : empty;
}

void SharedOptionList::valueText(char* buffer, std::size_t size, float x) const {
    current().valueText(buffer, size, x);
}

void SharedOptionList::unitText(char* buffer, std::size_t size, float x) const {
    current().unitText(buffer, size, x);
}

void SharedOptionList::valueWithUnit(char* buffer, std::size_t size, float x) const {
    current().valueWithUnit(buffer, size, x);
}

int SharedOptionList::normalisedToIndex(float x) const noexcept {
    return current().normalisedToIndex(x);
}

float SharedOptionList::indexToNormalised(int index) const noexcept {
    return current().indexToNormalised(index);
}

float SharedOptionList::textToNormalised(const char* text, float currentValue) const {
    return current().textToNormalised(text, currentValue);
}

float SharedOptionList::normalisedToPlain(float x) const noexcept {
    return current().normalisedToPlain(x);
}

float SharedOptionList::nudge(int steps, int mode, float x) const noexcept {
    return current().nudge(steps, mode, x);
}

int SharedOptionList::getCount() const noexcept {
    return current().getCount();
}

int SharedOptionList::getOffset() const noexcept {
    return current().getOffset();
}

const char* const* SharedOptionList::getOptions(int& optionCount) const noexcept {
    return current().getOptions(optionCount);
}

const char* SharedOptionList::getFormat() const noexcept {
    return current().getFormat();
}

const char* SharedOptionList::getUnit() const noexcept {
    return current().getUnit();
}

} // namespace Vantor::Q6Z
