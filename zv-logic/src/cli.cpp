/*
 * Turns command-line arguments into a command value, carries out the file tools without a window
 * and builds the texts to print. parse_args looks at the first argument alone to choose the
 * command, and parse_service reads the rest into a ServiceRequest or stops with a UsageError.
 * run_service hands that request to a Run, which filters and reads the files, calls the tool and
 * sorts each outcome into the written, unchanged or errors list of one ServiceReport. A failing
 * file adds its line and the loop goes on with the next one, while merge succeeds or fails as a
 * whole. report_text then flattens the report for display.
 */
#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "error.h"
#include "i18n.h"
#include "pdfium/document.h"
#include "pdfium/render.h"
#include "tools/compress.h"
#include "tools/extract_text.h"
#include "tools/merge.h"
#include "tools/output.h"
#include "utf8.h"
#include "version.h"

namespace zv::cli {
namespace {

namespace fs = std::filesystem;

// command_word indexes this table with the enum's value, so each entry must stand at the position
// of its ServiceTool; a new tool needs its entry here in the same place.
constexpr std::array<std::pair<std::string_view, ServiceTool>, 4> kCommands = {{
    {"compress", ServiceTool::Compress},
    {"merge", ServiceTool::Merge},
    {"extract-text", ServiceTool::ExtractText},
    {"to-images", ServiceTool::ToImages},
}};

// Used for the rendering scale and for the help text, so both change together.
constexpr std::uint32_t kImagesDpi = 150;
// Pages are rendered in groups of this size, so that a long document never has more than 16
// encoded images in memory at once.
constexpr std::uint32_t kPagesPerRun = 16;

// Decodes and encodes again so that a name with arbitrary bytes can be shown as text. The result
// may differ from the real name, so it goes into messages and is not used to open or create files.
std::string lossy(std::string_view bytes) {
  return utf8::encode(utf8::decode(bytes));
}

// Reads from left to right, so options and files may be mixed and a later --output replaces an
// earlier one. The first bad option ends the parse, and files keep their order, which merge
// depends on.
CliCommand parse_service(ServiceTool tool, std::span<const std::string> rest) {
  const std::string word(command_word(tool));
  ServiceRequest request{.tool = tool};
  bool end_of_options = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    // File names are arbitrary bytes. An argument that is not UTF-8 cannot be an option, so it
    // counts as a file even when it begins with a dash, and it never ends up in a usage message.
    if (end_of_options || !utf8::is_valid(arg)) {
      request.files.emplace_back(arg);
    } else if (arg == "--notify") {
      request.notify = true;
    } else if (arg == "-o" || arg == "--output") {
      // The next argument is consumed as the folder whatever it looks like: "-o --notify" writes
      // to a folder called "--notify".
      if (i + 1 >= rest.size()) return UsageError{word + ": --output needs a folder"};
      request.output = fs::path(rest[++i]);
    } else if (arg.starts_with("--output=")) {
      // Nine is the length of "--output=", so "--output=out" gives "out".
      request.output = fs::path(arg.substr(9));
    } else if (arg == "--") {
      end_of_options = true;
    } else if (arg.size() >= 2 && arg[0] == '-') {
      // A lone "-" is shorter than two bytes and so falls through to the files.
      return UsageError{word + ": unknown option " + arg};
    } else {
      request.files.emplace_back(arg);
    }
  }
  if (request.files.empty()) return UsageError{word + ": no files"};
  return Service{std::move(request)};
}

// Left-justified in a field of width characters (code points, so that "…"
// counts once).
std::string padded(std::string_view text, std::size_t width) {
  std::size_t chars = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "…" is three bytes,
  // of which only the first counts.
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::string out(text);
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

// ---- service runs ----------------------------------------------------------

bool has_pdf_extension(const fs::path& path) {
  const auto name = tools::file_name_of(path);
  if (!name) return false;
  const std::size_t dot = name->rfind('.');
  // Only the last dot matters, and a leading one starts a hidden name: "a.b.PDF" passes, ".pdf"
  // does not.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(*name).substr(dot + 1);
  // The length must be checked before the three indexed reads below.
  if (!utf8::is_valid(ext) || ext.size() != 3) return false;
  // Folds ASCII letters only, so the answer does not depend on the locale; 32 is the distance from
  // 'P' to 'p'.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(ext[0]) == 'p' && lower(ext[1]) == 'd' && lower(ext[2]) == 'f';
}

// The whole file; any failure (missing, a folder, unreadable) is one answer.
std::optional<Bytes> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Bytes bytes;
  struct stat st {};
  // The size is only a hint for the reservation. The loop below reads until the end, so a file
  // that grows or shrinks meanwhile, or one that reports no size, is still read as it is.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  std::array<std::uint8_t, 1 << 16> buffer;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // Opening a folder for reading succeeds, and it is this read that fails, so folders are turned
    // away here.
    if (n < 0) {
      // A signal interrupted the call before any data arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    // Zero means the end of the file. An empty file therefore yields empty bytes, not the missing
    // value that stands for a failure.
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
  }
  ::close(fd);
  return bytes;
}

// stat follows links, so a link to a folder counts as a folder.
bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder given with --output wins, otherwise the output goes beside the input. A bare "a.pdf"
// has no parent part and gets ".", the current folder.
fs::path folder_for(const ServiceRequest& request, const fs::path& input) {
  if (request.output) return *request.output;
  const auto parent = tools::parent_of(input);
  if (!parent || parent->empty()) return fs::path(".");
  return *parent;
}

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Carries out one request and gathers its report. The helpers return nothing: each records its
// outcome in report_, and "return error(...)" records a line and leaves in one go. Call run()
// once, then take().
class Run {
 public:
  explicit Run(const ServiceRequest& request) : request_(request) {}

