// The nesting of graphics-state saves in content streams. Renderers and text
// extractors copy the whole graphics state at every save (q) and keep every
// copy until the matching restore (Q): a stream of a million unbalanced saves
// (2 MB) takes a gigabyte. The scan follows q and Q outside strings,
// comments, names and inline image data; its copy of the stream leaves out
// the saves nested past kMaxSaveNesting and the restores that match them,
// so what the content draws and shows stays as it was.
#pragma once

#include <qpdf/Pipeline.hh>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "zvcore/types.h"

namespace zv::content {

// Saves of the graphics state nested deeper than this are left out.
inline constexpr long kMaxSaveNesting = 4096;

inline bool is_space(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

inline bool is_delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

struct CapReached : std::runtime_error {
  CapReached() : std::runtime_error("decode cap") {}
};

// Reads content-stream bytes as they are decoded: counts them against the
// decode cap (throwing CapReached past it), and follows the nesting of q and Q outside strings,
// comments, names and inline image data. With an output, the bytes are copied there with the saves
// past the bound (and the restores that match them) blanked.
class ContentScan : public Pipeline {
 public:
  explicit ContentScan(std::string* out = nullptr) : Pipeline("content scan", nullptr), out_(out) {}

  void write(unsigned char const* data, size_t len) override {
    if (len > kMaxDecodedStreamBytes - count_) {
      over_cap_ = true;
      throw CapReached();
    }
    count_ += len;
    for (size_t i = 0; i < len; ++i) byte(data[i]);
  }
  void finish() override {}

  // Between two streams of one page's contents, which are read as one.
  void separate() { byte('\n'); }
  // Where the copy goes from here on (after separate(), to copy each stream
  // of a page's contents on its own).
  void copy_to(std::string* out) { out_ = out; }
  void end() { end_token(); }

  bool over_cap() const { return over_cap_; }
  bool too_deep() const { return too_deep_; }

 private:
  enum class State { Normal, Comment, String, Hex, AfterId, Inline, AfterEi };

  void emit(unsigned char c) {
    if (out_) out_->push_back(static_cast<char>(c));
  }

  void byte(unsigned char c) {
    switch (state_) {
      case State::Comment:
        emit(c);
        if (c == '\n' || c == '\r') state_ = State::Normal;
        return;
      case State::String:
        emit(c);
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '(') {
          ++parens_;
        } else if (c == ')' && --parens_ == 0) {
          state_ = State::Normal;
        }
        return;
      case State::Hex:
        emit(c);
        if (c == '>') state_ = State::Normal;
        return;
      case State::AfterId:  // the one white-space byte after ID
        emit(c);
        state_ = State::Inline;
        before_ = ' ';
        last_ = ' ';
        return;
      case State::Inline:
        // The data ends at white space, "EI" and a byte that ends a token.
        emit(c);
        if (c == 'I' && last_ == 'E' && is_space(before_)) state_ = State::AfterEi;
        before_ = last_;
        last_ = c;
        return;
      case State::AfterEi:
        if (!is_space(c) && !is_delimiter(c)) {
          state_ = State::Inline;
          byte(c);
          return;
        }
        state_ = State::Normal;
        break;
      case State::Normal:
        break;
    }
    if (less_) {
      less_ = false;
      if (c == '<') {  // a dictionary opens
        emit(c);
        return;
      }
      state_ = State::Hex;
      byte(c);
      return;
    }
    if (!is_space(c) && !is_delimiter(c)) {
      if (out_ || token_.size() < 2) token_.push_back(static_cast<char>(c));
      ++token_length_;
      return;
    }
    end_token();
    if (state_ == State::AfterId) {
      byte(c);
      return;
    }
    emit(c);
    switch (c) {
      case '%':
        state_ = State::Comment;
        break;
      case '(':
        state_ = State::String;
        parens_ = 1;
        escaped_ = false;
        break;
      case '<':
        less_ = true;
        break;
      case '/':
        // A name: the characters that follow are never an operator.
        name_ = true;
        break;
      default:
        break;
    }
  }

  void end_token() {
    const bool name = std::exchange(name_, false);
    if (token_length_ == 0) return;
    const bool short_token = token_length_ <= 2;
    bool keep = true;
    if (!name && short_token && token_ == "q") {
      if (++depth_ > kMaxSaveNesting) {
        too_deep_ = true;
        keep = false;
      }
    } else if (!name && short_token && token_ == "Q") {
      if (depth_ > kMaxSaveNesting) keep = false;
      if (depth_ > 0) --depth_;
    } else if (!name && short_token && token_ == "ID") {
      state_ = State::AfterId;
    }
    if (out_) {
      if (keep) {
        out_->append(token_);
      } else {
        out_->push_back(' ');
      }
    }
    token_.clear();
    token_length_ = 0;
  }

  std::string* out_;
  std::uint64_t count_ = 0;
  State state_ = State::Normal;
  std::string token_;  // whole with an output, else its first two bytes
  std::size_t token_length_ = 0;
  bool name_ = false;
  bool less_ = false;
  bool escaped_ = false;
  int parens_ = 0;
  unsigned char before_ = ' ', last_ = ' ';
  long depth_ = 0;
  bool over_cap_ = false;
  bool too_deep_ = false;
};

}  // namespace zv::content
