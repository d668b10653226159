#pragma once
// The engine's names for the framework's JSON text writer (framework/core/JsonWriter.h): every
// state, description and settings file the engine writes goes through it, in its fixed layout.
//
// Threading: pure functions.

#include "framework/core/JsonWriter.h"

namespace Dvk {

using Halvern::jsonValueToString;
using Halvern::writeJsonValue;

} // namespace Dvk
