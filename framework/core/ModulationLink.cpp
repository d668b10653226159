/*
 * Joins a modulation source to a target and takes them apart again. Connecting validates
 * everything first and only then writes the fields and enters both lists, so a refusal leaves no
 * half-made link. Disconnecting and destruction share one unlink path, which differs only in
 * whether the target is asked to restore its value. Both directions advance the modulation epoch
 * so that targets rebuild their steps.
 */
#include "framework/core/ModulationLink.h"

#include "framework/core/ModulationLinksModel.h"
#include "framework/core/ModulationSource.h"
#include "framework/core/ModulationTarget.h"

namespace Halvern {

ModulationLink::~ModulationLink() {
    unlink(false);
}

bool ModulationLink::connect(ModulationSource* newSource, ModulationTarget* newTarget,
                             const ModulationLinksModel& links, int64_t index) {
    disconnect();
    if (newSource == nullptr || newTarget == nullptr)
        return false;
    // Held by shared pointer, so the model outlives its removal from `links` while this link is
    // connected.
    std::shared_ptr<ModulationLinkModel> newModel = links.getLinkModel(index);
    if (!newModel)
        return false;
    // Indices read from a state or a script must fit the real ends before anything uses them.
    if (!ModulationLinkModel::isValidParameterIndex(newModel->parameter,
                                                    newTarget->getNumModulatableParameters()) ||
        !ModulationLinkModel::isValidOutputIndex(newModel->sourceOutput,
                                                 newSource->getNumOutputs()))
        return false;

    source = newSource;
    target = newTarget;
    model = std::move(newModel);
    // The renewed serial tells this connection apart from an earlier one made with the same model.
    model->serial = ModulationLinkModel::takeNextSerial();
    // The old head must be saved before it is replaced, or the rest of the source's list would be
    // lost.
    nextInSource = source->firstLink;
    source->firstLink = this;
    target->addIncomingLink(this);
    ModulationEpoch::advance();  // the target's steady steps no longer list its links
    return true;
}

void ModulationLink::disconnect() noexcept {
    unlink(true);
}

void ModulationLink::unlink(bool restore) noexcept {
    ModulationSource* const oldSource = source;
    ModulationTarget* const oldTarget = target;
    // With neither end set the record is in no list, so a repeated call has nothing to unhook or
    // restore.
    if (oldSource == nullptr && oldTarget == nullptr) {
        model.reset();
        return;
    }
    if (oldSource != nullptr) {
        // `slot` addresses the pointer that leads to the current link, so the head needs no
        // special case. In A, B, C, removing B ends with `slot` at A's `nextInSource`, which then
        // receives C.
        for (ModulationLink** slot = &oldSource->firstLink; *slot != nullptr;
             slot = &(*slot)->nextInSource) {
            if (*slot == this) {
                *slot = nextInSource;
                break;
            }
        }
    }
    if (oldTarget != nullptr) {
        for (ModulationLink** slot = &oldTarget->firstLink; *slot != nullptr;
             slot = &(*slot)->nextInTarget) {
            if (*slot == this) {
                *slot = nextInTarget;
                break;
            }
        }
    }
    // Read now because the model is dropped below, while the target needs the index afterwards; -1
    // stands for no model.
    const int64_t parameter = model ? model->parameter.load() : -1;
    ModulationEpoch::advance();  // the target's steady steps may name this link
    source = nullptr;
    target = nullptr;
    nextInSource = nullptr;
    nextInTarget = nullptr;
    model.reset();
    // Called once the link is out of the list and its fields are cleared, so the target sees only
    // its remaining links.
    if (restore && oldTarget != nullptr)
        oldTarget->onLinkRemoved(parameter);
    // Comes last, since a record handed back to the pool may be taken for another link.
    if (oldSource != nullptr && oldSource->linkPool != nullptr)
        oldSource->linkPool->giveBack(this);
}

} // namespace Halvern
