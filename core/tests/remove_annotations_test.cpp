#include "zvcore/tools/remove_annotations.h"

#include <gtest/gtest.h>

#include <map>

#include "zvtest/pdf_fixtures.h"

namespace zv {
namespace {

using remove_annotations::AnnotationGroup;
using remove_annotations::AnnotationGroupCounts;
using remove_annotations::RemoveAnnotationsOptions;
using testing::RawPage;
using testing::RawPdf;
using Texts = std::vector<std::string>;

const testing::Box kPageBox{0, 0, 200, 200};

RawPdf pages_with(const std::vector<std::string>& extras, const std::string& catalog = "") {
  std::vector<RawPage> pages;
  for (const auto& extra : extras) pages.emplace_back("", extra, kPageBox);
  return testing::raw_pages(pages, catalog);
}

// Four pages: page 1 holds one of each group, a listed popup of the
// highlight, a popup without parent, a number and a dangling reference;
// page 2 lists the square of page 1 again and a reply to the highlight;
// pages 3 and 4 share one array.
RawPdf mixed() {
  RawPdf raw =
      pages_with({"/Annots [40 0 R 41 0 R 42 0 R 43 0 R 44 0 R 45 0 R 46 0 R 7 99 0 R "
                  "47 0 R]",
                  "/Annots [47 0 R 48 0 R]", "/Annots 60 0 R", "/Annots 60 0 R"});
  raw.object(40, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (note) >>");
  raw.object(41, "<< /Type /Annot /Subtype /Highlight /Rect [0 0 9 9] /Popup 42 0 R >>");
  raw.object(42, "<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] /Parent 41 0 R >>");
  raw.object(43, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 9 9] /AP << /N 49 0 R >> >>");
  raw.object(44, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] >>");
  raw.object(45, "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /FT /Tx /T (f) >>");
  raw.object(46, "<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] >>");
  raw.object(47, "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>");
  raw.object(48,
             "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /IRT 41 0 R /RT /R "
             "/Contents (reply) >>");
  raw.stream(49, "/BBox [0 0 9 9] /Stamp (appearance)", "0 g 0 0 9 9 re f");
  raw.object(60, "[61 0 R 62 0 R]");
  raw.object(61, "<< /Type /Annot /Subtype /Ink /Rect [0 0 9 9] >>");
  raw.object(62, "<< /Type /Annot /Subtype /FreeText /Rect [0 0 9 9] >>");
  return raw;
}

RemoveAnnotationsOptions only(bool comments, bool marks, bool stamps, bool links) {
  return {comments, marks, stamps, links};
}

Bytes removed(const Bytes& pdf, const RemoveAnnotationsOptions& options) {
  auto out = remove_annotations::remove_annotations(pdf, options);
  EXPECT_TRUE(out) << error::fmt(out.error());
  return out ? *out : Bytes{};
}

// The /Subtype of every annotation a page lists ("?" for other items).
Texts annot_subtypes(const Bytes& pdf, int page) {
  auto q = testing::open_pdf(pdf);
  Texts out;
  auto annots = q->pages.at(static_cast<std::size_t>(page - 1)).getKey("/Annots");
  if (!annots.isArray()) return out;
  for (auto& a : annots.getArrayAsVector()) {
    auto subtype = a.isDictionary() ? a.getKey("/Subtype") : QPDFObjectHandle::newNull();
    out.push_back(subtype.isName() ? subtype.getName().substr(1) : "?");
  }
  return out;
}

// How many objects of the file have each /Subtype.
std::map<std::string, int> subtypes_in_file(const Bytes& pdf) {
  auto q = testing::open_pdf(pdf);
  std::map<std::string, int> out;
  for (auto& obj : q->getAllObjects()) {
    if (!obj.isDictionary()) continue;
    auto subtype = obj.getKey("/Subtype");
    if (subtype.isName()) ++out[subtype.getName().substr(1)];
  }
  return out;
}

// The object model's JSON of the whole output, as `qpdf --json` writes it.
std::string qpdf_json(const Bytes& pdf) {
  const auto r =
      testing::run_command("qpdf --json=2 --json-key=qpdf '" + testing::write_temp(pdf) + "' -");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

TEST(RemoveAnnotations, GroupsBySubtype) {
  const std::pair<const char*, AnnotationGroup> cases[] = {
      {"Text", AnnotationGroup::Comments},     {"Caret", AnnotationGroup::Comments},
      {"FreeText", AnnotationGroup::Comments}, {"Ink", AnnotationGroup::Marks},
      {"Line", AnnotationGroup::Marks},        {"Square", AnnotationGroup::Marks},
      {"Circle", AnnotationGroup::Marks},      {"Polygon", AnnotationGroup::Marks},
      {"PolyLine", AnnotationGroup::Marks},    {"Highlight", AnnotationGroup::Marks},
      {"Underline", AnnotationGroup::Marks},   {"Squiggly", AnnotationGroup::Marks},
      {"StrikeOut", AnnotationGroup::Marks},   {"Stamp", AnnotationGroup::Stamps},
      {"Link", AnnotationGroup::Links},        {"Popup", AnnotationGroup::Popups},
      {"Widget", AnnotationGroup::Widgets},    {"text", AnnotationGroup::Other},
      {"Sound", AnnotationGroup::Other},       {"", AnnotationGroup::Other},
      {"Link ", AnnotationGroup::Other},
  };
  for (const auto& [name, group] : cases) {
    EXPECT_EQ(remove_annotations::annotation_group(name), group) << name;
  }
}

TEST(RemoveAnnotations, CountsEachAnnotationOnce) {
  auto counts = remove_annotations::count_annotation_groups(mixed().build());
  ASSERT_TRUE(counts) << error::fmt(counts.error());
  // comments: two notes and the free text; marks: highlight, square (listed
  // twice), ink (in the shared array); other: the number and the dangling
  // reference.
  EXPECT_EQ(*counts, (AnnotationGroupCounts{3, 3, 1, 1, 1, 2, 2, 13}));

  RawPdf twice = pages_with({"/Annots [40 0 R 40 0 R << /Subtype /Text >> << /Subtype /Text >>]"});
  twice.object(40, "<< /Subtype /Text >>");
  counts = remove_annotations::count_annotation_groups(twice.build());
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->comments, 3u);  // direct dictionaries have no identity to share
}

TEST(RemoveAnnotations, RefusesEncryptedInput) {
  const Bytes locked = testing::PdfBuilder().pages(1).encrypt({"", "owner"}).build();
  const CoreError expected = CoreError::encrypted(std::string(kEncryptedInputMessage));
  auto counts = remove_annotations::count_annotation_groups(locked);
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error(), expected);
  auto out = remove_annotations::remove_annotations(locked, only(true, true, true, true));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), expected);
}

