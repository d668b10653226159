#pragma once
// Module racks: ordered lists of child modules of one kind that the audio thread walks on every
// block while the main thread adds, removes, replaces and restores modules.
//
// Halvern::InternalPluginRack<T> keeps the child list behind one atomic pointer and a reader
// hand-over (Halvern::ReaderHandOver). A reader enters, loads the pointer once and walks that
// vector; a writer never edits the published vector: it copies it, changes the copy, publishes
// the copy with one atomic exchange, waits until no reader can hold the old vector and only then
// frees it. So the
// audio thread walks without locks and never sees a vector being changed, and a vector is freed
// only after every reader that could have loaded it has left.
//
// Dvk::DvkPluginRack<T> adds module creation by type id through the factory of T's kind
// (Dvk::ModuleKindFactory<T>): the module is created, started and given its default processing
// level before any rack publishes it.
//
// T is a module kind (derived from Dvk::DvkPlugin). Children are identified by uid. The rack
// owns the modules while they are in it; a detached module belongs to the caller; the owner of
// the rack empties it (detaching and disposing each module) before destroying it.
//
// Limits: a saved rack element may ask for "numClones" copies of itself; at most kMaxClones are
// made (a damaged or hostile state must not make the loader create modules without bound).
//
// Threading: reader walks (forEachChild, suspendAll, resumeAll, startAll, stopAll,
// applyEngineFlagToAll, getState) from any thread, lock-free and allocation-free apart from
// what the child operation does; every write operation, setState and destruction on the main
// thread only (writers are not serialised among themselves). The writer's wait spins with a
// processor pause and yields to the scheduler after a while; it never times out.

#include <picojson.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/DvkPlugin.h"
#include "engine/model/PluginFactory.h"
#include "framework/core/EventHub.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonSerializable.h"
#include "framework/core/LogLines.h"
#include "framework/core/ReaderHandOver.h"

namespace Dvk {

// How a rack of kind T creates a module by type id: `create` (type id, instrument, uid) answers
// a new module owned by the caller, or none for an unknown id. Specialised for the five module
// kinds below (through their process-wide factories); tests specialise it for their own kinds.
template <typename T>
struct ModuleKindFactory;

namespace detail {
template <typename T, typename Factory>
T* createWith(Factory* factory, std::string_view typeId, InstrumentServices* instrument,
              const std::string& uid) {
    return factory->createPlugin(typeId, instrument != nullptr ? instrument->getDvkInstrument() : nullptr, uid);
}
} // namespace detail

template <>
struct ModuleKindFactory<DvkOsc> {
    static DvkOsc* create(std::string_view id, InstrumentServices* instrument, const std::string& uid) {
        return detail::createWith<DvkOsc>(getOscFactory(), id, instrument, uid);
    }
};
template <>
struct ModuleKindFactory<DvkEffect> {
    static DvkEffect* create(std::string_view id, InstrumentServices* instrument, const std::string& uid) {
        return detail::createWith<DvkEffect>(getEffectFactory(), id, instrument, uid);
    }
};
template <>
struct ModuleKindFactory<DvkModulator> {
    static DvkModulator* create(std::string_view id, InstrumentServices* instrument, const std::string& uid) {
        return detail::createWith<DvkModulator>(getModulatorFactory(), id, instrument, uid);
    }
};
template <>
struct ModuleKindFactory<DvkMidiPlayer> {
    static DvkMidiPlayer* create(std::string_view id, InstrumentServices* instrument, const std::string& uid) {
        return detail::createWith<DvkMidiPlayer>(getMidiPlayerFactory(), id, instrument, uid);
    }
};
template <>
struct ModuleKindFactory<DvkUtility> {
    static DvkUtility* create(std::string_view id, InstrumentServices* instrument, const std::string& uid) {
        return detail::createWith<DvkUtility>(getUtilityFactory(), id, instrument, uid);
    }
};

// The names a clone gets: the first occurrence of `from` in `text` becomes `to`, or `to` is
// appended when `from` does not occur ("Osc" -> "Osc[2]", "Osc[2]" -> "Osc[3]").
std::string cloneName(const std::string& text, const std::string& from, const std::string& to);

} // namespace Dvk

