// The texts that code puts together (sizes, percentages, page sizes, the
// failure lines of the signing window and of a batch run) read as each
// language writes them. The interface language is chosen once per process,
// so every language runs in a child of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "zvlogic/batch/file_job.h"
#include "zvlogic/batch/run.h"
#include "zvlogic/i18n.h"
#include "zvlogic/signer.h"
#include "zvlogic/tools/scope.h"
#include "zvlogic/view/cert_sign.h"
#include "zvlogic/view/image_convert.h"
#include "zvlogic/view/tools/attachments.h"
#include "zvlogic/view/tools/kit.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

struct Expected {
  std::string got;
  std::string want;
};

// Runs `check` in a child whose interface language is `code`; the child
// prints every text that differs and fails.
void in_language(const char* code, const std::function<std::vector<Expected>()>& check) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (i18n::init_language(code) != code) {
          std::fprintf(stderr, "language %s not taken\n", code);
          std::exit(2);
        }
        int differing = 0;
        for (const Expected& e : check()) {
          if (e.got == e.want) continue;
          std::fprintf(stderr, "got  \"%s\"\nwant \"%s\"\n", e.got.c_str(), e.want.c_str());
          ++differing;
        }
        std::exit(differing == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << code;
}

// A decimal unit stays with its number.
std::string nbsp(const std::string& number, const std::string& unit) {
  return number + "\u00a0" + unit;
}

