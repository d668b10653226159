#pragma once
// The patch-host fuzz programs' check on a rendered block: any output sample that is not finite
// stops the program (abort, which the fuzzer reports with the input that led to it).
//
// Threading: called from the fuzzer's one thread.
#include <cmath>
#include <cstdlib>

#include "dsp/registry/PatchHost.h"

namespace zorv::fuzz {

// The first `frames` samples of every output of `host`.
inline void abortUnlessOutputsFinite(const Vantor::Q6Z::PatchHost& host, int frames) {
    for (int c = 0; c < host.getOutputCount(); ++c)
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(host.getOutput(c)[i]))
                std::abort();
}

} // namespace zorv::fuzz
