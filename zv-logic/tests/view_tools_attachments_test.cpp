#include "zvlogic/view/tools/attachments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zv::tools_panel {
namespace {

AttachmentInfo file(std::string name) {
  AttachmentInfo info;
  info.name = std::move(name);
  return info;
}

// Unique names in byte order (upper case before lower, UTF-8 after ASCII),
// whatever order they were ticked in; a new list drops the names it lacks.
TEST(AttachmentsPage, TickedNames) {
  TickedNames ticks;
  for (const char* name : {"z.txt", "a.txt", "Z.txt", "\xc3\xa9t\xc3\xa9.pdf", "a.txt", "../x"}) {
    ticks.set(name, true);
  }
  EXPECT_EQ(ticks.names(),
            (std::vector<std::string>{"../x", "Z.txt", "a.txt", "z.txt", "\xc3\xa9t\xc3\xa9.pdf"}));
  EXPECT_EQ(ticks.count(), 5U);
  ticks.set("a.txt", false);
  ticks.set("never.txt", false);
  EXPECT_FALSE(ticks.contains("a.txt"));
  EXPECT_TRUE(ticks.contains("Z.txt"));
  EXPECT_FALSE(ticks.contains("z.TXT"));

  // Byte for byte: "Z.txt " (trailing blank) is another name.
  const std::vector<AttachmentInfo> listed = {file("z.txt"), file("Z.txt "), file("../x"),
                                              file("new.bin")};
  ticks.keep_listed(listed);
  EXPECT_EQ(ticks.names(), (std::vector<std::string>{"../x", "z.txt"}));
  ticks.keep_listed({});
  EXPECT_TRUE(ticks.empty());
}

TEST(AttachmentsPage, RemoveLabelCounts) {
  EXPECT_EQ(remove_label(0), "Remove the checked ones (0)");
  EXPECT_EQ(remove_label(2), "Remove the checked ones (2)");
  EXPECT_EQ(remove_label(10000), "Remove the checked ones (10000)");
}

// Sizes as GLib writes them: decimal units after a no-break space, bytes
// counted in words.
TEST(AttachmentsPage, RowDetails) {
  struct Case {
    std::optional<std::uint64_t> size;
    std::optional<std::string> mime;
    bool annotation;
    std::optional<std::uint32_t> page;
    const char* details;
  };
  const Case cases[] = {
      {1234, "text/plain", false, std::nullopt,
       "1.2\u00a0kB · text/plain · in the attachments panel"},
      {std::nullopt, std::nullopt, true, 3, "pinned to page 3"},
      {0, "", true, std::nullopt, "0 bytes · pinned to a page"},
      {52'428'800, "application/pdf", true, 1, "52.4\u00a0MB · application/pdf · pinned to page 1"},
      // A page number on a name-tree file does not make it an annotation's.
      {std::nullopt, "image/png", false, 2, "image/png · in the attachments panel"},
  };
  for (const Case& c : cases) {
    AttachmentInfo info = file("f");
    info.size = c.size;
    info.mime_type = c.mime;
    info.from_annotation = c.annotation;
    info.page = c.page;
    EXPECT_EQ(attachment_details(info), c.details);
  }
}

// Names come as written, never as markup; only bidirectional controls are
// made visible so they cannot reorder the row.
TEST(AttachmentsPage, RowsKeepNamesAsWritten) {
  const std::string long_name(300, 'n');
  const std::vector<AttachmentInfo> listed = {file("R&D <b>"), file("../x"), file(long_name),
                                              file("a\x01"
                                                   "b"),
                                              file("\xe2\x80\xae"
                                                   "fdp.exe")};
  const std::vector<AttachmentRow> rows = attachment_rows(listed);
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_EQ(rows[0].shown_name, "R&D <b>");
  EXPECT_EQ(rows[0].extract_label, "Extract “R&D <b>”");
  EXPECT_EQ(rows[1].shown_name, "../x");
  EXPECT_EQ(rows[2].shown_name, long_name);
  EXPECT_EQ(rows[3].shown_name,
            "a\x01"
            "b");
  EXPECT_EQ(rows[4].name,
            "\xe2\x80\xae"
            "fdp.exe");
  EXPECT_EQ(rows[4].shown_name.find("\xe2\x80\xae"), std::string::npos);
  EXPECT_EQ(attachments_legend(1), "This PDF carries 1 file inside:");
  EXPECT_EQ(attachments_legend(3), "This PDF carries 3 files inside:");
}

TEST(AttachmentsPage, PickLimits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::vector<std::uint64_t> sizes;
    bool fits;
  };
  const Case cases[] = {
      {{}, true},
      {std::vector<std::uint64_t>(20, 0), true},
      {std::vector<std::uint64_t>(21, 0), false},
      {{52'428'800}, true},
      {{52'428'800, 1}, false},
      {{26'214'400, 26'214'400}, true},
      {{8ULL << 30}, false},  // a sparse 8 GiB file
      {{kMax, kMax}, false},  // no sum wraps round
      {{1, kMax}, false},
  };
  // A refusal names the limit that was passed, never a setting.
  const std::string too_many = "At most 20 files can be added at a time.";
  const std::string too_large = "Together the files can be at most 50\u00a0MB; these are larger.";
  for (const Case& c : cases) {
    EXPECT_EQ(within_attachment_limits(c.sizes), c.fits) << c.sizes.size();
    const std::string refusal = attachment_limits_refusal(c.sizes);
    if (c.fits) {
      EXPECT_EQ(refusal, "") << c.sizes.size();
    } else {
      EXPECT_EQ(refusal, c.sizes.size() > 20 ? too_many : too_large) << c.sizes.size();
    }
  }
}

TEST(AttachmentsPage, RunReports) {
  EXPECT_TRUE(added_report({}).empty());
  EXPECT_EQ(added_report({{"a.txt", "b (2).txt", "c.pdf"}, {"x", "y"}}),
            (ReportRows{{RowKind::Caption, "They ended up inside as: a.txt, b (2).txt, c.pdf", {}},
                        {RowKind::Muted, "The 2 it already carried are kept.", {}}}));
  EXPECT_EQ(added_report({{"a.txt"}, {}}),
            (ReportRows{{RowKind::Caption, "They ended up inside as: a.txt", {}}}));

  EXPECT_EQ(removal_report(true, {{"a.txt"}, {"gone.txt"}, 1500}),
            (ReportRows{{RowKind::Caption, "Removed: a.txt", {}},
                        {RowKind::Muted, "The PDF is 1.5\u00a0kB lighter.", {}},
                        {RowKind::Muted, "They were no longer in the document: gone.txt", {}}}));
  // A removal that made the file larger says 0 bytes.
  EXPECT_EQ(removal_report(true, {{"a", "b"}, {}, -20}),
            (ReportRows{{RowKind::Caption, "Removed: a, b", {}},
                        {RowKind::Muted, "The PDF is 0 bytes lighter.", {}}}));
  EXPECT_EQ(
      removal_report(false, {{}, {"x"}, 0}),
      (ReportRows{{RowKind::Muted, "None of those files was in the PDF: nothing was removed.", {}},
                  {RowKind::Muted, "They were no longer in the document: x", {}}}));
}

}  // namespace
}  // namespace zv::tools_panel
