/*
 * Exercises the helpers that read or edit objects inside a loaded document, and the filter that
 * cleans up pen strokes. Typically a case describes a tiny PDF as text, loads it, calls a helper
 * on it and then inspects the live objects, since edits happen in memory on the same PdfDocument.
 * In one_page the extra bodies become objects 4, 5 and so on in the order given, so references
 * such as 4 0 R in a case depend on that order. Damaged or missing objects are expected to give an
 * empty result from readers and an error from editors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zvcore/annotate.h"
#include "zvcore/doc.h"
#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using testing::PdfBuilder;
using testing::RawPdf;

// Reports a failed load with EXPECT_TRUE because the ASSERT macros of gtest return without a value
// and so cannot stand in a function that returns one.
PdfDocument load(const Bytes& bytes) {
  auto doc = doc::load_document(bytes);
  EXPECT_TRUE(doc) << error::fmt(doc.error());
  return std::move(*doc);
}

// A one-page document whose page is object 3, with the page body given.
PdfDocument one_page(const std::string& page_entries, std::vector<std::string> extra = {}) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // /F9 marks the resources of the parent: a page that shows this key got it by inheritance. Its
  // target is the catalog, as the tests look for the key and not for a font.
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F9 1 0 R >> >> >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] " + page_entries + " >>");
  std::uint32_t n = 4;
  for (auto& body : extra) raw.object(n++, std::move(body));
  return load(raw.build());
}

// The page is written as object 3 both by one_page and by the tests here that number their objects
// by hand; a different layout would need its own reference.
const ObjectRef kPage{3, 0};

TEST(ObjectReaders, TolerateMissingAndWrongTypes) {
  // Object 50 does not exist, /S leads to a stream and /R leads to the integer 7, so each reader
  // meets a dangling reference, a wrong type and a value behind a reference.
  auto doc = one_page("/Missing 50 0 R /S 4 0 R /D << /A 1 >> /N 3 /R 5 0 R",
                      {"<< /Length 0 >>\nstream\n\nendstream", "7"});
  auto page = *doc::lookup(doc, kPage);
  EXPECT_FALSE(doc::get_dict(doc, page, "Missing"));
  EXPECT_FALSE(doc::get_dict(doc, page, "S"));  // a stream is not a dictionary
  EXPECT_FALSE(doc::get_dict(doc, page, "Absent"));
  ASSERT_TRUE(doc::get_dict(doc, page, "D"));
  EXPECT_FALSE(doc::get_array(doc, page, "D"));
  EXPECT_FALSE(doc::lookup(doc, {50, 0}));

  EXPECT_EQ(doc::as_f32(QPDFObjectHandle::newInteger(3)), 3.0f);
  EXPECT_EQ(doc::as_f32(QPDFObjectHandle::parse("2.5")), 2.5f);
  EXPECT_FALSE(doc::as_f32(page.getKey("/R")));  // references are not followed
  EXPECT_FALSE(doc::as_f32(QPDFObjectHandle::newName("/X")));

  // Parsing needs the document as context here, because the text contains indirect references.
  // Both readers keep the order and skip what does not fit: the name and the string appear in
  // neither result, and the integer 7 counts as a float.
  auto items = QPDFObjectHandle::parse(&doc.pdf(), "[1 0 R /X 2 0 R 4.5 (s) 7]").getArrayAsVector();
  EXPECT_EQ(doc::array_refs(items), (std::vector<ObjectRef>{{1, 0}, {2, 0}}));
  EXPECT_EQ(doc::array_f32s(items), (std::vector<float>{4.5f, 7.0f}));
}

TEST(ObjectReaders, PageAnnots) {
  auto direct = one_page("/Annots [10 0 R 11 0 R]");
  // Objects 10 and 11 are not in the file, yet both entries count: the array is listed without
  // checking what its items lead to.
  EXPECT_EQ(doc::page_annots(direct, kPage).size(), 2u);
  EXPECT_FALSE(doc::page_annots_ref(direct, kPage));
  auto indirect = one_page("/Annots 4 0 R", {"[<< /Subtype /Text >>]"});
  EXPECT_EQ(doc::page_annots(indirect, kPage).size(), 1u);
  // A reference comes back when /Annots itself is indirect; the direct array above gives none,
  // though it has annotations.
  EXPECT_EQ(doc::page_annots_ref(indirect, kPage), (ObjectRef{4, 0}));
  auto wrong = one_page("/Annots 5");
  EXPECT_TRUE(doc::page_annots(wrong, kPage).empty());
  // A page that does not exist gives an empty list, just like a value of the wrong type.
  EXPECT_TRUE(doc::page_annots(wrong, {77, 0}).empty());
}

TEST(SplitTokens, UnicodeWhiteSpace) {
  using V = std::vector<std::string>;
  EXPECT_EQ(doc::split_tokens("  /Helv 12 Tf\t0 g\r\n"), (V{"/Helv", "12", "Tf", "0", "g"}));
  // The bytes are U+00A0, then U+3000 with U+2028, then U+0085. The literal is cut before b, c and
  // d because a hex escape swallows the hex digits that follow it, so \xA0b would be one escape.
  EXPECT_EQ(doc::split_tokens("a\xC2\xA0"
                              "b\xE3\x80\x80\xE2\x80\xA8"
                              "c\xC2\x85"
                              "d"),
            (V{"a", "b", "c", "d"}));
  EXPECT_TRUE(doc::split_tokens(" \t ").empty());
}

TEST(NameTree, WalksOnceWithinLimits) {
  // Root 4 has kids 5 and back to 4; kid 5 holds names.
  auto doc = one_page("", {"<< /Kids [5 0 R 4 0 R] >>", "<< /Names [(a) 1 0 R 5 (b) (odd)] >>"});
  // The last two arguments are the depth limit and the entry limit.
  auto scan = doc::collect_name_tree(doc, doc.pdf().getObject(4, 0), 32, 100);
  // The five items of /Names are read in pairs: (a) with 1 0 R, then 5 with (b). A key that is not
  // a string becomes an empty name, and (odd) is dropped because it has no value.
  ASSERT_EQ(scan.entries.size(), 2u);
  EXPECT_EQ(scan.entries[0].first, "a");
  EXPECT_TRUE(scan.entries[0].second.isIndirect());
  EXPECT_EQ(scan.entries[1].first, "");
  EXPECT_EQ(scan.entries[1].second.getStringValue(), "b");
  // Each visited node is listed once. The kid that points back to 4 is not entered again, and by
  // itself it does not mark the scan as truncated.
  EXPECT_EQ(scan.nodes, (std::vector<ObjectRef>{{4, 0}, {5, 0}}));

  EXPECT_FALSE(scan.truncated);

  // Stopping at the entry limit shows; reaching it exactly does not.
  auto limited = doc::collect_name_tree(doc, doc.pdf().getObject(4, 0), 32, 1);
  EXPECT_EQ(limited.entries.size(), 1u);
  EXPECT_TRUE(limited.truncated);
  auto exact = doc::collect_name_tree(doc, doc.pdf().getObject(4, 0), 32, 2);
  EXPECT_EQ(exact.entries.size(), 2u);
  EXPECT_FALSE(exact.truncated);
}

TEST(NameTree, DepthLimit) {
  // A chain of 34 nodes; each has one name, so the depth reached shows.
  std::vector<std::string> nodes;
  // Node i is object 4 + i and names object 5 + i as its kid, so n0 sits in object 4 and n33,
  // which has no kids, in object 37.
  for (int i = 0; i < 34; ++i) {
    const int self = 4 + i;
    std::string body = "<< /Names [(n" + std::to_string(i) + ") 1]";
    if (i + 1 < 34) body += " /Kids [" + std::to_string(self + 1) + " 0 R]";
    nodes.push_back(body + " >>");
  }
  auto doc = one_page("", nodes);
  auto scan = doc::collect_name_tree(doc, doc.pdf().getObject(4, 0), 32, 1000);
  ASSERT_EQ(scan.entries.size(), 33u);  // depths 0 to 32
  EXPECT_EQ(scan.entries.back().first, "n32");
  EXPECT_TRUE(scan.truncated);
  // The root has depth 0, so n33 lies at depth 33: limit 32 cuts it off, while limit 33 reaches
  // the whole chain.
  EXPECT_FALSE(doc::collect_name_tree(doc, doc.pdf().getObject(4, 0), 33, 1000).truncated);
}

TEST(UniqueResourceName, AvoidsEveryPrefix) {
  struct Case {
    std::string resources;
    std::string expected;
  } cases[] = {
      {"<< >>", "QuilletWatermark"},
      {"<< /Font << /QuilletWatermark0 1 0 R >> >>", "QuilletWatermark_2"},
      {"<< /XObject << /QuilletWatermark_20 1 0 R >> >>", "QuilletWatermark_3"},
      {"<< /X << /MyQuilletWatermark 1 >> >>", "QuilletWatermark"},
      {"<< /A [ << /QuilletWatermark 1 >> ] /B << /QuilletWatermark_2 1 >> >>",
       "QuilletWatermark_3"},
  };
  // A name is taken when some key starts with it, at whatever depth the key lies. With
  // /QuilletWatermark_20 present, both the plain name and QuilletWatermark_2 are prefixes of it,
  // which leaves QuilletWatermark_3. /MyQuilletWatermark contains the name but does not start with
  // it, so it blocks nothing.
  for (const auto& c : cases) {
    auto doc = one_page("/Resources " + c.resources);
    EXPECT_EQ(doc::unique_resource_name(doc, "QuilletWatermark"), c.expected) << c.resources;
  }
  // Keys inside stream dictionaries count too.
  auto in_stream = one_page("", {"<< /QuilletPageNum 1 /Length 0 >>\nstream\n\nendstream"});
  EXPECT_EQ(doc::unique_resource_name(in_stream, "QuilletPageNum"), "QuilletPageNum_2");
}

TEST(PageResources, Localize) {
  auto shared = one_page("/Resources 4 0 R", {"<< /Font << >> >>"});
  ASSERT_TRUE(doc::localize_page_resources(shared, kPage));
  // A page with its own /Resources keeps them as they are, even when they are a reference;
  // localizing replaces inheritance, not sharing through the page's own entry.
  EXPECT_TRUE(doc::lookup(shared, kPage)->getKey("/Resources").isIndirect());

  // No own /Resources: a direct copy of the parent's (here held directly).
  auto inherits = one_page("");
  ASSERT_TRUE(doc::localize_page_resources(inherits, kPage));
  auto res = doc::lookup(inherits, kPage)->getKey("/Resources");
  EXPECT_FALSE(res.isIndirect());
  EXPECT_TRUE(res.getKey("/Font").hasKey("/F9"));
  // Changing the copy leaves the parent alone.
  res.replaceKey("/New", QPDFObjectHandle::newInteger(1));
  EXPECT_FALSE(inherits.pdf().getObject(2, 0).getKey("/Resources").hasKey("/New"));

  auto missing = doc::localize_page_resources(inherits, {88, 0});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreErrorKind::Parse);
}

TEST(PageResources, LocalizeCopiesReferencedParentResources) {
  RawPdf raw;
  raw.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  raw.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 4 0 R >>");
  raw.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  raw.object(4, "<< /ProcSet [/PDF] >>");
  // The parent holds its resources by reference here. If the page merely took over 4 0 R, a later
  // edit through this page would reach everything else that uses object 4, so the result has to be
  // a direct dictionary.
  auto doc = load(raw.build());
  ASSERT_TRUE(doc::localize_page_resources(doc, kPage));
  auto res = doc::lookup(doc, kPage)->getKey("/Resources");
  EXPECT_FALSE(res.isIndirect());
  EXPECT_TRUE(res.hasKey("/ProcSet"));
}

TEST(PageResources, RegisterFont) {
  auto doc = one_page("/Resources << /Font 4 0 R >>", {"<< >>", "<< /Type /Font >>"});
  ASSERT_TRUE(doc::register_font(doc, kPage, {5, 0}, "ZvF0"));
  // The referenced /Font dictionary was changed, not replaced.
  EXPECT_TRUE(doc.pdf().getObject(4, 0).getKey("/ZvF0").isIndirect());

  auto fresh = one_page("");
  // The page starts without /Resources, so registering must first give it its own; the check reads
  // the page's own key, which does not follow inheritance. Object 2 is the page tree node: the
  // target is not checked to be a font.
  ASSERT_TRUE(doc::register_font(fresh, kPage, {2, 0}, "A"));
  EXPECT_TRUE(doc::lookup(fresh, kPage)->getKey("/Resources").getKey("/Font").hasKey("/A"));

  auto bad_font = one_page("/Resources << /Font 7 >>");
  auto r = doc::register_font(bad_font, kPage, {2, 0}, "A");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreErrorKind::Parse);
  EXPECT_TRUE(r.error().message.starts_with("/Resources/Font inválido: "));

  // The message tells a broken /Resources from a broken /Font inside it. Just the start of each
  // text is compared, leaving the detail after the colon free to change.
  auto bad_res = one_page("/Resources 12");
  auto r2 = doc::register_font(bad_res, kPage, {2, 0}, "A");
  ASSERT_FALSE(r2);
  EXPECT_TRUE(r2.error().message.starts_with("el /Resources de la página no es válido: "));
}

TEST(PageResources, OpacityState) {
  // Opacity is clamped to 0 to 1 before it is written: 1.7 becomes 1 and -0.2 becomes 0. Comparing
  // the unparsed text also fixes how the number is spelled in the file.
  for (const auto& [opacity, text] : {std::pair{1.7f, "1"}, {-0.2f, "0"}, {0.25f, "0.25"}}) {
    auto doc = one_page("/Resources << >>");
    ASSERT_TRUE(doc::add_opacity_gstate(doc, kPage, "GS", opacity));
    auto gs = doc::lookup(doc, kPage)->getKey("/Resources").getKey("/ExtGState").getKey("/GS");
    ASSERT_TRUE(gs.isIndirect());
    EXPECT_EQ(gs.getKey("/ca").unparse(), text);
    EXPECT_EQ(gs.getKey("/CA").unparse(), text);
    EXPECT_EQ(gs.getKey("/Type").getName(), "/ExtGState");
  }
  // An /ExtGState held by reference is followed, as /Font is.
  auto indirect = one_page("/Resources << /ExtGState 4 0 R >>", {"<< /Old 1 0 R >>"});
  ASSERT_TRUE(doc::add_opacity_gstate(indirect, kPage, "GS", 0.5f));
  EXPECT_TRUE(indirect.pdf().getObject(4, 0).hasKey("/GS"));
  EXPECT_TRUE(indirect.pdf().getObject(4, 0).hasKey("/Old"));

  auto wrong = one_page("/Resources << /ExtGState 3 >>");
  auto r = doc::add_opacity_gstate(wrong, kPage, "GS", 0.5f);
  ASSERT_FALSE(r);
  // An unusable /ExtGState is reported as Write, whereas register_font reports an unusable /Font
  // as Parse.
  EXPECT_EQ(r.error().kind, CoreErrorKind::Write);
  EXPECT_TRUE(r.error().message.starts_with("no se pudo añadir /ExtGState: "));
}

// The decoded data of every item of the page's /Contents.
std::vector<std::string> content_data(PdfDocument& doc) {
  // Expects /Contents to be an array, the form append_page_content leaves it in. An item that
  // cannot be decoded gets a marker text, so positions still match the array.
  std::vector<std::string> out;
  for (auto& item : doc::lookup(doc, kPage)->getKey("/Contents").getArrayAsVector()) {
    auto data = doc::decode_stream(item);
    out.push_back(data ? std::string(data->begin(), data->end()) : "<not a stream>");
  }
  return out;
}

TEST(PageContent, Append) {
  const std::vector<doc::Operation> ops = {{"q", {}}, {"Q", {}}};
  auto contents_of = [](PdfDocument& d) { return doc::lookup(d, kPage)->getKey("/Contents"); };

  // Existing content is put between a q stream and a Q stream, its own
  // stream left as it is.
  auto single = one_page("/Contents 4 0 R", {"<< /Length 0 >>\nstream\n\nendstream"});
  ASSERT_TRUE(doc::append_page_content(single, kPage, ops));
  auto c1 = contents_of(single);
  ASSERT_EQ(c1.getArrayNItems(), 4);
  EXPECT_EQ(c1.getArrayItem(1).getObjGen(), QPDFObjGen(4, 0));
  EXPECT_EQ(content_data(single), (std::vector<std::string>{"q\n", "", "\nQ\n", "q\nQ"}));

  auto none = one_page("");
  ASSERT_TRUE(doc::append_page_content(none, kPage, ops));
  // With no earlier content there is nothing to isolate, so the new stream stands alone.
  EXPECT_EQ(contents_of(none).getArrayNItems(), 1);

  // /Contents given as a reference to an array keeps its streams flat.
  auto array_ref = one_page("/Contents 4 0 R", {"[5 0 R]", "<< /Length 0 >>\nstream\n\nendstream"});
  ASSERT_TRUE(doc::append_page_content(array_ref, kPage, ops));
  auto c3 = contents_of(array_ref);
  // The referenced array is unpacked into the new one: opener, stream 5, closer, added content.
  // Keeping 4 0 R as an item would nest an array where a stream belongs.
  ASSERT_EQ(c3.getArrayNItems(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(c3.getArrayItem(i).isStream()) << i;
  EXPECT_EQ(c3.getArrayItem(1).getObjGen(), QPDFObjGen(5, 0));
  auto saved = doc::save_document(array_ref);
  ASSERT_TRUE(saved);
  EXPECT_EQ(testing::qpdf_check(*saved).status, 0) << testing::qpdf_check(*saved).output;
}

TEST(PageContent, IsolationCountsTheNestingOnce) {
  const std::vector<doc::Operation> ops = {{"0 g", {}}};
  struct Case {
    std::string content;
    std::string open;
    std::string close;
  } cases[] = {
      {"0.1 0 0 0.1 0 0 cm 0 0 1000 1000 re f", "q\n", "\nQ\n"},
      {"q 1 0 0 1 200 300 cm 0 0 50 50 re f", "q\n", "\nQ\nQ\n"},
      {"q q (Q) Tj", "q\n", "\nQ\nQ\nQ\n"},   // a Q in a string does not count
      {"Q 0 0 1 1 re f", "q\nq\n", "\nQ\n"},  // an extra Q cannot pop our q
      {"q Q Q q q", "q\nq\n", "\nQ\nQ\nQ\n"},
      {"Qq qQ", "q\n", "\nQ\n"},  // longer operators do not count
  };
  // The opener has one q, plus one for each Q that would pop below the starting level; the closer
  // has a Q for each level still open. For "q Q Q q q" the depth falls to -1, so two q go in
  // front; the level then runs 3, 2, 1, 2, 3 and three Q close it. Without this, a leftover cm
  // such as the 0.1 scale would also act on the appended operators.
  for (const auto& c : cases) {
    auto doc = one_page("/Contents 4 0 R", {"<< /Length " + std::to_string(c.content.size()) +
                                            " >>\nstream\n" + c.content + "\nendstream"});
    ASSERT_TRUE(doc::append_page_content(doc, kPage, ops));
    ASSERT_TRUE(doc::append_page_content(doc, kPage, ops));  // no second isolation
    EXPECT_EQ(content_data(doc),
              (std::vector<std::string>{c.open, c.content, c.close, "0 g", "0 g"}))
        << c.content;
  }
}

TEST(Strokes, DropNonFinitePoints) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  using annotate::Stroke;
  // Points are dropped one by one, then strokes: the first keeps two of its three points, the
  // second is left with one and goes, as does the empty one. A NaN that slipped through would fail
  // the comparison, since NaN equals nothing.
  auto kept = annotate::first_drawable_stroke(
      {{{1, 1}, {nan, 2}, {3, 3}}, {{5, 5}, {inf, 1}}, {}, {{0, 0}, {1, 1}}});
  EXPECT_EQ(kept, (std::vector<Stroke>{{{1, 1}, {3, 3}}, {{0, 0}, {1, 1}}}));
}

}  // namespace
}  // namespace zv
