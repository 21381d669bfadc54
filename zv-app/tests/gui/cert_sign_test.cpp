// The certificate-signing window opened through its action: file names shown
// as written, signing with each kind of identity (checked by pdfsig), a wrong
// passphrase and an expired certificate, the passphrase emptied after every
// attempt, and a signing that outlives its window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "screen_input.h"
#include "secondary_window.h"
#include "zvapp/cert_sign/cert_sign.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/cert_sign.h"
#include "zvtest/identities.h"

namespace zv::cert_sign {
namespace {

namespace fs = std::filesystem;
using namespace zv::testing;

// What the row shows of its subtitle (the label's text once markup, if any,
// is taken out).
bool row_shows(GtkWidget* row, const std::string& text) {
  // A match proves that some label gathered from the row reads exactly this text, not which one,
  // so the title counts as much as the subtitle.
  std::vector<GtkWidget*> labels;
  collect_widgets(row, GTK_TYPE_LABEL, labels);
  for (GtkWidget* l : labels) {
    // GTK returns the text as drawn: a name such as "a<b.p12" comes back whole only if it was set
    // as plain text or escaped first.
    if (text_of(gtk_label_get_text(GTK_LABEL(l))) == text) return true;
  }
  return false;
}

// Drives the window in the order it needs: open it, choose a PDF and a certificate, type the
// passphrase, then sign. The members next_open_, save_to_ and saves_ are inherited; the first two
// hold the file answers and must be set before the click that asks for them.
class SignWindow : public SecondaryWindowTest {
 protected:
  // The returned state is held apart from the window, so a test can go on reading it after the
  // window has closed.
  StatePtr open_window() {
    activate_app("cert-sign");
    return state_of(slot_window(context::context().cert_sign_window));
  }
  void choose(const StatePtr& s, GtkWidget* button, const fs::path& file) {
    next_open_ = file;
    click(button);
    // Either path may match because one helper serves both buttons. The file must differ from
    // those already chosen, or the condition holds at once and nothing is waited for.
    ASSERT_TRUE(pump_until([&] { return s->pdf_path == file || s->p12_path == file; }));
  }
  void type_passphrase(const StatePtr& s, const char* text) {
    gtk_editable_set_text(GTK_EDITABLE(s->passphrase), text);
  }
  // Clicks the sign button and waits for the flow to end.
  bool sign(const StatePtr& s) {
    click(s->sign);
    // The wait relies on the click having set busy before it returns; otherwise it could end
    // before the signing began. A timeout gives false.
    return pump_until([&] { return !s->busy; }, std::chrono::seconds(30));
  }
  std::string passphrase(const StatePtr& s) {
    return text_of(gtk_editable_get_text(GTK_EDITABLE(s->passphrase)));
  }
  fs::path write(const std::string& name, const Bytes& bytes) { return write_pdf(name, bytes); }

