/*
 * Buffers decoded bytes and throws instead of growing past the cap.
 */
#include "doc/limits.h"

namespace zv::doc {

DecodeLimitError::DecodeLimitError()
    : std::runtime_error("un flujo decodificado supera el límite de " +
                         std::to_string(kMaxDecodedStreamBytes) + " bytes") {}

void CappedBuffer::write(unsigned char const* data, size_t len) {
  // Subtracting avoids the overflow that size plus len could hit; once exceeded, even an empty
  // write throws.
  if (exceeded_ || len > cap_ - data_.size()) {
    exceeded_ = true;
    throw DecodeLimitError();
  }
  data_.insert(data_.end(), data, data + len);
}

}  // namespace zv::doc
