/*
 * Scatters rather than gathers: each nonzero input sample adds a scaled copy of the impulse
 * response to the output, with products and sums in double.
 */
#include "tests/support/ReferenceConvolution.h"

#include <algorithm>
#include <cstddef>

namespace zorv::test {

std::vector<double> referenceConvolution(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n) {
        if (x[n] == 0.0f)
            continue;
        // With 10 inputs and n = 8, two taps still fit.
        const size_t count = std::min(h.size(), x.size() - n);
        for (size_t k = 0; k < count; ++k)
            y[n + k] += static_cast<double>(x[n]) * static_cast<double>(h[k]);
    }
    return y;
}

} // namespace zorv::test
