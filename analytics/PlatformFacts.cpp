/*
 * Collects facts about the machine in two steps. The first reads raw values from uname,
 * /proc/cpuinfo, sysconf, the environment and the C library's time zone; the second turns them
 * into report fields without asking the system, so the same sources give the same facts. A source
 * that cannot be read stays empty or not positive, and the second step turns that into an empty
 * text, a zero or a fallback. The version helpers share one parser of the kernel release.
 */
#include "analytics/PlatformFacts.h"

#include "framework/core/RegularFile.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

namespace Analytics {

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Reads a leading unsigned decimal number of at most 6 digits; false when there is none.
bool readNumber(const std::string& text, size_t& at, int& value) {
    // Six digits at most keep the value within int. A seventh stays unread, so the dot test in
    // osVersionOf fails for a longer major number.
    size_t digits = 0;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 6) {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    return digits > 0;
}

struct CpuInfo {
    std::string vendor, model;
    int mhz = 0;
    int physicalCores = 0;
};

// Physical cores are the distinct (physical id, core id) pairs of the processor entries; without
// those fields (some architectures) each entry counts as one.
CpuInfo parseCpuInfo(const std::string& text) {
    CpuInfo info;
    std::set<std::pair<std::string, std::string>> cores;
    int entries = 0;
    std::string physicalId, coreId;
    bool inEntry = false;
    // Closes the current processor entry. The guard makes a repeat harmless: a blank line followed
    // by "processor" calls this twice but counts the entry once.
    auto endEntry = [&] {
        if (!inEntry)
            return;
        ++entries;
        if (!physicalId.empty() || !coreId.empty())
            cores.emplace(physicalId, coreId);
        physicalId.clear();
        coreId.clear();
        inEntry = false;
    };
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first colon, so later ones stay in the value. A line without a colon
        // matters only when blank, as the end of an entry.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (trimmed(line).empty())
                endEntry();
            continue;
        }
        const std::string key = trimmed(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        if (key == "processor") {
            endEntry();
            inEntry = true;
        } else if (key == "physical id") {
            physicalId = value;
        } else if (key == "core id") {
            coreId = value;
        } else if (key == "vendor_id" && info.vendor.empty()) {
            info.vendor = value;
        } else if (key == "model name" && info.model.empty()) {
            info.model = value;
        } else if (key == "cpu MHz" && info.mhz == 0) {
            const double mhz = std::strtod(value.c_str(), nullptr);
            // The range is tested before rounding, so the conversion to int cannot overflow;
            // 2399.7 becomes 2400, while an infinite or negative speed becomes 0.
            info.mhz = std::isfinite(mhz) && mhz > 0.0 && mhz < 1e6 ? static_cast<int>(std::lround(mhz)) : 0;
        }
    }
    // The text may end without a blank line, which would leave the last processor uncounted.
    endEntry();
    info.physicalCores = cores.empty() ? entries : static_cast<int>(cores.size());
    return info;
}

std::string versionText(const OsVersion& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

std::string readWholeFile(const char* path, size_t limit) {
    std::string text;
    // The result is not looked at: an empty text gives zero cores, and platformFactsFrom then uses
    // the logical count.
    Halvern::readRegularFile(path, text, limit);
    return text;
}

} // namespace

OsVersion osVersionOf(const std::string& kernelRelease) {
    size_t at = 0;
    int major = 0, minor = 0;
    // The order matters: the length is tested before the character is read, and ++at steps over
    // the dot. "6.1.0-18" gives 6 with at on the dot, then 1. A release of just "6" gives four
    // zeros.
    if (!readNumber(kernelRelease, at, major) || at >= kernelRelease.size() || kernelRelease[at] != '.' ||
        !readNumber(kernelRelease, ++at, minor))
        return {0, 0, 0, 0};
    return {major, minor, 0, 0};
}

OsVersion getOsVersion() {
    utsname names{};
    return uname(&names) == 0 ? osVersionOf(names.release) : OsVersion{0, 0, 0, 0};
}

