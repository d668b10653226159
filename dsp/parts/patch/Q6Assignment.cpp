/*
 * Turns control events into parameter values and keeps assignments in an owning, singly linked
 * chain. map and release answer -1 when the destination is to stay as it is. sourceValue carries
 * state from one call to the next: a Toggle press and getBipolarValue both read it.
 */
#include "dsp/parts/patch/Q6Assignment.h"

namespace Vantor::Q6Z {

Q6Assignment::~Q6Assignment() {
    // Each link is cleared before its node is deleted, so no nested destructor walks the chain and
    // the stack depth stays constant.
    Q6Assignment* rest = next;
    next = nullptr;
    while (rest != nullptr) {
        Q6Assignment* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
}

void Q6Assignment::append(Q6Assignment* other) noexcept {
    if (other == this)
        return;
    Q6Assignment* last = this;
    while (last->next != nullptr)
        last = last->next;
    last->next = other;
}

float Q6Assignment::map(float x) noexcept {
    if (!active)
        return -1.0f;
    // Zero counts as pressed; a negative source value means released.
    const bool pressed = x >= 0.0f;
    switch (mode) {
    case Direct: sourceValue = x; return minimum + (maximum - minimum) * x;
    case Switch: sourceValue = x; return x >= 0.5f ? maximum : minimum;
    case Relative: sourceValue = x; return x;
    case Current:
        if (!pressed)
            return -1.0f;
        sourceValue = 1.0f;
        return maximum;
    case Trigger: sourceValue = pressed ? 1.0f : 0.0f; return pressed ? maximum : -1.0f;
    case Toggle: {
        if (!pressed)
            return -1.0f;
        // The initial 0.5 is not 1, so a first press gives the maximum and the second the minimum.
        const bool wasOn = sourceValue == 1.0f;
        sourceValue = wasOn ? 0.0f : 1.0f;
        return wasOn ? minimum : maximum;
    }
    case Held: sourceValue = pressed ? 1.0f : 0.0f; return pressed ? maximum : minimum;
    case Velocity: sourceValue = pressed ? 1.0f : 0.0f; return pressed ? minimum + (maximum - minimum) * x : -1.0f;
    default: // Proportional, Glide, DrumPad and unknown modes pass the value through
        return x;
    }
}

float Q6Assignment::getBipolarValue() const noexcept {
    return ((maximum - minimum) * sourceValue + minimum) * 2.0f - 1.0f;
}

float Q6Assignment::release() noexcept {
    if (!active)
        return -1.0f;
    sourceValue = 0.0f;
    return minimum;
}

const char* assignmentModeName(int32_t mode) noexcept {
    // Indexed by Mode, so the order must follow the enumeration.
    static const char* const names[] = {nullptr,  "Switch", "Relative", "Proportional", "Current", "Trigger",
                                        "Toggle", "Held",   "Velocity", "Glide",        "DrumPad"};
    return mode >= 0 && mode <= 10 ? names[mode] : nullptr;
}

} // namespace Vantor::Q6Z
