#pragma once
// The abstract file system through which the engine reads (and in a few places writes) its
// data: descriptions, scripts, presets, skins, samples and maps.
//
// Three kinds exist: a folder of the disk (`PhysicalFileSystem`), a packed data file in the
// engine's own format (`VirtualFileSystem`) and a zip archive (`ZipFileSystem`). `open` picks
// the kind for a path. Paths inside a file system are byte strings relative to its root with "/"
// as separator.
//
// Which paths are trusted: the path given to `FileSystem::open` (or to a file system's
// constructor) is chosen by the engine or picked by the user and is taken as it is. Names passed
// to a file system's operations may come from presets, scripts or archives; every kind keeps
// them inside its root (the folder file system refuses "..", absolute paths and symbolic links
// that lead out of its root unless it was made with `PathAccess::TrustedAbsolute`; the packed
// and zip kinds only look names up in their own directory).
//
// Threading: no locking. Each handle owns its own stream or buffer, so different handles of one
// file system may be used on different threads; a file system must outlive its handles and must
// not be changed (appends, writes) while another thread uses it. Never used on the audio thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Dvk {

// Open flags given to `FileSystem::Handle::open`.
enum FileOpenFlags : int {
    kOpenBinary = 1,      // the mode string gets "b"
    kOpenReadToo = 2,     // with kOpenCreate: "w+"
    kOpenWriteToo = 4,    // without kOpenCreate: "r+"
    kOpenCreate = 8,      // create or truncate: the mode begins with "w"
    kOpenWholeFile = 16,  // set by the whole-file readers; no effect on the mode
};

// The standard I/O mode string for open flags: "w" (+ "+" with 2) when 8 is set, else "r"
// (+ "+" with 4); then "b" with 1. Flags 3 and 19 give "rb", 9 "wb", 11 "w+b", 5 "r+b".
std::string fileOpenModeString(int flags);

class FileSystem {
public:
    class Handle {
    public:
        virtual ~Handle() = default;
        virtual bool open(const std::string& path, int flags) = 0;
        virtual void close() = 0;
        // origin: 0 start, 1 current, 2 end.
        virtual bool seek(int32_t offset, int origin) = 0;
        // Returns the number of whole items read or written.
        virtual size_t read(void* buffer, size_t itemSize, size_t itemCount) = 0;
        virtual size_t write(const void* data, size_t itemSize, size_t itemCount) = 0;
        virtual int64_t tell() = 0;
        virtual bool isEof() = 0;
    };

    // Receives paths relative to the enumerated folder.
    using EnumerateCallback = std::function<void(const std::string& relativePath)>;
    // Decides whether `copyAllFilesFrom` copies a path; may set the entry flags byte.
    using CopyFilter = std::function<bool(const std::string& path, uint8_t& flags)>;
    using PathFilter = std::function<bool(const std::string& path)>;

    virtual ~FileSystem() = default;

    // --- operations of each kind ---
    virtual std::unique_ptr<Handle> createHandle() = 0;
    virtual bool remove(const std::string& path) = 0;
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    // Copies the whole content of `source` to `path`; `flags` is the packed file's entry
    // encoding (ignored by the other kinds); `target`, when given, is opened on `path` and used
    // (and closed afterwards) instead of a handle made here.
    virtual bool copyFrom(Handle& source, const std::string& path, uint8_t flags, Handle* target);
    // depth -1: unlimited; 0: only files directly in `folder`; n: n folders deep.
    virtual void enumerateFiles(const EnumerateCallback& callback, const std::string& folder, int depth) = 0;
    virtual bool isFile(const std::string& path) = 0;
    virtual bool isHidden(const std::string& path) = 0;
    virtual bool createFolder(const std::string& path) = 0;
    // `readTextFile` (path, inflate on).
    virtual std::string readText(const std::string& path);
    // Replaces the file with `text`; reports nothing.
    virtual void writeText(const std::string& path, const std::string& text);
    virtual std::string getRoot() = 0;

    // --- factory ---
    // A folder gives a folder file system, a regular file ending exactly in ".zip" a zip file
    // system (reading), any other regular file a packed file system; anything else (or a missing
    // path) none. Never creates anything; symbolic links are followed. The path is trusted.
    static std::unique_ptr<FileSystem> open(const std::string& path);

    // --- shared operations ---
    // createHandle + open; none when either fails.
    std::unique_ptr<Handle> openHandle(const std::string& path, int flags);
    // The whole file (normalised path), inflated when `inflate` is set and it is a zlib stream.
    // Empty when the file is missing, does not open or is empty.
    std::string readTextFile(const std::string& path, bool inflate);
    std::string readTextFileIn(const std::string& folder, const std::string& name, bool inflate);
    // The whole content of an open handle.
    static std::string readAll(Handle& handle, bool inflate);
    bool readBinaryFile(const std::string& path, std::vector<uint8_t>& bytes);
    bool readBinaryFileIn(const std::string& folder, const std::string& name, std::vector<uint8_t>& bytes);
    // Backslashes become "/" and runs of "/" collapse to one.
    static void normalizePath(std::string& path);
    // replace: create or truncate (flags 9); otherwise the file must exist (flags 5).
    bool writeFile(const std::string& path, const std::string& data, bool replace);
    bool copyFile(FileSystem& source, const std::string& sourcePath, const std::string& destinationPath,
                  uint8_t flags);
    // Copies every path of `source` that `filter` accepts (folders through createFolder).
    void copyAllFilesFrom(FileSystem& source, const CopyFilter& filter);
    int countFiles(const PathFilter& filter, const std::string& folder, int depth);
    // Paths whose extension is "." + `extension` (exact bytes), in the order the file system
    // reports them (a folder: the directory's own order; an archive: its entry order).
    std::vector<std::string> listFilesOfType(const std::string& extension, const std::string& folder, int depth);
    // The same paths sorted in byte order.
    std::vector<std::string> collectFilesOfType(const std::string& extension, const std::string& folder, int depth);
    // Every path ("*") or those with extension "." + filter, backslashes made "/", in
    // enumeration order.
    std::vector<std::string> scriptEnumerate(const std::string& filter);
};

// The extension of the last element of a path: from its last "." (inclusive); empty without.
std::string pathExtension(const std::string& path);

} // namespace Dvk
