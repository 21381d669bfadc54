// The image-conversion window opened through its actions: the rows each
// target and input call for, conversions checked with decoders outside our
// code (the toolkit's own PNG and JPEG loaders, dwebp), an empty file, a
// conversion that outlives clearing, and the window's single life.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "secondary_window.h"
#include "zvapp/image_convert_window/image_convert_window.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/image_convert.h"
#include "zvtest/image_fixtures.h"

namespace zv::image_convert_window {
namespace {

namespace fs = std::filesystem;
using namespace zv::testing;

// A WebP through dwebp into a PNG the toolkit reads.
std::pair<int, int> webp_size(const fs::path& file) {
  const fs::path png = file.string() + ".png";
  const auto r = run_command("dwebp '" + file.string() + "' -o '" + png.string() + "' 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  return decoded_size(png);
}

class ConvertWindow : public SecondaryWindowTest {
 protected:
  WidgetsPtr open_window() {
    activate_app("image-convert");
    return widgets_of(slot_window(context::context().image_convert_window));
  }
  // Picks the file through the pick button and waits for its detection line.
  void pick(const WidgetsPtr& w, const fs::path& file) {
    next_open_ = file;
    click(w->pick);
    ASSERT_TRUE(pump_until([&] { return shown(w->detection) && w->state.path == file; }));
    EXPECT_EQ(label_text(w->file_name), file.filename().string());
    EXPECT_FALSE(shown(w->pick));
  }
  // Converts with the chooser saving to `out`; true once the status reports.
  bool convert(const WidgetsPtr& w, const fs::path& out) {
    save_to_ = out;
    gtk_widget_set_visible(w->status, FALSE);
    click(w->convert);
    return pump_until([&] { return shown(w->status); });
  }
  fs::path file(const std::string& name, const Bytes& bytes) { return write_pdf(name, bytes); }
};

Bytes svg_of(int width, int height) {
  const std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) +
                        "' height='" + std::to_string(height) + "'><rect width='100%' " +
                        "height='100%' fill='#3a6'/></svg>";
  return Bytes(s.begin(), s.end());
}

TEST_F(ConvertWindow, ConvertsWhatEachTargetCallsFor) {
  // 30 x 20 with transparent and half-transparent pixels.
  TestImage rgba = split_image(30, 20, {200, 40, 40, 0}, {40, 40, 200, 128});
  rgba.channels = 4;
  const fs::path png = file("alpha.png", make_png(rgba));
  const fs::path svg = file("drawing.svg", svg_of(40, 30));
  enum Decoder { Toolkit, Dwebp };
  struct Case {
    fs::path input;
    guint target;
    double svg_scale;
    // Shown: quality rows, alpha warning, same-format note, SVG rows.
    bool quality, alpha, same, svg_rows;
    const char* suggested;
    Decoder decoder;
    std::pair<int, int> size;
  };
  const Case cases[] = {
      {png, 1, 1.0, true, true, false, false, "alpha.jpg", Toolkit, {30, 20}},
      {png, 2, 1.0, false, false, false, false, "alpha.webp", Dwebp, {30, 20}},
      {png, 0, 1.0, false, false, true, false, "alpha.png", Toolkit, {30, 20}},
      {svg, 0, 2.5, false, false, false, true, "drawing.png", Toolkit, {100, 75}},
      {svg, 1, 1.0, true, true, false, true, "drawing.jpg", Toolkit, {40, 30}},
  };
  const WidgetsPtr w = open_window();
  ASSERT_TRUE(w);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    if (w->state.path) click(w->clear);
    pick(w, c.input);
    gtk_drop_down_set_selected(GTK_DROP_DOWN(w->target), c.target);
    gtk_range_set_value(GTK_RANGE(w->svg_scale), c.svg_scale);
    EXPECT_EQ(shown(w->quality), c.quality);
    EXPECT_EQ(shown(w->quality_label), c.quality);
    EXPECT_EQ(shown(w->lossless_note), !c.quality);
    EXPECT_EQ(shown(w->alpha_warning), c.alpha);
    EXPECT_EQ(shown(w->same_format_note), c.same);
    EXPECT_EQ(shown(w->svg_scale), c.svg_rows);
    EXPECT_EQ(shown(w->svg_hint), c.svg_rows);
    EXPECT_TRUE(sensitive(w->convert));
    if (c.svg_rows) {
      EXPECT_EQ(label_text(w->svg_label), svg_scale_caption(c.svg_scale));
    }

    const fs::path out = dir_.path() / ("out" + std::to_string(n++));
    ASSERT_TRUE(convert(w, out));
    ASSERT_FALSE(saves_.empty());
    EXPECT_EQ(saves_.back().suggested_name, c.suggested);
    EXPECT_EQ(saves_.back().folder, dir_.path());
    EXPECT_EQ(saves_.back().kind, files::FileKind::Any);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(label_text(w->status), success_text(out.filename().string(), fs::file_size(out)));
    EXPECT_TRUE(gtk_widget_has_css_class(w->status, "zv-success"));
    EXPECT_EQ(c.decoder == Dwebp ? webp_size(out) : decoded_size(out), c.size);
  }
}

TEST_F(ConvertWindow, EmptyFileClearingDuringAConversionAndOneWindow) {
  const WidgetsPtr w = open_window();
  ASSERT_TRUE(w);
  GtkWindow* window = slot_window(context::context().image_convert_window);
  EXPECT_EQ(gtk_window_get_transient_for(window), GTK_WINDOW(win()->window));
  // Opening again presents the same window.
  activate_app("image-convert");
  EXPECT_EQ(slot_window(context::context().image_convert_window), window);

  // An empty file is not an image, whatever its name.
  pick(w, file("empty.png", {}));
  EXPECT_EQ(label_text(w->detection), i18n::tr("imageConvert.unsupported"));
  EXPECT_TRUE(gtk_widget_has_css_class(w->detection, "zv-danger"));
  EXPECT_FALSE(sensitive(w->convert));
  EXPECT_FALSE(shown(w->same_format_note));

  // A conversion goes on to its save after the image is cleared.
  click(w->clear);
  pick(w, file("photo.large.png", make_png(solid_image(8, 6, {10, 200, 10}))));
  gtk_drop_down_set_selected(GTK_DROP_DOWN(w->target), 2);
  seam::hold_window_results(true);
  save_to_ = dir_.path() / "kept.webp";
  click(w->convert);
  EXPECT_FALSE(sensitive(w->convert));
  EXPECT_EQ(text_of(gtk_button_get_label(GTK_BUTTON(w->convert))),
            i18n::tr("imageConvert.converting"));
  click(w->clear);
  EXPECT_TRUE(shown(w->pick));
  seam::hold_window_results(false);
  ASSERT_TRUE(pump_until([&] { return shown(w->status); }));
  ASSERT_EQ(saves_.size(), 1u);
  EXPECT_EQ(saves_[0].suggested_name, "photo.large.webp");
  EXPECT_EQ(webp_size(dir_.path() / "kept.webp"), (std::pair<int, int>{8, 6}));
  EXPECT_EQ(text_of(gtk_button_get_label(GTK_BUTTON(w->convert))), i18n::tr("imageConvert.cta"));
  EXPECT_FALSE(sensitive(w->convert));  // nothing loaded now

  // Closed, it is gone; the home tile's action builds a fresh one.
  gtk_window_close(window);
  ASSERT_TRUE(
      pump_until([] { return slot_window(context::context().image_convert_window) == nullptr; }));
  g_action_group_activate_action(G_ACTION_GROUP(win()->window), "start-tool",
                                 g_variant_new_string("image-convert"));
  const WidgetsPtr fresh = widgets_of(slot_window(context::context().image_convert_window));
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, w);
  EXPECT_TRUE(shown(fresh->pick));
  EXPECT_FALSE(shown(fresh->file_row));
  EXPECT_FALSE(shown(fresh->status));
  EXPECT_TRUE(shown(fresh->lossless_note));
  EXPECT_FALSE(shown(fresh->quality) || shown(fresh->svg_scale) || shown(fresh->alpha_warning));
  EXPECT_FALSE(sensitive(fresh->convert));
  EXPECT_EQ(label_text(fresh->quality_label), quality_caption(85));
  EXPECT_EQ(label_text(fresh->svg_label), svg_scale_caption(1.0));
  gtk_range_set_value(GTK_RANGE(fresh->quality), 100);
  EXPECT_EQ(label_text(fresh->quality_label), quality_caption(100));

  // Without a parent it joins nothing.
  gtk_window_destroy(slot_window(context::context().image_convert_window));
  open_image_convert_window(nullptr);
  GtkWindow* alone = slot_window(context::context().image_convert_window);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(gtk_window_get_application(alone), nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(alone), nullptr);
}

}  // namespace
}  // namespace zv::image_convert_window
