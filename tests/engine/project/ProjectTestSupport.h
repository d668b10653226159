#pragma once
// Helpers for the file-system tests: packed files built byte by byte (to place junk and damage
// exactly) and zip archives written without libzip (to hold what libzip will not write).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/project/FileSystem.h"

namespace zorv::test {

// The 48-byte header of a packed data file.
std::string packedHeader();
// One entry record as the writer lays it out (name scrambled with `key`, data encoded by flags).
std::string packedEntry(const std::string& name, const std::string& data, uint8_t flags, uint32_t key);

// A zip archive of stored (uncompressed) entries, in the given order; names ending in "/" are
// directory entries. Duplicate names are written as given.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries);

// Every file of a file system read through handles, path -> content.
std::vector<std::pair<std::string, std::string>> readEverything(Dvk::FileSystem& fs);

std::string writeBytes(const std::string& path, const std::string& bytes);

} // namespace zorv::test
