#pragma once
// Vantor::Q6Z::ModuleFactory: the process-wide registry that creates the modules of a patch by
// type name. Entries {name, create function, category} are unique by exact name; the first
// registration of a name wins. The built-in entries are added on the first create or getCategory
// call, after (and never over) entries a host registered before.
//
// Threading: the patch builds parts from one thread (its editing thread); the registry is not
// guarded against two threads filling or extending it at the same moment.

#include "dsp/core/base/Q6Processor.h"

#include <cstdint>

namespace Vantor::Q6Z {

struct Q6PartSlot;

class ModuleFactory {
public:
    using CreateFunction = xrDSP* (*)(xrDSP_Parent* parent, xrStreamInfo* stream);

    // Appends an entry unless one of exactly this name exists. The name text is kept, not copied.
    static void registerModule(const char* name, CreateFunction create, int32_t category);
    // Fills the slot with a new module of the named type: type name (the registry's text),
    // module, category and whether it receives notes (categories 1 to 3). An unknown or null
    // name leaves the slot untouched. A constructor that throws leaves nothing behind.
    static void create(Q6PartSlot& slot, const char* typeName, xrDSP_Parent* parent, xrStreamInfo* stream);
    // The category of a registered name; -1 for null and unknown names.
    static int getCategory(const char* typeName);
};

} // namespace Vantor::Q6Z
