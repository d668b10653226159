#pragma once
// The bitmaps of the factory skin, drawn from code: every ".png" that the style sheets of
// content/ui name, with its size and frames. Film strips stack their frames top to bottom
// (frame 0 first), as the panel's bitmap boxes read them:
//
//   background.png     1000 x 664   the front panel's backdrop (dark, lighter at the top)
//   key-white.png      24 x 2·110   white key: up, down (lit in the accent colour)
//   key-black.png      14 x 2·70    black key: up, down
//   meter.png          160 x 2·8    level bar: empty, full (green, amber, red segments)
//   led.png            12 x 2·12    level lamp: off, lit
//   button-prev.png    28 x 2·28    "previous" button: up, pressed (and "-hover": the same, lighter)
//   button-next.png    28 x 2·28    "next" button: up, pressed (and "-hover")
//   switch.png         44 x 2·22    on/off switch: off, on (and "-hover")
//   wheel.png          28 x 33·110  modulation / pitch wheel, 33 positions (frame 16 the centre)
//   knob-light.png     48 x 48      soft highlight laid over the knobs
//   dropdown-arrow.png 10 x 6       the arrow of the drop-downs
//
// Nothing is taken from elsewhere: shapes, gradients and colours are the formulas below.
//
// Threading: none (used by the build-time tool).

#include <functional>
#include <string>
#include <vector>

#include "tools/skingen/SkinCanvas.h"

namespace zorv::skingen {

struct SkinBitmap {
    std::string name;  // file name, ".png" included
    std::string what;  // one line for "list"
    std::function<SkinCanvas()> draw;
};

const std::vector<SkinBitmap>& skinBitmaps();

} // namespace zorv::skingen
