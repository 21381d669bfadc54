/*
 * Builds the decoding chains that qpdf runs for Flate, LZW and run-length streams. Each filter
 * object first takes the stream's decode parameters, then builds its chain from the output end
 * backwards, so data runs through the decompressor, an optional PNG or TIFF predictor and a byte
 * counter before it reaches qpdf's own pipeline. When the counter would pass the cap it sets a
 * thread-local mark and throws. Callers read that mark on the same thread to tell an oversized
 * stream from a broken one.
 */
#include "zvcore/doc/capped_filters.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_RunLength.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFStreamFilter.hh>

#include <memory>
#include <mutex>
#include <vector>

#include "zvcore/doc/limits.h"

namespace zv::doc {
namespace {

// Set just before the throw and kept until take_decode_limit_hit clears it, because the exception
// itself may not reach the caller. It is per thread, so a decode on one thread cannot mark a
// failure on another.
thread_local bool limit_hit = false;

// Rows longer than this are refused instead of allocated.
constexpr std::uint64_t kMaxPredictorRow = 64ull * 1024 * 1024;

class CapCount : public Pipeline {
 public:
  explicit CapCount(Pipeline* next) : Pipeline("decode cap", next) {}
  void write(unsigned char const* data, size_t len) override {
    // Compares with the room left instead of adding first. count_ never exceeds the cap, so the
    // subtraction cannot wrap, and a block that would cross the cap is refused whole, before any
    // of it is passed on.
    if (len > kMaxDecodedStreamBytes - count_) {
      limit_hit = true;
      throw DecodeLimitError();
    }
    count_ += len;
    getNext()->write(data, len);
  }
  void finish() override { getNext()->finish(); }

 private:
  std::uint64_t count_ = 0;
};

struct PredictorParams {
  int predictor = 1;
  int colors = 1;
  int bits = 8;
  int columns = 1;

  std::uint64_t row_bytes() const {
    // Rounds up to whole bytes: 10 columns of one 1-bit colour give (10 + 7) / 8 = 2. The 64-bit
    // cast comes first because the largest accepted values, 2^30 columns of 60 colours at 16 bits,
    // would overflow an int.
    return (static_cast<std::uint64_t>(columns) * colors * bits + 7) / 8;
  }
  std::size_t pixel_bytes() const {
    return std::max<std::size_t>(1, (static_cast<std::size_t>(colors) * bits + 7) / 8);
  }
};

// PNG predictors (10 to 15): every row starts with its own filter type.
class PngPredictor : public Pipeline {
 public:
  // cur_ has one byte more than a row, for the filter type in front of the pixels. prev_ starts as
  // zeros, which is what the first row must see as the row above it.
  PngPredictor(Pipeline* next, const PredictorParams& p)
      : Pipeline("png predictor", next),
        row_(p.row_bytes()),
        bpp_(p.pixel_bytes()),
        prev_(row_, 0),
        cur_(row_ + 1, 0) {}

  void write(unsigned char const* data, size_t len) override {
    // Input arrives in blocks of any size, so a row is collected across calls and decoded only
    // once it is full; emit sets fill_ back to 0.
    while (len > 0) {
      const std::size_t take = std::min(len, cur_.size() - fill_);
      std::copy(data, data + take, cur_.begin() + static_cast<std::ptrdiff_t>(fill_));
      fill_ += take;
      data += take;
      len -= take;
      if (fill_ == cur_.size()) emit(row_);
    }
  }
  void finish() override {
    // A last partial row is decoded as far as it goes.
    if (fill_ > 1) emit(fill_ - 1);
    // Needed when only a filter type byte was left over: emit did not run then, and the byte is
    // dropped.
    fill_ = 0;
    getNext()->finish();
  }

 private:
  // Decodes the first n bytes in place, from left to right, so row[i - bpp_] is already a decoded
  // value when it is used as the left neighbour. Sums wrap to 8 bits.
  void emit(std::size_t n) {
    unsigned char* row = cur_.data() + 1;
    const unsigned char type = cur_[0];
    for (std::size_t i = 0; i < n; ++i) {
      const int left = i >= bpp_ ? row[i - bpp_] : 0;
      const int up = prev_[i];
      const int up_left = i >= bpp_ ? prev_[i - bpp_] : 0;
      int add = 0;
      switch (type) {
        case 1:
          add = left;
          break;
        case 2:
          add = up;
          break;
        case 3:
          add = (left + up) / 2;
          break;
        // Picks the neighbour closest to left + up - up_left, with ties going to left, then up.
        // With left 10, up 20 and up_left 15, p is 15 and the distances are 5, 5 and 0, so 15 is
        // added.
        case 4: {
          const int p = left + up - up_left;
          const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - up_left);
          add = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : up_left);
          break;
        }
        default:
          break;
      }
      row[i] = static_cast<unsigned char>(row[i] + add);
    }
    getNext()->write(row, n);
    // The decoded row, not the raw one, becomes the row above for the next call.
    std::copy(row, row + n, prev_.begin());
    fill_ = 0;
  }

