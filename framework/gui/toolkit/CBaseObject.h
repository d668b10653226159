#pragma once
// Reference-counted objects of the GUI toolkit.
//
// Counts: an object starts with one reference, owned by whoever created it. `remember` adds
// one, `forget` drops one and deletes the object when none is left. `addView` takes over the
// caller's reference: a new view added to a container belongs to the container, which drops
// that reference at `removeView`/`removeAll` when asked to release (else the caller owns it
// again) or at its own destruction. The frame holds one on its focus view, its modal view,
// its mouse-down view, each hovered view and each idle view for as long as it uses them, so a
// view removed (even by itself, from inside one of its handlers) stays alive until the frame
// has finished with it. `SharedPointer` holds one reference.
//
// Threading: main (editor) thread only; counts are not atomic.

#include <cstdint>
#include <utility>

namespace zorv::gui {

class CView;

class CBaseObject {
public:
    CBaseObject() = default;
    virtual ~CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    void remember() { ++references; }
    void forget() {
        if (--references == 0) {
            beforeDelete();
            delete this;
        }
    }
    int32_t getNbReference() const { return references; }

    // Messages between objects (a view tells its parent that its size changed). The answer is
    // kMessageNotified when the message was used, else kMessageUnknown.
    using CMessageResult = int32_t;
    static constexpr CMessageResult kMessageUnknown = 0;
    static constexpr CMessageResult kMessageNotified = 1;
    virtual CMessageResult notify(CBaseObject* sender, const char* message) { return kMessageUnknown; }

protected:
    virtual void beforeDelete() {}

private:
    int32_t references = 1;
};

// The message a view sends to its parent after its size or place changed.
inline constexpr const char* kMsgViewSizeChanged = "kMsgViewSizeChanged";

// Holds one reference on a CBaseObject (or none).
template <typename T>
class SharedPointer {
public:
    SharedPointer() = default;
    SharedPointer(std::nullptr_t) {}
    // Takes a new reference (`adopt` false) or takes over the caller's (`adopt` true).
    explicit SharedPointer(T* object, bool adopt = false) : object(object) {
        if (object != nullptr && !adopt)
            object->remember();
    }
    SharedPointer(const SharedPointer& other) : SharedPointer(other.object) {}
    SharedPointer(SharedPointer&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    template <typename U>
    SharedPointer(const SharedPointer<U>& other) : SharedPointer(other.get()) {}
    ~SharedPointer() { reset(); }
    SharedPointer& operator=(const SharedPointer& other) {
        SharedPointer copy(other);
        std::swap(object, copy.object);
        return *this;
    }
    SharedPointer& operator=(SharedPointer&& other) noexcept {
        if (this != &other) {
            reset();
            object = std::exchange(other.object, nullptr);
        }
        return *this;
    }
    void reset() {
        if (object != nullptr)
            std::exchange(object, nullptr)->forget();
    }
    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }
    bool operator==(const T* other) const { return object == other; }
    bool operator!=(const T* other) const { return object != other; }

private:
    T* object = nullptr;
};

// A new object whose creation reference the pointer takes over.
template <typename T, typename... Args>
SharedPointer<T> makeOwned(Args&&... args) {
    return SharedPointer<T>(new T(std::forward<Args>(args)...), true);
}

} // namespace zorv::gui