  // Moves the report out, so it is only meaningful once, after run().
  ServiceReport take() { return std::move(report_); }

  void error(const fs::path& input, std::string_view reason) {
    std::string line = display_name(input);
    line += ": ";
    line += reason;
    report_.errors.push_back(std::move(line));
  }
  // For failures that belong to the whole request or name their files themselves; no file name is
  // put in front.
  void error(std::string line) { report_.errors.push_back(std::move(line)); }

  // Writes one output of input; an I/O error becomes the input's line.
  void write(const fs::path& input, std::string_view name, std::span<const std::uint8_t> bytes) {
    // The path that comes back is the one reported, since the file may have been given another
    // name than the one asked for.
    auto created = tools::write_new_file(folder_for(request_, input), name, bytes);
    if (created) {
      report_.written.push_back(std::move(*created));
    } else {
      error(input, created.error().message);
    }
  }

  void compress(const fs::path& input, std::span<const std::uint8_t> pdf, const std::string& stem) {
    const tools::ToolOutcome outcome = tools::compress(pdf, tools::CompressOptimize{});
    if (const auto* failed = std::get_if<tools::Failed>(&outcome)) {
      error(input, error::fmt(failed->error));
    } else if (std::holds_alternative<tools::Unchanged>(outcome)) {
      // Nothing is written for such a file, but it is no error either; report_text gives it a line
      // of its own.
      report_.unchanged.push_back(input);
    } else {
      // The two other outcomes are ruled out above. With a further alternative in ToolOutcome this
      // get would throw, so add its branch before it.
      const auto& changed = std::get<tools::Changed>(outcome);
      write(input, stem + std::string(i18n::tr("service.suffix.compressed")) + ".pdf",
            changed.bytes);
    }
  }

  void extract_text(const fs::path& input, std::span<const std::uint8_t> pdf,
                    const std::string& stem) {
    auto text = extract_text::extract_text(pdf);
    if (!text) return error(input, error::fmt(text.error()));
    write(input, stem + ".txt", as_bytes(*text));
  }

