// A strong reference to a GObject: copying takes another reference, the last
// one going releases the object.
#pragma once

#include <glib-object.h>

#include <utility>

namespace zv::ui {

template <class T>
class ObjectRef {
 public:
  ObjectRef() = default;
  // Takes over a reference the caller owns.
  explicit ObjectRef(T* adopted) : object_(adopted) {}
  // Takes a reference of its own to an object the caller only borrows.
  static ObjectRef share(T* borrowed) {
    if (borrowed != nullptr) g_object_ref(borrowed);
    return ObjectRef(borrowed);
  }
  ObjectRef(const ObjectRef& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  ObjectRef& operator=(const ObjectRef& other) {
    ObjectRef copy(other);
    std::swap(object_, copy.object_);
    return *this;
  }
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectRef& operator=(ObjectRef&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ObjectRef() {
    if (object_ != nullptr) g_object_unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace zv::ui
