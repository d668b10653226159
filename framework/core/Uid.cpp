/*
 * Makes uids from the local time in whole seconds, retrying while the stamp repeats the previous
 * uid. make holds the generator's mutex while it waits, so other callers, lastUid and setSources
 * block until it is done. makeUid goes through one generator shared by the process.
 */
#include "framework/core/Uid.h"

#include <fmt/format.h>

#include <ctime>
#include <random>
#include <thread>

namespace Halvern {

UidGenerator::UidGenerator(Sources given) : sources(withDefaults(std::move(given))) {}

void UidGenerator::setSources(Sources given) {
    // The defaults are filled in before locking, so the mutex covers just the replacement.
    Sources filled = withDefaults(std::move(given));
    std::lock_guard<std::mutex> lock(mutex);
    sources = std::move(filled);
}

UidGenerator::Sources UidGenerator::withDefaults(Sources sources) {
    if (!sources.stamp)
        sources.stamp = [] { return UidGenerator::localTimeStamp(); };
    if (!sources.wait)
        sources.wait = [](std::chrono::milliseconds duration) {
            std::this_thread::sleep_for(duration);
            return true;
        };
    if (!sources.random)
        sources.random = [] {
            static std::mt19937_64 engine{std::random_device{}()};
            return engine();
        };
    return sources;
}

std::string UidGenerator::make() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string uid = sources.stamp();
    // A second call within 12:00:05 waits in 500 ms steps until the stamp reads 12:00:06.
    while (uid == last) {
        if (!sources.wait(std::chrono::milliseconds(500))) {
            uid = fmt::format("{}", sources.random());
            break;
        }
        uid = sources.stamp();
    }
    last = uid;
    return uid;
}

std::string UidGenerator::lastUid() const {
    std::lock_guard<std::mutex> lock(mutex);
    return last;
}

std::string UidGenerator::localTimeStamp() {
    return localTimeStamp(std::time(nullptr));
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions: 7 March 2024, 09:05:02 gives
// 20240307090502.
std::string UidGenerator::localTimeStamp(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    // Digits only: the format does not depend on the locale.
    return fmt::format("{:04d}{:02d}{:02d}{:02d}{:02d}{:02d}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

UidGenerator& processUidGenerator() {
    static UidGenerator generator;
    return generator;
}

std::string makeUid() {
    return processUidGenerator().make();
}

} // namespace Halvern
