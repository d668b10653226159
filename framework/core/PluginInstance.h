#pragma once
// What engine objects need of the plug-in instance they belong to.
//
// The framework's VST 2.4 plug-in object implements this interface; engine objects reach it
// through the instance's event hub (`LocalEvents::getInstance`). Objects built outside a
// plug-in instance have none and use fixed answers (44,100 Hz, 120 beats per minute).
//
// Threading: the rate and tempo getters are read on the audio thread and the main thread
// without locks (plain values of the plug-in object); the timer, runner and queues are used
// as their own classes say.

namespace Halvern {

class MainTimer;
class UiThreadRunner;
class Configuration;
struct UiThreadRunnableChecker;
struct VoidThreadRunnableChecker;
struct SimpleAsyncRunnableQueueMessage;
template <typename T>
class LockFreeQueue;
template <typename Queue, typename Checker>
class SimpleAsyncRunnableQueue;

class IPluginInstance {
public:
    using MainQueue = SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>,
                                               UiThreadRunnableChecker>;
    using AudioQueue = SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>,
                                                VoidThreadRunnableChecker>;

    virtual ~IPluginInstance() = default;

    // The instance's main-thread timer, its runner of heap runnables and its two rings.
    virtual MainTimer* getMainTimer() = 0;
    virtual UiThreadRunner* getUiThreadRunner() = 0;
    virtual MainQueue* getToMainThreadQueue() = 0;
    virtual AudioQueue* getToAudioThreadQueue() = 0;

    // The engine's sample rate (host rate times the oversampling factor) and its inverse.
    virtual float getSampleRate() const = 0;
    virtual float getSamplePeriod() const = 0;
    // Host tempo in beats per minute, its inverse, and whether it changed in this block.
    virtual float getTempo() const = 0;
    virtual float getInverseTempo() const = 0;
    virtual bool tempoChanged() const = 0;

    // The configuration of the instance's data folder; null when it could not be had.
    virtual Configuration* getConfiguration() = 0;

    // True while the host renders offline (faster or slower than real time, nobody listening):
    // then the audio path may wait for the disk thread instead of playing silence. Read on the
    // audio thread; instances that never render offline keep the default.
    virtual bool isOfflineRender() const { return false; }
};

} // namespace Halvern
