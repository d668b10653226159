#pragma once
// The script face of `Dvk::FileSystem`: the four members every file-system object has (they sit
// on the prototype of FileSystem; folder, packed and zip file systems have no prototype of their
// own, so their objects get this one).
//
//   enumerate(extension)  -> array of every file's path (all depths, "/" separators, in the
//                            file system's order) whose extension is "." + extension; "*": all
//   load(path)            -> the whole file as text (inflated when stored compressed); "" when
//                            it cannot be read
//   save(path, text)      -> replaces the file with text; nothing when it cannot be written;
//                            parent folders are not created
//   copyFrom(source, sourcePath, destinationPath, flag)
//                         -> copies one file of another file-system object into this one,
//                            creating the destination's parent folders (flag: the packed
//                            file's entry encoding, low 8 bits; folders ignore it). True only
//                            when the whole file was written: a source that cannot be read, a
//                            null source, a destination that cannot be created, a short
//                            write or a file that does not reach the disk whole (a full disk
//                            noticed only when the file is closed) give false. Copying a folder file onto itself (the same
//                            file on disk) leaves it as it is and gives true, instead of
//                            truncating it before it is read.
//
// Paths are confined by the file system itself: a folder file system made for scripts refuses
// "..", absolute paths and links that lead out of its root; packed and zip file systems only
// look names up in their own directory. Nothing here raises a script error except the binding
// layer's own (a wrong `this`, a wrong argument type); file failures are results, never errors.
//
// Threading: main thread (with the scripts); the file work blocks it for the disk access.

#include "duktape.h"

namespace Dvk {

// Puts the four members on the FileSystem prototype of the context. Once per context.
void registerFileSystemScriptApi(duk_context* ctx);

} // namespace Dvk