namespace Halvern {

template <typename T>
class InternalPluginRack : public Serializable {
public:
    using Children = std::vector<T*>;
    using Context = Dvk::InstrumentServices;
    using Owner = Dvk::DvkPluginsContainer;

    static constexpr int64_t kMaxClones = 128;

    // `context` (the instrument handed to every module constructor) and `owner` may be null.
    InternalPluginRack(Context* context, Owner* owner)
        : host(context != nullptr ? context->getEvents() : nullptr),
          children(new Children()),
          owner(owner),
          context(context) {}

    // Unpublishes the list, waits for the readers inside and frees it. The modules are not
    // destroyed here (see the file comment).
    ~InternalPluginRack() override {
        hasChildren.store(false, std::memory_order_release);
        Children* old = children.exchange(nullptr);
        readers.waitForReaders();
        delete old;
    }

    InternalPluginRack(const InternalPluginRack&) = delete;
    InternalPluginRack& operator=(const InternalPluginRack&) = delete;

    using Serializable::setState;

    // ---- readers ----------------------------------------------------------------------------

    // Calls f (T*) on every child in rack order, holding the reader count (lowered also when f
    // throws).
    // An empty rack (the usual case for most racks of a layer) is passed over without entering
    // the hand-over: a reader that sees the flag clear just before a publish acts as one that
    // walked just before it.
    template <typename F>
    void forEachChild(F&& f) const {
        if (!hasChildren.load(std::memory_order_acquire))
            return;
        Halvern::ReaderHandOver::Scope scope(readers);
        const Children* list = children.load();
        for (size_t i = 0; i < list->size(); ++i)
            f(list->at(i));
    }

    void suspendAll() { forEachChild([](T* child) { child->suspend(); }); }
    void resumeAll() { forEachChild([](T* child) { child->resume(); }); }
    void startAll() { forEachChild([](T* child) { child->start(); }); }
    void stopAll() { forEachChild([](T* child) { child->stop(); }); }
    void applyEngineFlagToAll(uint32_t flags) {
        forEachChild([flags](T* child) { child->applyEngineFlag(flags); });
    }

    // A JSON array with the full state of every child, in rack order.
    void getState(picojson::value& value) override {
        picojson::array states;
        forEachChild([&states](T* child) {
            picojson::value state{picojson::object()};
            child->getState(state);
            states.push_back(std::move(state));
        });
        value = picojson::value(std::move(states));
    }

    // Whether the rack has no child (a snapshot; any thread, no walk).
    bool empty() const noexcept { return !hasChildren.load(std::memory_order_acquire); }
    // Number of children (a snapshot).
    size_t size() const {
        size_t count = 0;
        forEachChild([&count](T*) { ++count; });
        return count;
    }
    // The child at `index`, or none (a snapshot).
    T* getChild(size_t index) const {
        T* found = nullptr;
        forEachChild([&, i = size_t(0)](T* child) mutable {
            if (i++ == index)
                found = child;
        });
        return found;
    }
    // The first child whose uid equals the text, or none.
    T* findChild(const std::string& uid) const {
        T* found = nullptr;
        forEachChild([&](T* child) {
            if (found == nullptr && child->getUid() == uid)
                found = child;
        });
        return found;
    }

    uint64_t getReaderCount() const noexcept { return readers.total(); }
    LocalEvents* getHost() const noexcept { return host; }
    Owner* getOwner() const noexcept { return owner; }
    Context* getContext() const noexcept { return context; }

    // ---- writers (main thread) --------------------------------------------------------------

    virtual void onChildrenChanged() {}
    // A new started module of the type id, not yet in the rack; none when it cannot be made.
    virtual T* createPlugin(const std::string& typeId, const std::string& uid) = 0;

