// Renders 50 pages of a text-and-image document through the renderer
// bridge at 1x and 2x and times pdftoppm on the same pages in the same run.
//
//   zv_render_bench [README]   prints the table; with a path, also writes it
//                              into that file's results section
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zvcore/error.h"
#include "zvcore/pdfium/pdfium.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The document, the bridge's loop and pdftoppm's -l option all take their page count from here, so
// both sides render the same pages.
constexpr int kPages = 50;
// Keep this odd, so that the median is a time really measured.
constexpr int kRuns = 3;

// 50 letter pages, each with 40 lines of Helvetica text and a 400 x 300
// photo-like RGB image (deflated) drawn at 250 x 188 points.
zv::Bytes make_document() {
  QPDF pdf;
  pdf.emptyPDF();
  // One seeded generator supplies first the image noise and then the words, so each run measures
  // the same document. An extra draw in the pixel loop would change the text as well.
  std::mt19937 rng(7);
  std::string pixels;
  pixels.reserve(400 * 300 * 3);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      // One noise value is shared by the three channels, so it varies brightness more than colour.
      // The masks below wrap instead of clamping: at x = 399 the red ramp is 254, and with noise
      // 23 the sum 277 is stored as 21.
      const int noise = static_cast<int>(rng() % 24);
      pixels.push_back(static_cast<char>((x * 255 / 400 + noise) & 0xFF));
      pixels.push_back(static_cast<char>((y * 255 / 300 + noise) & 0xFF));
      pixels.push_back(static_cast<char>(((x + y) * 3 + noise) & 0xFF));
    }
  }
  auto image = QPDFObjectHandle::newStream(&pdf, pixels);
  // The pixels are stored raw, so the dictionary names no /Filter. The writer adds one when it
  // compresses the stream on output.
  image.replaceDict(QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Image /Width 400 /Height 300 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 >>"));
  auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  const char* words[] = {"lorem",  "ipsum", "dolor",        "sit",     "amet",   "consectetur",
                         "elit",   "sed",   "eiusmod",      "tempor",  "labore", "magna",
                         "aliqua", "enim",  "exercitation", "ullamco", "nisi",   "commodo"};
  // The page tree is filled by hand instead of through addPage, so /Parent in each page and /Kids
  // and /Count here have to be kept in step.
  auto pages = pdf.getRoot().getKey("/Pages");
  auto kids = QPDFObjectHandle::newArray();
  for (int p = 0; p < kPages; ++p) {
    std::string content = "BT /F1 10 Tf 12 TL 50 760 Td\n";
    for (int line = 0; line < 40; ++line) {
      content += "(";
      for (int w = 0; w < 12; ++w) {
        content += words[rng() % std::size(words)];
        content += ' ';
      }
      // The quote operator moves to the next line before it shows the text, so the first line sits
      // at 760 - 12 = 748 and the last at 280. The image reaches up to 228 and stays clear of
      // them.
      content += ") '\n";
    }
    content += "ET q 250 0 0 188 300 40 cm /Im1 Do Q\n";
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> /XObject << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    // The pages share one image object, so the file holds its data once although it is drawn 50
    // times.
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im1", image);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    page.replaceKey("/Parent", pages);
    kids.appendItem(page);
  }
  pages.replaceKey("/Kids", kids);
  pages.replaceKey("/Count", QPDFObjectHandle::newInteger(kPages));
  QPDFWriter w(pdf);
  w.setOutputMemory();
  w.setCompressStreams(true);
  w.setStaticID(true);
  w.write();
  auto buf = w.getBufferSharedPointer();
  return zv::Bytes(buf->getBuffer(), buf->getBuffer() + buf->getSize());
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, as sorting would otherwise reorder the caller's times. The list must not be empty.
// For three runs of 0.35, 0.30 and 0.31 seconds the sorted middle, v[1], is 0.31.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Opens the document and renders every page, as the engine would.
double time_bridge(const zv::Bytes& pdf, float scale) {
  // The clock starts before the document is opened, since pdftoppm has to open and parse the file
  // within its time too.
  const auto start = Clock::now();
  auto doc = zv::pdfium::open_document(pdf, std::nullopt);
  if (!doc) {
    std::cerr << zv::error::fmt(doc.error()) << "\n";
    std::exit(1);
  }
  std::size_t bytes = 0;
  for (std::uint32_t i = 0; i < kPages; ++i) {
    auto page = zv::pdfium::render_page(*doc, i, std::nullopt, scale);
    if (!page) {
      std::cerr << zv::error::fmt(page.error()) << "\n";
      std::exit(1);
    }
    // The sum of the pixel bytes proves that something was rendered. It is checked after the time
    // has been taken, and a total of zero ends the run rather than entering a meaningless time in
    // the table.
    bytes += page->pixels.size();
  }
  const double t = seconds_since(start);
  if (bytes == 0) std::exit(1);
  return t;
}

// pdftoppm writing raw PPM pages into memory-backed storage.
double time_pdftoppm(const fs::path& pdf, const fs::path& out, int dpi) {
  // The command goes through the shell, hence the quotes around the paths. The time measured
  // therefore includes starting the shell and the process. Pages count from 1 here, but from 0 in
  // the bridge's loop.
  const std::string cmd = "pdftoppm -r " + std::to_string(dpi) + " -f 1 -l " +
                          std::to_string(kPages) + " '" + pdf.string() + "' '" +
                          (out / "page").string() + "'";
  const auto start = Clock::now();
  if (std::system(cmd.c_str()) != 0) {
    std::cerr << "pdftoppm failed\n";
    std::exit(1);
  }
  const double t = seconds_since(start);
  // Clearing the pages after the time is taken keeps the deletion out of the measurement, and
  // gives the next run an empty directory.
  for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  // A path already set in the environment wins over the one fixed at build time. This has to
  // happen before the library is loaded.
  if (!std::getenv("QUILLET_PDFIUM_PATH")) ::setenv("QUILLET_PDFIUM_PATH", ZV_BENCH_PDFIUM_PATH, 1);
  if (auto loaded = zv::pdfium::load_library(); !loaded) {
    std::cerr << loaded.error() << "\n";
    return 1;
  }
  // On Linux /dev/shm is held in memory, so disk speed stays out of pdftoppm's time. The process
  // number in the name below keeps two runs at once from sharing a directory.
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = base / ("zv-render-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  const zv::Bytes pdf = make_document();
  const fs::path pdf_path = dir / "bench.pdf";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before pdftoppm opens it.
  std::ofstream(pdf_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));

  std::ostringstream table;
  const std::time_t now = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d", std::gmtime(&now));
  table << "Last run " << when << " on a machine with " << std::thread::hardware_concurrency()
        << " hardware threads:\n\n";
  table << "| scale | bridge (s) | pdftoppm (s) | ratio |\n|---|---|---|---|\n";
  bool within_goal = true;
  for (int factor : {1, 2}) {
    std::vector<double> ours, theirs;
    // The two renderers take turns, so a slow spell of the machine is likely to touch both and not
    // just one side of the ratio.
    for (int run = 0; run < kRuns; ++run) {
      ours.push_back(time_bridge(pdf, static_cast<float>(factor)));
      // A PDF point is 1/72 inch, so scale 1 corresponds to 72 dpi and scale 2 to 144. Both sides
      // then produce letter pages of 612 by 792 and 1224 by 1584 pixels.
      theirs.push_back(time_pdftoppm(pdf_path, dir / "out", 72 * factor));
    }
    const double a = median(ours), b = median(theirs), ratio = a / b;
    // A ratio above 1 means that the bridge was slower. One scale above 1.2 is enough to miss the
    // goal for the whole run: 1.5 s against 1.2 s gives 1.25 and fails.
    within_goal = within_goal && ratio <= 1.2;
    char row[160];
    std::snprintf(row, sizeof row, "| %d× | %.3f | %.3f | %.2f |\n", factor, a, b, ratio);
    table << row;
  }
  fs::remove_all(dir);
  std::cout << table.str();

  if (argc > 1) {
    // Replace everything after the results marker with this run's table.
    const std::string marker = "<!-- results -->";
    // The file is read completely before it is opened for writing further down, as that opening
    // empties it. A file that does not exist yet reads as empty text and is created with just the
    // marker and the table.
    std::ifstream in(argv[1]);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // The marker itself is kept when the text after it is cut, so the next run finds it again and
    // tables do not pile up. Text without a marker gets one at its end.
    const auto at = text.find(marker);
    if (at != std::string::npos)
      text.erase(at + marker.size());
    else
      text += "\n" + marker;
    text += "\n" + table.str();
    std::ofstream(argv[1]) << text;
  }
  // Status 2 means that the measurement worked but missed the goal, while 1 stands for a run that
  // could not be completed.
  return within_goal ? 0 : 2;
}