TEST(TextsByLanguage, ByteSizes) {
  struct Language {
    const char* code;
    std::vector<std::pair<std::uint64_t, std::string>> sizes;
  };
  const Language languages[] = {
      {"en",
       {{0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, nbsp("1.0", "kB")},
        {24'149, nbsp("24.1", "kB")},
        {24'150, nbsp("24.2", "kB")},
        // What would round to 1000.0 kB is written in the next unit.
        {999'949, nbsp("999.9", "kB")},
        {999'950, nbsp("1.0", "MB")},
        {10'000'000, nbsp("10.0", "MB")},
        {std::numeric_limits<std::uint64_t>::max(), nbsp("18.4", "EB")}}},
      {"de", {{1, "1 Byte"}, {126, "126 Byte"}, {24'100, nbsp("24,1", "kB")}}},
      {"ar",
       {{1, "بايت واحد"},
        {2, "بايتان"},
        {126, "126 بايت"},
        {24'100, nbsp("24.1", "كيلوبايت")},
        {10'000'000, nbsp("10.0", "ميغابايت")}}},
      {"ja", {{126, "126 バイト"}, {18'400, nbsp("18.4", "kB")}}},
      {"zh", {{31, "31 字节"}, {18'400, nbsp("18.4", "kB")}}},
  };
  for (const Language& l : languages) {
    in_language(l.code, [&] {
      std::vector<Expected> out;
      for (const auto& [bytes, text] : l.sizes) out.push_back({i18n::byte_size(bytes), text});
      return out;
    });
  }
}

TEST(TextsByLanguage, NumbersAndPageSizes) {
  struct Language {
    const char* code;
    std::string opacity;  // the caption of a slider at 0.3
    std::string letter;   // a Letter page
    std::string odd;      // a page of no paper size, in millimeters
    std::string scale;    // the image window's SVG size at 2.5
  };
  const Language languages[] = {
      {"en", "Opacity: 30%", "612 × 792 pt (Letter)", "210 × 297 mm", "SVG size: ×2.5"},
      {"de", "Deckkraft: 30\u00a0%", "612 × 792 pt (US Letter)", "210 × 297 mm", "SVG-Größe: ×2,5"},
      {"tr", "Opaklık: %30", "612 × 792 pt (Letter)", "210 × 297 mm", ""},
      {"ru", "Непрозрачность: 30\u00a0%", "612 × 792 пт (Letter)", "210 × 297 мм", ""},
  };
  for (const Language& l : languages) {
    in_language(l.code, [&] {
      return std::vector<Expected>{
          {tools_panel::caption_text("overlay.opacityLabel", 0.3,
                                     tools_panel::CaptionNumber::Percent),
           l.opacity},
          {tools::page_size_summary(612, 792), l.letter},
          {tools::scale_target_label(std::nullopt, 595.28f, 841.89f, false), l.odd},
          {l.scale.empty() ? "" : image_convert_window::svg_scale_caption(2.5), l.scale},
      };
    });
  }
}

// The attachments legend when the list shows only the first files: the
// count of all (its plural form), or more than the count's limit, and how
// many the list shows; the plain legend when the list holds them all.
TEST(TextsByLanguage, AttachmentsLegendOfAPartialList) {
  struct Case {
    const char* code;
    std::size_t listed;
    std::size_t total;
    bool more;
    std::string text;
  };
  const Case cases[] = {
      {"en", 4096, 10'000, false,
       "This PDF carries 10000 files inside; the list shows the first 4096:"},
      {"en", 4096, 50'000, true,
       "This PDF carries more than 50000 files inside; the list shows the first 4096:"},
      {"en", 2, 2, false, "This PDF carries 2 files inside:"},
      // A tree cut at its depth limit: every file read is listed.
      {"en", 33, 33, true,
       "This PDF carries more than 33 files inside; the list shows the first 33:"},
      {"de", 4096, 10'000, false,
       "Diese PDF enthält 10000 Dateien; die Liste zeigt die ersten 4096:"},
      {"fr", 4099, 10'003, false,
       "Ce PDF contient 10003 fichiers\u00a0; la liste montre les 4099 premiers\u00a0:"},
      {"ru", 4096, 4101, false, "В этом PDF 4101 вложенный файл; в списке показаны первые 4096:"},
      {"ru", 4096, 4102, false, "В этом PDF 4102 вложенных файла; в списке показаны первые 4096:"},
      {"ru", 4096, 50'000, true,
       "В этом PDF более 50000 вложенных файлов; в списке показаны первые 4096:"},
      {"pl", 4096, 10'002, false,
       "W tym pliku PDF są 10002 załączniki; lista pokazuje pierwsze 4096:"},
      {"pl", 4096, 10'000, false,
       "W tym pliku PDF jest 10000 załączników; lista pokazuje pierwsze 4096:"},
      {"ar", 4096, 10'000, false, "يحتوي ملف PDF هذا على 10000 مرفق، وتعرض القائمة أول 4096 منها:"},
      {"ar", 4096, 4111, false, "يحتوي ملف PDF هذا على 4111 مرفقًا، وتعرض القائمة أول 4096 منها:"},
      {"ja", 4096, 50'000, true,
       "このPDFには50000個を超えるファイルが含まれています。一覧には最初の4096個を表示しています"
       "："},
      {"zh", 4096, 10'000, false, "此 PDF 内含 10000 个文件，列表显示前 4096 个："},
  };
  for (const char* code : {"en", "de", "fr", "ru", "pl", "ar", "ja", "zh"}) {
    in_language(code, [&] {
      std::vector<Expected> out;
      for (const Case& c : cases) {
        if (std::string_view(c.code) != code) continue;
        AttachmentListing listing;
        listing.files.resize(c.listed);
        listing.total = c.total;
        listing.more = c.more;
        out.push_back({tools_panel::attachments_legend(listing), c.text});
      }
      return out;
    });
  }
}

TEST(TextsByLanguage, SigningFailures) {
  using Kind = signer::CertSignError::Kind;
  auto document = [](CoreErrorKind kind) {
    return signer::CertSignError{Kind::Document, "PDF cifrado: desbloquéalo primero", kind};
  };
  struct Case {
    signer::CertSignError error;
    const char* en;
    const char* de;
  };
  const Case cases[] = {
      {{Kind::BadPassphrase, {}},
       "The certificate password is not correct.",
       "Das Zertifikatspasswort ist falsch."},
      {{Kind::KeyTooShort, "la clave RSA es demasiado corta"},
       "The key of this certificate is too short to make a SHA-256 signature.",
       "Der Schlüssel dieses Zertifikats ist zu kurz für eine SHA-256-Signatur."},
      {{Kind::SigningFailed, "falló el cálculo de la firma ECDSA"},
       "The signature couldn’t be computed with the key of this certificate.",
       "Mit dem Schlüssel dieses Zertifikats konnte keine Signatur berechnet werden."},
      {{Kind::ChainTooLarge, "solo se reservaron 32768"},
       "The certificate and its chain are too large to fit in the signature.",
       "Das Zertifikat und seine Kette sind zu groß für die Signatur."},
      // The PDF's own failures: no password can be typed in this window.
      {document(CoreErrorKind::Encrypted),
       "This PDF is protected with a password. Open it here, remove its password, save it, then "
       "choose it again.",
       "Diese PDF ist mit einem Passwort geschützt. Öffnen Sie sie hier, entfernen Sie das "
       "Passwort, speichern Sie sie und wählen Sie sie dann erneut aus."},
      {document(CoreErrorKind::Parse), "The PDF is damaged or can’t be read.",
       "Die PDF ist beschädigt oder nicht lesbar."},
      {document(CoreErrorKind::Write), "The resulting PDF couldn’t be created.",
       "Die Ergebnis-PDF konnte nicht erstellt werden."},
      // Whatever else: the sentence alone, never the program's own words.
      {{Kind::Message, "contents_size demasiado pequeño"},
       "Signing failed for an unexpected reason.",
       "Das Signieren ist aus einem unerwarteten Grund fehlgeschlagen."},
  };
  for (const char* code : {"en", "de"}) {
    in_language(code, [&] {
      std::vector<Expected> out;
      for (const Case& c : cases) {
        out.push_back(
            {cert_sign::signing_error_message(c.error), std::string(code) == "en" ? c.en : c.de});
      }
      return out;
    });
  }
}

// The lines a batch run ends with, for inputs that fail in each way: the
// file's name and the reason joined as the language joins them.
TEST(TextsByLanguage, BatchFailureLines) {
  const fs::path dir = fs::path(::testing::TempDir()) / "batch-lines";
  fs::remove_all(dir);
  fs::create_directories(dir / "Folder.pdf");
  fs::create_directories(dir / "out");
  std::ofstream(dir / "notes.pdf") << "just some text, not a PDF\n";
  const std::string missing = std::error_code(ENOENT, std::system_category()).message();
  struct Case {
    const char* name;
    const char* en;
    std::string fr;
  };
  const Case cases[] = {
      {"Folder.pdf", "“\u2068Folder.pdf\u2069”: This is a folder, not a file.",
       "«\u00a0\u2068Folder.pdf\u2069\u00a0»\u00a0: C’est un dossier, pas un fichier."},
      {"notes.pdf", "“\u2068notes.pdf\u2069”: The PDF is damaged or can’t be read.",
       "«\u00a0\u2068notes.pdf\u2069\u00a0»\u00a0: Le PDF est endommagé ou illisible."},
      {"gone.pdf",
       "“\u2068gone.pdf\u2069”: The file or folder doesn’t exist (it may have been moved or "
       "deleted).\nSystem message: \u2068",
       "«\u00a0\u2068gone.pdf\u2069\u00a0»\u00a0: Le fichier ou le dossier n’existe pas (il a "
       "peut-être été déplacé ou supprimé).\nMessage du système\u00a0: \u2068"},
  };
  for (const char* code : {"en", "fr"}) {
    in_language(code, [&] {
      // Made here: a step's defaults are translated texts, and the first
      // translation fixes the language.
      presets::BatchStep rotate;
      rotate.tool = presets::StepTool::Rotate;
      const presets::BatchPreset preset{"", "r", {rotate}};
      std::vector<batch_window::BatchFileResult> results;
      for (const Case& c : cases) {
        results.push_back(
            batch_window::run_preset_on_file(dir / c.name, preset, "-r", dir / "out"));
      }
      const batch_window::EndReport report = batch_window::end_report(results);
      std::vector<Expected> out;
      for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string want = std::string(code) == "en" ? cases[i].en : cases[i].fr;
        if (std::string_view(cases[i].name) == "gone.pdf") want += missing + "\u2069";
        out.push_back({i < report.failures.size() ? report.failures[i] : "", want});
      }
      out.push_back({batch_window::done_text(1, 3),
                     std::string(code) == "en" ? "1 succeeded, 3 failed" : "1 réussi, 3 en échec"});
      return out;
    });
  }
}

}  // namespace
}  // namespace zv
