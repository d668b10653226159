/*
 * Serves the library's file opens from a map in memory while a scope object lives. Constructing
 * one installs the open function and makes its store the active one; each open then looks up that
 * store and hands back a file that reads a copy or writes into the map. Scopes nest, and must end
 * in reverse order because each puts back what it found.
 */
#include "tests/support/MemoryQ6Files.h"

#include <algorithm>
#include <cstring>

namespace zorv::test {

namespace {

// The open function is given no object, so it finds the current store through this pointer.
ScopedMemoryQ6Files* activeMemoryQ6Files = nullptr;

// Reading: a copy of the bytes. Writing: straight into the store's vector (std::map keeps its
// elements in place).
class MemoryQ6File : public Vantor::Q6Z::Q6File {
public:
    explicit MemoryQ6File(std::vector<uint8_t> bytes) : readBytes(std::move(bytes)) {}
    // The vector stays the store's, so a file opened for writing must not be used after the store
    // is gone.
    explicit MemoryQ6File(std::vector<uint8_t>* target) : written(target) {}

    // A file being written reports size 0, which also makes read() return nothing from it.
    int64_t getSize() override { return written != nullptr ? 0 : static_cast<int64_t>(readBytes.size()); }
    int64_t getPosition() override { return position; }
    bool seek(int64_t offset) override {
        if (offset < 0)
            return false;
        // Positions past the end are accepted: a read there gives 0 bytes, a write fills the gap
        // with zeros.
        position = offset;
        return true;
    }
    int64_t read(void* buffer, int64_t count) override {
        // Negative after a seek past the end, which the count check below catches. With 10 bytes
        // and position 8, a request for 5 gives 2.
        const int64_t available = getSize() - position;
        count = std::min(count, available);
        if (buffer == nullptr || count <= 0)
            return 0;
        std::memcpy(buffer, readBytes.data() + position, static_cast<std::size_t>(count));
        position += count;
        return count;
    }
    bool write(const void* data, int64_t count) override {
        if (written == nullptr || count < 0 || (data == nullptr && count > 0))
            return false;
        const auto end = static_cast<std::size_t>(position + count);
        // Only ever grows, so overwriting the middle keeps the bytes behind it.
        if (written->size() < end)
            written->resize(end);
        if (count > 0)
            std::memcpy(written->data() + position, data, static_cast<std::size_t>(count));
        position += count;
        return true;
    }

private:
    std::vector<uint8_t> readBytes;
    std::vector<uint8_t>* written = nullptr;
    int64_t position = 0;
};

} // namespace

ScopedMemoryQ6Files::ScopedMemoryQ6Files()
    : previousOpen(Vantor::Q6Z::Q6File::setOpenFunction(&openMemoryFile)),
      previousActive(activeMemoryQ6Files) {
    activeMemoryQ6Files = this;
}

ScopedMemoryQ6Files::~ScopedMemoryQ6Files() {
    activeMemoryQ6Files = previousActive;
    Vantor::Q6Z::Q6File::setOpenFunction(previousOpen);
}

void ScopedMemoryQ6Files::add(const std::string& path, std::vector<uint8_t> fileBytes) {
    files[path] = std::move(fileBytes);
}

void ScopedMemoryQ6Files::add(const std::string& path, const std::string& text) {
    files[path] = std::vector<uint8_t>(text.begin(), text.end());
}

bool ScopedMemoryQ6Files::contains(const std::string& path) const {
    return files.count(path) != 0;
}

std::vector<uint8_t> ScopedMemoryQ6Files::bytes(const std::string& path) const {
    // A lookup with find() adds no entry. A missing path and an empty file both give an empty
    // vector; contains() tells them apart.
    const auto found = files.find(path);
    return found != files.end() ? found->second : std::vector<uint8_t>();
}

Vantor::Q6Z::Q6File* ScopedMemoryQ6Files::openMemoryFile(const char* path, bool forWriting) {
    ScopedMemoryQ6Files* store = activeMemoryQ6Files;
    if (store == nullptr || path == nullptr)
        return nullptr;
    // Logged before the lookup, so reads of missing paths are recorded too.
    store->openCalls.push_back(std::string(forWriting ? "w:" : "r:") + path);
    if (forWriting) {
        // Creates the entry or empties the old one at once, so contains() is true even if nothing
        // gets written.
        std::vector<uint8_t>& target = store->files[path];
        target.clear();
        return new MemoryQ6File(&target);
    }
    const auto found = store->files.find(path);
    return found != store->files.end() ? new MemoryQ6File(found->second) : nullptr;
}

} // namespace zorv::test
