#pragma once
// Halvern::returnFreedMemory: hands the pages of freed heap memory back to the system.
//
// The C library keeps what a program frees for its next allocations. After a large release (an
// instance whose convolver holds impulse engines for each of its voices) most of it stays
// resident until the allocator is trimmed, because the many medium-sized blocks come from the
// heap rather than from mappings of their own: a process that made and dropped four such
// instances kept 460 MB. The owner of such a release calls this afterwards; the in-process host
// does when it has closed an instance. Not after every rebuild of those engines (a new rate, a
// new impulse): the next rebuild reuses what the allocator kept, and trimming each time made a
// prepare take half as long again.
// It walks the allocator's free lists: well under a millisecond when nothing is to be returned,
// about 15 ms per 100 MB returned.
//
// Threading: any thread but the audio thread (it takes the allocator's locks).

namespace Halvern {

void returnFreedMemory() noexcept;

} // namespace Halvern
