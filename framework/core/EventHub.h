#pragma once
// The event hub of one plug-in instance.
//
// Every plug-in instance has one `LocalEvents` object that all its engine objects share. It
// holds the instance's framework events (twenty, numbered 0 to 19 in declaration order; the
// engine's hub derives from it and adds its own), the way to the plug-in instance (its rates,
// tempo, main-thread timer and the two rings between the audio thread and the main thread) and
// the instance's undo list.
//
// Threading: events take no locks; they are raised, subscribed and unsubscribed on the thread
// of the code that uses them (mostly the main thread). `postToMainThread` and
// `postToAudioThread` may be called from any thread without locking or allocating.

#include <cstdint>
#include <string>

#include "framework/core/Event.h"
#include "framework/core/PluginInstance.h"
#include "framework/core/RunnableQueue.h"
#include "framework/core/UndoList.h"

namespace picojson {
class value;
}

namespace Halvern {

class MidiKeyboardState;

class LocalEvents {
public:
    using Function = void (*)(void*, void*);

    // `instance` may be null for objects built outside a plug-in instance.
    explicit LocalEvents(IPluginInstance* instance);
    virtual ~LocalEvents();
    LocalEvents(const LocalEvents&) = delete;
    LocalEvents& operator=(const LocalEvents&) = delete;

    // 0: a parameter of the instance changed (index, value); raised by the engine's idle.
    Event<int32_t, float> parameterChanged;
    // 1: MIDI arrived or stopped arriving (reported by the editor idle when it changes).
    Event<bool> midiActivity;
    // 2: the host tempo changed (beats per minute); raised on the main thread.
    Event<float> tempoChanged;
    // 3: a note from an editor widget (note, velocity, channel, send to host); velocity 0 is a
    //    note-off; channel 255 means the plug-in's own channel.
    Event<uint8_t, uint8_t, uint8_t, bool> uiNoteOn;
    // 4: a controller from an editor widget (controller, value, channel, send to host).
    Event<uint8_t, uint8_t, uint8_t, bool> uiController;
    // 5: a pitch bend from an editor widget (value 0..1, channel, send to host).
    Event<float, uint8_t, bool> uiPitchBend;
    // 6: asks the plug-in to load its state from a file (path).
    Event<const std::string&> loadStateRequest;
    // 7: asks the plug-in to save its state to a file (path).
    Event<const std::string&> saveStateRequest;
    // 8: asks for the data folder; the answer replaces the string.
    Event<std::string&> dataFolderQuery;
    // 9: the editor's view state is being written into the given JSON object.
    Event<picojson::value&> editorStateSaving;
    // 10: the editor's view state is being read from the given JSON object.
    Event<const picojson::value&> editorStateLoading;
    // 11: the instrument starts (true) or ends (false) saving or reading its state.
    Event<bool> stateBusy;
    // 12: the engine's idle on the main thread, every 50 ms while the editor is open.
    Event<> idle;
    // 13: the instrument's keyboard state changed.
    Event<const MidiKeyboardState&> keyboardStateChanged;
    // 14: the modulation wheel changed (0..1).
    Event<float> modWheelChanged;
    // 15: the pitch bend changed (0..1).
    Event<float> pitchBendChanged;
    // 16: an object's preset name changed (uid, new preset name).
    Event<const std::string&, const std::string&> presetNameChanged;
    // 17: a background task reports a text (task name, text).
    Event<const std::string&, const std::string&> taskText;
    // 18: a background task reports its progress (task name, 0..1).
    Event<const std::string&, float> taskProgress;
    // 19: a background task finished (task name).
    Event<const std::string&> taskFinished;

    static constexpr int numFrameworkEvents = 20;

    IPluginInstance* getInstance() const noexcept { return instance; }
    UndoManager& getUndoManager() noexcept { return *undoManager; }

    // The instance's main-thread timer and runner; null without an instance.
    MainTimer* getMainTimer() const;
    UiThreadRunner* getUiThreadRunner() const;

    // On the main thread calls function (a, b) at once (nothing for a null function);
    // otherwise queues it on the instance's ring towards the main thread. Without an instance
    // a call from another thread is dropped.
    void postToMainThread(Function function, void* a = nullptr, void* b = nullptr) noexcept;
    // Queues function (a, b) on the instance's ring towards the audio thread, which block
    // processing drains before each block. Dropped without an instance.
    void postToAudioThread(Function function, void* a = nullptr, void* b = nullptr) noexcept;

private:
    IPluginInstance* instance;
    std::unique_ptr<UndoManager> undoManager;
};

} // namespace Halvern
