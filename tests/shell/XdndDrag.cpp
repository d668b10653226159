/*
 * Plays the source side of a drag in a single blocking call. It opens its own connection, takes
 * the per-display lock, claims the selection, and sends enter and position in one go. From then on
 * it alternates between `pump`, which lets the target handle its events, and draining its own
 * queue, where the target's requests and answers set the flags of the outcome. The drop follows
 * from those flags, and the loop ends on the finished message or at the deadline. `rootPointOf`
 * supplies screen coordinates of the kind the drag expects.
 */
#include "tests/shell/XdndDrag.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "tools/testhost/XWindows.h"

namespace zorv::test::x11 {

namespace {

// Travels in the top byte of the enter message's second long: 3 << 24 is 0x03000000. The low bit
// stays clear, which tells the target that the offered types are in the message itself.
constexpr long kXdndVersion = 3;

// With an empty event mask and no propagation the server delivers the event to the client that
// created `target`. The flush matters because the request could otherwise sit in the output buffer
// while the caller waits for an answer.
void sendClientMessage(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// One drag at a time on a display, across the test programs that share it: the XdndSelection
// the source owns is one per display, and a second drag's source would take it over (the first
// target then asks the wrong source for its list, and that drag never finishes). An exclusive
// lock on a file named after the display, held for the life of this object and let go by the
// system also when the holder dies. Without the file (another user's, say) the drag goes on
// unlocked.
class DisplayDragLock {
public:
    // The display name becomes part of a file name, so other characters turn into underscores:
    // ":0" gives "zorv-xdnd-drag-_0.lock".
    explicit DisplayDragLock(Display* display) {
        std::string name = DisplayString(display);
        for (char& c : name)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'))
                c = '_';
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error)
            return;
        const std::string path = (folder / ("zorv-xdnd-drag-" + name + ".lock")).string();
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and holding
        // the lock on; O_NOFOLLOW makes the open fail on a symbolic link.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Blocks until the other holder lets go. The caller's deadline is computed later, so this
        // wait does not use up its seconds.
        if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~DisplayDragLock() {
        if (fd >= 0)
            close(fd);  // lets go of the lock
    }
    // A copy would close the same descriptor a second time.
    DisplayDragLock(const DisplayDragLock&) = delete;
    DisplayDragLock& operator=(const DisplayDragLock&) = delete;

private:
    // -1 means that no lock is held, and the destructor then has nothing to close.
    int fd = -1;
};

} // namespace

XdndOutcome dragUriListOnto(unsigned long target, int rootX, int rootY, const std::string& uriList,
                            const std::function<void()>& pump, double seconds) {
    XdndOutcome outcome;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return outcome;
    // Interned with creation: never atom 0, whatever else runs on the server.
    const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus");
    const Atom drop = atom("XdndDrop"), finished = atom("XdndFinished"), selection = atom("XdndSelection");
    const Atom copy = atom("XdndActionCopy"), uriListType = atom("text/uri-list");
    // Taken before the selection is claimed and released on return, after the connection is
    // closed, so the next drag starts when this source is gone.
    const DisplayDragLock oneDragAtATime(display);
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Claimed before the enter message, since the target may ask for the list as soon as it knows
    // of the drag.
    XSetSelectionOwner(display, selection, source, CurrentTime);

    testhost::withXErrorsCaught(display, [&] {
        sendClientMessage(display, target, enter, static_cast<long>(source), kXdndVersion << 24,
                          static_cast<long>(uriListType), None, None);
        // x goes into the high and y into the low 16 bits: (100, 200) becomes 0x006400C8. The mask
        // keeps a negative y from spilling into x.
        sendClientMessage(display, target, position, static_cast<long>(source), 0,
                          (static_cast<long>(rootX) << 16) | (rootY & 0xffff), CurrentTime, static_cast<long>(copy));
    });

    bool answered = false;
    bool dropped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!outcome.finished && std::chrono::steady_clock::now() < deadline) {
        pump();
        // XPending does not wait for events, so control returns to `pump`; XNextEvent on an empty
        // queue would block, and the target could not run.
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == SelectionRequest && event.xselectionrequest.selection == selection) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = display;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                // None tells the requestor that the conversion was refused. It stays so for a type
                // other than text/uri-list.
                reply.xselection.property = None;
                testhost::withXErrorsCaught(display, [&] {
                    if (request.target == uriListType && request.property != None) {
                        // The property has to be written before the notification below, because
                        // the target reads it on receiving that event.
                        XChangeProperty(display, request.requestor, request.property, uriListType, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(uriList.data()),
                                        static_cast<int>(uriList.size()));
                        reply.xselection.property = request.property;
                        outcome.dataRequested = true;
                    }
                    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                });
            } else if (event.type == ClientMessage && event.xclient.message_type == status) {
                answered = true;
                // Bit 0 of the second long carries the acceptance; a later status overwrites an
                // earlier one.
                outcome.accepted = (event.xclient.data.l[1] & 1) != 0;
            } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
                outcome.finished = true;
            }
        }
        // The answer and the request may arrive in either order, so both flags are checked after
        // the queue is drained; `dropped` keeps the drop from being sent again on later rounds.
        if (answered && outcome.dataRequested && !dropped) {
            testhost::withXErrorsCaught(display, [&] {
                sendClientMessage(display, target, drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
            });
            dropped = true;
        }
    }
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return outcome;
}

// Without a display the output coordinates are left as they were.
bool rootPointOf(unsigned long window, int x, int y, int& rootX, int& rootY) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    Window child = 0;
    Bool inside = False;
    const bool ok = testhost::withXErrorsCaught(display, [&] {
        inside = XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    });
    XCloseDisplay(display);
    // XTranslateCoordinates also reports False when the two windows are on different screens.
    return ok && inside != False;
}

} // namespace zorv::test::x11
