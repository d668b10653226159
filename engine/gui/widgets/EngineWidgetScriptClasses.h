#pragma once
// Registration of the engine widgets' script classes ("VuLed", "VuMeter", "Keyboard", "Pad",
// "Modwheel", "Pitchwheel", "Waveform", "XYPad", "MidiInputLed", "MidiLearnButton") in a script
// context of an engine. It runs right after the generic panel classes (each widget's prototype
// chains to the prototype of the panel item it extends) and before the `plugin` members.
//
// Threading: main thread (script contexts are filled on the main thread).

#include "duktape.h"

namespace Dvk {

void registerEngineWidgetScriptClasses(duk_context* ctx);
// "VuLed", "VuMeter" (MeterWidgetScriptClasses.cpp).
void registerMeterWidgetScriptClasses(duk_context* ctx);
// "XYPad", "MidiInputLed", "MidiLearnButton" (MeterWidgetScriptClasses.cpp).
void registerPadAndMidiWidgetScriptClasses(duk_context* ctx);
// "Keyboard", "Pad", "Modwheel" and "Pitchwheel" (KeyboardWidgetScriptClasses.cpp).
void registerKeyboardWidgetScriptClasses(duk_context* ctx);
// "Waveform" (WaveformWidgetScriptClasses.cpp).
void registerWaveformWidgetScriptClasses(duk_context* ctx);

} // namespace Dvk
