/*
 * Makes PDFs for the tests and inspects them with qpdf and command line tools. PdfBuilder gathers
 * page specs and settings and lets qpdf write a well-formed file, while RawPdf joins object bodies
 * as given and computes the cross-reference table itself, so a test controls the exact source. In
 * both, the setters only store values and return the builder, and build() does the work without
 * changing it. The tool helpers save the bytes under one temporary directory per process and run a
 * shell command on that file.
 */
#include "pdf_fixtures.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zv::testing {
namespace {

std::string box_source(const Box& b) {
  std::ostringstream s;
  s << "[" << b[0] << " " << b[1] << " " << b[2] << " " << b[3] << "]";
  return s.str();
}

// Expects a writer that already has setOutputMemory and all its options, because write() produces
// the file and the buffer can be fetched only afterwards. The bytes are copied out, so they
// outlive the writer.
Bytes writer_bytes(QPDFWriter& w) {
  w.write();
  auto buf = w.getBufferSharedPointer();
  return Bytes(buf->getBuffer(), buf->getBuffer() + buf->getSize());
}

std::filesystem::path temp_root() {
  // A static local, so the directory is made once, on first use, even if several threads ask at
  // the same time. mkdtemp replaces the X characters in place, which is why the template is a
  // mutable string.
  static const std::filesystem::path root = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(tmpl);
  }();
  return root;
}

}  // namespace

Bytes to_bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

PdfBuilder& PdfBuilder::page(PageSpec spec) {
  pages_.push_back(std::move(spec));
  return *this;
}

// Copies of one spec still differ when content is unset, since build() numbers the default text by
// position.
PdfBuilder& PdfBuilder::pages(int count, const PageSpec& spec) {
  for (int i = 0; i < count; ++i) pages_.push_back(spec);
  return *this;
}

// The key is given without its slash and the value as PDF source, such as "MediaBox" and "[0 0 200
// 400]". If a key is repeated, the last value wins.
PdfBuilder& PdfBuilder::inherit(std::string key, std::string value) {
  inherited_.emplace_back(std::move(key), std::move(value));
  return *this;
}

PdfBuilder& PdfBuilder::nested(bool on) {
  nested_ = on;
  return *this;
}

PdfBuilder& PdfBuilder::version(std::string v) {
  version_ = std::move(v);
  return *this;
}

PdfBuilder& PdfBuilder::info(std::string key, std::string text) {
  info_.emplace_back(std::move(key), std::move(text));
  return *this;
}

PdfBuilder& PdfBuilder::encrypt(Encryption e) {
  encryption_ = std::move(e);
  return *this;
}

PdfBuilder& PdfBuilder::object_streams(bool on) {
  object_streams_ = on;
  return *this;
}

// Wires the page tree by hand, so that inherited attributes stay on the root node and the pages
// lack whatever their spec leaves out. Each call starts from an empty document.
Bytes PdfBuilder::build() const {
  QPDF pdf;
  pdf.emptyPDF();
  auto root = pdf.getRoot().getKey("/Pages");
  bool resources_inherited = false;
  for (const auto& [key, value] : inherited_) {
    root.replaceKey("/" + key, QPDFObjectHandle::parse(value));
    // A /Resources entry on the page would hide the inherited one, so it is left out when
    // Resources comes from the tree.
    resources_inherited = resources_inherited || key == "Resources";
  }
  QPDFObjectHandle parent = root;
  // Puts a second /Pages node between the root and the pages, so inherited values have to be
  // looked up two levels above a page.
  if (nested_) {
    parent =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
    parent.replaceKey("/Parent", root);
    root.replaceKey("/Kids", QPDFObjectHandle::newArray({parent}));
  }
  auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  auto kids = QPDFObjectHandle::newArray();
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const PageSpec& spec = pages_[i];
    std::string src = "<< /Type /Page ";
    if (spec.media_box) src += "/MediaBox " + box_source(*spec.media_box) + " ";
    if (spec.crop_box) src += "/CropBox " + box_source(*spec.crop_box) + " ";
    if (spec.rotate) src += "/Rotate " + std::to_string(*spec.rotate) + " ";
    src += spec.extra + " >>";
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(src));
    if (!resources_inherited) {
      auto res = QPDFObjectHandle::newDictionary();
      res.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
      // getKey returns a handle to the same dictionary, so /F1 ends up inside res. The font is one
      // object shared by all pages.
      res.getKey("/Font").replaceKey("/F1", font);
      page.replaceKey("/Resources", res);
    }
    // Only unset content gets the default text; an empty string stays an empty content stream.
    const std::string content =
        spec.content.value_or("BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET");
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    page.replaceKey("/Parent", parent);
    kids.appendItem(page);
  }
  parent.replaceKey("/Kids", kids);
  parent.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages_.size())));
  // /Count is the number of pages below a node, not of its direct kids. With three nested pages
  // the root has one kid and a count of 3.
  if (nested_) {
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages_.size())));
  }
  if (!info_.empty()) {
    auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    for (const auto& [key, text] : info_) {
      info.replaceKey("/" + key, QPDFObjectHandle::newUnicodeString(text));
    }
    pdf.getTrailer().replaceKey("/Info", info);
  }

  QPDFWriter w(pdf);
  w.setOutputMemory();
  // AES-256 (R6) needs extension level 8; forcing the bare version silently
  // drops the encryption.
  w.forcePDFVersion(version_, encryption_ && encryption_->revision == 6 ? 8 : 0);
  w.setObjectStreamMode(object_streams_ ? qpdf_o_generate : qpdf_o_disable);
  // A fixed file identifier, so that it does not make two builds of the same document differ.
  w.setStaticID(true);
  if (encryption_ && encryption_->revision == 4) {
    w.setR4EncryptionParametersInsecure(encryption_->user_password.c_str(),
                                        encryption_->owner_password.c_str(), true, true, true, true,
                                        true, true, qpdf_r3p_full, true, true);
  } else if (encryption_) {
    w.setR6EncryptionParameters(encryption_->user_password.c_str(),
                                encryption_->owner_password.c_str(), true, true, true, true, true,
                                true, qpdf_r3p_full, true);
  }
  return writer_bytes(w);
}

