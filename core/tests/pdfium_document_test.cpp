/*
 * Checks how the pdfium wrapper chooses and loads its library, opens documents and words its
 * failures. The library path travels through the environment variable QUILLET_PDFIUM_PATH, which
 * belongs to the whole process, so the path tests save it and put it back. The outcome of the
 * first load is stored for the life of the process, so each load test runs in a fresh one. The
 * document tests use the PdfiumTest fixture and work with a library that loads.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "pdfium_support.h"

namespace zv::testing {
namespace {

namespace fs = std::filesystem;
using pdfium::PageSize;

// The end of the load error, compared byte for byte. A change to the message in the wrapper has to
// be repeated here.
const std::string kHint =
    ". Define QUILLET_PDFIUM_PATH con la ruta absoluta al binario, o coloca el "
    ".dylib/.dll/.so vendorizado (ver STATUS-FASE2-PDFIUM.md).";

// No length check is needed: when s is shorter than the prefix, compare sees a shorter string and
// the result is not 0.
bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string& s, const std::string& suffix) {
  // The length is checked first because the subtraction is unsigned: with a longer suffix it would
  // wrap and compare would throw.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---- the library path rule --------------------------------------------------

TEST(PdfiumLibraryPath, FlatpakMarkerChoosesTheSandboxPath) {
  // An unset variable and an empty one are both saved as "", so at the end both are restored as
  // unset.
  const std::string saved =
      std::getenv("QUILLET_PDFIUM_PATH") ? std::getenv("QUILLET_PDFIUM_PATH") : "";
  // The temporary file is written just to learn which directory the fixtures use.
  const fs::path dir = fs::path(write_temp({}, "")).parent_path();
  const fs::path marker = dir / "flatpak-info-present";
  const fs::path link = dir / "flatpak-info-link";
  const fs::path dangling = dir / "flatpak-info-dangling";
  {
    // An empty file is enough, since what counts is that the marker exists and not what it holds.
    std::FILE* f = std::fopen(marker.c_str(), "w");
    std::fclose(f);
  }
  // Links left by an earlier run would make create_symlink throw. remove deletes the link itself
  // and not its target.
  fs::remove(link);
  fs::remove(dangling);
  fs::create_symlink(marker, link);
  fs::create_symlink(dir / "nowhere", dangling);
  const std::string installed = pdfium::installed_library_dir() + "/libpdfium.so";

  struct Case {
    fs::path marker;
    std::string expected;
  } cases[] = {
      {marker, "/app/lib/libpdfium.so"},
      {link, "/app/lib/libpdfium.so"},  // links are followed
      {dangling, installed},            // a failed status query counts as absent
      {dir / "absent", installed},
  };
  // The variable starts each round with a foreign path, so the check shows that
  // set_packaged_library_path overwrites it, and that the value it returns is the one it stored.
  for (const auto& c : cases) {
    ::setenv("QUILLET_PDFIUM_PATH", "/somewhere/else.so", 1);
    EXPECT_EQ(pdfium::set_packaged_library_path(c.marker.c_str()), c.expected) << c.marker;
    EXPECT_STREQ(std::getenv("QUILLET_PDFIUM_PATH"), c.expected.c_str()) << c.marker;
  }
  if (saved.empty()) {
    ::unsetenv("QUILLET_PDFIUM_PATH");
  } else {
    ::setenv("QUILLET_PDFIUM_PATH", saved.c_str(), 1);
  }
}

// A renderer named in the variable, as the load error recommends, wins over
// the packaged one; without one (or an empty one) the packaged one is set.
TEST(PdfiumLibraryPath, TheVariableWins) {
  const char* before = std::getenv("QUILLET_PDFIUM_PATH");
  // The value is copied at once, because the pointer from getenv may stop being valid when setenv
  // changes the variable.
  const std::string saved = before ? before : "";
  ::setenv("QUILLET_PDFIUM_PATH", "/somewhere/else.so", 1);
  // This is the difference from set_packaged_library_path, which replaces a path that is already
  // set.
  EXPECT_EQ(engine::pdfium_library_path(), "/somewhere/else.so");
  EXPECT_STREQ(std::getenv("QUILLET_PDFIUM_PATH"), "/somewhere/else.so");
  // Computed and not written out, because it depends on whether the tests themselves run inside
  // the Flatpak sandbox.
  const std::string packaged = pdfium::packaged_library_path(pdfium::kFlatpakMarker);
  for (bool empty : {true, false}) {
    if (empty) {
      ::setenv("QUILLET_PDFIUM_PATH", "", 1);
    } else {
      ::unsetenv("QUILLET_PDFIUM_PATH");
    }
    EXPECT_EQ(engine::pdfium_library_path(), packaged) << empty;
    // The packaged path must also be stored in the variable, which is where the loader takes it
    // from.
    EXPECT_STREQ(std::getenv("QUILLET_PDFIUM_PATH"), packaged.c_str()) << empty;
  }
  if (saved.empty()) {
    ::unsetenv("QUILLET_PDFIUM_PATH");
  } else {
    ::setenv("QUILLET_PDFIUM_PATH", saved.c_str(), 1);
  }
}

// ---- loading the library (each case in its own process) ---------------------

TEST(PdfiumLoad, MissingLibraryFailsEveryOperationWithTheStoredMessage) {
  // The path is set before the first open because that call triggers the load. The file is removed
  // beforehand since this test copies a library to the same path, and a copy left by an earlier
  // run would make the first open succeed.
  ZV_IN_FRESH_PROCESS({
    const fs::path dir = fs::path(write_temp({}, "")).parent_path() / "late-library";
    fs::create_directories(dir);
    const std::string path = (dir / "libpdfium.so").string();
    fs::remove(path);
    use_library(path.c_str());
    const Bytes pdf = simple_pdf(1);
    auto first = pdfium::open_document(pdf, std::nullopt);
    ZV_CHECK(!first && first.error().kind == CoreErrorKind::InvalidArgument, "open fails");
    const std::string message = first.error().message;
    ZV_CHECK(starts_with(message, "no se pudo cargar libpdfium desde " + path + ": "), message);
    ZV_CHECK(message.find("No such file") != std::string::npos, message);
    ZV_CHECK(ends_with(message, kHint), message);
    // The outcome is stored: a library appearing later changes nothing.
    fs::copy_file(ZV_TEST_PDFIUM_PATH, path);
    auto second = pdfium::open_document(pdf, std::nullopt);
    ZV_CHECK(!second && second.error() == first.error(), "second open");
    auto count = pdfium::page_count(pdf);
    ZV_CHECK(!count && count.error() == first.error(), "page count");
    auto images = pdfium::export_pages(pdf, 0, 1, 1.0f, pdfium::PageImageFormat::Png);
    ZV_CHECK(!images && images.error() == first.error(), "export");
    ZV_CHECK(!pdfium::load_library() && pdfium::load_library().error() == message, "load");
  });
}

TEST(PdfiumLoad, DefaultNameWhenTheVariableIsAbsent) {
  // The fallback name has no slash, so dlopen searches the system's library directories for it.
  // The test therefore depends on the machine: with a libpdfium.so installed there, the load
  // succeeds and the check fails.
  ZV_IN_FRESH_PROCESS({
    ::unsetenv("QUILLET_PDFIUM_PATH");
    auto loaded = pdfium::load_library();
    // No libpdfium.so on the loader's search path here.
    ZV_CHECK(!loaded, "a system library was found");
    ZV_CHECK(starts_with(loaded.error(), "no se pudo cargar libpdfium desde libpdfium.so: "),
             loaded.error());
  });
}

TEST(PdfiumLoad, LibraryMissingAnEntryPointIsRefused) {
  // This library opens without trouble but lacks one function. The error must name that function
  // and come from the first operation, even though counting pages does not need text search.
  ZV_IN_FRESH_PROCESS({
    // Keep the renderer's own dependencies loaded: unloading them with the
    // refused library would orphan what they allocated when they started,
    // which the sanitizer build reports as leaks.
    ZV_CHECK(dlopen(ZV_TEST_PDFIUM_PATH, RTLD_NOW | RTLD_LOCAL), "dependencies");
    use_library(ZV_TEST_PDFIUM_INCOMPLETE_PATH);
    auto count = pdfium::page_count(simple_pdf(1));
    ZV_CHECK(!count && count.error().kind == CoreErrorKind::InvalidArgument, "refused");
    ZV_CHECK(count.error().message == "no se pudo cargar libpdfium desde " +
                                          std::string(ZV_TEST_PDFIUM_INCOMPLETE_PATH) +
                                          ": falta el punto de entrada FPDFText_FindClose" + kHint,
             count.error().message);
  });
}

// A failed load and its error query happen under one hold of the lock, so
// concurrent loads never swap each other's codes, even with a renderer that
// keeps one last error for the whole process.
TEST(PdfiumLoad, ConcurrentFailedLoadsKeepTheirOwnErrors) {
  // The threads expect different outcomes on purpose: two get a password error, one a format error
  // and one succeeds. A code taken from another thread's load therefore shows up as the wrong kind
  // of error. The documents are passed by reference, which works because the threads are joined
  // before they go out of scope.
  ZV_IN_FRESH_PROCESS({
    use_library(ZV_TEST_PDFIUM_SHARED_ERROR_PATH);
    const Bytes locked =
        PdfBuilder().pages(1).encrypt({.user_password = "secret", .revision = 4}).build();
    const Bytes garbage = to_bytes("this is not a PDF at all");
    const Bytes good = simple_pdf(1);
    std::atomic<int> wrong{0};
    auto worker = [&](const Bytes& pdf, std::optional<CoreErrorKind> expected) {
      // A swap depends on timing, so each of the four threads repeats its load 400 times.
      for (int i = 0; i < 400; ++i) {
        auto doc = pdfium::open_document(pdf, std::nullopt);
        // With no expected kind the document must open; otherwise it must fail with exactly that
        // kind.
        const bool ok = expected ? !doc && doc.error().kind == *expected : doc.has_value();
        // Mismatches are counted in an atomic and judged once, after the threads have been joined.
        if (!ok) ++wrong;
      }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(worker, std::cref(locked), CoreErrorKind::Encrypted);
    threads.emplace_back(worker, std::cref(locked), CoreErrorKind::Encrypted);
    threads.emplace_back(worker, std::cref(garbage), CoreErrorKind::Parse);
    threads.emplace_back(worker, std::cref(good), std::nullopt);
    for (auto& t : threads) t.join();
    ZV_CHECK(wrong == 0, std::to_string(wrong.load()) + " loads saw another thread's error");
  });
}

// ---- documents ----------------------------------------------------------------

class PdfiumDocumentTest : public PdfiumTest {};

TEST_F(PdfiumDocumentTest, PasswordHandling) {
  const Bytes pdf = PdfBuilder().pages(2).encrypt({.user_password = "secret"}).build();
  const std::string encrypted_message =
      "el PDF de entrada está cifrado: desbloquéalo primero (usa `unlock`)";
  // No password at all is a different case from a wrong one: the caller is told to unlock the file
  // first.
  auto none = pdfium::open_document(pdf, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), CoreError::encrypted(encrypted_message));
  EXPECT_EQ(error::fmt(none.error()), "PDF cifrado: " + encrypted_message);

  // An empty string still counts as a password that was given, so it yields the wrong-password
  // error and not the encrypted one.
  for (const char* wrong : {"wrong", ""}) {
    auto refused = pdfium::open_document(pdf, std::string_view(wrong));
    ASSERT_FALSE(refused) << wrong;
    EXPECT_EQ(refused.error(), CoreError::wrong_password()) << wrong;
  }
  // The fixture sets just the user password, so "owner" is its default owner password. Either of
  // the two opens the document.
  for (const char* right : {"secret", "owner"}) {
    auto doc = pdfium::open_document(pdf, std::string_view(right));
    ASSERT_TRUE(doc) << right;
    EXPECT_EQ(pdfium::document_page_count(*doc), 2);
  }
  // A protected file that opens without a password needs none.
  const Bytes open_protected = PdfBuilder().pages(1).encrypt({.user_password = ""}).build();
  EXPECT_TRUE(pdfium::open_document(open_protected, std::nullopt));

  // page_count has no password parameter, so a locked file can only end in the encrypted error
  // here.
  auto count = pdfium::page_count(pdf);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().kind, CoreErrorKind::Encrypted);
}

TEST_F(PdfiumDocumentTest, UnreadableBytesAreParseErrors) {
  // Plain text, no bytes at all and a PDF cut short must give the same error, with code 3 and the
  // full text compared.
  for (const Bytes& bytes : {to_bytes("not a PDF"), Bytes{}, truncated(simple_pdf(2), 40)}) {
    auto doc = pdfium::open_document(bytes, std::nullopt);
    ASSERT_FALSE(doc);
    EXPECT_EQ(
        doc.error(),
        CoreError::parse("pdfium no pudo abrir el PDF: no es un PDF o está dañado (código 3)"));
  }
}

TEST_F(PdfiumDocumentTest, FailureTextsAndMapping) {
  using Kind = pdfium::PdfiumFailure::Kind;
  // Known codes are kept. In pdfium 0 means no error, which cannot describe a load that failed, so
  // it becomes the unknown error 1, and so does a code outside the known range such as 99.
  EXPECT_EQ(pdfium::PdfiumFailure::document_load(4).code, 4u);
  EXPECT_EQ(pdfium::PdfiumFailure::document_load(0).code, 1u);
  EXPECT_EQ(pdfium::PdfiumFailure::document_load(99).code, 1u);
  EXPECT_EQ(pdfium::map_error(pdfium::PdfiumFailure::document_load(4)).kind,
            CoreErrorKind::Encrypted);
  // Code 4, the password one, is the single code mapped to the encrypted kind. The others up to 6
  // are parse errors and keep their number in the message, so that it can still be traced.
  for (unsigned long code : {1ul, 2ul, 3ul, 5ul, 6ul}) {
    const CoreError e = pdfium::map_error(pdfium::PdfiumFailure::document_load(code));
    EXPECT_EQ(e.kind, CoreErrorKind::Parse);
    EXPECT_TRUE(starts_with(e.message, "pdfium no pudo abrir el PDF: ")) << e.message;
    EXPECT_NE(e.message.find("(código " + std::to_string(code) + ")"), std::string::npos);
  }
  EXPECT_EQ(pdfium::map_error(pdfium::PdfiumFailure::of(Kind::PageLoad)).kind,
            CoreErrorKind::Parse);
}

TEST_F(PdfiumDocumentTest, PageCountBorrowsTheBytes) {
  const Bytes pdf = simple_pdf(7);
  auto count = pdfium::page_count(pdf);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 7);
  // The temporary lives until the end of the full expression, so the call can borrow its bytes
  // without a copy.
  auto bad = pdfium::page_count(to_bytes("%PDF-1.7 garbage"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreErrorKind::Parse);
}

TEST_F(PdfiumDocumentTest, PageSizesAreTheDisplayedBoxes) {
  const Bytes pdf =
      PdfBuilder()
          .page(PageShape().media(Box{0, 0, 600, 400}))
          .page(PageShape().media(Box{0, 0, 600, 400}).rotated(90))
          .page(PageShape().media(Box{0, 0, 600, 400}).rotated(270).crop({50, 20, 250, 120}))
          .page(PageShape().media(Box{600, 400, 0, 0}))  // reversed corners
          .page(PageShape().media(Box{0, 0, 300, 500}).rotated(-90))
          .page(PageShape().media(Box{0, 0, 300, 500}).rotated(180))
          .build();
  auto doc = open(pdf);
  auto sizes = pdfium::page_sizes(doc);
  ASSERT_TRUE(sizes) << error::fmt(sizes.error());
  // A turn of 90, 270 or -90 swaps the sides and 180 does not. On the third page the crop box is
  // 250 - 50 = 200 wide and 120 - 20 = 100 high, so at 270 degrees it shows as 100 x 200. Reversed
  // corners still give a positive size.
  const std::vector<PageSize> expected = {{600, 400}, {400, 600}, {100, 200},
                                          {600, 400}, {500, 300}, {300, 500}};
  EXPECT_EQ(*sizes, expected);
  // pdfinfo agrees on the rotated crop box.
  EXPECT_NE(pdfinfo(pdf, "-f 3 -l 3").output.find("200 x 100 pts"), std::string::npos);
}

TEST_F(PdfiumDocumentTest, LoadPageChecksTheIndex) {
  auto doc = open(simple_pdf(3));
  // The two values just outside the valid range of 0 to 2. A negative index must be refused with
  // its sign kept in the message.
  for (std::int64_t index : {-1, 3}) {
    auto page = pdfium::load_page(doc, index);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(),
              CoreError::invalid_argument("página " + std::to_string(index) +
                                          " fuera de rango (el PDF tiene 3, 0-indexed)"));
  }
  EXPECT_TRUE(pdfium::load_page(doc, 2));
  EXPECT_TRUE(pdfium::load_page(doc, 0));
}

TEST_F(PdfiumDocumentTest, FormEnvironmentOnlyForDocumentsWithAForm) {
  // Object 4 is both the page's annotation and the form's field, a field merged with its single
  // widget.
  RawPdf with_form = raw_pages({RawPage("", "/Annots [4 0 R]")}, "/AcroForm << /Fields [4 0 R] >>");
  with_form.object(4,
                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [72 700 272 720] /P "
                   "10 0 R >>");
  auto form_doc = open(with_form.build());
  EXPECT_TRUE(form_doc.has_form());
  auto plain = open(simple_pdf(1));
  EXPECT_FALSE(plain.has_form());

  // The document moves with its form and closes once.
  pdfium::PdfiumDocument moved = std::move(form_doc);
  EXPECT_TRUE(moved.has_form());
  // The count is taken through the new owner, which shows that the document handle moved along
  // with the form.
  EXPECT_EQ(pdfium::document_page_count(moved), 1);
}

TEST_F(PdfiumDocumentTest, SharedBytesStayWithTheDocument) {
  auto bytes = std::make_shared<const Bytes>(simple_pdf(4));
  // The weak pointer observes the buffer without keeping it alive. Once the shared pointer is
  // moved into open_document, the document is the one holder left.
  std::weak_ptr<const Bytes> watch = bytes;
  {
    auto doc = pdfium::open_document(std::move(bytes), std::nullopt);
    ASSERT_TRUE(doc);
    // pdfium goes on reading from the buffer after loading, so it must last as long as the
    // document does.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(pdfium::document_page_count(*doc), 4);
  }
  // The document was destroyed at the end of the block, and the bytes must have been released with
  // it.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zv::testing
