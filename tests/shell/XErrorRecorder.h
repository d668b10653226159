#pragma once
// Records every X error that no caught call of the test host's X11 helpers takes, on any
// connection of the process (the program's own, JUCE's, a plug-in's), BadWindow included, for
// as long as the recorder lives; each in words. The program's handler is set back afterwards.
//
// Threading: errors are recorded on whichever thread reads the connection they came back on;
// `recorded` may be called from any thread. One recorder at a time.
#include <string>
#include <vector>

#include "tools/testhost/XWindows.h"

namespace zorv::test {

class XErrorRecorder {
public:
    XErrorRecorder();
    ~XErrorRecorder();
    XErrorRecorder(const XErrorRecorder&) = delete;
    XErrorRecorder& operator=(const XErrorRecorder&) = delete;

    std::vector<std::string> recorded() const;

private:
    static void record(const testhost::XErrorInfo& error);

    testhost::UncaughtXErrorHandler previous;
};

} // namespace zorv::test
