// The headless runs of compress, merge, extract-text and to-images.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "zvcore/doc/teardown.h"
#include "zvcore/error.h"
#include "zvcore/pdfium/document.h"
#include "zvcore/pdfium/render.h"
#include "zvcore/posix.h"
#include "zvcore/tools/extract_text.h"
#include "zvcore/tools/merge.h"
#include "zvcore/tools/optimize.h"
#include "zvcore/utf8.h"
#include "zvlogic/cli.h"
#include "zvlogic/i18n.h"
#include "zvlogic/tools/output.h"

namespace zv::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPagesPerRun = 16;

bool has_pdf_extension(const fs::path& path) {
  const auto name = tools::file_name_of(path);
  if (!name) return false;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(*name).substr(dot + 1);
  if (!utf8::is_valid(ext) || ext.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(ext[0]) == 'p' && lower(ext[1]) == 'd' && lower(ext[2]) == 'f';
}

// The whole file; any failure (missing, a folder, unreadable) is one answer.
std::optional<Bytes> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Bytes bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  std::array<std::uint8_t, 1 << 16> buffer;
  while (true) {
    const ssize_t n = posix::retry_eintr([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
  }
  ::close(fd);
  return bytes;
}

// A regular file that can be opened for reading.
bool readable(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

fs::path folder_for(const ServiceRequest& request, const fs::path& input) {
  if (request.output) return *request.output;
  const auto parent = tools::parent_of(input);
  if (!parent || parent->empty()) return fs::path(".");
  return *parent;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Run {
 public:
  explicit Run(const ServiceRequest& request) : request_(request) {}

  ServiceReport take() { return std::move(report_); }

  void error(const fs::path& input, std::string_view reason) {
    std::string line = display_name(input);
    line += ": ";
    line += reason;
    report_.errors.push_back(std::move(line));
  }
  void error(std::string line) { report_.errors.push_back(std::move(line)); }

  // Writes one output of input; an I/O error becomes the input's line.
  void write(const fs::path& input, std::string_view name, std::span<const std::uint8_t> bytes) {
    auto created = tools::write_new_file(folder_for(request_, input), name, bytes);
    if (created) {
      report_.written.push_back(std::move(*created));
    } else {
      error(input, created.error().message);
    }
  }

  // The compacting re-save reads the file as it goes instead of holding it
  // whole, so that at most the output is held beside the object model.
  void compress(const fs::path& input, const std::string& stem) {
    auto compacted = optimize::optimize_file(input.string());
    if (!compacted) return error(input, error::fmt(compacted.error()));
    if (!*compacted) {
      report_.unchanged.push_back(input);
      return;
    }
    write(input, stem + std::string(i18n::tr("service.suffix.compressed")) + ".pdf", **compacted);
  }

  void extract_text(const fs::path& input, Bytes pdf, const std::string& stem) {
    // Given up: the extractor frees it once it has its own copy.
    auto text = extract_text::extract_text(std::move(pdf));
    if (!text) return error(input, error::fmt(text.error()));
    write(input, stem + ".txt", as_bytes(*text));
  }

  void to_images(const fs::path& input, std::span<const std::uint8_t> pdf,
                 const std::string& stem) {
    auto pages = pdfium::page_count(pdf);
    if (!pages) return error(input, error::fmt(pages.error()));
    auto folder = tools::create_new_folder(folder_for(request_, input),
                                           stem + std::string(i18n::tr("service.suffix.images")));
    if (!folder) return error(input, folder.error().message);
    const auto total = static_cast<std::uint32_t>(std::max<std::int32_t>(*pages, 0));
    const float scale = static_cast<float>(kImagesDpi) / 72.0f;
    for (std::uint32_t first = 0; first < total; first += kPagesPerRun) {
      const std::uint32_t count = std::min(kPagesPerRun, total - first);
      auto images = pdfium::export_pages(pdf, first, count, scale, pdfium::PageImageFormat::Png);
      if (!images) return error(input, error::fmt(images.error()));
      for (std::size_t i = 0; i < images->size(); ++i) {
        const std::string name = "page-" + std::to_string(first + i + 1) + ".png";
        auto created = tools::write_new_file(*folder, name, (*images)[i]);
        if (!created) return error(input, created.error().message);
      }
    }
    report_.written.push_back(std::move(*folder));
  }

  void merge(const std::vector<fs::path>& pdfs) {
    if (pdfs.size() == 1) return error(std::string(i18n::tr("service.needTwo")));
    std::vector<Bytes> inputs;
    std::string unreadable;
    for (const auto& path : pdfs) {
      auto bytes = read_file(path);
      if (bytes) {
        inputs.push_back(std::move(*bytes));
        continue;
      }
      if (!unreadable.empty()) unreadable += ", ";
      unreadable += display_name(path);
    }
    if (!unreadable.empty()) {
      return error(i18n::fill_placeholders(i18n::tr("service.merge.unreadable"), {unreadable}));
    }
    auto merged = merge::merge(inputs);
    std::vector<Bytes>().swap(inputs);  // not needed for writing the result
    if (!merged) return error(error::fmt(merged.error()));
    auto created = tools::write_new_file(folder_for(request_, pdfs.front()),
                                         i18n::tr("service.merge.filename"), *merged);
    if (created) {
      report_.written.push_back(std::move(*created));
    } else {
      error(created.error().message);
    }
  }

  void run() {
    std::vector<fs::path> pdfs;
    for (const auto& path : request_.files) {
      if (has_pdf_extension(path)) {
        pdfs.push_back(path);
      } else {
        error(path, i18n::tr("service.noPdf"));
      }
    }
    if (pdfs.empty()) {
      if (report_.errors.empty()) error(std::string(i18n::tr("service.noPdf")));
      return;
    }
    if (request_.output && !is_folder(*request_.output)) {
      return error(display_path(*request_.output) + ": entity not found");
    }
    if (request_.tool == ServiceTool::Merge) return merge(pdfs);

    for (const auto& path : pdfs) {
      // What the previous job kept for a quick exit goes before this one.
      doc::release_retired();
      // The output's name keeps the input's own bytes.
      const std::string stem = tools::strip_pdf_extension(tools::file_name_of(path).value_or(""));
      if (request_.tool == ServiceTool::Compress) {
        if (!readable(path)) {
          error(path, i18n::tr("service.readError"));
        } else {
          compress(path, stem);
        }
        continue;
      }
      auto bytes = read_file(path);
      if (!bytes) {
        error(path, i18n::tr("service.readError"));
        continue;
      }
      switch (request_.tool) {
        case ServiceTool::Compress:
          break;
        case ServiceTool::ExtractText:
          extract_text(path, std::move(*bytes), stem);
          break;
        case ServiceTool::ToImages:
          to_images(path, *bytes, stem);
          break;
        case ServiceTool::Merge:
          break;
      }
    }
  }

 private:
  const ServiceRequest& request_;
  ServiceReport report_;
};

}  // namespace

ServiceReport run_service(const ServiceRequest& request) {
  Run run(request);
  run.run();
  return run.take();
}

std::string report_text(const ServiceReport& report) {
  std::vector<std::string_view> lines;
  if (!report.unchanged.empty()) lines.push_back(i18n::tr("doc.compress.alreadyOptimal"));
  for (const auto& line : report.errors) lines.push_back(line);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string_view done_title(ServiceTool tool) {
  switch (tool) {
    case ServiceTool::Compress:
      return i18n::tr("service.compress.doneTitle");
    case ServiceTool::Merge:
      return i18n::tr("service.merge.doneTitle");
    case ServiceTool::ExtractText:
      return i18n::tr("service.extractText.doneTitle");
    case ServiceTool::ToImages:
      return i18n::tr("service.pdfToImages.doneTitle");
  }
  return {};
}

}  // namespace zv::cli
