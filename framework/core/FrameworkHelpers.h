#pragma once
// Small process-wide helpers of the framework: the value texts that modules show in their
// parameter displays, joining a relative path to a folder, opening a file or web address
// with the desktop's default handler, and the wall clock in milliseconds.
//
// Every text is formatted with fmt, so it never depends on the process locale.
//
// Threading: all functions may be called from any thread except the audio thread (they
// allocate). The opener hook of openWithSystem is process-wide and guarded by a mutex.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Halvern {

// min + trunc((max - min) * x + 0.5), in the shortest float form ("5", "2.5").
std::string formatSteppedValue(float x, float min, float max);
// "OFF" for x <= 0.5, else "ON".
std::string formatOnOff(float x);
// p = round-half-even(x * 100): "L" for 0, "R" for 100, "C" for 50, else "LL:RR" (0.3 -> "70:30").
std::string formatBalance(float x);
// Below 0.02 s "12.5 ms" (one decimal), below 1 s "500 ms", else "1.50 s"; the form follows the
// duration itself, so 0.01997 s shows "20.0 ms" and 0.9997 s "1000 ms".
std::string formatTime(float seconds);
// From 1000 Hz up "1.00 kHz", below "440 Hz" (rounded to the nearest hertz).
std::string formatFrequency(float hertz);
// "-6.0 dB" (one decimal; a level just below zero shows "-0.0 dB").
std::string formatDecibels(float db);
// "0.25".
std::string formatTwoDecimals(float x);
// The text without the minus sign of a number in it that is written as zero ("-0.0 dB" becomes
// "0.0 dB", "-0" becomes "0"): a value that rounds to zero shows no sign. Other texts unchanged.
// For module texts of their own; the formatters above keep the sign their format gives.
std::string withoutNegativeZero(std::string text);

// Appends `relative` to `folder` and returns `folder`: an absolute `relative` (leading "/")
// replaces the folder; otherwise a "/" separates them unless the folder is empty or already
// ends with "/".
std::string& joinPath(std::string& folder, const std::string& relative);

// Starts the process whose argument vector is given (argv[0] is the program, looked up in
// PATH). Returns true when it was started. Never runs a shell.
using SystemSpawner = std::function<bool(const std::vector<std::string>& arguments)>;

// Opens an "http://" or "https://" address, or an existing file or folder, with the desktop's
// default handler ("xdg-open" started with an argument vector, never through a shell).
// Anything else (other schemes, missing paths, texts with control characters) is refused.
// Returns true when the handler was started; nothing waits for it to finish.
bool openWithSystem(const std::string& path);

// Replaces the function that openWithSystem uses to start "xdg-open" and returns the previous
// one. For tests. An empty function restores the default, which starts the program (looked up in
// PATH) as a grandchild of this process, reaped by the system when it ends: nothing of this
// process waits for it, no thread either.
SystemSpawner setSystemSpawner(SystemSpawner spawner);

// Wall-clock time in milliseconds since the Unix epoch.
int64_t nowMilliseconds();

} // namespace Halvern