TEST(RemoveAnnotations, NothingChosenStillSavesAnew) {
  RawPdf raw = mixed();
  raw.object(90, "(unreachable)");
  const Bytes input = raw.build();
  ASSERT_GT(testing::unreachable_objects(input), 0);
  const Bytes out = removed(input, {});
  testing::expect_valid_pdf(out, 4);
  EXPECT_EQ(testing::unreachable_objects(out), 0);
  EXPECT_EQ(annot_subtypes(out, 1).size(), 10u);
  EXPECT_EQ(annot_subtypes(out, 3), (Texts{"Ink", "FreeText"}));
}

TEST(RemoveAnnotations, RemovesChosenGroupsWithTheirPopups) {
  const Bytes input = mixed().build();
  {
    SCOPED_TRACE("marks");
    const Bytes out = removed(input, only(false, true, false, false));
    testing::expect_valid_pdf(out, 4);
    // The highlight's listed popup goes with it; the square from both pages.
    EXPECT_EQ(annot_subtypes(out, 1),
              (Texts{"Text", "Stamp", "Link", "Widget", "Popup", "?", "?"}));
    EXPECT_EQ(annot_subtypes(out, 2), (Texts{"Text"}));
    EXPECT_EQ(annot_subtypes(out, 3), (Texts{"FreeText"}));
    EXPECT_EQ(annot_subtypes(out, 4), (Texts{"FreeText"}));
    // The reply to the highlight stays, no longer a reply.
    auto q = testing::open_pdf(out);
    auto reply = q->pages[1].getKey("/Annots").getArrayItem(0);
    EXPECT_EQ(reply.getKey("/Contents").getUTF8Value(), "reply");
    EXPECT_FALSE(reply.hasKey("/IRT"));
    EXPECT_FALSE(reply.hasKey("/RT"));
    const auto in_file = subtypes_in_file(out);
    EXPECT_EQ(in_file.count("Highlight") + in_file.count("Square") + in_file.count("Ink"), 0u);
    EXPECT_EQ(in_file.at("Popup"), 1);
    const std::string json = qpdf_json(out);
    EXPECT_EQ(json.find("/Highlight"), std::string::npos);
    EXPECT_EQ(json.find("/IRT"), std::string::npos);
  }
  {
    SCOPED_TRACE("comments");
    const Bytes out = removed(input, only(true, false, false, false));
    testing::expect_valid_pdf(out, 4);
    // The popup without a parent goes with the comments; the highlight's
    // popup stays with its highlight.
    EXPECT_EQ(annot_subtypes(out, 1),
              (Texts{"Highlight", "Popup", "Stamp", "Link", "Widget", "?", "?", "Square"}));
    EXPECT_EQ(annot_subtypes(out, 2), (Texts{"Square"}));
    EXPECT_EQ(annot_subtypes(out, 3), (Texts{"Ink"}));
  }
  {
    SCOPED_TRACE("stamps and links");
    const Bytes out = removed(input, only(false, false, true, true));
    testing::expect_valid_pdf(out, 4);
    EXPECT_EQ(annot_subtypes(out, 1),
              (Texts{"Text", "Highlight", "Popup", "Widget", "Popup", "?", "?", "Square"}));
    EXPECT_EQ(subtypes_in_file(out).count("Stamp"), 0u);
  }
  {
    SCOPED_TRACE("all four: widgets and other items stay; shared array emptied");
    const Bytes out = removed(input, only(true, true, true, true));
    testing::expect_valid_pdf(out, 4);
    EXPECT_EQ(annot_subtypes(out, 1), (Texts{"Widget", "?", "?"}));
    EXPECT_TRUE(testing::page_key(out, 2, "/Annots").empty());
    EXPECT_TRUE(testing::page_key(out, 3, "/Annots").empty());
    EXPECT_TRUE(testing::page_key(out, 4, "/Annots").empty());
    EXPECT_EQ(subtypes_in_file(out), (std::map<std::string, int>{{"Type1", 1}, {"Widget", 1}}));
  }
}

