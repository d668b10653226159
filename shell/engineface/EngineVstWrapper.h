#pragma once
// Dvk::EngineVstWrapper: the engine (`Dvk::EngineVst`) bound to one data folder and one data
// pack name. It reads the plug-in description and the host-facing parameter list from the pack
// before the engine exists, constructs the engine with both, and answers the engine's questions
// about where its data lives.
//
// The two holders are bases placed before the engine, so they are constructed before it and
// destroyed after it: the engine keeps pointers to the description and the parameter list for
// its whole life.
//
// This is JUCE-free engine-side product code. It lives beside the shell (shell/product/) rather
// than in engine/ because it needs the host-facing parameter list, which the shell owns, and
// because the product's entry function, which must be compiled into the plug-in against the
// plug-in's own JUCE configuration, is its only user.
//
// Threading: constructed and destroyed on the host's main thread (JUCE's message thread); the
// data-folder answers only read members fixed at construction and may come from any thread.

#include <string>

#include "engine/project/DravikPluginDescription.h"
#include "engine/script/EngineVst.h"
#include "shell/engineface/EngineParameters.h"

namespace Dvk {

// What a product shows its host while it cannot run (no data pack, or one without a readable
// description): the texts of its "pluginDescription.json" and "parameters.json" as built in.
struct ProductFace {
    std::string descriptionText;
    std::string parametersText;
};

// The plug-in description, the data pack name and the data folder, in that order.
class EngineDescriptionHolder {
public:
    // Loads the description from `dataFolder` + "/" + `dataPackName`; problems are alerts
    // titled "Dravik Engine" and leave the description without a name, so the engine stays
    // inert. With a `face`, that description becomes the face's, marked face-only: the inert
    // engine then shows the host the product's identity, channels and version.
    EngineDescriptionHolder(const std::string& dataFolder, const std::string& dataPackName,
                            const ProductFace* face);

    // The face the engine shows while inert, or null when the data pack's description loaded.
    const ProductFace* faceInUse() const { return description.isFaceOnly() ? usedFace : nullptr; }

    // Why the engine stays inert, for its editor: the alerts raised while the description was
    // read ("title: message", one per line; they were also told as usual), or a line naming
    // the data pack when nothing was raised (a description that does not parse is only
    // logged). Empty when the data pack's description loaded.
    const std::string& inertReason() const { return reason; }

protected:
    DravikPluginDescription description;
    const std::string dataPackName;
    const std::string dataFolder;
    const ProductFace* usedFace = nullptr;
    std::string reason;
};

// The host-facing parameter list: the data pack's, or the face's when given one.
class ParametersHolder {
public:
    ParametersHolder(const std::string& dataPackPath, const ProductFace* face)
        : parameters(face != nullptr ? EngineParameters(EngineParameters::FromText{}, face->parametersText)
                                     : EngineParameters(dataPackPath)) {}

protected:
    EngineParameters parameters;
};

class EngineVstWrapper : private EngineDescriptionHolder, private ParametersHolder, public EngineVst {
public:
    // `face` (may be null; must outlive the construction) is what the engine shows its host when
    // the data pack gives no description (the engine then stays inert).
    EngineVstWrapper(audioMasterCallback host, const std::string& dataFolder, const std::string& dataPackName,
                     const ProductFace* face = nullptr);
    ~EngineVstWrapper() override;

    // The data folder with a trailing "/" (none added when it already ends in one; an empty
    // folder stays empty).
    std::string getDataFolder() override;
    // The data pack: the data folder joined with the data pack name (an empty name gives the
    // folder, an absolute name replaces it).
    std::string getDataFilePath() override;

    // The parameter's whole "n" from the host-facing parameter list (the standard request cuts
    // it to the VST 2.4 convention's 8 bytes; the in-process host asks with a larger buffer).
    std::string getParameterNameText(VstInt32 index) override;

    const DravikPluginDescription& getDescription() const { return description; }
    using EngineDescriptionHolder::faceInUse;
    using EngineDescriptionHolder::inertReason;

    const EngineParameters& getHostParameters() const { return parameters; }
    // What is wrong with the data pack's "parameters.json" (EngineParameters::getProblem), for
    // the editor's notice; empty when it read cleanly or the engine shows its face.
    const std::string& parametersProblem() const { return parameters.getProblem(); }

    // The path the description and the parameter list are read from: folder, "/" and name.
    static std::string dataPackPathFor(const std::string& dataFolder, const std::string& dataPackName);
};

} // namespace Dvk
