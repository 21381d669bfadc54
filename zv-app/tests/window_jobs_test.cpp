// The workers of the image-conversion and signing windows over hostile
// input: every case ends with the text the window shows, never a hang, a
// crash or an allocation the input asks for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include "zvapp/cert_sign/job.h"
#include "zvapp/image_convert_window/image_convert_window.h"
#include "zvcore/tools/protect.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/image_convert.h"
#include "zvtest/identities.h"
#include "zvtest/image_fixtures.h"
#include "zvtest/main_loop.h"
#include "zvtest/pdf_fixtures.h"
#include "zvtest/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using zv::testing::IdentityMaker;
using zv::testing::KeyKind;
using zv::testing::TempDir;

std::string tr(std::string_view key) {
  return std::string(i18n::tr(key));
}

fs::path write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

Bytes text_bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

class WindowJobs : public zv::testing::MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    i18n::init_language("en");
  }
  TempDir dir_;
};

TEST_F(WindowJobs, SigningStopsAtTheFirstFailureWithItsText) {
  IdentityMaker maker;
  const auto rsa = maker.self_signed(KeyKind::Rsa2048, "/CN=Ada Signer");
  const fs::path pdf = write(dir_.path() / "contract.pdf", zv::testing::simple_pdf(1));
  const fs::path p12 = write(dir_.path() / "ada.p12", maker.pkcs12(rsa, "secret"));
  const Bytes whole = maker.pkcs12(rsa, "secret");
  const fs::path truncated =
      write(dir_.path() / "cut.p12", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  const fs::path slow =
      write(dir_.path() / "slow.p12", maker.pkcs12(rsa, "secret", "-iter 1000001"));
  auto locked = protect::protect(zv::testing::simple_pdf(1), SecretString("pw"), std::nullopt);
  ASSERT_TRUE(locked);
  const fs::path encrypted = write(dir_.path() / "locked.pdf", *locked);
  const Bytes whole_pdf = zv::testing::simple_pdf(1);
  const fs::path damaged =
      write(dir_.path() / "cut.pdf", Bytes(whole_pdf.begin(), whole_pdf.begin() + 40));
  const fs::path fifo = dir_.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: far larger than any certificate, yet no disk space.
  const fs::path huge = write(dir_.path() / "huge.p12", whole);
  fs::resize_file(huge, std::uintmax_t{8} << 30);
  // Sparse too: one byte past what the window reads (an 8 GiB file on a
  // machine of 24 GiB), refused before a byte of it is read.
  const fs::path huge_pdf = write(dir_.path() / "huge.pdf", whole_pdf);
  fs::resize_file(huge_pdf, cert_sign::max_pdf_bytes() + 1);
  // The file's name, isolated, leads the translated reason.
  const auto named = [](const char* name) {
    return std::string("\u201C\u2068") + name + "\u2069\u201D: ";
  };

  struct Case {
    const char* label;
    fs::path pdf, p12;
    const char* passphrase;
    std::string text;  // what the window shows; a prefix for the signer's own messages
  };
  const Case cases[] = {
      // A FIFO or a device picked as the PDF fails at once with the system's text.
      {"fifo as PDF", fifo, p12, "secret", named("fifo")},
      {"device as PDF", "/dev/zero", p12, "secret", named("zero")},
      {"missing PDF", dir_.path() / "gone.pdf", p12, "secret", named("gone.pdf")},
      {"PDF too large to hold", huge_pdf, p12, "secret",
       named("huge.pdf") + tr("cli.error.tooLarge")},
      {"fifo as certificate", pdf, fifo, "secret", tr("certSign.error.importFailed")},
      {"truncated certificate", pdf, truncated, "secret", tr("certSign.error.importFailed")},
      {"certificate of 8 GiB", pdf, huge, "secret", tr("certSign.error.importFailed")},
      {"iterations over a million", pdf, slow, "secret", tr("certSign.error.importFailed")},
      {"wrong passphrase", pdf, p12, "wrong", tr("certSign.error.badPassphrase")},
      // The PDF's own failures read as the tool pages give them, without a
      // word of the core's (no password can be typed in this window).
      {"PDF that needs a password", encrypted, p12, "secret", tr("engine.error.protectedFile")},
      {"damaged PDF", damaged, p12, "secret", tr("engine.error.parse")},
  };
  for (const Case& c : cases) {
    const cert_sign::CertSignOutcome out =
        cert_sign::sign_pdf_job({.pdf = c.pdf, .p12 = c.p12, .passphrase = c.passphrase});
    const auto* failed = std::get_if<cert_sign::Failed>(&out);
    ASSERT_NE(failed, nullptr) << c.label;
    EXPECT_TRUE(failed->text.starts_with(c.text)) << c.label << ": " << failed->text;
    EXPECT_EQ(failed->text.find("cifrado"), std::string::npos) << c.label;
  }
}

TEST_F(WindowJobs, SigningGivesTheIdentityAndWhetherItExpired) {
  IdentityMaker maker;
  const fs::path pdf = write(dir_.path() / "contract.pdf", zv::testing::simple_pdf(1));
  struct Case {
    zv::testing::Identity identity;
    std::string label;
    bool expired;
  };
  const Case cases[] = {
      {maker.self_signed(KeyKind::P256, "/CN=Ada Signer"), "Ada Signer (issued by Ada Signer)",
       false},
      {maker.expired(KeyKind::Rsa2048, "/CN=Old Signer"), "Old Signer (issued by Old Signer)",
       true},
  };
  for (const Case& c : cases) {
    const fs::path p12 = write(dir_.path() / "id.p12", maker.pkcs12(c.identity, "secret"));
    // The worker of the window, on the pool as the window runs it.
    std::optional<cert_sign::CertSignOutcome> out;
    task::spawn([&]() -> task::Task<void> {
      auto running = cert_sign::run_sign_job({.pdf = pdf, .p12 = p12, .passphrase = "secret"});
      out = co_await std::move(running);
      quit();
    });
    ASSERT_TRUE(run());
    ASSERT_TRUE(out);
    const auto* done = std::get_if<cert_sign::Signed>(&*out);
    ASSERT_NE(done, nullptr) << c.label;
    EXPECT_EQ(done->identity_label, c.label);
    EXPECT_EQ(done->expired, c.expired);
    const auto pdfsig =
        zv::testing::run_command("pdfsig '" + zv::testing::write_temp(done->pdf) + "' 2>&1");
    EXPECT_NE(pdfsig.output.find("Signature is Valid."), std::string::npos) << pdfsig.output;
  }
}

TEST_F(WindowJobs, ConversionOfLyingImages) {
  using image_convert_window::failure_text;
  const fs::path secret = write(dir_.path() / "secret.png",
                                zv::testing::make_png(zv::testing::solid_image(2, 2, {255, 0, 0})));
  const std::string svg_head =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "width='20' height='20'><image width='20' height='20' xlink:href='";
  struct Case {
    const char* label;
    Bytes input;
    std::optional<std::string> failure;  // none: converts
  };
  const Case cases[] = {
      {"PNG header claiming 100000 x 100000",
       zv::testing::PngShape{.width = 100000, .height = 100000, .write_idat = false}.build(),
       "The image is too large (limit: 80 megapixels)."},
      // Drawn without what they point at.
      {"SVG pointing at a local file", text_bytes(svg_head + secret.string() + "'/></svg>"),
       std::nullopt},
      {"SVG pointing at a URL", text_bytes(svg_head + "http://127.0.0.1:9/a.png'/></svg>"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<task::JobResult<Result<Bytes>>> out;
    task::spawn([&]() -> task::Task<void> {
      auto running =
          image_convert_window::convert_image_job({std::make_shared<const Bytes>(c.input), {}});
      out = co_await std::move(running);
      quit();
    });
    ASSERT_TRUE(run()) << c.label;
    ASSERT_TRUE(out && out->has_value()) << c.label;
    const Result<Bytes>& converted = **out;
    if (c.failure) {
      ASSERT_FALSE(converted) << c.label;
      EXPECT_EQ(failure_text(converted.error()), *c.failure);
    } else {
      ASSERT_TRUE(converted) << c.label;
      const auto png = zv::testing::decode_png_rgba(*converted);
      EXPECT_EQ(png.width, 20u);
      EXPECT_FALSE(zv::testing::near(png.at(10, 10), {255, 0, 0, 255}, 0)) << c.label;
    }
  }
}

}  // namespace
}  // namespace zv
