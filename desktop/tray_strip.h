#pragma once
// The strip of an attach tray above the composer: one tile a staged item, each
// with its remove button, and the tray's line under them. It follows the tray
// (rebuilt whenever the tray tells its listeners) and grows and shrinks over
// 200 ms. Outside the desktop program it shows nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/type.h"
#include "desktop/attach_tray.h"
#include "ui/basic.h"

namespace velmo::desktop {

// The colours and faces of the strip: by default the theme's, read when the
// look is made (at the strip's build); a look given above the strip wins.
struct TrayStripLook {
  ui::Color surface = controls::WremColors::surface2();
  ui::Color accent = controls::WremColors::amber();
  ui::Color text = controls::WremColors::text();
  ui::Color rose = controls::WremColors::rose();
  ui::Color border = controls::WremColors::line();
  ui::Color button = controls::WremColors::ink().withAlpha(0xCC);
  std::string mono = controls::WremType::monoFamily();
  bool operator==(const TrayStripLook&) const = default;
};

// The size of a file as the chat parts write it (set by them; a plain form until then).
std::function<std::string(std::int64_t bytes)>& trayFileSize();

// The strip row of a shown tray: the tiles in a horizontal list and the line
// under them (the chat parts may set their own).
using TrayRowBuilder =
    std::function<ui::El(ui::BuildContext&, const AttachTray& tray, std::vector<ui::El> tiles, const TrayStripLook&)>;
TrayRowBuilder& trayStripRow();
// The chat parts' tray row (controls/attach_tray.h) over the tray's items and
// line; the desktop start sets it into trayStripRow().
ui::El chatPartsTrayRow(ui::BuildContext& ctx, const AttachTray& tray, std::vector<ui::El> tiles,
                        const TrayStripLook& look);

class TrayStrip final : public ui::StatelessElement {
 public:
  explicit TrayStrip(std::shared_ptr<AttachTray> tray) : tray_(std::move(tray)) {}
  ui::El build(ui::BuildContext& ctx) const override;

 private:
  std::shared_ptr<AttachTray> tray_;
};

// One staged item: its preview (thumbnail or kind icon), name and size, and a
// remove button at the top right corner.
class TrayTile final : public ui::StatelessElement {
 public:
  static constexpr double kWidth = 104;
  static constexpr double kPreviewHeight = 72;

  TrayTile(TrayItemRef item, std::function<void()> onRemove) : item_(std::move(item)), onRemove_(std::move(onRemove)) {}
  ui::El build(ui::BuildContext& ctx) const override;

 private:
  TrayItemRef item_;
  std::function<void()> onRemove_;
};

}  // namespace velmo::desktop
