#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <map>
#include <memory>
#include <mutex>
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

// poppler's C++ binding prints its diagnostics to stderr unless told
// otherwise. The handler takes no closure: the callback is global to the
// poppler library and may be called from other poppler users' threads.
void discard_poppler_message(const std::string&, void*) {}

// Runs the extractor over the pages in list order. Each page's text ends with
// a form feed that marks the page break; it is dropped, so that the pages
// join without any separator and text-less pages give nothing.
// With expected_pages, a document whose page count the extractor reads
// otherwise is not extracted: disagreed is set instead.
Result<std::string> read_pages(std::span<const std::uint8_t> pdf, const PageSelection& order,
                               std::optional<std::size_t> expected_pages, bool& disagreed) {
  if (pdf.size() > static_cast<std::size_t>(INT_MAX)) {
    return fail(extraction_error("el documento es demasiado grande para el extractor"));
  }
  std::lock_guard<std::mutex> guard(poppler_lock());
  try {
    static const bool quiet = [] {
      poppler::set_debug_error_function(&discard_poppler_message, nullptr);
      return true;
    }();
    (void)quiet;
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(pdf.data()), static_cast<int>(pdf.size())));
    if (expected_pages &&
        (!document || static_cast<std::size_t>(document->pages()) != *expected_pages)) {
      disagreed = true;
      return std::string();
    }
    if (!document) return fail(extraction_error("el extractor no pudo abrir el documento"));
    // Pages listed more than once are extracted once; the cache is only kept
    // when some page repeats.
    const bool repeats = std::set<std::uint32_t>(order.begin(), order.end()).size() < order.size();
    std::map<std::uint32_t, std::string> cache;
    std::string out;
    for (std::uint32_t number : order) {
      auto cached = cache.find(number);
      if (cached == cache.end()) {
        std::unique_ptr<poppler::page> page(document->create_page(static_cast<int>(number) - 1));
        if (!page) {
          return fail(
              extraction_error("el extractor no pudo leer la página " + std::to_string(number)));
        }
        // Reading order, as plain-text tools give it (not the physical layout).
        const auto utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        std::string text(utf8.begin(), utf8.end());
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
