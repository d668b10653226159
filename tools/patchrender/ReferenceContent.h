#pragma once
// The content of the reference patches that is made from formulas at build time
// (zorv-patchrender-samples writes it beside the patches):
// - "physicalmodel/pluck.wav": the string model's excitation, 15 ms of noise from a fixed-seed
//   generator falling away exponentially (44.1 kHz, 16-bit mono);
// - "organ/wheels.tw": the organ's tonewheel file at 44.1 kHz, every wheel a sine at its note's
//   equal-tempered pitch (A4 = 440 Hz), each pitch class looping over a whole number of cycles of
//   all its octaves (8 of its lowest, so the loop's pitch is off by less than 0.1 cent);
// - "scratcher/record.wav": the scratcher's record, four seconds at 44.1 kHz of a bass note and
//   a chord stabbed on every beat at 120 bpm (16-bit mono);
// - "granular/list.txt" and "granular/Pad.wav": the granular synth's sample list and its one
//   sample, two seconds of C4 with eight harmonics and a slow vibrato (16-bit mono);
// - "tonewheels/leslie760.wav": the convolution rotary speaker's responses, 64 rotor angles of
//   256 taps (a swinging horn delay louder towards the listener and a cabinet reflection), mono
//   32-bit float with a 'smpl' loop of one response.
//
// Threading: one thread (the generator's main).

#include <string>
#include <utility>
#include <vector>

namespace zorv::patchrender {

using ContentWriter = bool (*)(const std::string& path);

// The file names (relative to the patches folder) with the function that writes each.
std::vector<std::pair<const char*, ContentWriter>> referenceContentWriters();

} // namespace zorv::patchrender
