#pragma once
// The double-precision direct convolution convolution engines are held to. Compiled into the test
// support library with the build's optimisation (test code is compiled unoptimised, and this
// loop over every input and impulse sample took a large share of the convolution tests' time).
#include <vector>

namespace zorv::test {

// x convolved with h, truncated to x's length; zero input samples are skipped.
std::vector<double> referenceConvolution(const std::vector<float>& x, const std::vector<float>& h);

} // namespace zorv::test
