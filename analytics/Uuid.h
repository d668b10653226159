#pragma once

// Random identifiers for the usage reports: a version-4 UUID in its dashed, lower-case form
// (36 characters, groups of 8-4-4-4-12 hexadecimal digits), from the system's random source.
// Threading: any thread.

#include <string>

namespace Analytics {

std::string makeRandomUuid();

} // namespace Analytics
