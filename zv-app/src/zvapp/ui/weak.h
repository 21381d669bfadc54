// Weak owners for handlers and tasks: what a signal handler, an action or a
// task holds so that it never keeps its window, view or widget alive.
//
// Two kinds of owner exist. A record shared by std::shared_ptr (a window's
// state, a tab's view) is held as its std::weak_ptr; a GObject (the
// application, a widget) as a WeakRef. lock_owner() turns either into its
// strong form, empty once the owner is gone; a record type can add its own
// lock_owner overload (found by argument-dependent lookup) to also refuse an
// owner that is shutting down.
#pragma once

#include <glib-object.h>

#include <memory>

#include "zvapp/ui/object_ref.h"

namespace zv::ui {

// A weak reference to a GObject. The GWeakRef is registered with the object
// by its address, so it lives on the heap and every copy gets its own.
template <class T>
class WeakRef {
 public:
  WeakRef() = default;
  explicit WeakRef(T* object) : ref_(std::make_unique<GWeakRef>()) {
    g_weak_ref_init(ref_.get(), object);
  }
  WeakRef(const WeakRef& other) : WeakRef(other.lock().get()) {}
  WeakRef& operator=(const WeakRef& other) {
    if (this != &other) {
      WeakRef copy(other);
      ref_.swap(copy.ref_);
    }
    return *this;
  }
  WeakRef(WeakRef&&) noexcept = default;
  WeakRef& operator=(WeakRef&& other) noexcept {
    ref_.swap(other.ref_);
    return *this;
  }
  ~WeakRef() {
    if (ref_) g_weak_ref_clear(ref_.get());
  }

  // A strong reference, empty once the object is finalized.
  ObjectRef<T> lock() const {
    if (!ref_) return {};
    return ObjectRef<T>(static_cast<T*>(g_weak_ref_get(ref_.get())));
  }

 private:
  std::unique_ptr<GWeakRef> ref_;
};

// The weak form of an owner: a shared record's weak_ptr, a GObject's WeakRef.
template <class T>
std::weak_ptr<T> weak_of(const std::shared_ptr<T>& owner) {
  return owner;
}
template <class T>
const std::weak_ptr<T>& weak_of(const std::weak_ptr<T>& owner) {
  return owner;
}
template <class T>
WeakRef<T> weak_of(T* owner) {
  return WeakRef<T>(owner);
}
template <class T>
const WeakRef<T>& weak_of(const WeakRef<T>& owner) {
  return owner;
}

// The strong form of a weak owner; empty (false) once it is gone.
template <class T>
std::shared_ptr<T> lock_owner(const std::weak_ptr<T>& weak) {
  return weak.lock();
}
template <class T>
ObjectRef<T> lock_owner(const WeakRef<T>& weak) {
  return weak.lock();
}

// What a handler receives of a locked owner: the shared record itself, or the
// GObject's pointer.
template <class T>
const std::shared_ptr<T>& borrow(const std::shared_ptr<T>& strong) {
  return strong;
}
template <class T>
T* borrow(const ObjectRef<T>& strong) {
  return strong.get();
}

}  // namespace zv::ui
