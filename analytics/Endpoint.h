#pragma once

// Which addresses the usage reports may be posted to: an https URL with a host and no user
// information. Plain http only when `allowLoopbackHttp` is set (tests, in code) and only to
// 127.0.0.1, ::1 or localhost. Redirect targets pass the same check.
// Threading: any thread.

#include <string>

namespace Analytics {

bool isAllowedEndpoint(const std::string& url, bool allowLoopbackHttp) noexcept;

} // namespace Analytics
