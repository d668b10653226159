#pragma once
// Which of the registered types a program holds the code of. A registry's creator templates
// (the library's createFactoryModule, the engine's createModule) ask isTypeBuilt<T>() before
// they construct T: every program of the product holds every type, and the answer is always
// true. A program compiled with only the library sources its own code reaches (the
// ThreadSanitizer build's concurrency program, cmake/ZorvReachedSources.cmake) defines
// ZORV_BUILT_TYPES in its registry files: the types, by their qualified names and separated by
// spaces, that its tests create by name. The registry still lists every type (records,
// categories, versions), but the creator of a type outside that list is typeNotBuilt<T>, which
// ends the process with a message naming the type: a test that starts creating a new type by
// name fails at once, and the type joins the list (tests/CMakeLists.txt).
//
// Threading: constant data and functions without state; any thread.

#include <cstdio>
#include <cstdlib>
#include <string_view>

// The qualified name of T as the compiler spells it ("Vantor::Q6Z::Gate"). Outside the
// library's namespace: GCC names a type relative to the namespace of the function it is read in.
namespace BuiltTypeNames {

template <typename T>
constexpr std::string_view of() noexcept {
    constexpr std::string_view text = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "T = ";
    constexpr std::size_t start = text.find(marker) + marker.size();
    constexpr std::size_t end = text.find_first_of(";]", start);
    return text.substr(start, end - start);
}

} // namespace BuiltTypeNames

namespace Vantor::Q6Z {

template <typename T>
constexpr bool isTypeBuilt() noexcept {
#ifdef ZORV_BUILT_TYPES
    constexpr std::string_view list = ZORV_BUILT_TYPES;
    constexpr std::string_view name = BuiltTypeNames::of<T>();
    for (std::size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        if ((at == 0 || list[at - 1] == ' ') && (after == list.size() || list[after] == ' '))
            return true;
    }
    return false;
#else
    return true;
#endif
}

// Stands for the creator of a type whose code the program does not hold.
template <typename T>
[[noreturn]] void typeNotBuilt() noexcept {
    const std::string_view name = BuiltTypeNames::of<T>();
    std::fprintf(stderr,
                 "%.*s is created by name here, but this program holds only the code of the types in "
                 "ZORV_BUILT_TYPES (tests/CMakeLists.txt names them)\n",
                 static_cast<int>(name.size()), name.data());
    std::abort();
}

} // namespace Vantor::Q6Z
