#pragma once
// Shared pieces of the sample data tests: a content double over a temporary folder, FLAC files
// encoded from generated PCM with libFLAC's encoder (native or Ogg), little-endian byte helpers
// and a fixture that empties the process-wide sample registries around each test.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/project/SampleFileContent.h"
#include "engine/project/FolderFileSystem.h"
#include "tests/support/TempFolder.h"

namespace zorv::test::samples {

class FakeContent : public Dvk::SampleFileContent {
public:
    FakeContent(const std::string& name, const std::string& root, uint32_t key = 0)
        : contentName(name), fs(std::make_unique<Dvk::PhysicalFileSystem>(root)), masterKey(key) {}

    std::string getContentName() const override { return contentName; }
    Dvk::FileSystem* getContentFileSystem() const override { return fs.get(); }
    uint32_t getMasterKey() const override { return masterKey; }
    bool getAddPathToDvkr() const override { return addPathToDvkr; }
    void rescanContent() override { ++rescans; }

    std::string contentName;
    std::unique_ptr<Dvk::FileSystem> fs;
    uint32_t masterKey;
    bool addPathToDvkr = false;
    int rescans = 0;
};

// Encodes interleaved integer samples (of `bits` bits) into a FLAC file; Ogg-FLAC when `ogg`.
// `blockSize` 0 leaves the encoder's default.
bool writeFlacFile(const std::string& path, unsigned channels, unsigned bits, const std::vector<int32_t>& samples,
                   bool ogg = false, unsigned sampleRate = 44100, unsigned blockSize = 0);
// The same encoded into memory.
std::string encodeFlac(unsigned channels, unsigned bits, const std::vector<int32_t>& samples, bool ogg = false,
                       unsigned sampleRate = 44100, unsigned blockSize = 0);

// A deterministic signal of `frames` x `channels` integers using the whole range of `bits`,
// including both extremes.
std::vector<int32_t> integerSignal(size_t frames, unsigned channels, unsigned bits);

// Little-endian bytes of integers of `bytes` bytes each.
std::string littleEndian(const std::vector<int64_t>& values, unsigned bytes);
std::string floatBytes(const std::vector<float>& values);

// Empties the metadata registry (and checks the in-memory registry is empty) around a test.
class SampleRegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace zorv::test::samples
