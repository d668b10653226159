/*
 * Binds a listening socket in the constructor and hands it to one thread, which polls it together
 * with an eventfd, notes each client's process id and closes the connection. The descriptors are
 * set before the thread starts and closed only after it is joined, so it reads them without a
 * lock. The client list is the state shared while it runs, and the mutex guards it.
 */
#include "tests/shell/RefusingXServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zorv::test {

RefusingXServer::RefusingXServer(int display) {
    if (display >= 0) {
        listen(display);
    } else {
        // The condition does the work: the loop ends at the first number that binds, or after 699
        // with `listening` still -1.
        for (int candidate = 600; candidate < 700 && !listen(candidate); ++candidate) {
        }
    }
    if (listening < 0)
        return;
    stopEvent = ::eventfd(0, EFD_CLOEXEC);
    server = std::thread([this] { serve(); });
}

RefusingXServer::~RefusingXServer() {
    if (server.joinable()) {
        const std::uint64_t one = 1;
        // Makes the eventfd readable, which wakes a poll that has no timeout; without it the join
        // would never return.
        [[maybe_unused]] const auto written = ::write(stopEvent, &one, sizeof one);
        server.join();
    }
    if (stopEvent >= 0)
        ::close(stopEvent);
    if (listening >= 0)
        ::close(listening);
}

bool RefusingXServer::listen(int display) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(display);
    std::memcpy(address.sun_path + 1, name.data(), name.size()); // abstract: a leading NUL
    // An abstract name is delimited by this length, not by a NUL, so trailing zero bytes would
    // make it a different name. For display 600 it is 2 + 1 + 19 = 22 bytes.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    listening = fd;
    number = display;
    return true;
}

void RefusingXServer::serve() {
    pollfd watched[2] = {{listening, POLLIN, 0}, {stopEvent, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0)
            continue;
        // Checked before the listening socket, so a stop takes precedence over clients still
        // waiting.
        if ((watched[1].revents & POLLIN) != 0)
            return;
        if ((watched[0].revents & POLLIN) == 0)
            continue;
        const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ucred peer{};
        socklen_t size = sizeof peer;
        // The connection is still counted, under an id that no process has.
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
            peer.pid = -1;
        {
            std::lock_guard<std::mutex> lock(mutex);
            clients.push_back(peer.pid);
        }
        ::close(client); // the server goes away: the client's opening fails
    }
}

std::string RefusingXServer::displayName() const {
    return ":" + std::to_string(number);
}

std::vector<pid_t> RefusingXServer::connections() const {
    std::lock_guard<std::mutex> lock(mutex);
    return clients;
}

int RefusingXServer::connectionsFrom(pid_t pid) const {
    // Counts on a copy, because connections() takes the mutex itself and it is not recursive.
    const auto all = connections();
    return static_cast<int>(std::count(all.begin(), all.end(), pid));
}

} // namespace zorv::test
