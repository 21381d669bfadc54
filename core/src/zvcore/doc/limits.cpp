/*
 * Refuses whole any write that would overrun the cap.
 */
#include "zvcore/doc/limits.h"

namespace zv::doc {

void CappedBuffer::write(unsigned char const* data, size_t len) {
  // Subtracting cannot wrap, as data_ never outgrows cap_.
  if (exceeded_ || len > cap_ - data_.size()) {
    exceeded_ = true;
    throw DecodeLimitError();
  }
  data_.insert(data_.end(), data, data + len);
}

}  // namespace zv::doc
