#include "dsp/parts/patch/ModuleFactory.h"

#include "dsp/core/base/DebugPrint.h"
#include "dsp/parts/patch/ModuleFactoryFamilies.h"
#include "dsp/parts/patch/Q6PartSlot.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/Q6VoiceManager.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

namespace Vantor::Q6Z {

namespace {

struct FactoryEntry {
    const char* name;
    ModuleFactory::CreateFunction create;
    int32_t category;
};

struct FactoryRegistry {
    std::mutex mutex;
    std::vector<FactoryEntry> entries;
    // How many entries the built-in fill added (a built-in name a host had registered before
    // the fill is the host's entry and is not counted).
    int builtIns = 0;
    std::once_flag filled;
};

FactoryRegistry& factoryRegistry() {
    static FactoryRegistry registry;
    return registry;
}

// Set on the thread that runs the built-in fill: its registerModule calls must not wait for the
// fill they are part of.
thread_local bool tFactoryFilling = false;

void ensureFactoryFilled() {
    if (tFactoryFilling)
        return;
    std::call_once(factoryRegistry().filled, [] {
        struct FillingScope {
            FillingScope() { tFactoryFilling = true; }
            ~FillingScope() { tFactoryFilling = false; }
            FillingScope(const FillingScope&) = delete;
            FillingScope& operator=(const FillingScope&) = delete;
        } scope;
        registerFactoryBuiltIns();
    });
}

// The last entry of the name (names are unique, so the only one); the caller holds the mutex.
const FactoryEntry* findFactoryEntry(const std::vector<FactoryEntry>& entries, const char* name) {
    if (name == nullptr)
        return nullptr;
    const FactoryEntry* found = nullptr;
    for (const FactoryEntry& entry : entries)
        if (std::strcmp(entry.name, name) == 0)
            found = &entry;
    return found;
}

// A copy of the named entry, taken under the mutex; false when there is none.
bool copyFactoryEntry(const char* name, FactoryEntry& copy) {
    FactoryRegistry& registry = factoryRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    const FactoryEntry* entry = findFactoryEntry(registry.entries, name);
    if (entry == nullptr)
        return false;
    copy = *entry;
    return true;
}

// False when the module keeps its voices in the owning patch's pool and one of them needs more
// room than the pool's voices have: such a part would stay silent, so it is not made at all.
bool voicesFitPool(xrDSP& module, xrDSP_Parent* parent) {
    const auto* user = dynamic_cast<const Q6VoiceUser*>(&module);
    if (user == nullptr)
        return true;
    const Q6Patch* patch = getOwningPatch(parent);
    const Q6VoiceManager* pool = patch != nullptr ? patch->getVoiceManager() : nullptr;
    return pool == nullptr || user->pooledVoiceSize() <= pool->getVoiceSize();
}

} // namespace

// Does not fill the built-ins: a host that registers a type before the factory's first use
// goes first, and a built-in of the same name then keeps the host's entry.
void ModuleFactory::registerModule(const char* name, CreateFunction create, int32_t category) {
    if (name == nullptr || create == nullptr)
        return;
    FactoryRegistry& registry = factoryRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    if (findFactoryEntry(registry.entries, name) == nullptr) {
        registry.entries.push_back({name, create, category});
        if (tFactoryFilling)
            ++registry.builtIns;
    }
}

void ModuleFactory::create(Q6PartSlot& slot, const char* typeName, xrDSP_Parent* parent, xrStreamInfo* stream) {
    ensureFactoryFilled();
    FactoryEntry entry{};
    if (!copyFactoryEntry(typeName, entry))
        return;
    // Nothing in the library may throw on bad data: a constructor that does (out of memory, a
    // content fault) is stopped here. The new-expression has already freed the module's memory.
    xrDSP* module = nullptr;
    try {
        module = entry.create(parent, stream);
    } catch (const std::exception& error) {
        debugPrintf(0, "ModuleFactory: creating %s failed: %s", entry.name, error.what());
        return;
    } catch (...) {
        debugPrintf(0, "ModuleFactory: creating %s failed", entry.name);
        return;
    }
    if (module == nullptr)
        return;
    if (!voicesFitPool(*module, parent)) {
        debugPrintf(0, "ModuleFactory: %s not created: its voices do not fit the patch's voice pool", entry.name);
        delete module;
        return;
    }
    slot.typeName = entry.name;
    slot.module = module;
    slot.category = entry.category;
    slot.receivesNotes = entry.category >= kQ6CategoryMidiPart && entry.category <= kQ6CategoryNoteEffect;
}

int ModuleFactory::getCategory(const char* typeName) {
    ensureFactoryFilled();
    FactoryEntry entry{};
    return copyFactoryEntry(typeName, entry) ? entry.category : -1;
}

int ModuleFactory::getBuiltInTypeCount() {
    ensureFactoryFilled();
    FactoryRegistry& registry = factoryRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.builtIns;
}

int ModuleFactory::getTypeCount() {
    ensureFactoryFilled();
    FactoryRegistry& registry = factoryRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    return static_cast<int>(registry.entries.size());
}

const char* ModuleFactory::getTypeName(int index) {
    ensureFactoryFilled();
    FactoryRegistry& registry = factoryRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= registry.entries.size())
        return nullptr;
    return registry.entries[static_cast<std::size_t>(index)].name;
}

} // namespace Vantor::Q6Z

namespace Vantor::Q6Z {

void registerFactoryBuiltIns() {
    registerPatchFactoryModules();
    registerDynamicsFactoryModules();
    registerEqToneFactoryModules();
    registerReverbFactoryModules();
    registerDelayModulationFactoryModules();
    registerPitchVocalFactoryModules();
    registerUtilityFactoryModules();
    registerInstrumentsAFactoryModules();
    registerInstrumentsBFactoryModules();
}

} // namespace Vantor::Q6Z
