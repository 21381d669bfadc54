#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

// poppler's own interface, for one text device over all pages.
#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "zvcore/internal/extract_text.h"

namespace zv::extract_text {
namespace {

// poppler keeps process-wide state and is not safe to drive from several
// threads at once. The lock is never destroyed, so a worker still extracting
// while the process exits cannot meet a dead mutex.
std::mutex& poppler_lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// poppler prints its diagnostics to stderr unless told otherwise. The
// handlers take no closure: the callbacks are global to the poppler library
// and may be called from other poppler users' threads.
void discard_poppler_message(const std::string&, void*) {}
void discard_poppler_error(ErrorCategory, Goffset, const char*) {}

// poppler's settings (its data folders, the UTF-8 text encoding), made once
// and kept for the process, shared with poppler's C++ binding.
void init_poppler() {
  // Built in static storage and never destroyed: a worker may still extract
  // while the process exits.
  alignas(GlobalParamsIniter) static unsigned char storage[sizeof(GlobalParamsIniter)];
  static const bool done = [] {
    poppler::set_debug_error_function(&discard_poppler_message, nullptr);
    ::new (static_cast<void*>(storage)) GlobalParamsIniter(&discard_poppler_error);
    return true;
  }();
  (void)done;
}

void append_text(void* stream, const char* text, int length) {
  if (length > 0) static_cast<std::string*>(stream)->append(text, static_cast<std::size_t>(length));
}

// Whether text is well-formed UTF-8 (no surrogates, no overlong forms,
// nothing past U+10FFFF) without a NUL byte: such text is what poppler's C++
// binding gives back unchanged from its round trip through UTF-16.
bool plain_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // Eight bytes of ASCII, none of them zero.
      if ((word & 0x8080808080808080ull) == 0 &&
          ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char c = *p;
    if (c == 0) return false;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p <= more) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= more; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += more + 1;
  }
  return true;
}

// Runs the extractor over the pages in list order. Each page's text ends with
// a form feed that marks the page break; it is dropped, so that the pages
// join without any separator and text-less pages give nothing.
// With expected_pages, a document whose page count the extractor reads
// otherwise is not extracted: disagreed is set instead.
//
// One text device reads every page, as poppler's own text tool does, and
// the page's UTF-8 is taken as the device writes it. The C++ binding's page
// text (a device per page, and the text taken through UTF-16 and back) is
// asked only for a page whose text is not plain UTF-8, where that round trip
// changes it, so the text is the same either way.
Result<std::string> read_pages(std::span<const std::uint8_t> pdf, const PageSelection& order,
                               std::optional<std::size_t> expected_pages, bool& disagreed) {
  if (pdf.size() > static_cast<std::size_t>(INT_MAX)) {
    return fail(extraction_error("el documento es demasiado grande para el extractor"));
  }
  std::lock_guard<std::mutex> guard(poppler_lock());
  try {
    init_poppler();
    const char* data = reinterpret_cast<const char*>(pdf.data());
    // The document owns the stream; the bytes stay the caller's.
    PDFDoc doc(new MemStream(data, 0, static_cast<Goffset>(pdf.size()), Object(objNull)));
    const int pages = doc.isOk() ? doc.getNumPages() : 0;
    if (expected_pages &&
        (!doc.isOk() || pages < 0 || static_cast<std::size_t>(pages) != *expected_pages)) {
      disagreed = true;
      return std::string();
    }
    if (!doc.isOk()) return fail(extraction_error("el extractor no pudo abrir el documento"));
    std::string page_text;
    TextOutputDev device(&append_text, &page_text, false, 0, false, false);
    if (!device.isOk()) return fail(extraction_error("el extractor no pudo abrir el documento"));
    std::unique_ptr<poppler::document> binding;

    // Pages listed more than once are extracted once; the cache is only kept
    // when some page repeats.
    const bool repeats = std::set<std::uint32_t>(order.begin(), order.end()).size() < order.size();
    std::map<std::uint32_t, std::string> cache;
    std::string out;
    for (std::uint32_t number : order) {
      auto cached = cache.find(number);
      if (cached == cache.end()) {
        if (number < 1 || number > static_cast<std::uint32_t>(pages) ||
            doc.getPage(static_cast<int>(number)) == nullptr) {
          return fail(
              extraction_error("el extractor no pudo leer la página " + std::to_string(number)));
        }
        page_text.clear();
        // Reading order, as plain-text tools give it (not the physical layout).
        doc.displayPage(&device, static_cast<int>(number), 72, 72, 0, false, true, false);
        std::string text;
        if (plain_utf8(page_text)) {
          text.swap(page_text);
        } else {
          if (!binding) {
            binding.reset(
                poppler::document::load_from_raw_data(data, static_cast<int>(pdf.size())));
          }
          std::unique_ptr<poppler::page> page(
              binding ? binding->create_page(static_cast<int>(number) - 1) : nullptr);
          if (!page) {
            return fail(
                extraction_error("el extractor no pudo leer la página " + std::to_string(number)));
          }
          const auto utf8 =
              page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
          text.assign(utf8.begin(), utf8.end());
        }
        if (!text.empty() && text.back() == '\f') text.pop_back();
        if (!repeats) {
          out += text;
          continue;
        }
        cached = cache.emplace(number, std::move(text)).first;
      }
      out += cached->second;
    }
    return out;
  } catch (const std::exception& e) {
    return fail(extraction_error(e.what()));
  }
}

}  // namespace
}  // namespace zv::extract_text

extern "C" __attribute__((visibility("default"))) zv::extract_text::Reader zv_text_reader() {
  return &zv::extract_text::read_pages;
}
