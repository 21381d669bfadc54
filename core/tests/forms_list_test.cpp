/*
 * Checks how a PDF's form fields are listed, using small documents assembled in memory. A test
 * describes objects, pages and annotations through FormPdf, and build() turns them into bytes.
 * listed() hands those bytes to list_fields and unwraps the result, which the test compares by
 * name, kind, flags, value and widget rectangle. Malformed form entries are expected to be skipped
 * or read as absent, while bytes that are no PDF at all give an error. The field cap is tested one
 * step lower, by calling collect_fields on a document opened for editing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvcore/forms.h"
#include "zvtest/form_fixtures.h"

namespace zv::forms {
namespace {

using testing::FormPdf;

// A failed listing is recorded as a non-fatal failure with its formatted error, and the caller
// goes on with an empty vector. Asserting the size before indexing keeps such a failure from
// becoming an out-of-range read.
std::vector<FormFieldInfo> listed(const Bytes& pdf) {
  auto fields = list_fields(pdf);
  EXPECT_TRUE(fields) << (fields ? "" : error::fmt(fields.error()));
  return fields ? *fields : std::vector<FormFieldInfo>{};
}

// Keeps the listing order, so comparing with a literal list checks order and duplicates as well as
// the names.
std::vector<std::string> names(const std::vector<FormFieldInfo>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.name);
  return out;
}

// The pointer refers into the caller's vector and holds only while that vector lives unchanged.
// The first of several equal names wins, and null means there is none.
const FormFieldInfo* by_name(const std::vector<FormFieldInfo>& fields, const std::string& name) {
  for (const auto& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

TEST(FormsList, NoFormListsNothing) {
  EXPECT_TRUE(listed(FormPdf().no_acroform().build()).empty());
  // A form dictionary without /Fields, and below one whose /Fields is a number, count as a form
  // with no fields, not as an error.
  FormPdf no_fields;
  no_fields.object(FormPdf::kAcroForm, "<< /DA (/Helv 0 Tf 0 g) >>");
  EXPECT_TRUE(listed(no_fields.build()).empty());
  FormPdf fields_not_array;
  fields_not_array.object(FormPdf::kAcroForm, "<< /Fields 7 >>");
  EXPECT_TRUE(listed(fields_not_array.build()).empty());
}

TEST(FormsList, OnlyOpeningFails) {
  const Bytes garbage = testing::to_bytes("not a pdf at all");
  // Bytes that cannot be opened as a PDF are the failing case, in contrast to the malformed forms
  // elsewhere in these tests, which still list successfully.
  auto out = list_fields(garbage);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, CoreErrorKind::Parse);
}

TEST(FormsList, FullNamesAndInheritedKind) {
  FormPdf form;
  // The parent supplies /Tx. Kid b inherits it and is Text, while kid c has its own /Ch, which
  // wins and makes it a ListBox.
  form.object(100, "<< /T (a) /FT /Tx /Kids [101 0 R 102 0 R 103 0 R] >>", true);
  form.widget(101, "/Parent 100 0 R /T (b) /Rect [0 0 10 10]");
  form.widget(102, "/Parent 100 0 R /T (c) /FT /Ch /Rect [0 0 10 10]");
  form.widget(103, "/Parent 100 0 R /T () /Rect [0 0 10 10]");
  // An empty /T is still a name part: under the parent it gives "a." with the trailing dot, and at
  // the top level it gives "".
  form.field(104, "/T () /FT /Btn /Rect [0 0 10 10]");
  // No /FT anywhere in its chain: not listed.
  form.field(105, "/T (untyped) /Rect [0 0 10 10]");
  // A UTF-16 name.
  form.field(106, "/T <FEFF00E9> /FT /Tx /Rect [0 0 10 10]");
  const auto fields = listed(form.build());
  // The untyped field 105 leaves no gap, so index 3 is the unnamed button 104. The UTF-16 name
  // U+00E9 comes back as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(names(fields), (std::vector<std::string>{"a.b", "a.c", "a.", "", "\xC3\xA9"}));
  EXPECT_EQ(fields[0].kind, FieldKind::Text);
  EXPECT_EQ(fields[1].kind, FieldKind::ListBox);
  EXPECT_EQ(fields[3].kind, FieldKind::Checkbox);
}

TEST(FormsList, KindsFlagsAndMaxLen) {
  struct Case {
    const char* entries;
    FieldKind kind;
    bool multiline, password, editable, read_only, required;
    std::optional<std::uint32_t> max_len;
  };
  // /Ff is a sum of flag bits. 8195 is 8192 + 2 + 1: password, required and read-only. 393216 is
  // 262144 + 131072: an editable combo box. 98304 is 65536 + 32768, where the push button bit wins
  // over the radio bit. A /MaxLen that is negative, fractional or 2^32, one past the 32-bit range,
  // reads as no limit.
  const Case cases[] = {
      {"/FT /Tx /Ff 4096", FieldKind::Text, true, false, false, false, false, std::nullopt},
      {"/FT /Tx /Ff 8195 /MaxLen 10", FieldKind::Text, false, true, false, true, true, 10},
      {"/FT /Tx /MaxLen -1", FieldKind::Text, false, false, false, false, false, std::nullopt},
      {"/FT /Tx /MaxLen 4.5", FieldKind::Text, false, false, false, false, false, std::nullopt},
      {"/FT /Tx /MaxLen 4294967296", FieldKind::Text, false, false, false, false, false,
       std::nullopt},
      {"/FT /Ch /Ff 393216", FieldKind::ComboBox, false, false, true, false, false, std::nullopt},
      {"/FT /Ch", FieldKind::ListBox, false, false, false, false, false, std::nullopt},
      {"/FT /Btn /Ff 98304", FieldKind::PushButton, false, false, false, false, false,
       std::nullopt},
      {"/FT /Btn /Ff 32768", FieldKind::Radio, false, false, false, false, false, std::nullopt},
      {"/FT /Btn /Ff 4.0", FieldKind::Checkbox, false, false, false, false, false, std::nullopt},
      {"/FT /Sig", FieldKind::Signature, false, false, false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    FormPdf form;
    form.field(100, std::string("/T (f) /Rect [0 0 10 10] ") + c.entries);
    const auto fields = listed(form.build());
    ASSERT_EQ(fields.size(), 1u);
    const FormFieldInfo& f = fields[0];
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.multiline, c.multiline);
    EXPECT_EQ(f.password, c.password);
    EXPECT_EQ(f.editable, c.editable);
    EXPECT_EQ(f.read_only, c.read_only);
    EXPECT_EQ(f.required, c.required);
    EXPECT_EQ(f.max_len, c.max_len);
  }
}

TEST(FormsList, ValuesOptionsAndOnStates) {
  FormPdf form;
  // Object 90 is a drawable appearance that the buttons below share; what differs is how their /AP
  // refers to it.
  form.stream(90, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
  form.field(100, "/T (box) /FT /Btn /V /Yes /Rect [0 0 10 10] " +
                      testing::button_appearance("Yes", 90, 90));
  // The on state is the name of an appearance other than /Off. A button whose /N holds just /Off
  // has none, and neither has the next one, whose /N is a single stream instead of a dictionary of
  // states.
  form.field(101, "/T (off) /FT /Btn /V /Off /Rect [0 0 10 10] /AP << /N << /Off 90 0 R >> >>");
  form.field(102, "/T (single) /FT /Btn /Rect [0 0 10 10] /AP << /N 90 0 R >>");
  form.field(103,
             "/T (list) /FT /Ch /V [(B) (C)] /Rect [0 0 10 10] "
             "/Opt [[(1) (One)] (Two) [(3)] 5 [(4) 4] [7 (Seven)]]");
  form.field(104, "/T (text) /FT /Tx /V 105 0 R /Rect [0 0 10 10] /Opt 12");
  form.object(105, "(referred)");
  form.field(106, "/T (empty) /FT /Ch /V [] /Rect [0 0 10 10]");
  form.field(107, "/T (number) /FT /Tx /V 12 /Rect [0 0 10 10]");
  const auto fields = listed(form.build());
  ASSERT_EQ(fields.size(), 7u);

  EXPECT_EQ(fields[0].value, "Yes");
  ASSERT_EQ(fields[0].widgets.size(), 1u);
  EXPECT_EQ(fields[0].widgets[0].on_state, "Yes");
  EXPECT_EQ(fields[1].value, "Off");
  EXPECT_EQ(fields[1].widgets[0].on_state, std::nullopt);
  EXPECT_EQ(fields[2].widgets[0].on_state, std::nullopt);

  EXPECT_EQ(fields[3].value, "B");
  // [(1) (One)] is an export value with its label, and a plain string such as (Two) serves as
  // both. [(4) 4] has no usable label, so the export value stands in. [(3)], 5 and [7 (Seven)]
  // lack a usable pair or export string and are dropped.
  EXPECT_EQ(fields[3].options,
            (std::vector<FieldOption>{{"1", "One"}, {"Two", "Two"}, {"4", "4"}}));
  EXPECT_EQ(fields[3].widgets[0].on_state, std::nullopt);  // not a button

  EXPECT_EQ(fields[4].value, "referred");
  EXPECT_TRUE(fields[4].options.empty());
  EXPECT_EQ(fields[5].value, "");
  EXPECT_EQ(fields[6].value, "");
}

TEST(FormsList, VisibleWidgetsInViewCoordinates) {
  FormPdf form(3, testing::Box{0, 0, 600, 800});
  form.page_entries(2, "/Rotate 90");
  // Nine kids share one field, so the checks below show which widgets survive: 101, 106 and 108.
  // Flags 2, 32 and 34 hide a widget, and 109 is an array where an annotation dictionary belongs.
  form.object(100,
              "<< /T (f) /FT /Tx /Kids [101 0 R 102 0 R 103 0 R 104 0 R 105 0 R 106 0 R "
              "107 0 R 108 0 R 109 0 R] >>",
              true);
  form.widget(101, "/Parent 100 0 R /Rect [150 260 100 200] /F 4");  // listed, corners swapped
  form.widget(102, "/Parent 100 0 R /Rect [0 0 10 10] /F 2");
  form.widget(103, "/Parent 100 0 R /Rect [0 0 10 10] /F 32");
  form.widget(104, "/Parent 100 0 R /Rect [0 0 10 10] /F 34");
  form.widget(105, "/Parent 100 0 R /Rect [0 0 10 10]", 0);  // on no page
  form.widget(106, "/Parent 100 0 R /Rect [100 200 150 260]", 3);
  form.annot(2, 106);                                  // pages 3 and 2: the lower wins
  form.widget(107, "/Parent 100 0 R /Rect [0 0 10]");  // unusable rectangle
  form.widget(108, "/Parent 100 0 R /Rect [0 0 10 10] /F 110 0 R");  // /F not followed
  form.object(110, "2");
  form.object(109, "[1 2 3]");
  form.annot(1, 109);
  const auto fields = listed(form.build());
  ASSERT_EQ(fields.size(), 1u);
  const auto& w = fields[0].widgets;
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].page, 1u);
  EXPECT_FLOAT_EQ(w[0].x, 100);
  // View coordinates start at the top left. The swapped corners sort to x 100 to 150 and y 200 to
  // 260, so y is 800 - 260 = 540 and the height is 60.
  EXPECT_FLOAT_EQ(w[0].y, 540);
  EXPECT_FLOAT_EQ(w[0].width, 50);
  EXPECT_FLOAT_EQ(w[0].height, 60);
  EXPECT_EQ(w[1].page, 2u);  // /Rotate 90
  // On the page turned by 90 degrees the axes change places: x is the old lower y, 200, y is the
  // old left x, 100, and the 50 by 60 box becomes 60 by 50.
  EXPECT_FLOAT_EQ(w[1].x, 200);
  EXPECT_FLOAT_EQ(w[1].y, 100);
  EXPECT_FLOAT_EQ(w[1].width, 60);
  EXPECT_FLOAT_EQ(w[1].height, 50);
  EXPECT_EQ(w[2].page, 1u);
  EXPECT_FLOAT_EQ(w[2].width, 10);
}

TEST(FormsList, TerminalFieldWithoutKidsIsItsOwnWidget) {
  FormPdf form;
  form.field(100, "/T (self) /FT /Tx /Rect [10 10 20 20]");
  // Kids without /T are widgets; a direct widget dictionary is passed over.
  form.object(101, "<< /T (parent) /FT /Tx /Kids [102 0 R << /Rect [0 0 5 5] >>] >>", true);
  form.widget(102, "/Parent 101 0 R /Rect [0 0 30 30]");
  const auto fields = listed(form.build());
  ASSERT_EQ(fields.size(), 2u);
  ASSERT_EQ(fields[0].widgets.size(), 1u);
  EXPECT_FLOAT_EQ(fields[0].widgets[0].width, 10);
  ASSERT_EQ(fields[1].widgets.size(), 1u);
  EXPECT_FLOAT_EQ(fields[1].widgets[0].width, 30);
}

TEST(FormsList, CyclesAndSharedKidsAreWalkedOnce) {
  FormPdf form;
  // The kid is named twice, and object 101 below points back at this one. Without a record of
  // visited objects the walk would repeat fields or never end.
  form.object(100, "<< /T (a) /FT /Tx /Kids [101 0 R 101 0 R] >>", true);
  form.object(101, "<< /T (b) /Parent 100 0 R /Kids [100 0 R 102 0 R] >>");
  form.widget(102, "/T (c) /Parent 101 0 R /Rect [0 0 10 10]");
  form.top(102);  // reached again from /Fields
  form.top(100);
  const auto fields = listed(form.build());
  EXPECT_EQ(names(fields), (std::vector<std::string>{"a.b.c"}));
}

TEST(FormsList, DepthLimit) {
  FormPdf form;
  const int levels = 40;
  for (int i = 0; i < levels; ++i) {
    const std::uint32_t n = 100 + static_cast<std::uint32_t>(i);
    std::string body = "<< /T (l" + std::to_string(i) + ") /FT /Tx ";
    // Levels use numbers 100 to 139 and leaves 1100 to 1138, so they cannot collide. The next
    // level stands before the leaf in /Kids, which is why a depth-first walk reports the deepest
    // leaf first and l0.leaf last.
    if (i + 1 < levels) {
      // Each level holds a terminal field and the next level.
      body += "/Kids [" + std::to_string(n + 1) + " 0 R " + std::to_string(n + 1000) + " 0 R]";
      form.widget(n + 1000, "/T (leaf) /Parent " + std::to_string(n) + " 0 R /Rect [0 0 1 1]");
    }
    form.object(n, body + " >>", i == 0);
  }
  const auto fields = listed(form.build());
  // Leaves hang one level below their parent: depths 1 to 32.
  ASSERT_EQ(fields.size(), 32u);
  // Depth first: the deepest leaf comes first.
  EXPECT_TRUE(fields.front().name.ends_with("l30.l31.leaf")) << fields.front().name;
  EXPECT_EQ(fields.back().name, "l0.leaf");
}

TEST(FormsList, FieldLimit) {
  FormPdf form;
  std::string kids;
  // The 20005 kids have no /FT of their own and inherit /Tx. Together they pass the cap, and the
  // collection is expected to stop at 20001 entries without an error.
  for (std::uint32_t i = 0; i < 20005; ++i) {
    const std::uint32_t n = 1000 + i;
    form.object(n, "<< /T (f" + std::to_string(i) + ") >>");
    kids += std::to_string(n) + " 0 R ";
  }
  form.object(100, "<< /T (all) /FT /Tx /Kids [" + kids + "] >>", true);
  auto edit = incremental::open_for_edit(form.build());
  ASSERT_TRUE(edit);
  EXPECT_EQ(collect_fields(*edit).size(), 20001u);
}

TEST(FormsList, WrongTypesAreAbsorbed) {
  FormPdf form;
  // A value of the wrong type counts as missing. With no usable /T or /FT, object 100 is not
  // listed, and its other bad entries must not make the listing fail.
  form.object(100, "<< /T 5 /FT (Tx) /Ff /No /Kids 7 /Opt << >> /DA 3 /MaxLen (x) >>", true);
  form.field(101, "/T (ok) /FT /Tx /Rect (no) /MK 5 /BS [1] /V << >>");
  form.field(102, "/T (dangling) /FT 999 0 R /Rect [0 0 1 1]");
  form.top(999);  // dangling /Fields entry
  // /Fields is written out by hand here so that it can also hold a bare number, which is passed
  // over like the dangling reference.
  form.object(FormPdf::kAcroForm + 0, "<< /Fields [100 0 R 101 0 R 102 0 R 999 0 R 5] >>");
  const auto fields = listed(form.build());
  EXPECT_EQ(names(fields), (std::vector<std::string>{"ok"}));
  // Stops the test before the null pointer would be dereferenced below. The field itself is kept
  // although its /Rect is a string; it just has no widget.
  ASSERT_NE(by_name(fields, "ok"), nullptr);
  EXPECT_TRUE(by_name(fields, "ok")->widgets.empty());
  EXPECT_EQ(by_name(fields, "ok")->value, "");
}

}  // namespace
}  // namespace zv::forms
