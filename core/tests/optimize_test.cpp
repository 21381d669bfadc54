#include "zvcore/internal/optimize.h"
#include "zvcore/doc.h"
#include "zvcore/tools/optimize.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>

#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv {
namespace {

using testing::PdfBuilder;
using testing::RawPdf;

std::size_t deflated_size(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  return size;
}

// 100 bytes whose level-9 deflate takes exactly `target` bytes: a random
// tail after a run of one letter, the run shortened until the size fits.
std::string content_deflating_to(std::size_t target) {
  std::mt19937 rng(1);
  std::string tail(100, ' ');
  const std::string letters = "bcdefghijklmnopqrstuvwxyzBCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (auto& c : tail) c = letters[rng() % letters.size()];
  for (std::size_t run = 100; run > 0; --run) {
    std::string data = std::string(run, 'a') + tail.substr(0, 100 - run);
    if (deflated_size(data) == target) return data;
  }
  return {};
}

// A page whose content stream is unfiltered, plus a chain of objects that
// nothing reaches; the big orphan makes sure the re-save is smaller.
Bytes with_orphans(const std::string& content, const std::string& version = "1.7") {
  RawPdf raw;
  raw.version(version);
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  raw.stream(4, "", content);
  raw.object(10, "<< /Next 11 0 R /Name (orphan-a) >>");
  raw.object(11, "<< /Back 10 0 R /Name (orphan-b) /Pad (" + std::string(3000, 'x') + ") >>");
  return raw.build();
}

bool has_string(const Bytes& pdf, const std::string& value) {
  auto doc = doc::load_document(pdf);
  for (auto& obj : doc->pdf().getAllObjects()) {
    if (obj.isDictionary() && obj.getKey("/Name").isString() &&
        obj.getKey("/Name").getStringValue() == value) {
      return true;
    }
  }
  return false;
}

std::optional<QPDFObjectHandle> first_page_contents(PdfDocument& doc) {
  auto page = doc::lookup(doc, doc::get_pages_or_err(doc)->front());
  return page->getKey("/Contents");
}

TEST(Optimize, CompressesPrunesAndRenumbers) {
  const std::string at_80 = content_deflating_to(80);
  const std::string at_81 = content_deflating_to(81);
  ASSERT_EQ(at_80.size(), 100u);
  ASSERT_EQ(at_81.size(), 100u);
  // 80 + 19 < 100 compresses; 81 + 19 does not.
  for (const auto& [content, filtered] : {std::pair{at_80, true}, {at_81, false}}) {
    const Bytes input = with_orphans(content, "1.4");
    auto out = optimize::optimize(input);
    ASSERT_TRUE(out) << error::fmt(out.error());
    ASSERT_LT(out->size(), input.size());
    auto check = testing::qpdf_check(*out);
    EXPECT_EQ(check.status, 0) << check.output;
    const std::string text(out->begin(), out->end());
    EXPECT_TRUE(text.starts_with("%PDF-1.5"));
    EXPECT_NE(text.find("/ObjStm"), std::string::npos);

    auto doc = doc::load_document(*out);
    ASSERT_TRUE(doc);
    auto contents = first_page_contents(*doc);
    EXPECT_EQ(contents->getDict().hasKey("/Filter"), filtered);
    auto data = doc::decode_stream(*contents);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), content);
    // The orphans go together, and what is left is numbered from 1.
    EXPECT_FALSE(has_string(*out, "orphan-a"));
    EXPECT_FALSE(has_string(*out, "orphan-b"));
    EXPECT_LT(doc->highest_object_number(), 10u);
  }
}

TEST(Optimize, GivesBackTheInputWhenNothingIsGained) {
  auto once = optimize::optimize(with_orphans("0 0 m 10 10 l S"));
  ASSERT_TRUE(once);
  // Already compact: the same length again, so the input comes back.
  auto twice = optimize::optimize(*once);
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, *once);

  const Bytes packed = PdfBuilder().pages(3).object_streams().build();
  auto again = optimize::optimize(packed);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == packed || again->size() < packed.size());
}

TEST(Optimize, KeptStreamsAreNotCompressed) {
  const std::string content(400, 'q');
  const Bytes input = with_orphans(content);
  auto doc = doc::load_document(input);
  ASSERT_TRUE(doc);
  const ObjectRef stream = ObjectRef::of(*first_page_contents(*doc));
  auto out = optimize::compact(*doc, input, {stream});
  ASSERT_TRUE(out);
  auto reread = doc::load_document(*out);
  EXPECT_FALSE(first_page_contents(*reread)->getDict().hasKey("/Filter"));
}

