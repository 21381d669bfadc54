// The PDFium bridge: loading the renderer, documents and pages, page text,
// links, search, outline, rendering and page-image export.
#pragma once

#include "pdfium/document.h"
#include "pdfium/library.h"
#include "pdfium/page_text.h"
#include "pdfium/render.h"
