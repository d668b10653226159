/*
 * Keeps one program-wide factory pointer that create() calls for each new handler; the acquire
 * load pairs with the exchange, so a newly set function is seen together with what was written
 * before it.
 */
#include "dsp/parts/util/Q6PathHandler.h"

#include <atomic>

namespace Vantor::Q6Z {

namespace {

Q6PathHandler* createDefaultQ6PathHandler() {
    return new DefaultQ6PathHandler();
}

std::atomic<Q6PathHandler::CreateFunction> q6PathHandlerFactory{&createDefaultQ6PathHandler};

} // namespace

Q6PathHandler::~Q6PathHandler() = default;

Q6PathHandler* Q6PathHandler::create() {
    return q6PathHandlerFactory.load(std::memory_order_acquire)();
}

// Null is swapped for the default before it is stored, so create() can call the pointer unchecked.
Q6PathHandler::CreateFunction Q6PathHandler::setCreateFunction(CreateFunction function) noexcept {
    return q6PathHandlerFactory.exchange(function != nullptr ? function : &createDefaultQ6PathHandler,
                                         std::memory_order_acq_rel);
}

int DefaultQ6PathHandler::resolvePath(char*, int) {
    return 0;
}

Q6File* DefaultQ6PathHandler::openFile(const char* path) {
    return Q6File::open(path, false);
}

const char* DefaultQ6PathHandler::getVariable(const char*) {
    return nullptr;
}

} // namespace Vantor::Q6Z
