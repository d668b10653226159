/*
 * Keeps the identity texts behind one lock and hands out copies, so a reader never sees a
 * half-made change. Each later change passes through the virtual save while the lock is held,
 * which lets the storage class mirror it into the property set.
 */
#include "analytics/UserIdentity.h"

#include "analytics/Uuid.h"

namespace Analytics {

std::string PropertySet::getValue(const std::string& key) const {
    const auto found = values.find(key);
    return found != values.end() ? found->second : std::string();
}

namespace PostHog {

UserIdentity::UserIdentity() : current{makeRandomUuid(), std::string(), std::string()} {}

UserIdentity::Texts UserIdentity::texts() const {
    std::lock_guard<std::mutex> guard(lock);
    return current;
}

std::string UserIdentity::distinctId() const {
    std::lock_guard<std::mutex> guard(lock);
    return current.userId.empty() ? current.opaqueId : current.userId;
}

void UserIdentity::setUser(const std::string& userId, const std::string& userEmail) {
    std::lock_guard<std::mutex> guard(lock);
    current.userId = userId;
    current.userEmail = userEmail;
    // An override of save must not call texts() or distinctId(): the mutex is not recursive.
    save(current);
}

void UserIdentity::reset() {
    // Made before locking, so readers do not wait on the random source.
    std::string fresh = makeRandomUuid();
    std::lock_guard<std::mutex> guard(lock);
    current.opaqueId = std::move(fresh);
    current.userId.clear();
    current.userEmail.clear();
    save(current);
}

void UserIdentity::assign(Texts read) {
    std::lock_guard<std::mutex> guard(lock);
    current = std::move(read);
}

UserIdentityStorage::UserIdentityStorage(PropertySet* properties) : properties(properties) {
    Texts read;
    // Asks contains first because getValue gives empty text for both a missing key and a stored
    // empty one.
    if (properties->contains(kOpaqueIdKey)) {
        read.opaqueId = properties->getValue(kOpaqueIdKey);
        if (read.opaqueId.empty())
            read.opaqueId = makeRandomUuid();
    } else {
        read.opaqueId = makeRandomUuid();
        properties->setValue(kOpaqueIdKey, read.opaqueId);
    }
    read.userId = properties->getValue(kUserIdKey);
    read.userEmail = properties->getValue(kUserEmailKey);
    // Bypasses save, so an id replacing a stored empty one reaches the set only with a later
    // setUser or reset.
    assign(std::move(read));
}

void UserIdentityStorage::save(const Texts& texts) {
    properties->setValue(kOpaqueIdKey, texts.opaqueId);
    properties->setValue(kUserIdKey, texts.userId);
    properties->setValue(kUserEmailKey, texts.userEmail);
}

} // namespace PostHog
} // namespace Analytics