  // Asks for the page count before making the folder, so a document that cannot be opened leaves
  // no empty folder behind.
  void to_images(const fs::path& input, std::span<const std::uint8_t> pdf,
                 const std::string& stem) {
    auto pages = pdfium::page_count(pdf);
    if (!pages) return error(input, error::fmt(pages.error()));
    auto folder = tools::create_new_folder(folder_for(request_, input),
                                           stem + std::string(i18n::tr("service.suffix.images")));
    if (!folder) return error(input, folder.error().message);
    // A negative count is raised to zero before the cast; -1 would otherwise become 4294967295
    // pages.
    const auto total = static_cast<std::uint32_t>(std::max<std::int32_t>(*pages, 0));
    // PDF lengths are in points, 72 to the inch, so 150 dpi is a scale of about 2.08: a page 612
    // points wide becomes 1275 pixels.
    const float scale = static_cast<float>(kImagesDpi) / 72.0f;
    for (std::uint32_t first = 0; first < total; first += kPagesPerRun) {
      // The last group may be shorter: 40 pages go as 16, 16 and 8.
      const std::uint32_t count = std::min(kPagesPerRun, total - first);
      auto images = pdfium::export_pages(pdf, first, count, scale, pdfium::PageImageFormat::Png);
      if (!images) return error(input, error::fmt(images.error()));
      for (std::size_t i = 0; i < images->size(); ++i) {
        // Numbers start at 1 and run on across the groups: the first image of the second group has
        // first 16 and i 0, so it is "page-17.png".
        const std::string name = "page-" + std::to_string(first + i + 1) + ".png";
        auto created = tools::write_new_file(*folder, name, (*images)[i]);
        if (!created) return error(input, created.error().message);
      }
    }
    // The folder is reported as one output, and only after the last page has been written; a
    // failed page returns before this.
    report_.written.push_back(std::move(*folder));
  }

  // Joins the files in the order given. run() calls it with at least one path, which front() below
  // relies on.
  void merge(const std::vector<fs::path>& pdfs) {
    if (pdfs.size() == 1) return error(std::string(i18n::tr("service.needTwo")));
    std::vector<Bytes> inputs;
    // All files are tried before giving up, so that a single message can name every unreadable
    // one. One is enough to stop the merge, as a result with a document left out would be
    // misleading.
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
    if (!merged) return error(error::fmt(merged.error()));
    // Without --output the result lands beside the first file.
    auto created = tools::write_new_file(folder_for(request_, pdfs.front()),
                                         i18n::tr("service.merge.filename"), *merged);
    if (created) {
      report_.written.push_back(std::move(*created));
    } else {
      error(created.error().message);
    }
  }

  // Sorts out names that are not PDFs first, then checks the output folder once, before any file
  // is read. Merge takes the remaining list as a whole; the other tools take one file at a time.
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
      // If files were turned away, each already has its line; the general message is only for a
      // request without files.
      if (report_.errors.empty()) error(std::string(i18n::tr("service.noPdf")));
      return;
    }
    // Only a folder the user named is checked; it is never created here.
    if (request_.output && !is_folder(*request_.output)) {
      return error(display_path(*request_.output) + ": entity not found");
    }
    if (request_.tool == ServiceTool::Merge) return merge(pdfs);

    for (const auto& path : pdfs) {
      const auto bytes = read_file(path);
      if (!bytes) {
        error(path, i18n::tr("service.readError"));
        continue;
      }
      // The output's name keeps the input's own bytes.
      const std::string stem = tools::strip_pdf_extension(tools::file_name_of(path).value_or(""));
      switch (request_.tool) {
        case ServiceTool::Compress:
          compress(path, *bytes, stem);
          break;
        case ServiceTool::ExtractText:
          extract_text(path, *bytes, stem);
          break;
        case ServiceTool::ToImages:
          to_images(path, *bytes, stem);
          break;
        // Handled before the loop; listed so that the switch names each tool.
        case ServiceTool::Merge:
          break;
      }
    }
  }

 private:
  // Held by reference, so the request must outlive the Run.
  const ServiceRequest& request_;
  ServiceReport report_;
};

}  // namespace

