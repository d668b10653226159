#pragma once
// zorv-patchrender's work: loads a library patch document into the library's own host
// (PatchHost), its content read only from inside the content folder (the patch's folder, or
// the one given with --content-dir: PatchFolderPathHandler), plays the given events block by
// block and writes the stereo output as a WAV file through the library's WavWriter. The
// library's level-0 messages (every part that failed to be created among them) go to standard
// error.
//
// Threading: one thread; it installs process-wide hooks (path handler, debug print) for its run.

#include "tools/patchrender/PatchRenderArguments.h"

namespace zorv::patchrender {

// 0 when every part was created and the file written; 1 when the patch cannot be read, a part
// failed or was left out for the patch's budget of parts (the file is still written) or the
// file cannot be written.
int renderPatch(const PatchRenderArguments& arguments);

} // namespace zorv::patchrender
