#include <gtest/gtest.h>

#include <random>

#include "zvcore/doc.h"
#include "zvcore/doc/teardown.h"
#include "zvcore/loadable.h"
#include "zvcore/tools/rotate.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::PdfBuilder;
using testing::RawPdf;

// A document of ten reachable objects, the last one numbered `highest`.
Bytes sparse(std::uint32_t highest) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R /Extra [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R " +
                    std::to_string(highest) + " 0 R] >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  raw.stream(4, "", "0 0 m 10 10 l S");
  for (std::uint32_t n = 5; n <= 9; ++n) raw.object(n, "(filler " + std::to_string(n) + ")");
  raw.object(highest, "(last)");
  return raw.build();
}

std::uint32_t max_xref_number(PdfDocument& doc) {
  auto table = doc.pdf().getXRefTable();
  return static_cast<std::uint32_t>(table.rbegin()->first.getObj());
}

// A borrowed load reads the caller's bytes in place and saves what a copied
// load saves; a sparse file renumbered on load owns its rewritten bytes.
TEST(LoadDocument, BorrowedBytesAreReadInPlace) {
  const Bytes pdf = PdfBuilder().pages(3).info("Title", "Borrowed").build();
  auto borrowed = doc::load_document(doc::Borrowed{pdf});
  auto copied = doc::load_document(pdf);
  ASSERT_TRUE(borrowed) << error::fmt(borrowed.error());
  ASSERT_TRUE(copied);
  EXPECT_EQ(borrowed->source().data(), pdf.data());
  EXPECT_NE(copied->source().data(), pdf.data());
  auto a = doc::save_document(*borrowed);
  auto b = doc::save_document(*copied);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);

  const Bytes far = sparse(5000);
  auto dense = doc::load_document(doc::Borrowed{far});
  ASSERT_TRUE(dense) << error::fmt(dense.error());
  EXPECT_NE(dense->source().data(), far.data());
  EXPECT_EQ(max_xref_number(*dense), 10u);

  const Bytes locked = PdfBuilder().pages(1).encrypt({.user_password = "", .revision = 4}).build();
  auto refused = doc::load_unencrypted(doc::Borrowed{locked});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::Encrypted);
}

// A document retired on a thread with a RetireLater scope lives until the
// scope ends or the batch it releases goes, nested scopes each keeping their
// own; without one it goes at once.
TEST(RetireLater, KeepsTheRetiredDocumentsUntilTheScopeEnds) {
  const auto bytes = std::make_shared<const Bytes>(PdfBuilder().pages(2).build());
  const auto retired = [&bytes]() {
    auto doc = doc::load_document(bytes);
    EXPECT_TRUE(doc) << error::fmt(doc.error());
    doc::retire(std::move(*doc));
  };
  const auto held = [&bytes] { return bytes.use_count() > 1; };

  retired();
  EXPECT_FALSE(held());
  {
    doc::RetireLater outer;
    retired();
    EXPECT_TRUE(held());
    {
      const doc::RetireLater inner;
      retired();
      EXPECT_EQ(bytes.use_count(), 3);
    }
    EXPECT_EQ(bytes.use_count(), 2);
    // What is released goes with the batch, no longer with the scope.
    doc::RetiredBatchPtr batch = outer.release();
    EXPECT_TRUE(batch);
    EXPECT_FALSE(outer.release());
    EXPECT_TRUE(held());
    batch.reset();
    EXPECT_FALSE(held());
    retired();
    EXPECT_TRUE(held());
  }
  EXPECT_FALSE(held());
}