std::string_view command_word(ServiceTool tool) {
  return kCommands[static_cast<std::size_t>(tool)].first;
}

// Anything not recognised gives NotACommand rather than an error, which leaves plain file
// arguments to the caller.
CliCommand parse_args(std::span<const std::string> args) {
  if (args.empty()) return NotACommand{};
  const std::string& first = args.front();
  // A cheap filter ahead of the comparisons: "-h" is the shortest word and "extract-text", with 12
  // bytes, the longest. A longer command would need a higher limit here.
  if (!utf8::is_valid(first) || first.size() < 2 || first.size() > 12) return NotACommand{};
  if (first == "-h" || first == "help" || first == "--help") return Help{};
  if (first == "version" || first == "--version") return Version{};
  if (first == "open") {
    Open open;
    // Everything after "open" is a file, even if it starts with a dash.
    for (const auto& arg : args.subspan(1)) open.files.emplace_back(arg);
    return open;
  }
  for (const auto& [word, tool] : kCommands) {
    if (first == word) return parse_service(tool, args.subspan(1));
  }
  return NotACommand{};
}

std::string version_line() {
  return "zorvia " + std::string(kVersion);
}

std::string help_text() {
  // The same translation keys name the real outputs, so the help shows the names a run will use in
  // the current language.
  const std::string compressed(i18n::tr("service.suffix.compressed"));
  const std::string merged(i18n::tr("service.merge.filename"));
  const std::string images(i18n::tr("service.suffix.images"));
  const std::pair<std::string, std::string> usage[] = {
      {"zorvia [FILE.pdf…]", "open the app (with these files, as tabs)"},
      {"zorvia open FILE.pdf…", "the same"},
      {"zorvia compress FILE.pdf…", "save NAME" + compressed + ".pdf next to each file"},
      {"zorvia merge FILE.pdf FILE.pdf…", "join them, in this order, into " + merged},
      {"zorvia extract-text FILE.pdf…", "save the text of each file as NAME.txt"},
      {"zorvia to-images FILE.pdf…", "one PNG per page (" + std::to_string(kImagesDpi) +
                                         " dpi) in the folder NAME" + images + "/"},
  };
  const std::pair<std::string_view, std::string_view> options[] = {
      {"-o, --output FOLDER", "write there instead of next to each file"},
      {"--notify", "show a desktop notification when done"},
      {"-h, --help", "this help"},
      {"--version", "the version"},
  };
  std::string out = "Zorvia " + std::string(kVersion) + "\n\nUsage:\n";
  for (const auto& [synopsis, description] : usage) {
    out += "  " + padded(synopsis, 35) + description + "\n";
  }
  out += "\nOptions:\n";
  for (const auto& [option, description] : options) {
    out += "  " + padded(option, 22) + std::string(description) + "\n";
  }
  out += "\nNothing is ever overwritten: an existing name becomes \"NAME (2)\".\n";
  out += "\nExit status: 0 done, 1 something failed, 2 wrong usage.\n";
  return out;
}

ServiceReport run_service(const ServiceRequest& request) {
  Run run(request);
  run.run();
  return run.take();
}

// Lines are joined by line breaks with none at the end, so a report with only written files gives
// an empty text.
std::string report_text(const ServiceReport& report) {
  std::vector<std::string_view> lines;
  // One line stands for all unchanged files, however many there are.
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
  // Reached only by a value outside the enum.
  return {};
}

// A path without a last name is shown whole, so the message still names something.
std::string display_name(const fs::path& path) {
  if (auto name = tools::file_name_of(path)) return lossy(*name);
  return display_path(path);
}

std::string display_path(const fs::path& path) {
  return lossy(path.native());
}

}  // namespace zv::cli