TEST(RemoveAnnotations, PopupsThatNoPageLists) {
  // The highlight's popup is not listed; a popup whose parent no page lists
  // goes with the comments.
  RawPdf raw = pages_with({"/Annots [40 0 R 41 0 R 43 0 R]"});
  raw.object(40, "<< /Subtype /Highlight /Popup 42 0 R /Rect [0 0 9 9] >>");
  raw.object(41, "<< /Subtype /Link /Rect [0 0 9 9] >>");
  raw.object(42, "<< /Subtype /Popup /Parent 40 0 R /Rect [0 0 9 9] >>");
  raw.object(43, "<< /Subtype /Popup /Parent 44 0 R /Rect [0 0 9 9] >>");
  raw.object(44, "<< /Subtype /Text /Popup 43 0 R /Rect [0 0 9 9] >>");
  const Bytes input = raw.build();
  const Bytes marks = removed(input, only(false, true, false, false));
  testing::expect_valid_pdf(marks, 1);
  EXPECT_EQ(annot_subtypes(marks, 1), (Texts{"Link", "Popup"}));
  const Bytes comments = removed(input, only(true, false, false, false));
  EXPECT_EQ(annot_subtypes(comments, 1), (Texts{"Highlight", "Link"}));
  const Bytes links = removed(input, only(false, false, false, true));
  EXPECT_EQ(annot_subtypes(links, 1), (Texts{"Highlight", "Popup"}));
}

