#pragma once
// Exceptions that carry script errors out of script code into native code.
//
// `DukErrorException` is what a failed protected call (callScriptMethod) throws: its text is the
// thrown value's "stack" text (for an Error: its name, message and script traceback).
// `DukFatalErrorException` is thrown by the fatal handler of every heap made by
// createScriptHeap (ScriptHeap.h); it derives from DukErrorException so that every caller that
// handles script errors also survives a fatal one. After a fatal error the heap is unusable:
// it is marked broken and every later entry into it fails with this exception.
//
// Threading: built and thrown on the thread that runs the context (the main thread).

#include <stdexcept>
#include <string>

#include "duktape.h"

namespace Dvk {

class DukException : public std::exception {
public:
    explicit DukException(std::string message = {}) : message(std::move(message)) {}
    ~DukException() override = default;
    const char* what() const noexcept override { return message.c_str(); }

protected:
    std::string message;
};

class DukErrorException : public DukException {
public:
    // Reads the error of a protected call that returned `returnCode`. When the code is not
    // DUK_EXEC_SUCCESS the thrown value is on the stack top: its "stack" property, converted to
    // text without raising (cut at the first NUL byte), becomes the message; the value is popped
    // when `popError` is set. With DUK_EXEC_SUCCESS the message is empty and nothing is touched.
    DukErrorException(duk_context* ctx, duk_int_t returnCode, bool popError = true);
    ~DukErrorException() override = default;

protected:
    explicit DukErrorException(std::string text) : DukException(std::move(text)) {}
};

class DukFatalErrorException : public DukErrorException {
public:
    explicit DukFatalErrorException(const std::string& fatalMessage)
        : DukErrorException("Fatal script engine error: " + fatalMessage) {}
};

} // namespace Dvk