// The body is everything between "obj" and "endobj", written unchecked. Using a number again
// replaces the earlier object.
RawPdf& RawPdf::object(std::uint32_t number, std::string body, std::uint16_t generation) {
  objects_[number] = Obj{generation, std::move(body)};
  return *this;
}

// /Length counts the data alone, without the line breaks around it: "q Q" gives 3.
RawPdf& RawPdf::stream(std::uint32_t number, std::string dict_entries, const std::string& data) {
  return object(number, "<< " + dict_entries + " /Length " + std::to_string(data.size()) +
                            " >>\nstream\n" + data + "\nendstream");
}

RawPdf& RawPdf::version(std::string v) {
  version_ = std::move(v);
  return *this;
}

// Replaces any earlier entries. They are written after /Size and /Root, which build() supplies.
RawPdf& RawPdf::trailer(std::string entries) {
  trailer_ = std::move(entries);
  return *this;
}

RawPdf& RawPdf::root(std::uint32_t number) {
  root_ = number;
  return *this;
}

Bytes RawPdf::build() const {
  std::string out = "%PDF-" + version_ + "\n%\xE2\xE3\xCF\xD3\n";
  std::map<std::uint32_t, std::pair<std::size_t, std::uint16_t>> offsets;
  for (const auto& [num, obj] : objects_) {
    // The offset must be taken before the object is appended, as it is the position of the
    // object's first byte.
    offsets[num] = {out.size(), obj.gen};
    out += std::to_string(num) + " " + std::to_string(obj.gen) + " obj\n" + obj.body + "\nendobj\n";
  }
  // /Size is the highest object number plus one, not the number of objects: objects 1, 2 and 9
  // give 10. Without objects, only entry 0 counts.
  const std::uint32_t size = objects_.empty() ? 1 : objects_.rbegin()->first + 1;
  const std::size_t xref = out.size();
  // One subsection per run of consecutive numbers keeps sparse files small.
  out += "xref\n0 1\n0000000000 65535 f \n";
  auto it = offsets.begin();
  // Objects 1, 2, 3 and 7 give the subsections "1 3" and "7 1". The inner loop stops at the first
  // number that is not the start plus the count so far.
  while (it != offsets.end()) {
    auto run_end = it;
    std::uint32_t count = 0;
    while (run_end != offsets.end() && run_end->first == it->first + count) {
      ++run_end;
      ++count;
    }
    out += std::to_string(it->first) + " " + std::to_string(count) + "\n";
    for (; it != run_end; ++it) {
      char line[32];
      // A cross-reference entry must be exactly 20 bytes, because readers jump to it by
      // multiplication. The space before the line break is part of that length.
      std::snprintf(line, sizeof line, "%010zu %05u n \n", it->second.first,
                    static_cast<unsigned>(it->second.second));
      out += line;
    }
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root_) + " 0 R " +
         trailer_ + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return to_bytes(out);
}

