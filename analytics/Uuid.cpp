#include "analytics/Uuid.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <random>

namespace Analytics {

namespace {

// getrandom() blocks only before the kernel's pool is first seeded, early at boot; if it still
// fails the standard library's source (also the system's on Linux) fills in.
void fillRandom(std::array<uint8_t, 16>& bytes) {
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n <= 0)
            break;
        filled += static_cast<size_t>(n);
    }
    if (filled < bytes.size()) {
        std::random_device device;
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(device());
    }
}

} // namespace

std::string makeRandomUuid() {
    std::array<uint8_t, 16> bytes{};
    fillRandom(bytes);
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80); // variant 1
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

} // namespace Analytics
