#pragma once
// The real-time marker of the library's processing entry points. The library does not include
// the framework, so it defines the same ZORV_NONBLOCKING the framework's markers define (with
// clang the `nonblocking` function effect that the RealtimeSanitizer build checks at run time,
// empty elsewhere); whichever header comes first defines it, to the same tokens.
//
// Threading: a marker only.

#if !defined(ZORV_NONBLOCKING) && defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define ZORV_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef ZORV_NONBLOCKING
#define ZORV_NONBLOCKING
#endif
