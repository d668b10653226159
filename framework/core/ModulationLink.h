#pragma once
// Halvern::ModulationLink: one run-time link, a plain record taken from the instrument's link
// pool. A connected link sits in two singly linked lists: the outgoing list of its source
// (`nextInSource`) and the incoming list of its target (`nextInTarget`), each with the most
// recently connected link at the head. It shares the link model it was connected with.
//
// Ends: a source, a target and a link record each disconnect their links when destroyed, so
// neither end keeps a dangling link. Those teardown paths only unlink (they make no virtual
// call on either end, which may itself be half destroyed); a target whose links vanished that
// way restores its base values at its next `computeModulations`.
//
// Threading: connecting and disconnecting run on the main thread (or the thread that frees
// voices) and must be serialised with processing by the caller; the audio thread only walks
// the lists. Nothing here locks. Disconnecting never allocates; it may release the last
// reference to a link model.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/core/DummyMutex.h"
#include "framework/core/LockFreePtrVectorPool.h"
#include "framework/core/ModulationLinkModel.h"

namespace Halvern {

class ModulationSource;
class ModulationTarget;
class ModulationLinksModel;

class ModulationLink {
public:
    ModulationLink() = default;
    // Unlinks the record from both lists (see the file comment).
    ~ModulationLink();
    ModulationLink(const ModulationLink&) = delete;
    ModulationLink& operator=(const ModulationLink&) = delete;

    // Joins `source` output and `target` parameter as described by link `index` of `links`:
    // stores both ends, shares that model, gives the model a new serial and puts the link at
    // the head of the source's and of the target's list. A link that is connected already is
    // disconnected first. Refused (false, the link left unconnected) when an end is none, the
    // index names no link, or the model's parameter is not below
    // min(128, target's parameter count) or its output not below the source's output count.
    bool connect(ModulationSource* source, ModulationTarget* target,
                 const ModulationLinksModel& links, int64_t index);

    // Removes the link from the source's list and returns it to the source's pool, removes it
    // from the target's list and restores the target's value for the link's parameter (see
    // ModulationTarget), then clears both ends and drops the model. Nothing for a link that is
    // not connected.
    void disconnect() noexcept;

    bool isConnected() const noexcept { return source != nullptr; }

    ModulationSource* source = nullptr;
    ModulationTarget* target = nullptr;
    std::shared_ptr<ModulationLinkModel> model;
    ModulationLink* nextInTarget = nullptr;
    ModulationLink* nextInSource = nullptr;

private:
    friend class ModulationSource;
    friend class ModulationTarget;
    // Unlinks from both lists, clears the fields and returns the record to the source's pool;
    // `restore` asks the target to restore the parameter's value (virtual calls on the target).
    void unlink(bool restore) noexcept;
};

// The instrument's shared pool of run-time links.
using ModulationLinkPool = LockFreePtrVectorPool<ModulationLink, DummyMutex>;

} // namespace Halvern
