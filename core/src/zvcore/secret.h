// A text that holds a secret (a document password, a passphrase). Its bytes
// live in one heap buffer of exactly the needed size, never grow and are
// wiped when the value goes away. It has no stream operator and no
// conversion to std::string, so it cannot slip into a message by accident.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace zv {

class SecretString {
 public:
  SecretString() = default;
  SecretString(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
  SecretString(const char* text) : SecretString(std::string_view(text ? text : "")) {}
  SecretString(const std::string& text) : SecretString(std::string_view(text)) {}
  SecretString(const SecretString& other) { assign(other.view()); }
  SecretString(SecretString&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  SecretString& operator=(const SecretString& other) {
    if (this != &other) {
      wipe();
      assign(other.view());
    }
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~SecretString() { wipe(); }

  std::string_view view() const { return {c_str(), size_}; }
  // NUL-terminated, for the C-style interfaces of libraries.
  const char* c_str() const { return data_ ? data_ : ""; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const SecretString& a, const SecretString& b) {
    return a.view() == b.view();
  }

 private:
  void assign(std::string_view text);
  void wipe() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zv
