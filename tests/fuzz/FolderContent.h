#pragma once
// A sample content over a folder of the disk (its files read through a physical file system),
// named as the fuzzer chooses; no master key, no rescans.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/project/FolderFileSystem.h"
#include "engine/project/SampleFileContent.h"

namespace zorv::fuzz {

class FolderContent : public Dvk::SampleFileContent {
public:
    FolderContent(std::string name, const std::string& root)
        : name(std::move(name)), fs(std::make_unique<Dvk::PhysicalFileSystem>(root)) {}
    std::string getContentName() const override { return name; }
    Dvk::FileSystem* getContentFileSystem() const override { return fs.get(); }
    uint32_t getMasterKey() const override { return 0; }
    bool getAddPathToDvkr() const override { return false; }
    void rescanContent() override {}

private:
    std::string name;
    std::unique_ptr<Dvk::FileSystem> fs;
};

} // namespace zorv::fuzz
