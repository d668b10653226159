#pragma once
// A stand-in X server for checks that nothing connects to a display: it listens where Xlib
// looks for display ":N" (the abstract socket "/tmp/.X11-unix/XN", which Xlib tries first) and
// closes every connection at once, as a server that goes away would; an Xlib client then fails
// to open the display instead of waiting. It keeps the process id of every client (the socket's
// peer credentials), so a test can tell its own process's or its child's connections from
// another program's.
//
// Threading: one thread of its own accepts and closes; connections() may be read from any
// thread. A client's XOpenDisplay returns only after the connection was recorded and closed, so
// a client that has ended has been counted.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorv::test {

class RefusingXServer {
public:
    // Listens as display `number` (-1: the first free number from 600 on). isListening() is
    // false when that display's socket is taken.
    explicit RefusingXServer(int number = -1);
    ~RefusingXServer();
    RefusingXServer(const RefusingXServer&) = delete;
    RefusingXServer& operator=(const RefusingXServer&) = delete;

    bool isListening() const { return listening >= 0; }
    int displayNumber() const { return number; }
    // ":N", for DISPLAY.
    std::string displayName() const;
    // The process ids of the clients that connected so far, one per connection.
    std::vector<pid_t> connections() const;
    // How many of them came from `pid`.
    int connectionsFrom(pid_t pid) const;

private:
    bool listen(int display);
    void serve();

    int number = -1;
    int listening = -1;
    int stopEvent = -1;
    mutable std::mutex mutex;
    std::vector<pid_t> clients;
    std::thread server;
};

} // namespace zorv::test
