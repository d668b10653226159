#pragma once
// zorv-patchrender's work: loads a library patch document into the library's own host
// (PatchHost), its content read only from inside the content folder (the patch's folder, or
// the one given with --content-dir: PatchFolderPathHandler), plays the given events block by
// block with the --input file (if any) fed to the host's inputs through an AudioInput part, and
// writes the asked output channels as a WAV file through the library's WavWriter. The library's
// level-0 messages (every part that failed to be created among them), content that failed to
// load and the document's elements the patch ignored or changed (PatchDocumentCheck) go to
// standard error.
//
// Threading: one thread; it installs process-wide hooks (path handler, debug print) for its run.

#include "tools/patchrender/PatchRenderArguments.h"

namespace zorv::patchrender {

// 0 when every part was created and the file written; 1 when the patch or the input cannot be
// read, the patch is refused before rendering (PatchDocumentCheck's documentProblems), the output
// cannot be written or is the patch or the input itself, a part or its content failed or a part
// was left out for the patch's budget of parts (the file is still written); 2 when the input's
// rate is not the --rate given. With --seed the library's random generator starts from the seed.
int renderPatch(const PatchRenderArguments& arguments);

} // namespace zorv::patchrender
