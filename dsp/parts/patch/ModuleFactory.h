#pragma once
// Vantor::Q6Z::ModuleFactory: the process-wide registry that creates the modules of a patch by
// type name. Entries {name, create function, category} are unique by exact name; the first
// registration of a name wins. The built-in entries (one registration function per family,
// ModuleFactoryFamilies.h) are added exactly once, on the first call of create, getCategory or
// the listing functions (registerModule does not add them): a type a host registers before that
// replaces a built-in of the same name, one it registers later does not. getCategory and the
// listing fill the registry too, so that they never answer a built-in type as unknown.
//
// Threading: every operation may be called from any thread that builds or edits a patch (never
// the audio thread: they lock and allocate). The first call fills the registry once
// (std::call_once); a mutex guards the entry list, and a module is constructed outside it, so a
// constructor may itself create modules through the factory.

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
    // name leaves the slot untouched, and so does a constructor that throws: the exception is
    // caught, reported (level 0) and nothing is left behind, so the caller sees a failed part
    // (let through, it would reach a host that loads a patch and end it). A type whose voices
    // do not fit the patch's voice pool is not made either (reported the same way).
    static void create(Q6PartSlot& slot, const char* typeName, xrDSP_Parent* parent, xrStreamInfo* stream);
    // The category of a registered name; -1 for null and unknown names.
    static int getCategory(const char* typeName);
    // The registered names in registration order: the built-in ones and any a host added.
    static int getTypeCount();
    // How many entries the built-in fill added (the library's own types of
    // ModuleFactoryFamilies.h, less any a host had registered under the same name first). With
    // no host types registered before the first use they are the first names of the list.
    static int getBuiltInTypeCount();
    // Null past the end.
    static const char* getTypeName(int index);
};

} // namespace Vantor::Q6Z
