// The tool screens' size text at the edges of each unit.
#include <gtest/gtest.h>

#include <cstdint>

#include "controls/tool_parts.h"

using velmo::controls::prettySize;

TEST(ToolPrettySize, EdgesOfEachUnit) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  for (const Case& c : {Case{0, "0 B"}, Case{1023, "1,023 B"}, Case{1024, "1 KB"}, Case{1536, "2 KB"},
                        Case{1048575, "1,024 KB"}, Case{1048576, "1.0 MB"}, Case{52428800, "50.0 MB"},
                        Case{104805171, "99.9 MB"}, Case{104805172, "100.0 MB"}, Case{104857600, "100 MB"}, Case{1073741824, "1,024 MB"}}) {
    EXPECT_EQ(prettySize(c.bytes), c.text) << c.bytes;
  }
}

// ---- The bar, the thumbnail, the wide button and the pick row -------------------------------------------------

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>

#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/worker.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace {

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

struct ToolRig {
  ~ToolRig() { WremColors::resetForTesting(); }
  void show(El e) {
    // As on a tool screen: in a column, as tall as the content.
    host.setRoot(coloredBox(WremColors::surface(),
                            make<Align>({.alignment = Alignment::topLeft,
                                         .child = Column({.mainAxisSize = MainAxisSize::min,
                                                          .crossAxisAlignment = CrossAxisAlignment::start,
                                                          .children = {e}})})));
    host.settle();
  }
  // Pumps until the workers are done and their answers drawn.
  void finishWork() {
    for (int i = 0; i < 200; ++i) {
      rt::waitWorkersIdle(std::chrono::milliseconds(2000));
      rt::drainPosted();
      host.settle();
      if (rt::liveWorkers() == 0) break;
    }
  }
  ToolThumbState* thumb() { return key.currentState<ToolThumbState>(); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{400, 200}};
  GlobalKey key{"thumb"};
};

std::string toolTempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("velmo-tool-" + std::to_string(::getpid()) + "-" + name)).string();
}

}  // namespace

TEST(ToolThumbPicture, PlaceholderForMissingUndecodableOrNoPicture) {
  // A real picture, a file that is not one, a missing file, and a picture not asked for.
  const std::string png = toolTempPath("red.png"), junk = toolTempPath("junk.png");
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("not a picture at all", f);
    std::fclose(f);
  }
  struct Case {
    const char* what;
    std::string path;
    bool noPicture, placeholder;
  };
  const Case cases[] = {{"a picture", png, false, false},
                        {"not a picture", junk, false, true},
                        {"a missing file", toolTempPath("missing.png"), false, true},
                        {"no picture asked for", png, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRig rig;
    rig.show(createKeyed<ToolThumb>(Key(rig.key), ToolThumb::Props{.path = c.path, .noPicture = c.noPicture, .size = 46}));
    rig.finishWork();
    ASSERT_TRUE(rig.thumb());
    EXPECT_FALSE(rig.thumb()->loading());
    EXPECT_EQ(rig.thumb()->placeholder(), c.placeholder);
    const Color middle = rig.host.pixel(23, 23);
    const Color corner = rig.host.pixel(12, 12);
    if (c.placeholder) {
      EXPECT_EQ(corner, WremColors::surface3()) << "the film glyph on its fill";
    } else {
      EXPECT_GT(middle.red(), 200);
      EXPECT_LT(middle.green(), 40);
    }
    EXPECT_EQ(rig.host.pixel(0.5, 0.5), WremColors::surface()) << "rounded corners";
  }
  std::filesystem::remove(png);
  std::filesystem::remove(junk);
}

TEST(ToolThumbPicture, DecodedAtThreeTimesItsSide) {
  const std::string png = toolTempPath("wide.png");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 300);
  ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  auto pic = decodeToolPicture(png, 3 * 38);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width(), 114);
  EXPECT_EQ(pic->height(), 57);
  std::filesystem::remove(png);
}

TEST(ToolWideButtonLook, FillAndContentByKindAndState) {
  struct Case {
    bool primary, enabled;
    std::optional<Color> fill;
    Color content;
  };
  for (const Case& c : {Case{true, true, WremColors::amber(), WremColors::onAmber()},
                        Case{true, false, WremColors::surface3(), WremColors::text3()},
                        Case{false, true, std::nullopt, WremColors::text()},
                        Case{false, false, std::nullopt, WremColors::text3()}}) {
    SCOPED_TRACE(std::string(c.primary ? "primary" : "other") + (c.enabled ? "" : ", disabled"));
    EXPECT_EQ(ToolWideButton::fill(c.primary, c.enabled), c.fill);
    EXPECT_EQ(ToolWideButton::content(c.primary, c.enabled), c.content);
  }
  // Drawn: a disabled primary button is surface3 and does nothing.
  ToolRig rig;
  rig.show(sizedBox(300, std::nullopt, make<ToolWideButton>({.label = "Clean", .primary = true})));
  auto r = rig.host.rectOfLabel("Clean");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->height(), 54);
  EXPECT_EQ(rig.host.pixel(r->left + 8, r->center().dy), WremColors::surface3());
}

TEST(PickRowReader, ShowsTheIdOnceWithoutAName) {
  struct Case {
    std::optional<std::string> name;
    bool picked;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{std::string("Mira"), true}}) {
    SCOPED_TRACE(c.name.value_or("no name"));
    ToolRig rig;
    rig.show(sizedBox(360, std::nullopt,
                      make<PickRow>({.id = "k7q2xw", .name = c.name, .avatarSeed = "k7q2xw", .picked = c.picked,
                                     .onTap = [] {}})));
    int buttons = 0, ids = 0;
    std::function<void(const a11y::SemanticsNode&)> walk = [&](const a11y::SemanticsNode& n) {
      if (n.role == a11y::Role::button || n.role == a11y::Role::pageTab) {
        ++buttons;
        EXPECT_EQ(n.name, c.name.value_or("k7q2xw"));
        EXPECT_EQ(n.selected.value_or(false), c.picked);
        EXPECT_TRUE(n.children.empty());
      }
      for (const auto& k : n.children) walk(k);
    };
    for (const auto& n : a11y::semanticsTree(rig.host.view())) walk(n);
    EXPECT_EQ(buttons, 1);
    std::function<void(RenderObject&)> texts = [&](RenderObject& o) {
      if (auto* p = dynamic_cast<RenderParagraph*>(&o); p && p->plainText() == "k7q2xw") ++ids;
      o.visitChildren(texts);
    };
    texts(rig.host.view().renderView());
    EXPECT_EQ(ids, 1) << "the id is written once";
  }
  EXPECT_EQ(PickRow::shownName({.id = "abc"}), "abc");
  EXPECT_EQ(PickRow::shownName({.id = "abc", .name = "Ana"}), "Ana");
}