    // Publishes a changed copy of the child list (see the file comment). An empty change
    // function throws std::bad_function_call and nothing is published.
    void updatePlugins(const std::function<void(Children&)>& change) {
        auto next = std::make_unique<Children>(*children.load());
        change(*next);
        const bool filled = !next->empty();
        Children* old = children.exchange(next.release());
        hasChildren.store(filled, std::memory_order_release);
        readers.waitForReaders();
        delete old;
    }

    // Creates a module of the type id with the uid and appends it; when a child has that uid
    // already, that child first takes a fresh uid and the new module replaces it (the old one is
    // disposed). Answers the new module or none.
    T* addPlugin(const std::string& typeId, const std::string& uid) {
        const int64_t index = indexOf(uid);
        T* replaced = index >= 0 ? getChild(static_cast<size_t>(index)) : nullptr;
        if (replaced != nullptr)
            replaced->takeFreshUid();
        T* created = createPlugin(typeId, uid);
        if (created == nullptr)
            return nullptr;
        created->setInstanceName(created->getDisplayName());
        try {
            if (replaced != nullptr)
                updatePlugins([&](Children& list) { replaceIn(list, replaced, created); });
            else
                updatePlugins([&](Children& list) { list.push_back(created); });
        } catch (...) {
            created->dispose();
            throw;
        }
        if (replaced != nullptr)
            replaced->dispose();
        onChildrenChanged();
        return created;
    }

    // Appends (or puts first) a module made elsewhere; the rack owns it from then on. The flag
    // changes nothing (every caller appends or inserts and is told through onChildrenChanged).
    void addPlugin(T* module, bool /*flag*/) {
        if (module == nullptr)
            return;
        updatePlugins([module](Children& list) { list.push_back(module); });
        onChildrenChanged();
    }
    void addPluginToFront(T* module, bool /*flag*/) {
        if (module == nullptr)
            return;
        updatePlugins([module](Children& list) { list.insert(list.begin(), module); });
        onChildrenChanged();
    }

    // Removes the first child with the uid and hands it to the caller (not disposed); none when
    // no child has it.
    T* detachPlugin(const std::string& uid) {
        const int64_t index = indexOf(uid);
        if (index < 0)
            return nullptr;
        T* removed = getChild(static_cast<size_t>(index));
        updatePlugins([removed](Children& list) {
            for (auto it = list.begin(); it != list.end(); ++it)
                if (*it == removed) {
                    list.erase(it);
                    break;
                }
        });
        onChildrenChanged();
        return removed;
    }

    // Replaces every child by the modules of a saved array. Each element is a module's full
    // state: without "path" it is skipped; with "numClones" N it also yields N clones whose
    // "uid", "mainEnv", "self" and "instanceName" texts are numbered [2], [3], ... (at most
    // kMaxClones). Elements whose module cannot be created or whose state is refused are
    // dropped. The new modules are created, started and loaded before they are published; the
    // old ones are disposed after the exchange. False, with nothing changed, for a value that
    // is not an array.
    bool setState(const picojson::value& value) override {
        if (!value.is<picojson::array>())
            return false;
        const picojson::array& elements = value.get<picojson::array>();
        auto next = std::make_unique<Children>();
        try {
            for (const picojson::value& element : elements)
                loadElement(element, *next);
        } catch (...) {
            for (T* module : *next)
                module->dispose();
            throw;
        }
        const bool filled = !next->empty();
        Children* old = children.exchange(next.release());
        hasChildren.store(filled, std::memory_order_release);
        readers.waitForReaders();
        for (T* module : *old)
            module->dispose();
        delete old;
        onChildrenChanged();
        return true;
    }

private:
    static void replaceIn(Children& list, T* from, T* to) {
        for (T*& entry : list)
            if (entry == from) {
                entry = to;
                return;
            }
        list.push_back(to);
    }