TEST(LoadDocument, RenumbersOnlyVerySparseFiles) {
  // 10 objects: the threshold is 4 * 10 + 1024 = 1064.
  auto dense = doc::load_document(sparse(1064));
  ASSERT_TRUE(dense) << error::fmt(dense.error());
  EXPECT_EQ(max_xref_number(*dense), 1064u);

  auto renumbered = doc::load_document(sparse(1065));
  ASSERT_TRUE(renumbered) << error::fmt(renumbered.error());
  EXPECT_EQ(renumbered->pdf().getXRefTable().size(), 10u);
  EXPECT_EQ(max_xref_number(*renumbered), 10u);
  // The content survives renumbering.
  auto pages = doc::get_pages_or_err(*renumbered);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 1u);
  auto page = doc::lookup(*renumbered, pages->front());
  auto data = doc::decode_stream(page->getKey("/Contents"));
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), "0 0 m 10 10 l S");
}

TEST(SaveConvention, VersionRule) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"1.3", "1.5"}, {"1.4", "1.5"}, {"1.5", "1.5"}, {"1.7", "1.7"},
               {"2.0", "2.0"}, {"1", "1.5"},   {"1.10", "1.5"}};
  for (const auto& c : cases) EXPECT_EQ(doc::saved_version(c.in), c.out) << c.in;
}

TEST(SaveConvention, ObjectStreamsAndVersion) {
  for (const auto& [version, expected] : {std::pair{"1.4", "%PDF-1.5"}, {"1.7", "%PDF-1.7"}}) {
    auto doc = doc::load_document(PdfBuilder().pages(2).version(version).build());
    ASSERT_TRUE(doc);
    auto saved = doc::save_document(*doc);
    ASSERT_TRUE(saved);
    const std::string text(saved->begin(), saved->end());
    EXPECT_TRUE(text.starts_with(expected)) << text.substr(0, 10);
    EXPECT_NE(text.find("/ObjStm"), std::string::npos);
    EXPECT_NE(text.find("/XRef"), std::string::npos);
    EXPECT_EQ(text.find("\ntrailer"), std::string::npos);
    EXPECT_EQ(testing::qpdf_check(*saved).status, 0);
    // Saving is deterministic for unencrypted documents.
    auto again = doc::load_document(PdfBuilder().pages(2).version(version).build());
    EXPECT_EQ(doc::save_document(*again), saved);
  }
}

TEST(SaveConvention, TrailerWithoutSizeReadsBack) {
  // A sparse file is renumbered by a save on load; both saves need /Size.
  for (const auto& input : {testing::simple_pdf(2), sparse(5000)}) {
    std::string text(input.begin(), input.end());
    text.replace(text.rfind("/Size"), 5, "/Sizf");
    auto doc = doc::load_document(testing::to_bytes(text));
    ASSERT_TRUE(doc) << error::fmt(doc.error());
    auto saved = doc::save_document(*doc);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(doc::load_document(*saved));
    EXPECT_EQ(testing::qpdf_check(*saved).status, 0);
  }
}

TEST(LoadDocument, BadInputGivesParseErrors) {
  std::mt19937 rng(7);
  Bytes noise(4096);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  const Bytes good = testing::simple_pdf(2);
  Bytes bad_xref = good;
  const std::string text(good.begin(), good.end());
  const auto xref = text.rfind("startxref");
  for (std::size_t i = xref + 10; i < xref + 14 && i < bad_xref.size(); ++i) bad_xref[i] = '9';

  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"noise", noise},
      {"header only", testing::to_bytes("%PDF-1.7\n")},
      {"truncated", testing::truncated(good, good.size() / 3)},
      {"bad xref offset", bad_xref},
  };
  for (const auto& [name, bytes] : cases) {
    const Bytes before = bytes;
    auto doc = doc::load_document(bytes);
    EXPECT_EQ(bytes, before) << name;
    if (!doc) {
      EXPECT_EQ(doc.error().kind, CoreErrorKind::Parse) << name;
      EXPECT_FALSE(doc.error().message.empty()) << name;
      continue;
    }
    // qpdf repairs some damage; whatever loads must still behave.
    auto pages = doc::get_pages_or_err(*doc);
    if (pages) {
      EXPECT_TRUE(doc::save_document(*doc)) << name;
    }
  }
}

