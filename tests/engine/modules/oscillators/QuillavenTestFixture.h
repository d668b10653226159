#pragma once
// A Quillaven oscillator inside the module test doubles (OscillatorModuleFixture).

#include "engine/modules/oscillators/QuillavenOsc.h"
#include "engine/modules/oscillators/QuillavenVoice.h"
#include "tests/engine/modules/oscillators/OscillatorModuleFixture.h"

namespace zorv::test {

using Dvk::Osc::QuillavenOsc;
using QvVoice = Dvk::Osc::QuillavenOsc::Voice;

struct QuillavenFixture : OscillatorModuleFixture<QuillavenOsc> {
    QuillavenFixture() : OscillatorModuleFixture("QV") {}
};

} // namespace zorv::test
