// The decoded-stream cap and the pipeline that enforces it.
#pragma once

#include <qpdf/Pipeline.hh>

#include <stdexcept>
#include <string>

#include "zvcore/error.h"

namespace zv::doc {

using zv::DecodeLimitError;

// The error every decode reports when it reaches the cap.
inline CoreError decode_limit_error() {
  return CoreError::limit_exceeded(DecodeLimitError().what());
}

// Collects decoded bytes and stops at kMaxDecodedStreamBytes.
class CappedBuffer : public Pipeline {
 public:
  explicit CappedBuffer(std::uint64_t cap = kMaxDecodedStreamBytes)
      : Pipeline("capped buffer", nullptr), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override;
  void finish() override {}

  bool exceeded() const { return exceeded_; }
  Bytes take() { return std::move(data_); }

 private:
  std::uint64_t cap_;
  bool exceeded_ = false;
  Bytes data_;
};

}  // namespace zv::doc
