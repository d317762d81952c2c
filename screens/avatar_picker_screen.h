#pragma once
// The avatar page ("Pick a face"): the editor with its preview and its rows
// of shape, colour and turn swatches, and Save, which stores the choice as
// the own avatar; every other way out discards it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "screens/avatar_picker_screen_model.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::screens {

struct AvatarPickerMetrics {
  static constexpr double preview = 96, swatch = 50, ring = 2, gap = 12, block = 26, labelGap = 10, lineGap = 10;
  static constexpr double swatchPress = 0.92, popFrom = 0.82;
  static constexpr int swapMs = 300, stillSwapMs = 160, ringMs = 140, turnsMs = 260;
};

class AvatarNeighbours {
 public:
  virtual ~AvatarNeighbours() = default;
  // The stored own choice ("my_avatar" of the container in use); none: the initial face.
  virtual rt::Task<std::optional<std::int64_t>> myAvatar() = 0;
  // Stores the choice (none removes it) and tells the application state.
  virtual rt::Task<void> setMyAvatar(std::optional<std::int64_t> choice) = 0;
  // The own id: the seed of every face.
  virtual std::string ownId() = 0;
};

class NotYetAvatarNeighbours final : public AvatarNeighbours, public rt::NotYet {
 public:
  NotYetAvatarNeighbours() : rt::NotYet("AvatarNeighbours") {}
  rt::Task<std::optional<std::int64_t>> myAvatar() override;
  rt::Task<void> setMyAvatar(std::optional<std::int64_t> choice) override;  // refused
  std::string ownId() override;
};

class AvatarPickerScreen final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<AvatarNeighbours> n;
  };
  explicit AvatarPickerScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

ui::RoutePtr avatarPickerRoute(std::shared_ptr<AvatarNeighbours> n);

}  // namespace velmo::screens
