#pragma once
// Vantor::Q6Z::Q6PathHandler: resolves paths, opens files and answers path variables (such as
// the folder of the host's current project) for one content object, which creates it through
// the replaceable factory and owns it. DefaultQ6PathHandler leaves paths as they are, opens
// them through Q6File::open and knows no variables.
//
// Threading: a handler is used by its content object's thread. The factory is set before any
// content object exists; setting and reading it is atomic.

#include "dsp/parts/util/Q6File.h"

namespace Vantor::Q6Z {

class Q6PathHandler {
public:
    using CreateFunction = Q6PathHandler* (*)();

    virtual ~Q6PathHandler();
    // May rewrite `path` within `capacity` bytes; callers do not use the result.
    virtual int resolvePath(char* path, int capacity) = 0;
    virtual Q6File* openFile(const char* path) = 0;
    // Null for a variable the handler does not know.
    virtual const char* getVariable(const char* name) = 0;

    // Calls the current factory; the caller owns the handler.
    static Q6PathHandler* create();
    // Null restores the default factory. Returns the previous one.
    static CreateFunction setCreateFunction(CreateFunction function) noexcept;
};

class DefaultQ6PathHandler : public Q6PathHandler {
public:
    int resolvePath(char* path, int capacity) override;
    Q6File* openFile(const char* path) override;
    const char* getVariable(const char* name) override;
};

} // namespace Vantor::Q6Z
