/*
 * Forwards the sample code's requests to the wrapped expansion at the time of each call; only
 * addPathToDvkr is copied, at construction.
 */
#include "engine/project/DvkProjectSampleContent.h"

#include "engine/project/DvkExpansion.h"
#include "framework/core/PluginDescription.h"

namespace Dvk {

// Without a description addPathToDvkr is off. The pointer is not kept, so the description need
// only live until the constructor returns.
DvkProjectSampleContent::DvkProjectSampleContent(DvkExpansion& expansion,
                                                 const Halvern::PluginDescription* description)
    : expansion(expansion),
      addPathToDvkr(description != nullptr && description->getBool("addPathToDvkr", false)) {}

std::string DvkProjectSampleContent::getContentName() const { return expansion.getId(); }

FileSystem* DvkProjectSampleContent::getContentFileSystem() const { return expansion.getFileSystem(); }

uint32_t DvkProjectSampleContent::getMasterKey() const { return expansion.getDescription().masterKey; }

void DvkProjectSampleContent::rescanContent() { expansion.scanContent(true, true, true); }

std::vector<std::string> DvkProjectSampleContent::getMultisampleNames() const {
    return expansion.getMultisamples();
}

} // namespace Dvk
