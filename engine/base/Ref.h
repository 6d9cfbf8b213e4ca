// Intrusive reference counting for engine objects (nodes, actions, listeners, textures).
//
// A new object starts with one reference owned by its creator. `create()` functions
// hand that reference to the autorelease pool, which the director drains once per
// frame: an object nobody retained by then is destroyed. Parents retain children,
// the action manager retains running actions and their targets for the length of a
// step, so a callback may remove any node (its own target included) mid-walk.
#pragma once

#include <cassert>
#include <new>
#include <utility>
#include <vector>

namespace engine {

class Ref {
public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref() = default;

    void retain() { ++refCount_; }
    // Destroys the object when the count reaches zero.
    void release();
    // Gives the creator's reference to the pool; returns this for chaining.
    Ref* autorelease();
    int referenceCount() const { return refCount_; }

protected:
    Ref() = default;

private:
    int refCount_ = 1;
};

class AutoreleasePool {
public:
    static AutoreleasePool& instance();
    void add(Ref* object) { objects_.push_back(object); }
    // Releases every pooled reference once. Objects added while draining wait for the next drain.
    void drain();
    bool contains(const Ref* object) const;

private:
    std::vector<Ref*> objects_;
};

// Owning smart pointer over Ref: retains on copy, releases on destruction.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* p) : p_(p) { if (p_) p_->retain(); }  // NOLINT: implicit from raw is the point
    RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~RefPtr() { if (p_) p_->release(); }
    RefPtr& operator=(RefPtr o) noexcept { std::swap(p_, o.p_); return *this; }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const RefPtr& o) const { return p_ == o.p_; }
    bool operator==(const T* o) const { return p_ == o; }

private:
    T* p_ = nullptr;
};

// Gives a new object's creator reference (null allowed) to the pool; returns the object.
template <class T>
T* autoreleased(T* object) {
    if (object) object->autorelease();
    return object;
}

// Two-phase construction: `init(*object)` decides. On success the object goes to the pool;
// on failure it is destroyed and null returned. A null object (allocation failed) gives null.
template <class T, class Init>
T* autoreleasedIfInit(T* object, Init&& init) {
    if (!object) return nullptr;
    if (!init(*object)) {
        delete object;
        return nullptr;
    }
    object->autorelease();
    return object;
}

// The usual two-phase construction: new without throwing, init(), autorelease.
// Returns null (and destroys the object) when init() fails.
template <class T, class... Args>
T* makeAutoreleased(Args&&... args) {
    return autoreleasedIfInit(new (std::nothrow) T(std::forward<Args>(args)...), [](T& object) { return object.init(); });
}

}  // namespace engine
