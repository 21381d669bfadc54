// The headless runs of compress, merge, extract-text and to-images.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <locale.h>
#include <string.h>

#include <cerrno>
#include <limits>
#include <new>
#include <system_error>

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
#include "zvlogic/storage.h"
#include "zvlogic/tools/output.h"
#include "zvlogic/view/error_text.h"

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

// Why an input could not be read, from the reader's errno: the reader's own
// findings (a device or pipe, a file too large) in our words, the rest in
// the system's.
std::string read_reason(int err) {
  if (err == EINVAL) return std::string(i18n::tr("file.error.notRegular"));
  if (err == EFBIG) return std::string(i18n::tr("cli.error.tooLarge"));
  return system_reason(err);
}

// Whether the file can be opened as a regular file of a size we read, the
// errno of the reader otherwise. The open never waits: a FIFO would block it.
std::expected<void, int> check_input(const fs::path& path) {
  const int fd =
      posix::retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  const int got = ::fstat(fd, &st);
  const int err = errno;
  ::close(fd);
  if (got != 0) return std::unexpected(err);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  if (static_cast<std::uint64_t>(st.st_size) > max_input_bytes()) return std::unexpected(EFBIG);
  return {};
}

// A core failure as the desktop names its kind; a protected input says where
// its protection is removed.
std::string core_reason(const CoreError& error) {
  if (error.kind == CoreErrorKind::Encrypted || error.kind == CoreErrorKind::WrongPassword) {
    return i18n::fill_placeholders(i18n::tr("cli.error.protected"),
                                   {i18n::tr("tool.unlock.title")});
  }
  return tools_panel::engine_error_text(error);
}

