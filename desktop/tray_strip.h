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

#include "desktop/attach_tray.h"
#include "ui/basic.h"

namespace velmo::desktop {

// The colours and faces of the strip (the design system provides them above
// the strip; these are the values until it does).
struct TrayStripLook {
  ui::Color surface = ui::Color(0xFF2B2621);
  ui::Color accent = ui::Color(0xFFE2A54B);
  ui::Color text = ui::Color(0xFFEEE7DE);
  ui::Color rose = ui::Color(0xFFE27A86);
  ui::Color border = ui::Color(0x26FFFFFF);
  ui::Color button = ui::Color(0xCC151210);
  std::string mono = "JetBrains Mono";
  bool operator==(const TrayStripLook&) const = default;
};

// The size of a file as the chat parts write it (set by them; a plain form until then).
std::function<std::string(std::int64_t bytes)>& trayFileSize();

// The strip row of a shown tray: the tiles in a horizontal list and the line
// under them (the chat parts may set their own).
using TrayRowBuilder =
    std::function<ui::El(ui::BuildContext&, const AttachTray& tray, std::vector<ui::El> tiles, const TrayStripLook&)>;
TrayRowBuilder& trayStripRow();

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
