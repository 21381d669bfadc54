#include "zvcore/tools/protect.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <qpdf/RandomDataProvider.hh>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "zvcore/assembly/file_id.h"
#include "zvcore/internal/protect.h"
#include "zvcore/os_random.h"

namespace zv::protect {
namespace {

constexpr std::string_view kAlreadyProtected = "el PDF de entrada ya está protegido con contraseña";

// Every random byte qpdf draws (file key, salts, initialisation vectors)
// comes from the operating system through this provider. qpdf cannot take
// an exception from it while writing (it terminates the process), so while
// protect() runs on a thread a failure is recorded instead, the bytes are
// zeroed and the call discards everything it made. Elsewhere a failure
// throws, as qpdf's own provider does.
class RandomSourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DrawLog {
  std::uint64_t draws = 0;
  std::uint64_t failed_draw = 0;  // 1-based; 0 while none failed
  std::string error;
};
thread_local DrawLog* draw_log = nullptr;

class OsRandomProvider final : public RandomDataProvider {
 public:
  void provideRandomData(unsigned char* data, size_t len) override {
    auto filled = os_random::fill({data, len});
    if (!draw_log) {
      if (!filled) throw RandomSourceError(filled.error());
      return;
    }
    ++draw_log->draws;
    if (!filled) {
      std::memset(data, 0, len);
      if (draw_log->failed_draw == 0) {
        draw_log->failed_draw = draw_log->draws;
        draw_log->error = filled.error();
      }
    }
  }
};

// Records the draws of one protect() call on this thread.
class DrawScope {
 public:
  DrawScope() { draw_log = &log; }
  ~DrawScope() { draw_log = nullptr; }
  DrawScope(const DrawScope&) = delete;
  DrawScope& operator=(const DrawScope&) = delete;
  DrawLog log;
};

void install_random_provider() {
  static OsRandomProvider provider;
  static std::once_flag once;
  std::call_once(once, [] { QUtil::setRandomDataProvider(&provider); });
}

// qpdf keeps its provider in a plain global and reads it without a lock, so
// it is set once, before main starts threads, and never swapped afterwards.
[[maybe_unused]] const bool provider_installed = (install_random_provider(), true);

// SipHash-1-3, keys 0, over a byte stream.
class SipHash13 {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
      block_ |= static_cast<std::uint64_t>(b) << (8 * (length_ % 8));
      ++length_;
      if (length_ % 8 == 0) {
        compress(block_);
        block_ = 0;
      }
    }
  }
  void add_le(std::uint64_t v, int bytes) {
    std::uint8_t buf[8];
    for (int i = 0; i < bytes; ++i) buf[i] = static_cast<std::uint8_t>(v >> (8 * i));
    add({buf, static_cast<std::size_t>(bytes)});
  }
  std::uint64_t finish() {
    compress(block_ | (static_cast<std::uint64_t>(length_ & 0xFF) << 56));
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13) ^ v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17) ^ v2_;
    v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_ = 0x736f6d6570736575ull;
  std::uint64_t v1_ = 0x646f72616e646f6dull;
  std::uint64_t v2_ = 0x6c7967656e657261ull;
  std::uint64_t v3_ = 0x7465646279746573ull;
  std::uint64_t block_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

std::array<std::uint8_t, 8> file_identifier(PdfDocument& doc) {
  auto objects = doc.pdf().getAllObjects();
  std::sort(objects.begin(), objects.end(),
            [](const auto& a, const auto& b) { return ObjectRef::of(a) < ObjectRef::of(b); });
  SipHash13 h;
  h.add_le(objects.size(), 8);
  for (auto& obj : objects) {
    const ObjectRef ref = ObjectRef::of(obj);
    h.add_le(ref.number, 4);
    h.add_le(ref.generation, 2);
    if (obj.isString()) {
      const std::string s = obj.getStringValue();
      h.add_le(s.size(), 8);
      h.add({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    }
  }
  const std::uint64_t v = h.finish();
  std::array<std::uint8_t, 8> out{};
  for (int i = 0; i < 8; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
  return out;
}

Result<Bytes> protect(std::span<const std::uint8_t> pdf, const SecretString& user_password,
                      const std::optional<SecretString>& owner_password) {
  if (user_password.empty()) {
    return fail(CoreError::invalid_argument("user_password no puede estar vacía"));
  }
  auto doc = doc::load_document(pdf);
  if (!doc) {
    // Only a file that needs a password to open fails to load this way.
    if (doc.error().kind == CoreErrorKind::Encrypted) {
      return fail(CoreError::invalid_argument(std::string(kAlreadyProtected)));
    }
    return fail(doc.error());
  }
  if (doc::is_protected(*doc)) {
    return fail(CoreError::invalid_argument(std::string(kAlreadyProtected)));
  }
  const SecretString& owner =
      owner_password && !owner_password->empty() ? *owner_password : user_password;

  std::optional<file_id::FileId> id;
  try {
    id = file_id::read(doc->trailer());
    if (!id && !doc->trailer().hasKey("/ID")) {
      const auto h = file_identifier(*doc);
      const std::string s(h.begin(), h.end());
      doc->trailer().replaceKey(
          "/ID", QPDFObjectHandle::newArray(
                     {QPDFObjectHandle::newString(s), QPDFObjectHandle::newString(s)}));
      id = file_id::FileId{s, s};
    }
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }

  install_random_provider();
  DrawScope scope;
  try {
    QPDFWriter w(doc->pdf());
    w.setOutputMemory();
    // The plain form: every object in full, a classic table, streams as
    // stored.
    w.setObjectStreamMode(qpdf_o_disable);
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    try {
      w.setR6EncryptionParameters(user_password.c_str(), owner.c_str(), true, true, true, true,
                                  true, true, qpdf_r3p_full, true);
    } catch (const std::exception& e) {
      return fail(
          CoreError::write(std::string("no se pudo preparar el cifrado AES-256: ") + e.what()));
    }
    if (scope.log.failed_draw != 0) {
      // qpdf draws the 32-byte file key first, then the salts.
      const char* what = scope.log.failed_draw == 1 ? "no se pudo generar la clave de cifrado: "
                                                    : "no se pudo preparar el cifrado AES-256: ";
      return fail(CoreError::write(what + scope.log.error));
    }
    w.write();
    if (scope.log.failed_draw != 0) {
      return fail(CoreError::write("no se pudo cifrar el PDF: " + scope.log.error));
    }
    auto buf = w.getBufferSharedPointer();
    Bytes out(buf->getBuffer(), buf->getBuffer() + buf->getSize());
    if (id) {
      if (auto kept = file_id::restore(out, *id); !kept) return fail(kept.error());
    }
    return out;
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
}

}  // namespace zv::protect
