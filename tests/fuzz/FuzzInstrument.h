#pragma once
// The instrument alone, without an engine: no plug-in face, project, data pack, script context
// or editor. It reads instrument documents (state chunks, presets) with the reader the engine
// uses, over a project double (one voice, so modules preallocate one voice each), the
// factory pack's plug-in description and a table of 16 engine parameters. One is kept for the
// whole run (documents replace each other in it, as in the engine); a fuzz input is read into
// it, its modules walked and its state written back.
//
// Threading: everything runs on the fuzzer's thread, which is the framework's main thread.
#include <memory>
#include <string>

namespace Dvk {
class DvkInstrument;
}

namespace zorv::fuzz {

class FuzzInstrument {
public:
    FuzzInstrument();
    ~FuzzInstrument();
    FuzzInstrument(const FuzzInstrument&) = delete;
    FuzzInstrument& operator=(const FuzzInstrument&) = delete;

    // One for the whole process, made at the first call.
    static FuzzInstrument& shared();

    Dvk::DvkInstrument& instrument();
    // Reads the state text (plain or compressed) as the plug-in applies a chunk or a preset
    // file's text; true when the reader took it. A refused text gets the reason the plug-in
    // logs (Halvern::stateTextProblem).
    bool read(const std::string& text);
    // Runs a few control ticks, writes the state back (which must be JSON) and settles. The
    // state is not written again after a text refused before the reader saw a document (it
    // does not inflate or is not JSON): the instrument is then as the previous input left it,
    // and its state was written and checked then. Most mutated inputs are such texts, and
    // writing the unchanged state took a quarter of their time. After a document the reader
    // refused, the state written must be the one written before it (a trap otherwise): a
    // refused state leaves the patch as it was.
    void exercise();
    // Lets the main thread catch up as the host would after a read: the main timer fires a
    // second later (display refreshes run, ended calls are removed) and queued main-thread work
    // runs, so nothing of the read waits in a queue for the next input.
    void settle();

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

} // namespace zorv::fuzz
