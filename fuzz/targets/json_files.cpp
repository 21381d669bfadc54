// seeds: json
// The text files and feeds the program reads: presets.json, watched.json,
// the update feed and the update-check state. What is written from a read
// must read back the same, with nothing dropped, and render the same again.
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "zvlogic/folders.h"
#include "zvlogic/presets.h"
#include "zvlogic/update_check.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

template <class Read, class Render>
void round_trip(std::string_view text, Read read, Render render) {
  const std::string once = render(read(text));
  const auto again = read(once);
  check(!again.dropped);
  check(render(again) == once);
}

}  // namespace

ZV_FUZZ_TARGET(json_files) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  round_trip(
      text, [](std::string_view t) { return zv::presets::read_presets(t); },
      [](const zv::presets::ReadPresets& r) { return zv::presets::render_presets(r.presets); });
  round_trip(
      text, [](std::string_view t) { return zv::folders::read_watched(t); },
      [](const zv::folders::ReadWatched& r) { return zv::folders::render_watched(r.folders); });

  namespace uc = zv::update_check;
  const uc::UpdateState state = uc::load_state(text);
  const std::string written = uc::format_state(state);
  check(uc::load_state(written) == state);
  check(uc::format_state(uc::load_state(written)) == written);

  // A feed that reads names a version and only trusted links.
  if (auto feed = uc::parse_feed(text)) {
    check(uc::parse_version(feed->version).has_value());
    for (const auto& link : {feed->notes_url, feed->download_url}) {
      if (link) check(uc::trusted_url(*link) == link);
    }
  }
}