TEST(LoadDocument, HostileStructuresNeverCrash) {
  RawPdf cycle;  // a reference chain that loops, and a page tree that does
  cycle.object(1, "<< /Type /Catalog /Pages 2 0 R /A 5 0 R >>");
  cycle.object(2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>");
  cycle.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox 6 0 R >>");
  cycle.object(5, "6 0 R");
  cycle.object(6, "5 0 R");
  RawPdf huge;  // a stream that declares far more bytes than the file has
  huge.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  huge.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  huge.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
  huge.object(4, "<< /Length 99999999999 >>\nstream\nabc\nendstream");

  // The looping page tree loads, but has no page list: every tool refuses it
  // as damaged.
  auto looped = doc::load_document(cycle.build());
  ASSERT_TRUE(looped);
  auto no_pages = doc::get_pages_or_err(*looped);
  ASSERT_FALSE(no_pages);
  EXPECT_EQ(no_pages.error().kind, CoreErrorKind::Parse);
  auto rotated = rotate::rotate_pages(cycle.build(), 90, {});
  ASSERT_FALSE(rotated);
  EXPECT_EQ(rotated.error().kind, CoreErrorKind::Parse);

  // The overlong stream is read up to its end keyword: the page works as usual.
  auto doc = doc::load_document(huge.build());
  ASSERT_TRUE(doc);
  auto pages = doc::get_pages_or_err(*doc);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 1u);
  const PageGeometry g = doc::page_geometry(*doc, pages->front());
  EXPECT_EQ(g.right, 10);
  EXPECT_EQ(g.top, 10);
  auto page = doc::lookup(*doc, pages->front());
  ASSERT_TRUE(page);
  EXPECT_TRUE(doc::decode_stream(page->getKey("/Contents")));
  EXPECT_EQ(doc::unique_resource_name(*doc, "Quillet"), "Quillet");
  EXPECT_TRUE(doc::save_document(*doc));
}

// The renderer shows a file cut short; the core refuses it, and so every
// change of it.
TEST(LoadDocument, CheckLoadableNamesWhatTheCoreRefuses) {
  const Bytes sound = testing::simple_pdf(2);
  const Bytes cut(sound.begin(), sound.end() - 40);
  const Bytes locked = PdfBuilder().pages(1).encrypt({"user", "owner", 4}).build();
  RawPdf no_pages;
  no_pages.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  no_pages.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  struct Case {
    const char* name;
    Bytes pdf;
    const char* password;
    std::optional<CoreErrorKind> refused;
  };
  const Case cases[] = {
      {"sound", sound, "", std::nullopt},
      {"last 40 bytes cut", cut, "", CoreErrorKind::Parse},
      {"protected, with its password", locked, "user", std::nullopt},
      {"protected, without", locked, "", CoreErrorKind::Encrypted},
      {"protected, wrong password", locked, "nope", CoreErrorKind::WrongPassword},
      {"no pages", no_pages.build(), "", CoreErrorKind::Parse},
      {"not a PDF", testing::to_bytes("hello"), "", CoreErrorKind::Parse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status checked = doc::check_loadable(std::make_shared<const Bytes>(c.pdf), c.password);
    if (c.refused) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().kind, *c.refused);
    } else {
      EXPECT_TRUE(checked) << error::fmt(checked.error());
    }
  }
}

TEST(DecodeStream, CapGivesLimitExceeded) {
  const std::string bomb = testing::deflated_zeros(kMaxDecodedStreamBytes + 1);
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
  raw.stream(4, "/Filter /FlateDecode", bomb);
  auto doc = doc::load_document(raw.build());
  ASSERT_TRUE(doc);
  auto page = doc::lookup(*doc, doc::get_pages_or_err(*doc)->front());
  auto data = doc::decode_stream(page->getKey("/Contents"));
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().kind, CoreErrorKind::LimitExceeded);
  EXPECT_NE(data.error().message.find(std::to_string(kMaxDecodedStreamBytes)), std::string::npos);
  // Saving copies the stream as stored instead of expanding it.
  auto saved = doc::save_document(*doc);
  ASSERT_TRUE(saved);
  EXPECT_LT(saved->size(), bomb.size() + 4096);
}

