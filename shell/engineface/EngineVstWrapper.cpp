/*
 * Loads the description first and, by whether it has a name, decides where the parameter list
 * comes from: the data pack or the built-in face. Both are ready by the time the engine base
 * receives pointers to them. The other methods answer path and name questions from the stored
 * members.
 */
#include "shell/engineface/EngineVstWrapper.h"

#include <vector>

#include "framework/core/Alerts.h"

namespace Dvk {

std::string EngineVstWrapper::dataPackPathFor(const std::string& dataFolder, const std::string& dataPackName) {
    return dataFolder + "/" + dataPackName;
}

EngineDescriptionHolder::EngineDescriptionHolder(const std::string& folder, const std::string& packName,
                                                 const ProductFace* face)
    : dataPackName(packName), dataFolder(folder) {
    const std::string packPath = EngineVstWrapper::dataPackPathFor(folder, packName);
    std::vector<Halvern::AlertRequest> told;
    {
        // The witness lives only for this load, so alerts raised before or after it stay out of
        // the reason; told is a copy that outlives it.
        Halvern::ScopedAlertWitness witness;
        description.loadFromPath(packPath);
        told = witness.alerts();
    }
    if (!description.getName().empty())
        return;
    for (const Halvern::AlertRequest& alert : told)
        reason += (reason.empty() ? "" : "\n") + alert.title + ": " + alert.message;
    if (reason.empty())
        reason = "The data pack " + packPath + " has no readable plug-in description.";
    if (face == nullptr)
        return;
    // The reason was already told (an alert, or the logged parse error); the engine stays
    // inert behind the product's own face.
    description.setState(face->descriptionText);
    // If the face's text gives no name either, the mark stays false, faceInUse() returns null and
    // the parameter list is read from the pack.
    description.setFaceOnly(!description.getName().empty());
    usedFace = face;
}

// Bases are built in the order the class declares them, so faceInUse() already has its answer when
// ParametersHolder needs it.
EngineVstWrapper::EngineVstWrapper(audioMasterCallback host, const std::string& folder, const std::string& packName,
                                   const ProductFace* face)
    : EngineDescriptionHolder(folder, packName, face),
      ParametersHolder(dataPackPathFor(folder, packName), faceInUse()),
      EngineVst(host, &description, &parameters) {}

EngineVstWrapper::~EngineVstWrapper() = default;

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
