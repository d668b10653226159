// Halvern::VstPlugin: state chunks, the pending chunk parked for the main thread, and state
// files.
//
// The pending slot: a chunk set off the main thread is copied to the heap and published with
// one atomic exchange into `pendingChunk` (newest wins); the writer then waits until no reader
// holds the pointer it took out and frees it. Readers (the main thread's application step and
// `getChunk` on any thread) count themselves in `pendingChunkReaders` before they load the
// pointer. The application step clears the slot with a compare-and-exchange against the
// pointer it applied, so a newer chunk parked meanwhile stays in place (the writer that parked
// it frees the applied one); when the exchange succeeds the main thread owns the applied
// chunk and frees it once no other reader holds it. All operations are sequentially consistent.

#include "framework/core/VstPlugin.h"
#include "framework/core/RegularFile.h"
#include "framework/core/SpinWait.h"

#include <exception>
#include <limits>
#include <thread>

#include "framework/core/JsonStateText.h"
#include "framework/core/LogLines.h"
#include "framework/core/MainThread.h"

namespace Halvern {

namespace {

// Counts a reader of the pending slot for its lifetime.
class PendingReader {
public:
    explicit PendingReader(std::atomic<int64_t>& readers) noexcept : readers(readers) { readers.fetch_add(1); }
    ~PendingReader() { readers.fetch_sub(1); }
    PendingReader(const PendingReader&) = delete;
    PendingReader& operator=(const PendingReader&) = delete;

private:
    std::atomic<int64_t>& readers;
};

// Whether a state text holds no state: the empty object ("{}", also written with white space
// inside) or less, plain or compressed. An engine that has read no state yet writes the empty
// object, which compressed is a dozen bytes; a chunk of it would restore an object that no
// engine reads, so the dummy chunk (the default state at restore) goes out in its place. Only
// short texts are looked at: a state that holds anything is longer, also compressed.
bool holdsNoState(const std::string& text) {
    constexpr size_t kLongestEmptyText = 32;
    if (text.size() <= 2)
        return true;
    if (text.size() > kLongestEmptyText)
        return false;
    std::string plain;
    std::string error;
    if (!unpackStateText(text, plain, error))
        return false;
    std::string visible;
    for (char c : plain)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            visible.push_back(c);
    return visible.empty() || visible == "{}";
}

} // namespace

void VstPlugin::waitForPendingChunkReaders() const noexcept {
    waitForNoReaders(pendingChunkReaders);
}

void VstPlugin::takePendingChunkOut() noexcept {
    std::string* old = pendingChunk.exchange(nullptr);
    waitForPendingChunkReaders();
    delete old;
}

VstInt32 VstPlugin::getChunk(void** data, bool /*isPreset*/) {
    if (data == nullptr)
        return 0;
    const TimePoint time = now();

    // A chunk parked for the main thread is the newest state: a host that saves right after
    // restoring gets what it restored, not the state from before.
    bool fromPending = false;
    {
        PendingReader reader(pendingChunkReaders);
        if (const std::string* pending = pendingChunk.load(); pending != nullptr && !pending->empty()) {
            chunkText = *pending;
            fromPending = true;
        }
    }

    if (!fromPending) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(time - lastChunkTime).count();
        // Reused only when there is a text to reuse and no state was set since it was taken.
        const bool stale = chunkStale.exchange(false);
        if (inert) {
            std::lock_guard<std::mutex> lock(keptStateMutex);
            chunkText = keptStateText;
        } else if (!hostIsAax || elapsed >= kAaxChunkReuseMs || stale) {
            beforeGetState();
            try {
                chunkText = engine != nullptr ? engine->getStateText(isStateCompressed()) : std::string();
            } catch (const std::exception& e) {
                // The last backstop: a state that cannot be written (modules leave out what
                // they cannot write, so this is not expected) keeps the chunk written before,
                // rather than the host receiving none and saving an empty session.
                logProblem("state chunk", std::string("the state could not be written (") + e.what() +
                                              "); the chunk saved before is given");
            }
        }
    }
    if (holdsNoState(chunkText))
        chunkText = dummyChunk();
    lastChunkTime = time;

    *data = chunkText.data();
    return static_cast<VstInt32>(std::min<size_t>(chunkText.size(), std::numeric_limits<VstInt32>::max()));
}

VstInt32 VstPlugin::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/) {
    if (closing.load())
        return 0;
    // Null data or a size that is not positive is the empty text: nothing is read.
    const bool hasBytes = data != nullptr && byteSize > 0;
    if (hasBytes && !UiThreadRunnableChecker::isCurrentThread()) {
        auto* text = new std::string(static_cast<const char*>(data), static_cast<size_t>(byteSize));
        std::string* previous = pendingChunk.exchange(text);
        waitForPendingChunkReaders();
        delete previous;
        return 1;
    }
    applyPendingChunk();
    setStateFromText(hasBytes ? std::string(static_cast<const char*>(data), static_cast<size_t>(byteSize))
                              : std::string());
    return 0;
}

void VstPlugin::applyPendingChunk() {
    std::string* owned = nullptr;
    {
        PendingReader reader(pendingChunkReaders);
        std::string* pending = pendingChunk.load();
        if (pending == nullptr)
            return;
        if (!pending->empty()) {
            try {
                setStateFromText(*pending);
            } catch (...) {
                // A chunk whose application throws is dropped like one the engine refuses.
            }
        }
        std::string* expected = pending;
        if (pendingChunk.compare_exchange_strong(expected, nullptr))
            owned = pending;  // else a newer chunk replaced it; its writer frees this one
        stateApplied = true;
    }
    if (owned != nullptr) {
        waitForPendingChunkReaders();  // a getChunk on another thread may still be copying it
        delete owned;
    }
}

bool VstPlugin::setStateFromText(const std::string& text) {
    chunkStale.store(true);
    if (inert) {
        // Nothing can read it here: kept as it came, for the host to save back.
        std::lock_guard<std::mutex> lock(keptStateMutex);
        keptStateText = text;
        return false;
    }
    if (text.size() < 3 || text == dummyChunk())
        return loadDefaultState();
    if (engine == nullptr)
        return false;
    {
        ScopedLogSubject subject("state chunk");
        if (engine->setState(text))
            return true;
    }
    logProblem("state chunk (" + std::to_string(text.size()) + " bytes)",
               stateTextProblem(text) + "; the current state is kept");
    return false;
}

bool VstPlugin::loadStateFromFile(const std::string& path) {
    std::string text;
    readRegularFile(path, text);
    return setStateFromText(text);
}

bool VstPlugin::saveStateToFile(const std::string& path) {
    beforeGetState();
    if (engine == nullptr)
        return false;
    engine->saveToFile(path, false);
    return true;
}

} // namespace Halvern
