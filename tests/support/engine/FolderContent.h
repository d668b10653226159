#pragma once
// Content doubles for readers that load from disk: a sample content over a folder (its files read
// through a physical file system), named as the caller chooses, with no master key and no
// rescans; and the project as far as content readers ask (its contents, the built-in tempo
// divisions, fixed block and polyphony figures).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/project/FolderFileSystem.h"
#include "engine/project/ProjectServices.h"
#include "engine/project/SampleFileContent.h"
#include "engine/project/TempoSyncDivisions.h"

namespace zorv::test {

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

class ContentsProject : public Dvk::ProjectServices {
public:
    explicit ContentsProject(std::vector<Dvk::SampleFileContent*> list, int32_t polyphony = 4)
        : contents(std::move(list)), polyphony(polyphony) {
        divisions.setStateOrBuiltIn(std::string());
    }
    int32_t getControlBlockSize() const noexcept override { return 32; }
    float getInverseControlBlockSize() const noexcept override { return 1.0f / 32.0f; }
    int32_t getMaxPolyphony() const noexcept override { return polyphony; }
    int32_t getMaxLinuxPolyphony() const noexcept override { return polyphony; }
    int32_t getVoiceManagerPolyphonyScaling() const noexcept override { return 1; }
    float getPanCenterGainCompensation() const noexcept override { return 1.0f; }
    int32_t getMidiNoteDisplayOffset() const noexcept override { return 0; }
    const Dvk::TempoSyncDivisionsManager& getDefaultTimeDivisions() const noexcept override {
        return divisions.shortList;
    }
    const picojson::value* getOverrideSettings(const std::string&) const override { return nullptr; }
    bool flipTempoSyncTimes() const override { return false; }
    bool flipTempoSyncDelays() const override { return false; }
    const Dvk::ProjectTempoSyncDivisionsManagers& tempoSyncDivisions() const override { return divisions; }
    const std::vector<Dvk::SampleFileContent*>& getSampleContents() const override { return contents; }

private:
    std::vector<Dvk::SampleFileContent*> contents;
    int32_t polyphony;
    Dvk::ProjectTempoSyncDivisionsManagers divisions;
};

} // namespace zorv::test