  IdentityMaker maker_;
};

// At its default size the window shows its sign button whole, and the
// keys that close a dialog close it.
TEST_F(SignWindow, TheButtonIsInViewAndTheKeysClose) {
  const StatePtr s = open_window();
  ASSERT_TRUE(s);
  GtkWindow* window = slot_window(context::context().cert_sign_window);
  ASSERT_NE(window, nullptr);
  // Sizes mean little until the button is mapped, and the keys sent further down need an active
  // window.
  ASSERT_TRUE(
      pump_until([&] { return gtk_widget_get_mapped(s->sign) && gtk_window_is_active(window); }));
  settle();
  const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t top;
  // Gives the button's upper left corner in window coordinates. With top.y at 400 and a height of
  // 40, the lower edge is 440, which must not exceed the window's height.
  ASSERT_TRUE(gtk_widget_compute_point(s->sign, GTK_WIDGET(window), &origin, &top));
  EXPECT_GE(top.y, 0);
  EXPECT_LE(top.y + gtk_widget_get_height(s->sign), gtk_widget_get_height(GTK_WIDGET(window)));
  // A button of no height would pass both bounds above.
  EXPECT_GT(gtk_widget_get_height(s->sign), 0);

  for (const char* keys : {"Escape", "ctrl+w"}) {
    SCOPED_TRACE(keys);
    // The first round uses the window already open; Escape closes it, so the ctrl+w round has to
    // open another.
    if (!slot_window(context::context().cert_sign_window)) activate_app("cert-sign");
    GtkWindow* w = nullptr;
    // The slot is read again on each turn since the window may be new, and xdotool types into
    // whichever window has the focus.
    ASSERT_TRUE(pump_until([&] {
      w = slot_window(context::context().cert_sign_window);
      return w != nullptr && gtk_window_is_active(w);
    }));
    xdotool(std::string("key ") + keys);
    EXPECT_TRUE(
        pump_until([] { return slot_window(context::context().cert_sign_window) == nullptr; }));
  }
}

TEST_F(SignWindow, SignsWithEachIdentityAndShowsNamesAsWritten) {
  // Created before the window so that warnings from its opening count too; a label given broken
  // markup warns instead of failing.
  ToolkitWarnings warnings;
  const StatePtr s = open_window();
  ASSERT_TRUE(s);
  EXPECT_TRUE(row_shows(s->doc_row, std::string(i18n::tr("certSign.pickPdfSubtitle"))));
  EXPECT_TRUE(row_shows(s->p12_row, std::string(i18n::tr("certSign.chooseIdentityNone"))));
  EXPECT_FALSE(sensitive(s->sign));

  // Names a markup parser would eat or refuse.
  const fs::path pdf = write("R&D <b>1 &amp;.pdf", simple_pdf(1));
  choose(s, s->pick_document, pdf);
  EXPECT_TRUE(row_shows(s->doc_row, "R&D <b>1 &amp;.pdf"));
  EXPECT_FALSE(sensitive(s->sign));

  // Every certificate file is locked with "secret", so typed decides whether it opens. An expired
  // identity still signs, with a warning in the result.
  struct Case {
    const char* label;
    Identity identity;
    const char* cn;
    const char* typed;
    bool signs;
    bool expired;
  };
  const Case cases[] = {
      {"RSA", maker_.self_signed(KeyKind::Rsa2048, "/CN=Ada Signer"), "Ada Signer", "secret", true,
       false},
      {"P-256", maker_.self_signed(KeyKind::P256, "/CN=Bo Signer"), "Bo Signer", "secret", true,
       false},
      {"wrong passphrase", maker_.self_signed(KeyKind::P256, "/CN=Cy Signer"), "Cy Signer", "wrong",
       false, false},
      {"expired", maker_.expired(KeyKind::Rsa2048, "/CN=Old Signer"), "Old Signer", "secret", true,
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // n rises only where the output is named, so both names in a round share it: the first uses
    // a<b.p12 and signed0.pdf, the third id2.p12 and signed2.pdf. Fresh names also keep the wait
    // in choose meaningful.
    const std::string p12_name = n == 0 ? "a<b.p12" : "id" + std::to_string(n) + ".p12";
    choose(s, s->pick_certificate, write(p12_name, maker_.pkcs12(c.identity, "secret")));
    EXPECT_TRUE(row_shows(s->p12_row, p12_name));
    // Both files are chosen by now, so the empty passphrase is what keeps the button off.
    EXPECT_FALSE(sensitive(s->sign));
    type_passphrase(s, c.typed);
    EXPECT_TRUE(sensitive(s->sign));

    // Saves pile up over the rounds, so each compares with its own starting count: 0, 1, 2 and 2
    // for the four cases.
    const std::size_t saves = saves_.size();
    const fs::path out = dir_.path() / ("signed" + std::to_string(n++) + ".pdf");
    save_to_ = out;
    ASSERT_TRUE(sign(s));
    // Typed again for every attempt.
    EXPECT_EQ(passphrase(s), "");
    EXPECT_FALSE(sensitive(s->sign));
    EXPECT_TRUE(shown(s->result));
    const std::string result = label_text(s->result);
    if (!c.signs) {
      EXPECT_EQ(result, i18n::tr("certSign.error.badPassphrase"));
      EXPECT_TRUE(gtk_widget_has_css_class(s->result, "zv-danger"));
      // A wrong passphrase ends the attempt before any save is asked for, so the count stays and
      // no file appears.
      EXPECT_EQ(saves_.size(), saves);
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(saves_.size(), saves + 1);
    // The suggestion puts "-signed" before the extension and keeps the special characters
    // unescaped, since it is a file name and not markup.
    EXPECT_EQ(saves_.back().suggested_name, "R&D <b>1 &amp;-signed.pdf");
    EXPECT_EQ(saves_.back().folder, dir_.path());
    EXPECT_EQ(saves_.back().kind, files::FileKind::Pdf);
    EXPECT_FALSE(gtk_widget_has_css_class(s->result, "zv-danger"));
    EXPECT_EQ(result, result_text(out.filename().string(), identity_label(c.cn, c.cn), c.expired));
    // Checks the warning on its own, because the line above builds its expectation with the
    // program's own result_text.
    EXPECT_EQ(result.ends_with(i18n::tr("certSign.expiredWarning")), c.expired);
    const auto pdfsig = run_command("pdfsig '" + out.string() + "' 2>&1");
    // pdfsig reports the signature apart from the certificate, so the expired identity passes here
    // as well.
    EXPECT_NE(pdfsig.output.find("Signature is Valid."), std::string::npos) << pdfsig.output;
    EXPECT_NE(pdfsig.output.find(c.cn), std::string::npos) << pdfsig.output;
  }
  // Another PDF hides the last result; another certificate would not.
  choose(s, s->pick_document, write("other.pdf", simple_pdf(1)));
  EXPECT_FALSE(shown(s->result));
  EXPECT_TRUE(warnings.seen().empty());
}

TEST_F(SignWindow, ClosedWhileSigningStillOffersTheSave) {
  const StatePtr s = open_window();
  ASSERT_TRUE(s);
  GtkWindow* window = slot_window(context::context().cert_sign_window);
  activate_app("cert-sign");
  // A second activation must bring back the same window, not replace it.
  EXPECT_EQ(slot_window(context::context().cert_sign_window), window);

  choose(s, s->pick_document, write("contract.pdf", simple_pdf(2)));
  choose(s, s->pick_certificate,
         write("id.p12", maker_.pkcs12(maker_.self_signed(KeyKind::P256), "secret")));
  type_passphrase(s, "secret");
  // Held before the click, so that a quick signing cannot deliver its result while the window is
  // still open.
  seam::hold_window_results(true);
  save_to_ = dir_.path() / "late.pdf";
  click(s->sign);
  // These are read with no turn of the loop after the click, so busy, the emptied field and the
  // new label must be set by the click itself.
  EXPECT_TRUE(s->busy);
  EXPECT_EQ(passphrase(s), "");
  EXPECT_EQ(text_of(gtk_button_get_label(GTK_BUTTON(s->sign))), i18n::tr("certSign.signing"));
  gtk_window_close(window);
  ASSERT_TRUE(
      pump_until([] { return slot_window(context::context().cert_sign_window) == nullptr; }));
  // Released only once the slot is empty, which makes the result arrive with no window left.
  seam::hold_window_results(false);
  ASSERT_TRUE(pump_until([&] { return !s->busy; }, std::chrono::seconds(30)));
  ASSERT_EQ(saves_.size(), 1u);
  // With its window gone, the save has no parent to be shown over.
  EXPECT_EQ(saves_[0].parent, nullptr);
  EXPECT_EQ(saves_[0].suggested_name, "contract-signed.pdf");
  ASSERT_TRUE(fs::exists(dir_.path() / "late.pdf"));
  const auto pdfsig = run_command("pdfsig '" + (dir_.path() / "late.pdf").string() + "' 2>&1");
  EXPECT_NE(pdfsig.output.find("Signature is Valid."), std::string::npos) << pdfsig.output;

  // The next opening is a fresh window with nothing chosen.
  const StatePtr fresh = open_window();
  ASSERT_TRUE(fresh);
  // The old state is still held through s, so a different pointer means a state made anew.
  EXPECT_NE(fresh, s);
  EXPECT_TRUE(row_shows(fresh->doc_row, std::string(i18n::tr("certSign.pickPdfSubtitle"))));
  EXPECT_TRUE(row_shows(fresh->p12_row, std::string(i18n::tr("certSign.chooseIdentityNone"))));
  EXPECT_EQ(passphrase(fresh), "");
}

}  // namespace
}  // namespace zv::cert_sign
