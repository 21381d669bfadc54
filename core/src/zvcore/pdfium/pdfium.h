// The PDFium bridge: loading the renderer, documents and pages, page text,
// links, search, outline, rendering and page-image export.
#pragma once

#include "zvcore/pdfium/document.h"
#include "zvcore/pdfium/library.h"
#include "zvcore/pdfium/page_text.h"
#include "zvcore/pdfium/render.h"