std::string osVersionText(const std::string& kernelRelease) {
    return versionText(osVersionOf(kernelRelease));
}

std::string getOsNameVersion() {
    // Takes the system's name from the default member value, so it is written in one place.
    return PlatformFacts{}.os + " " + versionText(getOsVersion());
}

std::string makeUserAgent(const std::string& product, int major, int minor) {
    const OsVersion os = getOsVersion();
    return product + "/" + std::to_string(major) + "." + std::to_string(minor) + " (X11; U; Linux " +
           std::to_string(os[0]) + "_" + std::to_string(os[1]) + "_0)";
}

std::string languageTag(const std::string& locale) {
    // Without a dot or an at sign this is npos, and substr then takes the whole text.
    const size_t end = locale.find_first_of(".@");
    const std::string name = locale.substr(0, end);
    if (name.empty() || name == "C" || name == "POSIX")
        return std::string();
    std::string tag;
    for (const char c : name) {
        if (c == '_' || c == '-')
            tag += '-';
        else if (std::isalnum(static_cast<unsigned char>(c)))
            tag += c;
        else
            return std::string(); // not a locale name
    }
    return tag;
}

LinuxPlatformSources readLinuxPlatformSources() {
    LinuxPlatformSources sources;
    utsname names{};
    if (uname(&names) == 0) {
        sources.kernelRelease = names.release;
        sources.machine = names.machine;
    }
    sources.cpuInfo = readWholeFile("/proc/cpuinfo", 1024 * 1024);
    // May be -1 on failure; platformFactsFrom turns that into 0.
    sources.logicalCpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for a value it cannot give. Widening before the multiplication keeps the
    // product from overflowing where long has 32 bits.
    if (pages > 0 && pageSize > 0)
        sources.memoryBytes = static_cast<long long>(pages) * pageSize;
    // An unset variable leaves its field empty, which platformFactsFrom treats like one set to
    // nothing.
    for (const auto& [name, field] : {std::pair<const char*, std::string*>{"LC_ALL", &sources.lcAll},
                                      {"LC_MESSAGES", &sources.lcMessages},
                                      {"LANG", &sources.lang}})
        if (const char* value = std::getenv(name))
            *field = value;
    // The abbreviation is taken at a fixed moment, so it does not change with daylight saving:
    // Berlin gives "CET" in summer as well.
    const std::time_t epoch = 0;
    std::tm local{};
    char zone[64] = {};
    if (localtime_r(&epoch, &local) != nullptr && std::strftime(zone, sizeof zone, "%Z", &local) > 0)
        sources.timezoneAtEpoch = zone;
    return sources;
}

PlatformFacts platformFactsFrom(const LinuxPlatformSources& sources) {
    PlatformFacts facts;
    facts.osVersion = osVersionText(sources.kernelRelease);
    facts.cpuArch = sources.machine;
    const CpuInfo cpu = parseCpuInfo(sources.cpuInfo);
    facts.cpuVendor = cpu.vendor;
    facts.cpuModel = cpu.model;
    facts.cpuMhz = cpu.mhz;
    facts.logicalCpus = sources.logicalCpus > 0 ? sources.logicalCpus : 0;
    // Without usable processor entries the logical count stands in.
    facts.physicalCpus = cpu.physicalCores > 0 ? cpu.physicalCores : facts.logicalCpus;
    // Whole mebibytes, rounded down: 8589934592 bytes give 8192.
    facts.memoryMb = sources.memoryBytes > 0 ? sources.memoryBytes / (1024 * 1024) : 0;
    // The locale variables in POSIX order: the first one set decides the language.
    for (const std::string* value : {&sources.lcAll, &sources.lcMessages, &sources.lang})
        if (!value->empty()) {
            // The first non-empty variable decides even if it yields no language: LC_ALL=C with
            // LANG=de_DE.UTF-8 gives an empty text.
            facts.language = languageTag(*value);
            break;
        }
    facts.timezone = sources.timezoneAtEpoch;
    return facts;
}

} // namespace Analytics
