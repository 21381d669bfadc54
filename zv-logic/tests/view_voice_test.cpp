#include <gtest/gtest.h>

#include "zvlogic/view/voice.h"

namespace zv::voice {
namespace {

TEST(Voice, SpeakingActionsFollowTheState) {
  EXPECT_EQ(speech_actions(0), (SpeechActions{false, false, false}));
  EXPECT_EQ(speech_actions(1), (SpeechActions{true, false, true}));
  EXPECT_EQ(speech_actions(2), (SpeechActions{false, true, true}));
}

// A selection is read unless its text holds nothing to read; then, as
// without a selection, the whole document is.
TEST(Voice, ABlankSelectionReadsTheWholeDocument) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},       {" \n\t ", std::nullopt},
      {"Hola.", "Hola."},           {"  Hola. ", "  Hola. "},  // read as it is
  };
  for (const auto& [selected, read] : cases) {
    EXPECT_EQ(selection_to_read(selected), read) << selected.value_or("(none)");
  }
}

TEST(Voice, OneClientStartAtATime) {
  StartGate gate;
  using Step = StartGate::Step;
  EXPECT_EQ(gate.request("first", false), Step::Start);
  EXPECT_TRUE(gate.starting());
  // Presses during the start only replace the text.
  EXPECT_EQ(gate.request("second", false), Step::Wait);
  EXPECT_EQ(gate.request("third", true), Step::Wait);
  EXPECT_EQ(gate.started(true), "third");
  EXPECT_FALSE(gate.starting());
  EXPECT_EQ(gate.request("next", true), Step::Speak);

  // A failed start drops the waiting text; the next press tries again.
  EXPECT_EQ(gate.request("a", false), Step::Start);
  EXPECT_EQ(gate.started(false), std::nullopt);
  EXPECT_EQ(gate.request("b", false), Step::Start);
}

}  // namespace
}  // namespace zv::voice
