// Host parameter values and the bypass switch of the in-process host, sent to the effect without
// ever waiting for `effectLock` (see the Threading note of DVKVSTPluginInstance.h), and the
// values the host holds: kept in step with the effect after a restore, and engine changes the
// host has not heard of announced to it.
#include "shell/DVKVSTPluginInstance.h"

#include "framework/core/Realtime.h"

#include <cstring>
#include <utility>
#include <vector>

namespace zorv::juce_host {

namespace {

// Whether the effect holds exactly this value already (the same bits). A host value that differs
// from the effect's by less than a rounding step (1e-45 after 0, 0.50000006 after 0.5) is still
// a new value: it is written, so the host reads back and saves the very float it set.
bool holdsExactly(AEffect* target, int index, float value) noexcept {
    const float held = target->getParameter(target, index);
    return std::memcmp(&held, &value, sizeof value) == 0;
}

// `effectLock` as the audio thread takes it: tried, never waited for. Trying and releasing are
// the only calls the real-time check lets through here (Realtime.h): neither waits (a release
// that another thread waits for hands the lock over to it), and the effect's calls made while
// the lock is held stay checked.
class EffectLockTry {
public:
    explicit EffectLockTry(const juce::CriticalSection& lock) noexcept : lock(lock) {
        const Halvern::RealtimeCheckPause tryOnly;
        locked = lock.tryEnter();
    }
    ~EffectLockTry() {
        if (!locked)
            return;
        const Halvern::RealtimeCheckPause releaseOnly;
        lock.exit();
    }
    EffectLockTry(const EffectLockTry&) = delete;
    EffectLockTry& operator=(const EffectLockTry&) = delete;

    bool isLocked() const noexcept { return locked; }

private:
    const juce::CriticalSection& lock;
    bool locked = false;
};

} // namespace

void DVKVSTPluginInstance::setStateLoadHook(std::function<void()> hook) {
    const juce::ScopedLock lock(effectLock);
    stateLoadHook = std::move(hook);
}

void DVKVSTPluginInstance::setAnnounceHook(std::function<void()> hook) {
    const juce::ScopedLock lock(effectLock);
    announceHook = std::move(hook);
}

void DVKVSTPluginInstance::applyQueuedParameterChanges() noexcept {
    if (queuedChanges->isEmpty() && queuedBypass.load() < 0)
        return;
    const EffectLockTry lock(effectLock);
    if (lock.isLocked())
        applyQueuedChangesLocked();
    else if (stateReplacements.load() == 0)
        applyQueuedParameterValues(); // a short request holds the effect: the values go now
}

void DVKVSTPluginInstance::applyQueuedChangesLocked() noexcept {
    if (effect == nullptr)
        return;
    applyQueuedParameterValues();
    const int bypass = queuedBypass.exchange(-1);
    if (bypass >= 0)
        dispatch(effSetBypass, 0, bypass);
}

void DVKVSTPluginInstance::applyQueuedParameterValues() noexcept {
    AEffect* const target = effect;
    if (target == nullptr)
        return;
    queuedChanges->takeAll([target](int index, float value) {
        if (!holdsExactly(target, index, value))
            target->setParameter(target, index, value);
    });
}

void DVKVSTPluginInstance::writeEffectParameter(int index, float value) noexcept {
    AEffect* const target = effect;
    if (target == nullptr)
        return;
    if (!holdsExactly(target, index, value))
        target->setParameter(target, index, value);
    queuedChanges->remember(index, value);
}

void DVKVSTPluginInstance::rememberEffectValuesLocked() noexcept {
    AEffect* const target = effect;
    if (target == nullptr)
        return;
    for (int i = 0; i < queuedChanges->size(); ++i) {
        const float value = target->getParameter(target, i);
        queuedChanges->remember(i, value);
        // A host change still queued is newer than the effect's value: the host keeps it.
        float queued = 0.0f;
        if (!queuedChanges->pendingValue(i, queued))
            queuedChanges->setHostValue(i, value);
    }
}

void DVKVSTPluginInstance::announceEngineChanges() {
    std::vector<std::pair<int, float>> changed;
    {
        const juce::ScopedLock lock(effectLock);
        AEffect* const target = effect;
        if (target == nullptr)
            return;
        // Host changes still queued reach the effect first: they are not engine changes.
        applyQueuedChangesLocked();
        if (announceHook)
            announceHook();
        for (int i = 0; i < queuedChanges->size(); ++i) {
            // The host's value first, then the effect's, then whether a host change is on its
            // way: a host thread that cannot take the lock now queues its change before it sets
            // the host value, so a host value read here that is newer than the effect's comes
            // with its change found queued below, and the effect's older value is not reported.
            const float host = queuedChanges->hostValue(i);
            const float value = target->getParameter(target, i);
            float queued = 0.0f;
            if (approximatelyEqualFloats(value, host) || queuedChanges->pendingValue(i, queued))
                continue;
            // A host change made since the host value was read is newer than this one.
            if (!queuedChanges->replaceHostValue(i, host, value))
                continue;
            queuedChanges->remember(i, value);
            changed.emplace_back(i, value);
        }
    }
    // Outside the lock: the host may call back (from any thread) while it takes these in.
    for (const auto& [index, value] : changed) {
        auto* parameter = getVstParameter(index);
        // A host change made since is newer than this engine value.
        if (parameter == nullptr || !approximatelyEqualFloats(queuedChanges->hostValue(index), value))
            continue;
        // A value, not a gesture: the user moved nothing, and a host in Touch or Latch mode
        // would write automation for a gesture. The plug-in's VST3 face passes a change outside
        // any gesture to its host as a values-changed notice.
        parameter->sendValueChangedMessageToListeners(value);
    }
}

void DVKVSTPluginInstance::setParameterWithoutWaiting(int index, float value) noexcept {
    // Queued before the host value is set (see announceEngineChanges), and taken with the
    // changes queued earlier when the lock is free, so this newer one is not overwritten by them.
    queuedChanges->post(index, value);
    queuedChanges->setHostValue(index, value);
    const EffectLockTry lock(effectLock);
    if (lock.isLocked()) {
        applyQueuedChangesLocked();
        return;
    }
    // A program change or a restore replaces the effect's values: this newer one stays queued and
    // follows it.
    if (stateReplacements.load() != 0)
        return;
    // Another request holds the effect for a moment (an idle, a display text, a save). The value
    // goes to the effect now, as the engine takes parameter values on any thread: queued, it would
    // act at whichever later block first found the lock free, so the sample it acts at would
    // depend on the other thread's timing and two renders of one song would differ.
    applyQueuedParameterValues();
}

float DVKVSTPluginInstance::getParameterWithoutWaiting(int index) const noexcept {
    const EffectLockTry lock(effectLock);
    if (!lock.isLocked()) {
        float queued = 0.0f;
        return queuedChanges->pendingValue(index, queued) ? queued : queuedChanges->lastKnown(index);
    }
    AEffect* const target = effect;
    if (target == nullptr)
        return 0.0f;
    // A change queued while the lock was taken is the newest value, even before it is applied.
    float queued = 0.0f;
    if (queuedChanges->pendingValue(index, queued))
        return queued;
    const float value = target->getParameter(target, index);
    queuedChanges->remember(index, value);
    return value;
}

void DVKVSTPluginInstance::setBypassWithoutWaiting(bool on) noexcept {
    const EffectLockTry lock(effectLock);
    if (!lock.isLocked()) {
        queuedBypass.store(on ? 1 : 0);
        return;
    }
    queuedBypass.store(-1);
    dispatch(effSetBypass, 0, on ? 1 : 0);
}

} // namespace zorv::juce_host
