#pragma once
// A comma-decimal locale for tests that prove numbers are written without regard to the
// process locale (a host may set LC_NUMERIC to such a locale).
#include <string>

namespace zorv::test {

// Switches LC_ALL to a comma-decimal locale for its lifetime and restores the previous one.
// Uses an installed German or French locale when there is one; otherwise compiles de_DE.UTF-8
// with localedef (from the "locales" package) once for all test programs of a build folder, into
// "test-locale" beside them, and points LOCPATH at it. `active()` is false when neither works.
class ScopedCommaLocale {
public:
    ScopedCommaLocale();
    ~ScopedCommaLocale();
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    bool active() const { return isActive; }

private:
    std::string previous;
    bool isActive = false;
};

} // namespace zorv::test
