#pragma once
// The parts the privacy tools' screens share: the bar with its back button,
// an optional thumbnail of the file being worked on and a title with a
// subtitle (ToolBar, ToolThumb), the wide action buttons (ToolWideButton),
// the ground under text on a plain page (TextGround), the size text of a
// file (prettySize) and the selectable person row with its round check
// (PickRow).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/stroke_icon.h"
#include "controls/tool_picture.h"
#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::controls {

// A byte count as short size text: below 1024 the bytes grouped by the
// locale; below 1 MiB the kilobytes rounded to whole; else the megabytes with
// one fraction digit below 100 and none from 100 on.
std::string prettySize(std::int64_t bytes);

// The film glyph a thumbnail shows in place of a missing picture.
const StrokePaths& toolFilmPaths();

class ToolThumb final : public ui::StatefulElement {
 public:
  struct Props {
    std::string path;
    bool noPicture = false;
    double size = 46;
  };
  explicit ToolThumb(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class ToolThumbState final : public ui::State<ToolThumb> {
 public:
  void initState() override;
  void didUpdateElement(const ToolThumb& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // The placeholder shows (no picture asked for, still decoding, or none came).
  bool placeholder() const { return !picture_; }
  bool loading() const { return loading_; }

 private:
  void load();
  std::shared_ptr<ToolPicture> picture_;
  bool loading_ = false;
  int generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ToolBar final : public ui::StatelessElement {
 public:
  struct Props {
    std::string title;
    std::optional<std::string> subtitle;
    ui::El thumb;  // a ToolThumb, or none
  };
  explicit ToolBar(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class ToolWideButton final : public ui::StatelessElement {
 public:
  struct Props {
    StrokePaths iconPaths;  // none: the label alone
    std::string label;
    bool primary = false;
    std::function<void()> onTap;  // none: disabled
    std::optional<double> minHeight;
  };
  explicit ToolWideButton(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;

  // The content colour and the fill (none for an unfilled button).
  static ui::Color content(bool primary, bool enabled);
  static std::optional<ui::Color> fill(bool primary, bool enabled);
};

// Text on a plain page: the ground that fields and selections stand on. It
// draws nothing itself.
class TextGround final : public ui::StatelessElement {
 public:
  struct Props {
    ui::El child;
  };
  explicit TextGround(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class PickRow final : public ui::StatelessElement {
 public:
  struct Props {
    std::string id;
    std::optional<std::string> name;
    std::string avatarSeed;
    std::optional<std::int64_t> avatarNumber;
    bool picked = false;
    std::function<void()> onTap;
    double avatarSize = 36;
    ui::EdgeInsets inset = ui::EdgeInsets::symmetric(16, 10);
  };
  explicit PickRow(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
  // The name shown: the name when given, else the id.
  static std::string shownName(const Props& p);
};

}  // namespace velmo::controls
