#pragma once
// The refresh interval of the editor's level meters that the product asks for (the plug-in
// description's "vuMetersFps", read with the project settings), and the one refresher that
// applies it (the GUI's VuMetersUpdater, which lives in the GUI library above the project).
//
// `request` keeps the interval process-wide and hands it at once to the attached refresher;
// a refresher made later takes the kept interval when it attaches. So the meters refresh at the
// asked rate whether the editor (and with it the refresher) exists when the project loads or
// only afterwards. Until something is requested the refresher keeps its own default (33 ms).
//
// Threading: main thread (project loading, the editor); the kept interval and the attached
// refresher are atomics, so a read from another thread sees a whole value.

#include <atomic>
#include <cstdint>

namespace Halvern {

class VuMetersRefresh {
public:
    // What refreshes the meters.
    class Target {
    public:
        virtual ~Target() = default;
        virtual void setRefreshInterval(int32_t milliseconds) = 0;
    };

    // Keeps `milliseconds` and tells the attached refresher. An interval below 1 ms (0 from a
    // rate above 1000 per second, or a negative one from a negative rate) asks for nothing: it
    // clears what was kept, and the refresher keeps the interval it has.
    static void request(int32_t milliseconds);
    // The kept interval; 0 while none was requested.
    static int32_t requested() noexcept { return requestedMs.load(std::memory_order_acquire); }
    // Attaches the refresher (replacing another) and gives it the kept interval when there is
    // one. `detach` lets it go again (only when it is the attached one).
    static void attach(Target* target);
    static void detach(Target* target) noexcept;

private:
    static std::atomic<int32_t> requestedMs;
    static std::atomic<Target*> attached;
};

} // namespace Halvern