  std::size_t row_;
  std::size_t bpp_;
  std::vector<unsigned char> prev_;
  std::vector<unsigned char> cur_;
  std::size_t fill_ = 0;
};

// TIFF predictor 2: each sample is the difference to the one on its left.
class TiffPredictor : public Pipeline {
 public:
  TiffPredictor(Pipeline* next, const PredictorParams& p)
      : Pipeline("tiff predictor", next), p_(p), row_(p.row_bytes(), 0) {}

  void write(unsigned char const* data, size_t len) override {
    while (len > 0) {
      const std::size_t take = std::min(len, row_.size() - fill_);
      std::copy(data, data + take, row_.begin() + static_cast<std::ptrdiff_t>(fill_));
      fill_ += take;
      data += take;
      len -= take;
      if (fill_ == row_.size()) emit(row_.size());
    }
  }
  void finish() override {
    if (fill_ > 0) emit(fill_);
    getNext()->finish();
  }

 private:
  // Reads sample index with the most significant bit first. With 4-bit samples, index 3 starts at
  // bit 12, the low half of byte 1. Samples of 16 bits therefore come out big-endian.
  std::uint32_t get(std::size_t index) const {
    const std::uint64_t bit = static_cast<std::uint64_t>(index) * p_.bits;
    std::uint32_t v = 0;
    for (int b = 0; b < p_.bits; ++b) {
      const std::uint64_t at = bit + static_cast<std::uint64_t>(b);
      v = (v << 1) | ((row_[at / 8] >> (7 - at % 8)) & 1u);
    }
    return v;
  }
  void set(std::size_t index, std::uint32_t v) {
    const std::uint64_t bit = static_cast<std::uint64_t>(index) * p_.bits;
    // Goes from the sample's last bit to its first while v shifts right, so the bit order matches
    // get; neighbouring samples in the same byte keep their bits.
    for (int b = p_.bits - 1; b >= 0; --b, v >>= 1) {
      const std::uint64_t at = bit + static_cast<std::uint64_t>(b);
      const unsigned char mask = static_cast<unsigned char>(1u << (7 - at % 8));
      row_[at / 8] =
          static_cast<unsigned char>((v & 1u) ? (row_[at / 8] | mask) : (row_[at / 8] & ~mask));
    }
  }
  void emit(std::size_t n) {
    const std::size_t samples = n * 8 / static_cast<std::size_t>(p_.bits);
    const std::size_t colors = static_cast<std::size_t>(p_.colors);
    const std::uint32_t mask = p_.bits >= 32 ? 0xFFFFFFFFu : ((1u << p_.bits) - 1);
    // Starts at the second pixel, as the first is stored whole, and adds the same colour of the
    // pixel before, already decoded. RGB bytes 10 20 30 5 5 5 become 10 20 30 15 25 35. The mask
    // wraps the sum: 250 + 10 gives 4 in 8 bits.
    for (std::size_t i = colors; i < samples; ++i) set(i, (get(i) + get(i - colors)) & mask);
    getNext()->write(row_.data(), n);
    fill_ = 0;
  }

  PredictorParams p_;
  std::vector<unsigned char> row_;
  std::size_t fill_ = 0;
};

// LZW as PDF uses it: 9 to 12 bit codes, 256 clears, 257 ends.
class LzwDecoder : public Pipeline {
 public:
  LzwDecoder(Pipeline* next, bool early_change)
      : Pipeline("lzw decode", next), early_(early_change ? 1 : 0) {
    reset();
  }

  void write(unsigned char const* data, size_t len) override {
    for (size_t i = 0; i < len && !done_; ++i) {
      bits_ = (bits_ << 8) | data[i];
      nbits_ += 8;
      // One byte may complete a code, and the bits beyond it stay for the next. Handling a code
      // can change width_, so the width is read again for each code.
      while (nbits_ >= width_ && !done_) {
        const unsigned code = (bits_ >> (nbits_ - width_)) & ((1u << width_) - 1);
        nbits_ -= width_;
        handle(code);
      }
    }
  }
  void finish() override { getNext()->finish(); }

 private:
  void reset() {
    // Slots 256 and 257 only hold the places of the two control codes, so that the first learned
    // string gets code 258.
    table_.assign(258, {});
    for (unsigned c = 0; c < 256; ++c) table_[c] = std::string(1, static_cast<char>(c));
    width_ = 9;
    have_prev_ = false;
  }
  void handle(unsigned code) {
    if (code == 256) {
      reset();
      return;
    }
    if (code == 257) {
      done_ = true;
      return;
    }
    std::string entry;
    if (code < table_.size()) {
      entry = table_[code];
    } else if (code == table_.size() && have_prev_) {
      entry = prev_ + prev_[0];
    } else {
      throw std::runtime_error("LZW: código fuera de la tabla");
    }
    getNext()->write(reinterpret_cast<const unsigned char*>(entry.data()), entry.size());
    // The first code after a clear adds nothing, as it has no predecessor. At 4096 entries, all
    // that 12 bits can address, the table stops growing.
    if (have_prev_ && table_.size() < 4096) table_.push_back(prev_ + entry[0]);
    prev_ = std::move(entry);
    have_prev_ = true;
    // With early change the width grows one entry sooner: 10-bit codes begin at 511 table entries
    // instead of 512.
    const std::size_t next_code = table_.size() + static_cast<std::size_t>(early_);
    if (next_code >= 4096) {
      width_ = 12;
    } else if (next_code >= 2048) {
      width_ = 12;
    } else if (next_code >= 1024) {
      width_ = 11;
    } else if (next_code >= 512) {
      width_ = 10;
    }
  }

