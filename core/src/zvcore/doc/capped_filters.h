// Stream decoders that stop at the library's decoded-size cap.
//
// qpdf decodes object streams and cross-reference streams itself while it
// reads a file, without any bound on the decoded size. The expanding filters
// (Flate, LZW, run length) are therefore replaced, process-wide, by versions
// whose output passes through a counter that throws at
// kMaxDecodedStreamBytes. Filters that cannot expand much (ASCIIHex,
// ASCII85) keep qpdf's own implementation.
#pragma once

namespace zv::doc {

// Registers the capped decoders with qpdf; idempotent and thread-safe.
void install_capped_filters();

// True when a capped decoder on this thread hit the cap since the last call;
// clears the mark. qpdf turns a failing decoder into a warning, so this is
// how callers learn why a decode failed.
bool take_decode_limit_hit();

}  // namespace zv::doc