TEST(Optimize, RefusesProtectedInputAndKeepsPagelessDocuments) {
  for (const char* user : {"secret", ""}) {
    auto r = optimize::optimize(PdfBuilder().pages(1).encrypt({.user_password = user}).build());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::encrypted(std::string(kEncryptedInputMessage)));
  }
  RawPdf pageless;
  pageless.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pageless.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pageless.object(3, "(" + std::string(2000, 'z') + ")");
  auto out = optimize::optimize(pageless.build());
  ASSERT_TRUE(out) << error::fmt(out.error());
  EXPECT_LT(out->size(), pageless.build().size());

  auto garbage = optimize::optimize(testing::to_bytes("garbage"));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, CoreErrorKind::Parse);
}

// pages pages of plain content, each a few kilobytes, and one content
// stream of big bytes: a file that spans many windows of the file reader.
Bytes many_pages(int pages, std::size_t big) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  raw.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    const auto page = static_cast<std::uint32_t>(10 + 2 * i);
    raw.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " +
                         std::to_string(page + 1) + " 0 R >>");
    std::string content;
    const std::size_t size = i == pages / 2 ? big : 3000 + 37 * static_cast<std::size_t>(i);
    while (content.size() < size)
      content += std::to_string(i) + " 0 0 " + std::to_string(size) + " re f\n";
    raw.stream(page + 1, "", content);
  }
  return raw.build();
}

// The bytes with extra put in at offset at: every offset after it is wrong.
Bytes with_inserted(Bytes pdf, std::size_t at, const std::string& extra) {
  pdf.insert(pdf.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
  return pdf;
}

// The bytes with every line feed a carriage return and a line feed, and the
// cross-reference table pointing nowhere, so that qpdf rebuilds it by
// reading the file line by line.
Bytes crlf_without_table(const Bytes& pdf) {
  std::string text(pdf.begin(), pdf.end());
  text = text.substr(0, text.rfind("startxref")) + "startxref\n99999999\n%%EOF\n";
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return testing::to_bytes(out);
}

// Read from a file as it goes, the re-save gives the bytes it gives from
// memory, none where it gives the input back, and the same refusals; also
// for files larger than what the reader holds at once, and for damaged ones
// whose objects qpdf has to look for.
TEST(Optimize, FromAFileAsFromMemory) {
  testing::TempDir temp;
  const std::string compact_once = [] {
    auto once = optimize::optimize(with_orphans("0 0 m 10 10 l S"));
    return std::string(once->begin(), once->end());
  }();
  const struct {
    const char* name;
    Bytes input;
  } cases[] = {
      {"orphans and plain content", with_orphans(content_deflating_to(80), "1.4")},
      {"already compact", testing::to_bytes(compact_once)},
      {"protected", PdfBuilder().pages(1).encrypt({.user_password = ""}).build()},
      {"garbage", testing::to_bytes("garbage")},
      {"many windows", many_pages(120, 300 * 1024)},
      {"offsets shifted", with_inserted(many_pages(60, 20000), 20, "% forty bytes of a comment\n")},
      {"line ends of two bytes, no table", crlf_without_table(many_pages(60, 20000))},
      {"cut short",
       [] {
         Bytes pdf = many_pages(60, 20000);
         pdf.resize(pdf.size() * 2 / 3);
         return pdf;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (temp.path() / "in.pdf").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.input.data()),
               static_cast<std::streamsize>(c.input.size()));
    auto from_memory = optimize::optimize(c.input);
    auto from_file = optimize::optimize_file(path);
    ASSERT_EQ(bool(from_file), bool(from_memory));
    if (!from_memory) {
      EXPECT_EQ(from_file.error().kind, from_memory.error().kind);
      continue;
    }
    if (*from_memory == c.input) {
      EXPECT_FALSE(*from_file);
    } else {
      ASSERT_TRUE(*from_file);
      EXPECT_EQ(**from_file, *from_memory);
    }
  }
  EXPECT_FALSE(optimize::optimize_file((temp.path() / "missing.pdf").string()));
}

}  // namespace
}  // namespace zv