Bytes simple_pdf(int pages) {
  return PdfBuilder().pages(pages).build();
}

// Objects 1 to 3 are the catalog, the page tree and the font. Each page takes the number from
// raw_page_number and the one after it for its content, so those numbers must leave that gap. The
// result is not built yet, so a caller can still add or replace objects.
RawPdf raw_pages(const std::vector<RawPage>& pages, const std::string& catalog_extra) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    kids += std::to_string(raw_page_number(i)) + " 0 R ";
  }
  raw.object(2,
             "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  raw.object(3,
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::uint32_t number = raw_page_number(i);
    raw.object(number, "<< /Type /Page /Parent 2 0 R /MediaBox " + box_source(pages[i].media_box) +
                           " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                           std::to_string(number + 1) + " 0 R " + pages[i].extra + " >>");
    raw.stream(number + 1, "", pages[i].content);
  }
  return raw;
}

// Returns nothing if the tool fails or its output is not a complete binary PPM with 8-bit samples.
// Pages count from 1.
std::optional<RgbImage> pdftoppm_page(const Bytes& pdf, int page, double dpi,
                                      const std::string& password) {
  const std::string path = write_temp(pdf);
  // Writes an empty file just to get a unique name, which pdftoppm then overwrites.
  const std::string out = write_temp({}, ".ppm");
  std::ostringstream cmd;
  // 17 digits carry a double over exactly. The default of 6 would turn 72.123456 into 72.1235 and
  // could change the image size.
  cmd.precision(17);
  cmd << "pdftoppm -cropbox -r " << dpi << " -f " << page << " -l " << page << " -singlefile";
  if (!password.empty()) cmd << " -upw '" << password << "'";
  // -singlefile adds the extension itself.
  const std::string base = out.substr(0, out.size() - 4);
  cmd << " '" << path << "' '" << base << "'";
  if (run_command(cmd.str()).status != 0) return std::nullopt;
  std::ifstream in(out, std::ios::binary);
  std::string magic;
  RgbImage image;
  int maxval = 0;
  in >> magic >> image.width >> image.height >> maxval;
  // Exactly one whitespace byte separates the header from the pixels. Skipping more would swallow
  // pixels whose value happens to be a whitespace character.
  in.get();
  if (!in || magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) {
    return std::nullopt;
  }
  image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                   3);
  in.read(reinterpret_cast<char*>(image.rgb.data()),
          static_cast<std::streamsize>(image.rgb.size()));
  if (!in) return std::nullopt;
  return image;
}

// The output holds stdout and stderr together. If the shell cannot be started, the result keeps
// its default values.
CommandResult run_command(const std::string& command) {
  CommandResult result;
  const std::string full = command + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return result;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) result.output.append(buf.data(), n);
  const int status = pclose(p);
  // A command ended by a signal has no exit code and reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The process id and an atomic counter make each name unique. The stream closes on return, so the
// data is on file before the caller starts a command on it.
std::string write_temp(const Bytes& bytes, const std::string& suffix) {
  static std::atomic<int> counter{0};
  const auto path =
      temp_root() / ("f" + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

CommandResult qpdf_check(const Bytes& pdf, const std::string& password) {
  const std::string path = write_temp(pdf);
  std::string cmd = "qpdf --check";
  if (!password.empty()) cmd += " --password='" + password + "'";
  auto r = run_command(cmd + " '" + path + "'");
  // qpdf exits 3 for warnings; a clean file exits 0.
  return r;
}

CommandResult pdfinfo(const Bytes& pdf, const std::string& args) {
  const std::string path = write_temp(pdf);
  return run_command("pdfinfo " + args + " '" + path + "'");
}

// Looks only at the page's own dictionary: an inherited value gives "", the same as a missing one.
// A reference is replaced by the object it points to, and a page number out of range throws.
std::string page_key(const Bytes& pdf, int page, const std::string& key) {
  QPDF q;
  q.setSuppressWarnings(true);
  q.processMemoryFile("check", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  auto pages = q.getAllPages();
  auto p = pages.at(static_cast<std::size_t>(page - 1));
  if (!p.hasKey("/" + key)) return "";
  return p.getKey("/" + key).unparseResolved();
}

// A length past the end gives the whole file.
Bytes truncated(const Bytes& pdf, std::size_t length) {
  return Bytes(pdf.begin(),
               pdf.begin() + static_cast<std::ptrdiff_t>(std::min(length, pdf.size())));
}

}  // namespace zv::testing
