/*
 * Checks what the update dialog offers for each way the program was installed. dialog_model()
 * turns a feed and an install kind into heading, body and responses, and response_link() turns the
 * id of a chosen response back into a URL. Both have to follow the same rule: a download is
 * offered for a manual installation only. The texts are compared in English, so the language is
 * set first.
 */
#include "zvapp/updates/dialog_model.h"

#include <gtest/gtest.h>

#include "zvapp/updates/check.h"
#include "zvlogic/i18n.h"

namespace zv::updates {
namespace {

// Keeps the order of the responses, so comparing the ids also checks the order of the buttons.
std::vector<std::string> ids(const DialogModel& m) {
  std::vector<std::string> out;
  for (const auto& r : m.responses) out.push_back(r.id);
  return out;
}

TEST(UpdateDialogModel, ResponsesAndLinksPerInstallKind) {
  i18n::init_language("en");
  UpdateFeed with_links{"1.7.0", std::nullopt, "https://zorvia.io/notes", "https://zorvia.io/get"};
  // Without links the notes response disappears, while download stays and leads to the fallback
  // address.
  UpdateFeed bare{"1.7.0", std::nullopt, std::nullopt, std::nullopt};
  using V = std::vector<std::string>;
  struct Case {
    InstallKind kind;
    const UpdateFeed* feed;
    V responses;
    const char* how_to_start;
  };
  const Case cases[] = {
      {InstallKind::Manual, &with_links, V{"close", "notes", "download"}, "Download the new"},
      {InstallKind::Manual, &bare, V{"close", "download"}, "Download the new"},
      {InstallKind::Deb, &with_links, V{"close", "notes"}, "It arrives with your system"},
      {InstallKind::Rpm, &bare, V{"close"}, "It arrives with your system"},
      {InstallKind::Flatpak, &with_links, V{"close", "notes"}, "It arrives through your software"},
  };
  for (const Case& c : cases) {
    const DialogModel m = dialog_model(*c.feed, c.kind);
    EXPECT_EQ(ids(m), c.responses);
    EXPECT_EQ(m.heading, "Version 1.7.0 Available");
    const std::string first = "A new version is available: 1.7.0 (you have 1.6.0).\n\n";
    EXPECT_EQ(m.body.substr(0, first.size()), first);
    // The body continues right after the first paragraph with the advice for this kind.
    EXPECT_EQ(m.body.substr(first.size()).rfind(c.how_to_start, 0), 0u) << m.body;
    EXPECT_EQ(m.responses.front().label, "Close");
    for (const auto& r : m.responses) EXPECT_EQ(r.suggested, r.id == "download");
  }
  EXPECT_EQ(response_link(with_links, InstallKind::Manual, "notes"), "https://zorvia.io/notes");
  EXPECT_EQ(response_link(with_links, InstallKind::Manual, "download"), "https://zorvia.io/get");
  EXPECT_EQ(response_link(bare, InstallKind::Manual, "download"), fallback_download_url());
  // The feed has a download link, yet the install kind decides.
  EXPECT_EQ(response_link(with_links, InstallKind::Deb, "download"), std::nullopt);
  EXPECT_EQ(response_link(with_links, InstallKind::Manual, "close"), std::nullopt);
}

}  // namespace
}  // namespace zv::updates
