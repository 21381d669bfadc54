#include "zvcore/secret.h"

#include <cstring>

namespace zv {

void SecretString::assign(std::string_view text) {
  if (text.empty()) return;
  data_ = new char[text.size() + 1];
  std::memcpy(data_, text.data(), text.size());
  data_[text.size()] = '\0';
  size_ = text.size();
}

void SecretString::wipe() noexcept {
  if (data_) {
    // explicit_bzero is not optimised away like a memset before delete.
    explicit_bzero(data_, size_ + 1);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
}

}  // namespace zv
