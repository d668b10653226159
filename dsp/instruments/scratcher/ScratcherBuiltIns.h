#pragma once
// The scratcher's three built-in scratches (notes 60, 62 and 64): name, position curve text and
// fade curve text, in the curve text format the scratcher reads.
//
// Threading: constant data.

namespace Vantor::Q6Z::Scratcher {

struct ScratcherBuiltIn {
    static constexpr int kCount = 3;
    int note;
    const char* name;
    const char* position;
    const char* fade;
    static const ScratcherBuiltIn* all() noexcept;
};

} // namespace Vantor::Q6Z::Scratcher