TEST(RemoveAnnotations, RepeatedEntriesOfOneObject) {
  // One page lists the same five objects a thousand times over: a note with
  // its popup, a link, a square and a reply to the square.
  constexpr int kRepeats = 1000;
  std::string annots = "/Annots [";
  for (int i = 0; i < kRepeats; ++i) annots += "40 0 R 41 0 R 42 0 R 43 0 R 44 0 R ";
  annots += "]";
  RawPdf raw = pages_with({annots});
  raw.object(40, "<< /Subtype /Text /Popup 41 0 R /Rect [0 0 9 9] /Contents (note) >>");
  raw.object(41, "<< /Subtype /Popup /Parent 40 0 R /Rect [0 0 9 9] >>");
  raw.object(42, "<< /Subtype /Link /Rect [0 0 9 9] >>");
  raw.object(43, "<< /Subtype /Square /Rect [0 0 9 9] >>");
  raw.object(44, "<< /Subtype /Text /IRT 43 0 R /RT /R /Rect [0 0 9 9] /Contents (reply) >>");
  const Bytes input = raw.build();

  auto counts = remove_annotations::count_annotation_groups(input);
  ASSERT_TRUE(counts) << error::fmt(counts.error());
  EXPECT_EQ(*counts, (AnnotationGroupCounts{2, 1, 0, 1, 0, 1, 0, 5}));

  // Each kept entry stays where it was, repeats included.
  auto repeated = [](const Texts& cycle) {
    Texts out;
    for (int i = 0; i < kRepeats; ++i) out.insert(out.end(), cycle.begin(), cycle.end());
    return out;
  };
  const Bytes comments = removed(input, only(true, false, false, false));
  testing::expect_valid_pdf(comments, 1);
  EXPECT_EQ(annot_subtypes(comments, 1), repeated({"Link", "Square"}));
  EXPECT_EQ(subtypes_in_file(comments).count("Popup"), 0u);

  // The reply loses its link to the removed square once, in every entry.
  const Bytes marks = removed(input, only(false, true, false, false));
  testing::expect_valid_pdf(marks, 1);
  EXPECT_EQ(annot_subtypes(marks, 1), repeated({"Text", "Popup", "Link", "Text"}));
  auto q = testing::open_pdf(marks);
  auto items = q->pages[0].getKey("/Annots").getArrayAsVector();
  EXPECT_FALSE(items[3].hasKey("/IRT"));
  EXPECT_EQ(items[3].getObjGen(), items.back().getObjGen());
  EXPECT_EQ(subtypes_in_file(marks).at("Text"), 2);
}