// A failed write: the system's reason, or the writer's own sentence.
std::string write_reason(const storage::IoError& error) {
  if (error.code.category() == std::system_category()) return system_reason(error.code.value());
  return files::write_failure_text(error);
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
    error_named(display_name(input), reason);
  }
  void error_named(std::string_view name, std::string_view reason) {
    std::string line(name);
    line += ": ";
    line += reason;
    report_.errors.push_back(std::move(line));
  }
  void error(std::string line) { report_.errors.push_back(std::move(line)); }

  void write_error(const fs::path& input, const fs::path& folder, const storage::IoError& failure) {
    error(input, i18n::fill_placeholders(i18n::tr("cli.error.write"),
                                         {display_path(folder), write_reason(failure)}));
  }

  // Writes one output of input; an I/O error names the input and the folder.
  void write(const fs::path& input, std::string_view name, std::span<const std::uint8_t> bytes) {
    const fs::path folder = folder_for(request_, input);
    auto created = tools::write_new_file(folder, name, bytes);
    if (created) {
      report_.written.push_back(std::move(*created));
    } else {
      write_error(input, folder, created.error());
    }
  }

  // The compacting re-save reads the file as it goes instead of holding it
  // whole, so that at most the output is held beside the object model.
  void compress(const fs::path& input, const std::string& stem) {
    if (auto checked = check_input(input); !checked)
      return error(input, read_reason(checked.error()));
    auto compacted = optimize::optimize_file(input.string());
    if (!compacted) return error(input, core_reason(compacted.error()));
    if (!*compacted) {
      report_.unchanged.push_back(input);
      return;
    }
    write(input, stem + std::string(i18n::tr("service.suffix.compressed")) + ".pdf", **compacted);
  }

  void extract_text(const fs::path& input, Bytes pdf, const std::string& stem) {
    // Given up: the extractor frees it once it has its own copy.
    auto text = extract_text::extract_text(std::move(pdf));
    if (!text) return error(input, core_reason(text.error()));
    write(input, stem + ".txt", as_bytes(*text));
  }

  void to_images(const fs::path& input, std::span<const std::uint8_t> pdf,
                 const std::string& stem) {
    // One open for the count and every run of pages.
    auto doc = pdfium::open_loaded(nullptr, pdf, std::nullopt);
    if (!doc) return error(input, core_reason(doc.error()));
    const std::int32_t pages = pdfium::document_page_count(*doc);
    const fs::path parent = folder_for(request_, input);
    const std::string name = stem + std::string(i18n::tr("service.suffix.images"));
    auto folder = tools::create_new_folder(parent, name);
    if (!folder) {
      return error(input, i18n::fill_placeholders(i18n::tr("cli.error.createFolder"),
                                                  {display_path(parent / fs::path(name)),
                                                   write_reason(folder.error())}));
    }
    // A run that fails before its first page leaves no empty folder behind;
    // pages already written stay with theirs.
    auto give_up = [&] { ::rmdir(folder->c_str()); };
    const auto total = static_cast<std::uint32_t>(std::max<std::int32_t>(pages, 0));
    const float scale = static_cast<float>(kImagesDpi) / 72.0f;
    for (std::uint32_t first = 0; first < total; first += kPagesPerRun) {
      const std::uint32_t count = std::min(kPagesPerRun, total - first);
      auto images = pdfium::export_pages(*doc, first, count, scale, pdfium::PageImageFormat::Png);
      if (!images) {
        give_up();
        return error(input, core_reason(images.error()));
      }
      for (std::size_t i = 0; i < images->size(); ++i) {
        const std::string page = "page-" + std::to_string(first + i + 1) + ".png";
        auto created = tools::write_new_file(*folder, page, (*images)[i]);
        if (!created) {
          give_up();
          return write_error(input, *folder, created.error());
        }
      }
    }
    report_.written.push_back(std::move(*folder));
  }

  void merge(const std::vector<fs::path>& pdfs) {
    if (pdfs.size() == 1) return error(std::string(i18n::tr("service.needTwo")));
    std::vector<Bytes> inputs;
    bool unreadable = false;
    for (const auto& path : pdfs) {
      try {
        auto bytes = storage::read_regular_file(path, max_input_bytes());
        if (bytes) {
          inputs.push_back(std::move(*bytes));
          continue;
        }
        error(path, read_reason(bytes.error()));
      } catch (const std::bad_alloc&) {
        error(path, i18n::tr("job.error.noMemory"));
      }
      unreadable = true;
    }
    if (unreadable) return error(std::string(i18n::tr("cli.merge.nothingCombined")));
    std::optional<std::size_t> failed_input;
    auto merged = merge::merge(inputs, failed_input);
    std::vector<Bytes>().swap(inputs);  // not needed for writing the result
    if (!merged) {
      if (failed_input && *failed_input < pdfs.size()) {
        error(pdfs[*failed_input], core_reason(merged.error()));
      } else {
        error(core_reason(merged.error()));
      }
      return error(std::string(i18n::tr("cli.merge.nothingCombined")));
    }
    const fs::path folder = folder_for(request_, pdfs.front());
    auto created = tools::write_new_file(folder, i18n::tr("service.merge.filename"), *merged);
    if (created) {
      report_.written.push_back(std::move(*created));
    } else {
      error_named(display_path(folder), write_reason(created.error()));
    }
  }

  // One input of compress, extract-text or to-images.
  void process(const fs::path& path) {
    // The output's name keeps the input's own bytes.
    const std::string stem = tools::strip_pdf_extension(tools::file_name_of(path).value_or(""));
    if (request_.tool == ServiceTool::Compress) return compress(path, stem);
    auto bytes = storage::read_regular_file(path, max_input_bytes());
    if (!bytes) return error(path, read_reason(bytes.error()));
    if (request_.tool == ServiceTool::ExtractText)
      return extract_text(path, std::move(*bytes), stem);
    to_images(path, *bytes, stem);
  }

  // The output folder given: a folder we can look at. A missing one is not
  // created, and nothing is read until it is known to be usable.
  bool output_folder_usable() {
    if (!request_.output) return true;
    struct stat st {};
    int err = 0;
    if (::stat(request_.output->c_str(), &st) != 0) {
      err = errno;
    } else if (!S_ISDIR(st.st_mode)) {
      err = ENOTDIR;
    } else {
      return true;
    }
    error_named(display_path(*request_.output),
                i18n::fill_placeholders(i18n::tr("cli.error.outputFolder"), {system_reason(err)}));
    return false;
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
    if (!output_folder_usable()) return;
    if (request_.tool == ServiceTool::Merge) {
      try {
        merge(pdfs);
      } catch (const std::bad_alloc&) {
        error(std::string(i18n::tr("job.error.noMemory")));
      }
      return;
    }
    for (const auto& path : pdfs) {
      // What the previous job kept for a quick exit goes before this one.
      doc::release_retired();
      // A file too large for this machine fails alone; the memory comes back
      // as the job unwinds.
      try {
        process(path);
      } catch (const std::bad_alloc&) {
        error(path, i18n::tr("job.error.noMemory"));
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

std::string terminal_text(ServiceTool tool, const ServiceReport& report) {
  const std::string lead = "zorvia " + std::string(command_word(tool)) + ": ";
  std::string out;
  for (const auto& input : report.unchanged) {
    out += lead + display_name(input) + ": " + std::string(i18n::tr("doc.compress.alreadyOptimal"));
    out += '\n';
  }
  for (const auto& line : report.errors) out += lead + line + '\n';
  return out;
}

std::string system_reason(int err) {
  // The C library translates into the language of LANGUAGE under any locale
  // but C; its C.UTF-8 keeps the translations in UTF-8 without changing the
  // process's own locale.
  const locale_t locale = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (locale == locale_t{}) return std::error_code(err, std::system_category()).message();
  std::string text = ::strerror_l(err, locale);
  ::freelocale(locale);
  return utf8::encode(utf8::decode(text));
}

std::uint64_t max_input_bytes() {
  return storage::whole_read_limit();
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
