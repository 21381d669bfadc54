// Loading the PDFium renderer at run time: the library path rule, the one
// load per process, the table of entry points bound by name and the
// process-wide lock that every call into the library takes.
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "zvcore/pdfium/fpdf_api.h"

// Every entry point the program calls; a library lacking any one of them is
// refused.
#define ZV_PDFIUM_ENTRY_POINTS(X)    \
  X(FPDF_InitLibrary)                \
  X(FPDF_LoadMemDocument64)          \
  X(FPDF_GetLastError)               \
  X(FPDF_CloseDocument)              \
  X(FPDF_GetPageCount)               \
  X(FPDF_GetPageSizeByIndexF)        \
  X(FPDF_LoadPage)                   \
  X(FPDF_ClosePage)                  \
  X(FPDF_GetPageWidthF)              \
  X(FPDF_GetPageHeightF)             \
  X(FPDF_PageToDevice)               \
  X(FPDFDOC_InitFormFillEnvironment) \
  X(FPDFDOC_ExitFormFillEnvironment) \
  X(FPDF_GetFormType)                \
  X(FPDFText_LoadPage)               \
  X(FPDFText_ClosePage)              \
  X(FPDFText_CountChars)             \
  X(FPDFText_GetUnicode)             \
  X(FPDFText_IsGenerated)            \
  X(FPDFText_GetLooseCharBox)        \
  X(FPDFText_FindStart)              \
  X(FPDFText_FindNext)               \
  X(FPDFText_GetSchResultIndex)      \
  X(FPDFText_GetSchCount)            \
  X(FPDFText_FindClose)              \
  X(FPDFText_CountRects)             \
  X(FPDFText_GetRect)                \
  X(FPDFLink_Enumerate)              \
  X(FPDFLink_GetAnnotRect)           \
  X(FPDFLink_GetDest)                \
  X(FPDFLink_GetAction)              \
  X(FPDFAction_GetType)              \
  X(FPDFAction_GetDest)              \
  X(FPDFAction_GetURIPath)           \
  X(FPDFDest_GetDestPageIndex)       \
  X(FPDFDest_GetView)                \
  X(FPDFDest_GetLocationInPage)      \
  X(FPDFBookmark_GetFirstChild)      \
  X(FPDFBookmark_GetNextSibling)     \
  X(FPDFBookmark_GetTitle)           \
  X(FPDFBookmark_GetDest)            \
  X(FPDFBookmark_GetAction)          \
  X(FPDFBitmap_CreateEx)             \
  X(FPDFBitmap_FillRect)             \
  X(FPDFBitmap_GetBuffer)            \
  X(FPDFBitmap_GetWidth)             \
  X(FPDFBitmap_GetHeight)            \
  X(FPDFBitmap_GetStride)            \
  X(FPDFBitmap_GetFormat)            \
  X(FPDFBitmap_Destroy)              \
  X(FPDF_RenderPageBitmap)           \
  X(FPDF_FFLDraw)

namespace zv {

namespace engine {

// The renderer to load: the path in QUILLET_PDFIUM_PATH when it names one;
// else the packaged renderer ("/app/lib/libpdfium.so" inside a Flatpak
// sandbox, else libpdfium.so in the installed library directory), which is
// put into the variable. Called once at process start, before anything can
// load the renderer.
std::string pdfium_library_path();

}  // namespace engine

namespace pdfium {

// The variable naming the renderer library, and the name used without it.
inline constexpr const char* kLibraryPathVariable = "QUILLET_PDFIUM_PATH";
inline constexpr const char* kDefaultLibraryName = "libpdfium.so";
inline constexpr const char* kFlatpakLibraryPath = "/app/lib/libpdfium.so";
inline constexpr const char* kFlatpakMarker = "/.flatpak-info";

// The installed library directory, a build setting.
std::string installed_library_dir();
// The packaged path for a sandbox marker file: the Flatpak path when the
// marker exists (links followed), else the installed directory's library.
std::string packaged_library_path(const char* flatpak_marker);
// The path rule with a given marker; pdfium_library_path uses "/.flatpak-info".
std::string set_packaged_library_path(const char* flatpak_marker);

// The bound entry points.
struct Api {
#define ZV_PDFIUM_FIELD(name) decltype(&::name) name = nullptr;
  ZV_PDFIUM_ENTRY_POINTS(ZV_PDFIUM_FIELD)
#undef ZV_PDFIUM_FIELD
};

// Loads the library on first use; every later call returns the same
// outcome. The error is the full message that every operation reports.
std::expected<void, std::string> load_library();

// The table; only valid after load_library succeeded.
const Api& api();

// The one lock around every call into the library. It lives in storage that
// is never destroyed, since threads may still call in while the process
// exits.
std::mutex& library_lock();

// Calls one entry point under the lock.
template <class Fn, class... Args>
auto call(Fn fn, Args... args) {
  std::lock_guard<std::mutex> guard(library_lock());
  return fn(args...);
}

}  // namespace pdfium
}  // namespace zv
