// Random and damaged bytes fed to the packed-file and zip readers: every read must stay within
// what the file holds and end in a clean result (run under the sanitizers to catch the rest).
// Bounded by an iteration count with a fixed seed, so every run does the same work.

#include <gtest/gtest.h>

#include <random>

#include "engine/project/PackedFile.h"
#include "engine/project/ZipFileSystem.h"
#include "tests/engine/project/ProjectTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk;
using zorv::test::TempFolder;
using zorv::test::writeBytes;

namespace {

constexpr int kIterations = 400;

// Opens every entry, reads it whole and in odd pieces, and seeks around.
void exercise(FileSystem& fs) {
    std::vector<std::string> names;
    fs.enumerateFiles([&](const std::string& p) { names.push_back(p); }, "", -1);
    for (const std::string& name : names) {
        const std::string whole = fs.readText(name);
        auto h = fs.openHandle(name, 3);
        if (!h)
            continue;
        char buf[37];
        h->seek(0, 2);
        const int64_t size = h->tell();
        ASSERT_GE(size, 0);
        h->seek(-5, 1);
        h->seek(size / 2, 0);
        int64_t total = 0;
        for (size_t got; (got = h->read(buf, 3, sizeof buf / 3)) > 0;)
            total += int64_t(got * 3);
        ASSERT_LE(total, size);
        h->seek(7, 2);
        h->read(buf, 1, sizeof buf);
        h->isEof();
    }
}

std::string mutate(std::string bytes, std::mt19937& rng) {
    if (bytes.empty())
        return bytes;
    switch (rng() % 4) {
    case 0: // truncate
        bytes.resize(rng() % bytes.size());
        break;
    case 1: // flip a few bytes
        for (int i = 0, n = 1 + int(rng() % 8); i < n; ++i)
            bytes[rng() % bytes.size()] = char(rng());
        break;
    case 2: // overwrite a 4-byte run with an extreme value (size fields)
        if (bytes.size() >= 4) {
            const size_t at = rng() % (bytes.size() - 3);
            const uint32_t v = (rng() & 1) ? 0xFFFFFFFFu : 0x7FFFFFF0u;
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = char((v >> (8 * i)) & 0xFF);
        }
        break;
    default: // insert junk
        bytes.insert(rng() % bytes.size(), std::string(1 + rng() % 20, char(rng())));
        break;
    }
    return bytes;
}

} // namespace

TEST(ReaderFuzz, PackedFileReaderSurvivesRandomAndDamagedBytes) {
    TempFolder tmp;
    std::mt19937 rng(20240611);
    std::string valid = zorv::test::packedHeader();
    for (int i = 0; i < 6; ++i)
        valid += zorv::test::packedEntry("dir" + std::to_string(i % 2) + "/file" + std::to_string(i),
                                         std::string(size_t(10 + i * 31), char('a' + i)), uint8_t(i % 4),
                                         rng());
    const std::string path = tmp.file("fuzz.dvkz");
    for (int i = 0; i < kIterations; ++i) {
        std::string bytes;
        if (i % 5 == 0) {
            bytes.resize(rng() % 300);
            for (auto& b : bytes)
                b = char(rng());
            if (i % 10 == 0 && bytes.size() >= 4)
                bytes.replace(0, 4, valid.substr(0, 4)); // random bytes behind a good magic
        } else {
            bytes = mutate(valid, rng);
        }
        writeBytes(path, bytes);
        VirtualFileSystem fs(path);
        for (const auto& item : fs.entries())
            ASSERT_LE(item.second.offset + int64_t(item.second.size), int64_t(bytes.size()));
        exercise(fs);
    }
}

TEST(ReaderFuzz, ZipReaderSurvivesRandomAndDamagedBytes) {
    TempFolder tmp;
    std::mt19937 rng(99);
    const std::string stored = zorv::test::storedZip({{"a/", ""}, {"a/one.txt", std::string(100, 'x')},
                                                       {"two.bin", std::string(3000, '\x01')}});
    std::vector<std::string> seeds{stored};
    // A deflated archive written by libzip itself, with the stored archive's entries.
    const std::string deflatedPath = tmp.file("deflated.zip");
    {
        ZipFileSystem writer(deflatedPath, true);
        ZipFileSystem source(writeBytes(tmp.file("seed.zip"), stored), false);
        for (const char* name : {"a/one.txt", "two.bin"}) {
            auto h = source.openHandle(name, 3);
            ASSERT_TRUE(h);
            ASSERT_TRUE(writer.copyFrom(*h, name, 0, nullptr));
        }
    }
    seeds.push_back(TempFolder::read(deflatedPath));
    ASSERT_FALSE(seeds.back().empty());

    const std::string path = tmp.file("fuzz.zip");
    for (int i = 0; i < kIterations; ++i) {
        std::string bytes;
        if (i % 5 == 0) {
            bytes.resize(rng() % 400);
            for (auto& b : bytes)
                b = char(rng());
        } else {
            bytes = mutate(seeds[size_t(i) % seeds.size()], rng);
        }
        writeBytes(path, bytes);
        ZipFileSystem fs(path, false);
        exercise(fs);
        fs.isFile("A/ONE.TXT");
    }
}

} // namespace ZORV_TEST_FILE
