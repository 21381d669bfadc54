/*
 * Decides the update dialog's texts, its buttons and the link behind each button. The ids pushed
 * by dialog_model are the ones response_link understands, so the two must change together.
 */
#include "zvapp/updates/dialog_model.h"

#include "zvapp/updates/check.h"
#include "zvlogic/i18n.h"

namespace zv::updates {

using update_check::InstallKind;

std::string newer_text(const std::string& version) {
  return i18n::fill_placeholders(i18n::tr("linux.upd.newer"),
                                 {version, update_check::running_version()});
}

DialogModel dialog_model(const update_check::UpdateFeed& feed, InstallKind kind) {
  // Indexed by the numeric value of InstallKind, so the order must match the enumerators; a new
  // kind without an entry here would read past the end.
  static constexpr const char* kHowTo[] = {"linux.upd.howFlatpak", "linux.upd.howDeb",
                                           "linux.upd.howRpm", "linux.upd.howManual"};
  DialogModel m;
  m.heading = i18n::fill_placeholders(i18n::tr("linux.upd.dialogTitle"), {feed.version});
  m.body = newer_text(feed.version) + "\n\n" +
           std::string(i18n::tr(kHowTo[static_cast<std::size_t>(kind)]));
  m.responses.push_back({"close", std::string(i18n::tr("Cerrar"))});
  if (feed.notes_url) m.responses.push_back({"notes", std::string(i18n::tr("linux.upd.notes"))});
  // Packaged copies update through the system; only manual ones download.
  if (kind == InstallKind::Manual) {
    m.responses.push_back({"download", std::string(i18n::tr("linux.upd.download")), true});
  }
  return m;
}

std::optional<std::string> response_link(const update_check::UpdateFeed& feed, InstallKind kind,
                                         const std::string& id) {
  if (id == "notes") return feed.notes_url;
  // The kind is tested again, so a "download" id on a packaged copy opens nothing. Without a link
  // in the feed, the fallback address is used.
  if (id == "download" && kind == InstallKind::Manual) {
    return feed.download_url.value_or(fallback_download_url());
  }
  return std::nullopt;
}

}  // namespace zv::updates