// A link tagged in the structure tree: removing links drops its OBJR and
// the element that held only it, and the parent tree's pair for it; an
// element with marked content stays.
TEST(RemoveAnnotations, CleansTheStructureTree) {
  RawPdf raw = pages_with({"/Annots [44 0 R] /StructParents 0 /Tabs /S"}, "/StructTreeRoot 70 0 R");
  raw.object(44, "<< /Subtype /Link /Rect [0 0 9 9] /StructParent 1 >>");
  raw.object(70, "<< /Type /StructTreeRoot /K 71 0 R /ParentTree 75 0 R >>");
  raw.object(71, "<< /Type /StructElem /S /Document /P 70 0 R /K [72 0 R 73 0 R 74 0 R] >>");
  raw.object(72,
             "<< /Type /StructElem /S /Link /P 71 0 R /Pg 10 0 R "
             "/K << /Type /OBJR /Obj 44 0 R /Pg 10 0 R >> >>");
  raw.object(73, "<< /Type /StructElem /S /P /P 71 0 R /Pg 10 0 R /K 0 >>");
  raw.object(74, "<< /Type /StructElem /S /Span /P 71 0 R /K [] >>");
  raw.object(75, "<< /Nums [0 [73 0 R] 1 72 0 R] >>");
  const Bytes input = raw.build();

  const Bytes out = removed(input, only(false, false, false, true));
  testing::expect_valid_pdf(out, 1);
  EXPECT_TRUE(testing::page_key(out, 1, "/Annots").empty());
  auto q = testing::open_pdf(out);
  auto root = q->getRoot().getKey("/StructTreeRoot");
  auto kids = root.getKey("/K").getKey("/K");
  ASSERT_TRUE(kids.isArray());
  ASSERT_EQ(kids.getArrayNItems(), 1);
  EXPECT_EQ(kids.getArrayItem(0).getKey("/S").getName(), "/P");
  auto nums = root.getKey("/ParentTree").getKey("/Nums");
  ASSERT_EQ(nums.getArrayNItems(), 2);
  EXPECT_EQ(nums.getArrayItem(0).getIntValue(), 0);
  const std::string json = qpdf_json(out);
  EXPECT_EQ(json.find("/OBJR"), std::string::npos);
  EXPECT_EQ(json.find("/Link"), std::string::npos);
  EXPECT_EQ(json.find("/Span"), std::string::npos);

  // Nothing removed: the tree is not touched, its empty element included.
  const Bytes kept = removed(input, only(true, false, false, false));
  EXPECT_NE(qpdf_json(kept).find("/Span"), std::string::npos);
}

// Hostile shapes end without a crash or a hang; the input is never changed.
TEST(RemoveAnnotations, MalformedInputIsTolerated) {
  std::vector<std::pair<const char*, RawPdf>> cases;
  {
    // A structure tree with a /K cycle, a chain deeper than 64 and an
    // element that is its own parent tree.
    RawPdf raw = pages_with({"/Annots [44 0 R]"}, "/StructTreeRoot 70 0 R");
    raw.object(44, "<< /Subtype /Link /Rect [0 0 9 9] >>");
    raw.object(70, "<< /Type /StructTreeRoot /K [71 0 R 80 0 R 70 0 R] /ParentTree 71 0 R >>");
    raw.object(71, "<< /K [72 0 R << /Type /OBJR /Obj 44 0 R >>] /Nums 72 0 R /Kids [71 0 R] >>");
    raw.object(72, "[71 0 R 1 72 0 R]");
    for (std::uint32_t i = 0; i < 100; ++i) {
      raw.object(80 + i, i < 99 ? "<< /K " + std::to_string(81 + i) + " 0 R >>"
                                : "<< /K << /Type /OBJR /Obj 44 0 R >> >>");
    }
    cases.emplace_back("structure cycles and depth", raw);
  }
  {
    // /Annots listing the page, the catalog and itself; popups and replies
    // that point anywhere.
    RawPdf raw = pages_with({"/Annots 40 0 R /Subtype /Link"}, "/Subtype /Link");
    raw.object(40, "[40 0 R 10 0 R 1 0 R 41 0 R 42 0 R]");
    raw.object(41, "<< /Subtype /Text /Popup 41 0 R /IRT 10 0 R >>");
    raw.object(42, "<< /Subtype /Popup /Parent 42 0 R >>");
    cases.emplace_back("annotations that are pages, the catalog or themselves", raw);
  }
  {
    RawPdf raw = pages_with({"/Annots 40 0 R"}, "/StructTreeRoot 5 0 R");
    raw.object(5, "[1 2]");
    raw.object(40, "7");
    cases.emplace_back("/Annots and /StructTreeRoot of the wrong type", raw);
  }
  for (const auto& [name, raw] : cases) {
    SCOPED_TRACE(name);
    const Bytes input = raw.build();
    const Bytes copy = input;
    ASSERT_TRUE(remove_annotations::count_annotation_groups(input));
    for (const auto& options : {only(false, false, false, true), only(true, false, false, false),
                                only(true, true, true, true)}) {
      const Bytes out = removed(input, options);
      testing::expect_valid_pdf(out, 1);
    }
    EXPECT_EQ(input, copy);
  }
}

}  // namespace
}  // namespace zv
