/*
 * Checks the rules that turn the selected document's facts into what the window shows: its titles,
 * and whether save, undo and redo are available. Both titles and action_states take a pointer, and
 * null stands for the home page, where no document is selected. The remaining tests cover
 * text-only path helpers, which compare paths and derive display names, and the format of the
 * timing line.
 */
#include "zvlogic/window_rules.h"

#include <gtest/gtest.h>

namespace zv::window_rules {
namespace {

TEST(WindowRules, TitlesOfASelectedDocument) {
  DocumentFacts doc{.display_name = "a.pdf", .path = "/home/u/docs/a.pdf", .saved = false};
  Titles t = titles(&doc, "Zorvia");
  EXPECT_EQ(t.header_title, "• a.pdf");
  EXPECT_EQ(t.header_subtitle, "/home/u/docs");
  EXPECT_EQ(t.window_title, "a.pdf — Zorvia");  // never marked
  doc.saved = true;
  EXPECT_EQ(titles(&doc, "Zorvia").header_title, "a.pdf");

  // From bytes, or in the root folder.
  DocumentFacts bytes{.display_name = "PDF", .path = std::nullopt, .saved = false};
  EXPECT_EQ(titles(&bytes, "Zorvia").header_subtitle, "");
  EXPECT_EQ(path_text(bytes.path), "");
  DocumentFacts root{.display_name = "r.pdf", .path = "/r.pdf"};
  // The root folder keeps its slash, whereas a bare relative name has no folder to show and gives
  // an empty subtitle.
  EXPECT_EQ(titles(&root, "Zorvia").header_subtitle, "/");
  DocumentFacts relative{.display_name = "r.pdf", .path = "r.pdf"};
  EXPECT_EQ(titles(&relative, "Zorvia").header_subtitle, "");
  // Bytes that are not UTF-8 are shown replaced.
  DocumentFacts odd{.display_name = "x.pdf", .path = std::string("/d\xff/x.pdf")};
  EXPECT_EQ(titles(&odd, "Zorvia").header_subtitle, "/d\xEF\xBF\xBD");
}

TEST(WindowRules, HomePageShowsTheBrandAlone) {
  Titles t = titles(nullptr, "Zorvia");
  EXPECT_EQ(t.header_title, "Zorvia");
  EXPECT_EQ(t.header_subtitle, "");
  EXPECT_EQ(t.window_title, "Zorvia");
  ActionStates s = action_states(nullptr);
  EXPECT_FALSE(s.save || s.undo || s.redo);
}

TEST(WindowRules, UndoAndRedoFollowTheHistoryIndex) {
  struct Case {
    std::size_t current, entries;
    bool undo, redo;
  };
  // current counts from zero: undo needs an entry before it and redo one after it. Index 1 of 3
  // has both, index 1 of 2 only undo. Save does not depend on the history.
  for (const Case c : {Case{0, 1, false, false}, Case{1, 2, true, false}, Case{0, 2, false, true},
                       Case{1, 3, true, true}}) {
    DocumentFacts doc{.display_name = "a", .current = c.current, .entries = c.entries};
    ActionStates s = action_states(&doc);
    EXPECT_TRUE(s.save);
    EXPECT_EQ(s.undo, c.undo) << c.current << "/" << c.entries;
    EXPECT_EQ(s.redo, c.redo) << c.current << "/" << c.entries;
  }
}

TEST(WindowRules, LexicalPathComparison) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Doubled slashes, inner "." parts and a trailing slash make no difference. ".." is not
  // resolved, since with a symbolic link the result could be another file, and a leading "./" and
  // letter case both count.
  const Case cases[] = {
      {"/a/b.pdf", "/a/b.pdf", true},     {"/a//b.pdf", "/a/b.pdf", true},
      {"/a/./b.pdf", "/a/b.pdf", true},   {"/a/b/", "/a/b", true},
      {"./a/b.pdf", "./a/./b.pdf", true}, {"./a", "a", false},
      {"/a/../b.pdf", "/b.pdf", false},   {"/a/b.pdf", "/a/B.pdf", false},
      {"a/b.pdf", "/a/b.pdf", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_path_lexically(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(WindowRules, DisplayNameAndTimingLine) {
  EXPECT_EQ(display_name_of("/x/report.pdf"), "report.pdf");
  // Neither the root nor a path ending in ".." has a file name, so the result is empty.
  EXPECT_EQ(display_name_of("/"), "");
  EXPECT_EQ(display_name_of("/x/.."), "");
  EXPECT_EQ(display_name_of(std::string("/x/r\xff.pdf")), "r\xEF\xBF\xBD.pdf");
  // Cut to whole milliseconds, not rounded: 12999 µs is 12 ms.
  EXPECT_EQ(timing_line("leer", std::chrono::microseconds(12999)), "[tiempo] leer: 12 ms\n");
  EXPECT_EQ(timing_line("abrir en el motor", std::chrono::nanoseconds(0)),
            "[tiempo] abrir en el motor: 0 ms\n");
}

}  // namespace
}  // namespace zv::window_rules
