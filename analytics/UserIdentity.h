#pragma once

// Who the usage reports are attributed to: an opaque random id, and a user id with the user's
// e-mail text once the user is identified (nothing in the product identifies a user, so both
// stay empty there).
//
// UserIdentityStorage keeps the texts in a property set it does not own (the reporter's
// settings), under "AnalyticsSettings.PostHog.opaqueId", "AnalyticsSettings.PostHog.userId" and
// "AnalyticsSettings.PostHog.userEmail".
//
// Threading: the texts are guarded by the identity's own lock: the session's callers change them
// on their threads while the reporting thread reads copies (`distinctId`, `texts`). `save` runs
// under that lock too, so the property set is written by one thread at a time; it must not be
// read elsewhere while a session lives.

#include <map>
#include <mutex>
#include <string>

namespace Analytics {

// A small text map standing for the reporter's settings.
class PropertySet {
public:
    bool contains(const std::string& key) const { return values.count(key) != 0; }
    // The text under `key`, or the empty text.
    std::string getValue(const std::string& key) const;
    void setValue(const std::string& key, const std::string& value) { values[key] = value; }
    const std::map<std::string, std::string>& all() const noexcept { return values; }

private:
    std::map<std::string, std::string> values;
};

namespace PostHog {

class UserIdentity {
public:
    struct Texts {
        std::string opaqueId;
        std::string userId;
        std::string userEmail;
    };

    UserIdentity();
    virtual ~UserIdentity() = default;
    UserIdentity(const UserIdentity&) = delete;
    UserIdentity& operator=(const UserIdentity&) = delete;

    Texts texts() const;
    // The user id once identified, else the opaque id.
    std::string distinctId() const;

    // A user: `userId` and `userEmail` are kept (then saved); the opaque id stays.
    void setUser(const std::string& userId, const std::string& userEmail);
    // No user: a new opaque id, the user id and e-mail emptied (then saved).
    void reset();

protected:
    // Writes the texts where they are kept; called with the lock held. Nothing here.
    virtual void save(const Texts&) {}
    // For the storage's constructor: texts read from the set, not saved.
    void assign(Texts read);

private:
    mutable std::mutex lock;
    Texts current;
};

class UserIdentityStorage : public UserIdentity {
public:
    static constexpr const char* kOpaqueIdKey = "AnalyticsSettings.PostHog.opaqueId";
    static constexpr const char* kUserIdKey = "AnalyticsSettings.PostHog.userId";
    static constexpr const char* kUserEmailKey = "AnalyticsSettings.PostHog.userEmail";

    // Reads the texts from `properties` (which must outlive the storage): a stored opaque id is
    // kept; an empty one gives a fresh id for this session, not written back; none gives a
    // fresh id that is written.
    explicit UserIdentityStorage(PropertySet* properties);

protected:
    void save(const Texts& texts) override;

private:
    PropertySet* properties;
};

} // namespace PostHog
} // namespace Analytics
