#pragma once
// Halvern::returnFreedMemory: hands the pages of freed heap memory back to the system.
//
// The C library keeps what a program frees for its next allocations. After a large release
// (an instance with impulse engines of many voices, or those engines rebuilt) most of it stays
// resident until the allocator is trimmed, because the many medium-sized blocks come from the
// heap rather than from mappings of their own: a process that made and dropped a few such
// instances kept hundreds of megabytes. The owner of such a release calls this afterwards.
// It walks the allocator's free lists: well under a millisecond when nothing is to be returned,
// about 15 ms per 100 MB returned.
//
// Threading: any thread but the audio thread (it takes the allocator's locks).

namespace Halvern {

void returnFreedMemory() noexcept;

} // namespace Halvern
