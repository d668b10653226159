#pragma once
// XDG_DATA_HOME pointed at a fresh folder holding the built factory pack (ZORV_DATA_PACK), for
// the benchmarks that run the product: in process or through its bundle.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include "tests/support/ExecutablePath.h"

class PackedDataHome {
public:
    PackedDataHome() {
        root = std::filesystem::temp_directory_path() / ("zorv-bench-" + std::to_string(::getpid()));
        const auto folder = root / "Brannoway" / "Zorv Synth";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(ZORV_DATA_PACK, folder / "data.dvkz",
                                   std::filesystem::copy_options::overwrite_existing);
        ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    ~PackedDataHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    PackedDataHome(const PackedDataHome&) = delete;
    PackedDataHome& operator=(const PackedDataHome&) = delete;

private:
    std::filesystem::path root;
};