TEST(Encryption, ProtectedInputShapes) {
  const Bytes locked = PdfBuilder().pages(2).encrypt({.user_password = "secret"}).build();
  const Bytes open = PdfBuilder().pages(2).encrypt({.user_password = ""}).build();

  // Needs a password: refused before anything is written.
  auto doc = doc::load_document(locked);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), CoreError::encrypted(std::string(kEncryptedInputMessage)));
  auto rotated = rotate::rotate_pages(locked, 90, {});
  ASSERT_FALSE(rotated);
  EXPECT_EQ(rotated.error().kind, CoreErrorKind::Encrypted);

  // A wrong or right password when one is given.
  auto shared = std::make_shared<const Bytes>(locked);
  auto wrong = doc::load_document(shared, {.password = "nope"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), CoreError::wrong_password());
  EXPECT_TRUE(doc::load_document(shared, {.password = "secret"}));

  // Opens with the empty password: the output keeps a working encryption.
  auto out = rotate::rotate_pages(open, 90, {});
  ASSERT_TRUE(out) << error::fmt(out.error());
  auto check = testing::qpdf_check(*out);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(testing::pdfinfo(*out).output.find("algorithm:AES-256"), std::string::npos);
  EXPECT_EQ(testing::page_key(*out, 1, "Rotate"), "90");
  auto reread = doc::load_document(*out);
  ASSERT_TRUE(reread);
  EXPECT_TRUE(doc::is_protected(*reread));

  // The attachment loader refuses every protected shape.
  for (const Bytes& bytes : {locked, open, testing::with_direct_encrypt(open)}) {
    auto r = doc::load_unencrypted(bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::encrypted(std::string(kEncryptedInputMessage)));
  }
  EXPECT_TRUE(doc::load_unencrypted(testing::simple_pdf(1)));
}

TEST(Encryption, SparseProtectedFileOpensWithItsPassword) {
  // Renumbering rewrites the file with its encryption; the rewrite must be
  // read back with the same password.
  const Bytes locked = testing::append_object(
      PdfBuilder().pages(1).encrypt({.user_password = "secret"}).build(), 5000, "42");
  auto shared = std::make_shared<const Bytes>(locked);
  auto doc = doc::load_document(shared, {.password = "secret"});
  ASSERT_TRUE(doc) << error::fmt(doc.error());
  EXPECT_LT(doc->highest_object_number(), 100u);
  EXPECT_TRUE(doc->pdf().isEncrypted());
  EXPECT_EQ(doc::get_pages_or_err(*doc)->size(), 1u);
}

TEST(Encryption, EncryptTestTakesADictionaryDirectOrByReference) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  auto doc = doc::load_document(raw.build());
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc::is_protected(*doc));
  // qpdf decrypts a file with a direct /Encrypt as well, so it is protected.
  doc->trailer().replaceKey("/Encrypt", QPDFObjectHandle::parse("<< /Filter /Standard >>"));
  EXPECT_TRUE(doc::is_protected(*doc));
  doc->trailer().replaceKey("/Encrypt",
                            doc->pdf().makeIndirectObject(QPDFObjectHandle::newInteger(1)));
  EXPECT_FALSE(doc::is_protected(*doc));
  doc->trailer().replaceKey("/Encrypt", doc->pdf().makeIndirectObject(
                                            QPDFObjectHandle::parse("<< /Filter /Standard >>")));
  EXPECT_TRUE(doc::is_protected(*doc));
}

}  // namespace
}  // namespace zv
