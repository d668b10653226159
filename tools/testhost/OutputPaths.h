#pragma once
// Checks, before anything is rendered, that the files the test host is asked to write can be
// written: a render of minutes should not be lost to a typing error in a folder's name, and a
// folder that does not exist is never made (an --out path with a wrong folder once made folders
// at the file system's root).
#include <string>

namespace zorv::testhost {

// Throws std::runtime_error with the reason ("--out /x/y.wav: the folder /x does not exist")
// when no file can be written at `path`: its folder does not exist or is no folder, the path
// names a folder, or nothing can be made in the folder (no permission, a read-only file system;
// found by making and removing a file there). `option` names the path in the message.
void checkOutputPath(const std::string& option, const std::string& path);

} // namespace zorv::testhost
