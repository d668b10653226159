/*
 * Collects the text of uncaught X errors in one process-wide list behind a mutex, because the
 * static handler has no recorder object to write to.
 */
#include "tests/shell/XErrorRecorder.h"

#include <mutex>

namespace zorv::test {

namespace {

std::mutex& recordMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& recordedErrors() {
    static std::vector<std::string> list;
    return list;
}

} // namespace

XErrorRecorder::XErrorRecorder() {
    {
        // The list outlives each recorder, so it is emptied here, before the handler goes in and
        // can add new entries.
        std::lock_guard<std::mutex> lock(recordMutex());
        recordedErrors().clear();
    }
    previous = testhost::setUncaughtXErrorHandler(&record);
}

XErrorRecorder::~XErrorRecorder() {
    testhost::setUncaughtXErrorHandler(previous);
}

std::vector<std::string> XErrorRecorder::recorded() const {
    std::lock_guard<std::mutex> lock(recordMutex());
    return recordedErrors();
}

void XErrorRecorder::record(const testhost::XErrorInfo& error) {
    const std::string text = testhost::describeXError(error);
    std::lock_guard<std::mutex> lock(recordMutex());
    recordedErrors().push_back(text);
}

} // namespace zorv::test
