#pragma once
// Vantor::Q6Z::Q6Part: the container module of a library patch. It has no parameters and no
// state; the parts stored under it are prepared and idled with the patch but never rendered.
// Its process passes the input on as its output: the output counts as silent only when the
// input does.
//
// Threading: process runs on the audio thread (no allocation, no locks).

#include "dsp/core/base/Q6Processor.h"

#include <cstdint>

namespace Vantor::Q6Z {

class Q6Part : public xrDSP {
public:
    static constexpr uint64_t kInputSilent = 1;
    static constexpr uint64_t kOutputSilent = 2;

    Q6Part(xrDSP_Parent* parent, xrStreamInfo* stream) noexcept;
    ~Q6Part() override;

    // Leaves the audio untouched; clears the output-silent bit when the input-silent bit is clear.
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
};

} // namespace Vantor::Q6Z
