#pragma once

// What the usage reports say about the machine, and nothing more: the system's name and
// version, the processor (architecture, vendor, model, speed, cores), the memory, the user's
// language and the local time zone's abbreviation. No host or user name, no paths.
//
// On Linux the version is the kernel release's major and minor number followed by 0 and 0
// ("6.1.0-18-amd64" gives "6.1.0.0"; unreadable gives "0.0.0.0"), the form the reports have
// always used for a system version.
// Threading: any thread.

#include <array>
#include <string>

namespace Analytics {

struct PlatformFacts {
    std::string os = "Linux";
    std::string osVersion = "0.0.0.0";
    std::string cpuArch;
    std::string cpuVendor;
    std::string cpuModel;
    int cpuMhz = 0;
    int logicalCpus = 0;
    int physicalCpus = 0;
    long long memoryMb = 0;
    std::string language;
    std::string timezone;

    std::string osNameVersion() const { return os + " " + osVersion; }
};

// The raw inputs of the Linux reader, so tests can hand it fixtures.
struct LinuxPlatformSources {
    std::string kernelRelease; // uname's release
    std::string machine;       // uname's machine
    std::string cpuInfo;       // the text of /proc/cpuinfo
    int logicalCpus = 0;
    long long memoryBytes = 0;
    std::string lcAll, lcMessages, lang; // the locale variables, in the order they are consulted
    std::string timezoneAtEpoch;
};

LinuxPlatformSources readLinuxPlatformSources();
PlatformFacts platformFactsFrom(const LinuxPlatformSources& sources);
inline PlatformFacts readPlatformFacts() { return platformFactsFrom(readLinuxPlatformSources()); }

// The system version as four numbers: the kernel release's major and minor, then 0 and 0 (the
// patch number is not used); all four 0 when no major.minor can be read.
using OsVersion = std::array<int, 4>;
OsVersion osVersionOf(const std::string& kernelRelease);
// This machine's (uname's release).
OsVersion getOsVersion();
// "%d.%d.%d.%d" of the numbers: "6.1.0-18-amd64" -> "6.1.0.0"; "0.0.0.0" when unreadable.
std::string osVersionText(const std::string& kernelRelease);
// "Linux " and this machine's version text ("Linux 6.1.0.0").
std::string getOsNameVersion();
// A user-agent text: `product` "/major.minor " then the platform in parentheses, "(X11; U; Linux
// 6_1_0)" (the system's major and minor and 0, as the reports' version texts drop the patch
// number). Nothing in the product sends it.
std::string makeUserAgent(const std::string& product, int major, int minor);
// "en_GB.UTF-8" -> "en-GB", "de_DE.ISO-8859-1@euro" -> "de-DE", "fr" -> "fr"; "C", "POSIX" or
// empty -> "".
std::string languageTag(const std::string& locale);

} // namespace Analytics