  int early_;
  std::vector<std::string> table_;
  std::string prev_;
  bool have_prev_ = false;
  bool done_ = false;
  unsigned width_ = 9;
  std::uint64_t bits_ = 0;
  unsigned nbits_ = 0;
};

enum class Kind { Flate, Lzw, RunLength };

class CappedFilter : public QPDFStreamFilter {
 public:
  explicit CappedFilter(Kind kind) : kind_(kind) {}

  bool setDecodeParms(QPDFObjectHandle parms) override {
    if (parms.isNull()) return true;
    // Run length accepts no parameters but null. For the other two kinds a value that is not a
    // dictionary is ignored and the defaults stay.
    if (!parms.isDictionary() || kind_ == Kind::RunLength) return kind_ != Kind::RunLength;
    auto int_key = [&](const char* key, int fallback) {
      auto v = parms.getKey(key);
      return v.isInteger() ? static_cast<long long>(v.getIntValue()) : fallback;
    };
    const long long predictor = int_key("/Predictor", 1);
    const long long colors = int_key("/Colors", 1);
    const long long bits = int_key("/BitsPerComponent", 8);
    const long long columns = int_key("/Columns", 1);
    early_change_ = int_key("/EarlyChange", 1) != 0;
    // Without a predictor the remaining keys have no effect, so odd values in them do not make the
    // stream undecodable. The range checks below run on long long values, before they are narrowed
    // to int.
    if (predictor == 1) return true;
    if (predictor != 2 && (predictor < 10 || predictor > 15)) return false;
    if (colors < 1 || colors > 60 || columns < 1 || columns > (1ll << 30)) return false;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return false;
    params_ = {static_cast<int>(predictor), static_cast<int>(colors), static_cast<int>(bits),
               static_cast<int>(columns)};
    return params_.row_bytes() <= kMaxPredictorRow;
  }

  Pipeline* getDecodePipeline(Pipeline* next) override {
    // The counter sits after the predictor, so it counts the bytes that are really delivered. Each
    // filter has a counter of its own.
    Pipeline* p = own(std::make_unique<CapCount>(next));
    if (params_.predictor == 2) {
      p = own(std::make_unique<TiffPredictor>(p, params_));
    } else if (params_.predictor >= 10) {
      p = own(std::make_unique<PngPredictor>(p, params_));
    }
    switch (kind_) {
      case Kind::Flate:
        return own(std::make_unique<Pl_Flate>("inflate", p, Pl_Flate::a_inflate));
      case Kind::Lzw:
        return own(std::make_unique<LzwDecoder>(p, early_change_));
      case Kind::RunLength:
        return own(std::make_unique<Pl_RunLength>("run length", p, Pl_RunLength::a_decode));
    }
    return p;
  }

  // Makes qpdf decode run length only from the specialized decode level up, not at the generalized
  // one.
  bool isSpecializedCompression() override { return kind_ == Kind::RunLength; }

 private:
  // The pipelines point to each other with raw pointers, so the filter object keeps all of them
  // alive for as long as it lives.
  Pipeline* own(std::unique_ptr<Pipeline> p) {
    pipelines_.push_back(std::move(p));
    return pipelines_.back().get();
  }

  Kind kind_;
  PredictorParams params_;
  bool early_change_ = true;
  std::vector<std::unique_ptr<Pipeline>> pipelines_;
};

}  // namespace

void install_capped_filters() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : {"/FlateDecode", "/Fl"}) {
      // The factory makes a new object each time, so parameters and pipelines are not shared
      // between streams.
      QPDF::registerStreamFilter(name, [] { return std::make_shared<CappedFilter>(Kind::Flate); });
    }
    for (const char* name : {"/LZWDecode", "/LZW"}) {
      QPDF::registerStreamFilter(name, [] { return std::make_shared<CappedFilter>(Kind::Lzw); });
    }
    for (const char* name : {"/RunLengthDecode", "/RL"}) {
      QPDF::registerStreamFilter(name,
                                 [] { return std::make_shared<CappedFilter>(Kind::RunLength); });
    }
  });
}

// A mark left by an earlier decode would be taken for the next one's, so a caller has to collect
// it for each decode it wants to judge.
bool take_decode_limit_hit() {
  const bool hit = limit_hit;
  limit_hit = false;
  return hit;
}

}  // namespace zv::doc
