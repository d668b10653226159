#include "engine/script/FileSystemScriptApi.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/project/FileSystem.h"
#include "engine/project/FolderFileSystem.h"
#include "engine/script/ScriptContextMembers.h"

namespace Dvk {

namespace {

// True when both paths name the same existing file on disk (folder file systems only).
bool isSameDiskFile(FileSystem& first, const std::string& firstPath, FileSystem& second,
                    const std::string& secondPath) {
    auto* a = dynamic_cast<PhysicalFileSystem*>(&first);
    auto* b = dynamic_cast<PhysicalFileSystem*>(&second);
    if (a == nullptr || b == nullptr) {
        return false;
    }
    const auto fullA = a->resolve(firstPath);
    const auto fullB = b->resolve(secondPath);
    if (!fullA || !fullB) {
        return false;
    }
    struct stat infoA {};
    struct stat infoB {};
    return ::stat(fullA->c_str(), &infoA) == 0 && ::stat(fullB->c_str(), &infoB) == 0 &&
           infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

// A folder file system's stream reports some write failures (a full disk) only when it is
// closed, after the copy has answered: the copy counts only when the file on disk has the
// source's size. Packed files check their own writes; other kinds need no check.
bool landedWhole(FileSystem& destination, const std::string& path, int64_t size) {
    auto* folder = dynamic_cast<PhysicalFileSystem*>(&destination);
    if (folder == nullptr) {
        return true;
    }
    const auto full = folder->resolve(path);
    struct stat info {};
    return full && ::stat(full->c_str(), &info) == 0 && static_cast<int64_t>(info.st_size) == size;
}

std::vector<std::string> scriptEnumerate(duk_context*, FileSystem& self, std::string extension) {
    try {
        return self.scriptEnumerate(extension);
    } catch (const std::exception&) {
        return {};
    }
}

std::string scriptLoad(duk_context*, FileSystem& self, std::string path) {
    try {
        return self.readText(path);
    } catch (const std::exception&) {
        return {};
    }
}

void scriptSave(duk_context*, FileSystem& self, std::string path, std::string text) {
    try {
        self.writeText(path, text);
    } catch (const std::exception&) {
        // Not written: nothing is reported (the file could not be opened for writing).
    }
}

bool scriptCopyFrom(duk_context*, FileSystem& self, FileSystem* source, std::string sourcePath,
                    std::string destinationPath, int32_t flag) {
    if (source == nullptr) {
        return false;
    }
    try {
        auto handle = source->openHandle(sourcePath, kOpenBinary | kOpenReadToo | kOpenWholeFile);
        if (!handle) {
            return false;
        }
        if (isSameDiskFile(*source, sourcePath, self, destinationPath)) {
            return true; // the destination already holds the source's content
        }
        handle->seek(0, 2);
        const int64_t size = handle->tell();
        handle->seek(0, 0);
        return self.copyFrom(*handle, destinationPath, static_cast<uint8_t>(flag & 0xFF), nullptr) &&
               landedWhole(self, destinationPath, size);
    } catch (const std::exception&) {
        // The destination's parent folders could not be made (a file in the way, no right).
        return false;
    }
}

} // namespace

void registerFileSystemScriptApi(duk_context* ctx) {
    registerScriptContextMethod<FileSystem>(ctx, &scriptEnumerate, "enumerate");
    registerScriptContextMethod<FileSystem>(ctx, &scriptLoad, "load");
    registerScriptContextMethod<FileSystem>(ctx, &scriptSave, "save");
    registerScriptContextMethod<FileSystem>(ctx, &scriptCopyFrom, "copyFrom");
}

} // namespace Dvk
