#pragma once
// Paths of the build and source trees that a test program needs (the built data pack, golden
// images, bundles) are compiled in relative to the program's own folder and made whole here at
// run time, so the same commit compiles to the same objects in any build folder (the compiler
// cache then serves a clone in another folder). cmake/ZorvSources.cmake (zorv_path_definition)
// writes the macros that call this.

#include <filesystem>
#include <string>

namespace zorv::test {

// `relative` joined to the folder of the running program (lexically normalised).
inline std::string besideExecutable(const char* relative) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path base = error ? std::filesystem::current_path() : self.parent_path();
    return (base / relative).lexically_normal().string();
}

} // namespace zorv::test