    int64_t indexOf(const std::string& uid) const {
        int64_t found = -1;
        int64_t index = 0;
        forEachChild([&](T* child) {
            if (found < 0 && child->getUid() == uid)
                found = index;
            ++index;
        });
        return found;
    }

    // One saved element, with its clones when it asks for them.
    void loadElement(const picojson::value& element, Children& into) {
        if (jsonMember(element, "path") == nullptr)
            return;
        const picojson::value* clones = jsonMember(element, "numClones");
        int64_t count = 0;
        if (clones == nullptr || !jsonIsNumber(*clones) || !jsonReadInt64(*clones, count)) {
            loadOne(element, into);
            return;
        }
        loadOne(element, into);
        count = std::clamp<int64_t>(count, 0, kMaxClones);
        const std::string sourceUid =
            jsonHasString(element, "uid") ? jsonMember(element, "uid")->get<std::string>() : std::string();
        picojson::value copy = element;
        std::string from = "[1]";
        for (int64_t k = 1; k <= count; ++k) {
            const std::string to = "[" + std::to_string(k + 1) + "]";
            Serializable::updateValueForKeys(copy, {"uid", "mainEnv", "self", "instanceName"},
                                             [&](std::string& text) { text = Dvk::cloneName(text, from, to); });
            picojson::object& members = copy.get<picojson::object>();
            members["clonedFrom_"] = picojson::value(sourceUid);
            members["cloneIndex_"] = picojson::value(k);
            members["editorCollapsed"] = picojson::value(true);
            loadOne(copy, into);
            from = to;
        }
    }

    // An element naming no known module, or whose state the module refuses, is left out with a
    // log line naming what was being read (the innermost ScopedLogSubject).
    void loadOne(const picojson::value& state, Children& into) {
        const std::string path =
            jsonHasString(state, "path") ? jsonMember(state, "path")->get<std::string>() : std::string();
        const std::string uid =
            jsonHasString(state, "uid") ? jsonMember(state, "uid")->get<std::string>() : std::string();
        if (path.empty() && uid.empty())
            return;
        T* module = createPlugin(path, uid);
        if (module == nullptr) {
            logProblem(currentLogSubject("module state"),
                       "unknown module \"" + path + "\" (uid \"" + uid + "\") left out");
            return;
        }
        bool accepted = false;
        try {
            accepted = module->setState(state);
            if (accepted)
                into.push_back(module);
        } catch (...) {
            module->dispose();
            throw;
        }
        // A module whose state was refused is not kept (nor left registered under its uid).
        if (!accepted) {
            logProblem(currentLogSubject("module state"),
                       "module \"" + path + "\" (uid \"" + uid + "\") refused its state; left out");
            module->dispose();
        }
    }

    LocalEvents* host;
    std::atomic<Children*> children;
    // Whether the published list has a child; stored after each publish (see forEachChild).
    std::atomic<bool> hasChildren{false};
    mutable Halvern::ReaderHandOver readers;
    Owner* owner;
    Context* context;
};

} // namespace Halvern

namespace Dvk {

template <typename T>
class DvkPluginRack : public Halvern::InternalPluginRack<T> {
public:
    using Halvern::InternalPluginRack<T>::InternalPluginRack;

    // Creates the module through its kind's factory, starts it and sets its default processing
    // level. None for an unknown type id (nothing else changes).
    T* createPlugin(const std::string& typeId, const std::string& uid) override {
        return startCreated(ModuleKindFactory<T>::create(typeId, this->getContext(), uid));
    }

protected:
    // Starts a newly created module and gives it its default processing level; a module whose
    // start throws is disposed of and the exception passed on. None stays none.
    static T* startCreated(T* module) {
        if (module == nullptr)
            return nullptr;
        try {
            module->start();
            module->setProcessingLevelRaw(module->getDefaultProcessingLevel());
        } catch (...) {
            module->dispose();
            throw;
        }
        return module;
    }
};

} // namespace Dvk
