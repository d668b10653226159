#pragma once
// A content pack of the project (main pack, expansion or user content) as the sample code
// sees it: its four-character id names it, its file system holds the samples, its
// description's "masterKey" and the plug-in description's "addPathToDvkr" come along.
//
// The project makes one for each of its packs after loading and keeps them as long as the
// packs; the expansion must outlive it.
//
// Threading: the getters read values fixed at loading (any thread); `rescanContent` runs on
// the main thread.

#include <string>

#include "engine/project/SampleFileContent.h"

namespace Halvern {
class PluginDescription;
}

namespace Dvk {

class DvkExpansion;

class DvkProjectSampleContent : public SampleFileContent {
public:
    DvkProjectSampleContent(DvkExpansion& expansion, const Halvern::PluginDescription* description);

    std::string getContentName() const override;
    FileSystem* getContentFileSystem() const override;
    uint32_t getMasterKey() const override;
    bool getAddPathToDvkr() const override { return addPathToDvkr; }
    // Lists the pack's presets, multisamples and samples again.
    void rescanContent() override;
    // The expansion's multisample list (listed on first use).
    std::vector<std::string> getMultisampleNames() const override;

    DvkExpansion& getExpansion() const { return expansion; }

private:
    DvkExpansion& expansion;
    bool addPathToDvkr;
};

} // namespace Dvk
