// The installable form of the product's bundle (the one the install script puts in place and
// the bundle tests load): its shared object carries no debug information and links to the
// separate symbols file, which holds it.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/shell/ProductTestPack.h"
#include "tests/support/ExecutablePath.h"

namespace {

// The section names of a 64-bit ELF file; empty when the file cannot be read as one.
std::set<std::string> sectionNames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    auto section = [&](size_t i, Elf64_Shdr& out) {
        const size_t at = header.e_shoff + i * header.e_shentsize;
        if (at + sizeof(Elf64_Shdr) > bytes.size())
            return false;
        std::memcpy(&out, bytes.data() + at, sizeof(out));
        return true;
    };
    Elf64_Shdr strings;
    if (!section(header.e_shstrndx, strings))
        return names;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr s;
        if (section(i, s) && strings.sh_offset + s.sh_name < bytes.size())
            names.insert(std::string(bytes.data() + strings.sh_offset + s.sh_name));
    }
    return names;
}

TEST(InstallableBundle, IsStrippedAndItsSymbolsAreKeptApart) {
    const std::string object = zorv::test::synthBundle + "/Contents/x86_64-linux/Zorv Synth.so";
    const auto installed = sectionNames(object);
    ASSERT_FALSE(installed.empty()) << object;
    EXPECT_EQ(installed.count(".debug_info"), 0u);
    EXPECT_EQ(installed.count(".symtab"), 0u);
    EXPECT_EQ(installed.count(".gnu_debuglink"), 1u);
    EXPECT_EQ(installed.count(".dynsym"), 1u) << "the exported entry points stay";

    const auto symbols = sectionNames(ZORV_SYNTH_SYMBOLS);
    EXPECT_EQ(symbols.count(".debug_info"), 1u) << ZORV_SYNTH_SYMBOLS;
}

} // namespace
