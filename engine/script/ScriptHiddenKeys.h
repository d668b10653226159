#pragma once
// Keys of the binding layer's own properties: Duktape hidden symbols (byte 0xFF, then a name),
// which scripts can neither see nor enumerate, and the names of its heap-stash entries.

#include "duktape.h"

namespace Dvk::ScriptKeys {

inline constexpr const char* objectPointer = DUK_HIDDEN_SYMBOL("obj_ptr");
inline constexpr const char* typeInfo = DUK_HIDDEN_SYMBOL("type_info");
inline constexpr const char* typeInfoFinalizer = DUK_HIDDEN_SYMBOL("type_info_finalizer");
inline constexpr const char* methodHolder = DUK_HIDDEN_SYMBOL("method_holder");
inline constexpr const char* functionPointer = DUK_HIDDEN_SYMBOL("func_ptr");

inline constexpr const char* stashPrototypes = "dukglue_prototypes";
inline constexpr const char* stashRefArray = "dukglue_ref_array";
inline constexpr const char* stashRefMap = "dukglue_ref_map";

} // namespace Dvk::ScriptKeys
