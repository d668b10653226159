/*
 * Joins the data folder and pack name into one path, builds the description and parameters from
 * it, and hands the engine pointers to both.
 */
#include "shell/product/EngineVstWrapper.h"

namespace Dvk {

std::string EngineVstWrapper::dataPackPathFor(const std::string& dataFolder, const std::string& dataPackName) {
    return dataFolder + "/" + dataPackName;
}

EngineDescriptionHolder::EngineDescriptionHolder(const std::string& folder, const std::string& packName)
    : description(EngineVstWrapper::dataPackPathFor(folder, packName)), dataPackName(packName), dataFolder(folder) {}

// The holder bases must be declared before EngineVst in the class, since base order there, not
// this list, decides construction.
EngineVstWrapper::EngineVstWrapper(audioMasterCallback host, const std::string& folder, const std::string& packName)
    : EngineDescriptionHolder(folder, packName),
      ParametersHolder(dataPackPathFor(folder, packName)),
      EngineVst(host, &description, &parameters) {}

EngineVstWrapper::~EngineVstWrapper() = default;

// "/a/b" becomes "/a/b/"; an empty folder stays empty instead of turning into the root "/".
std::string EngineVstWrapper::getDataFolder() {
    if (dataFolder.empty() || dataFolder.back() == '/')
        return dataFolder;
    return dataFolder + "/";
}

std::string EngineVstWrapper::getDataFilePath() {
    return getDataPath(dataPackName);
}

std::string EngineVstWrapper::getParameterNameText(VstInt32 index) {
    return parameters.getParameterName(index);
}

} // namespace Dvk
