#include "screens/avatar_picker_screen_model.h"

#include "l10n/l10n.h"

namespace velmo::screens {

namespace {
int nonNegativeMod(std::int64_t v, int m) {
  const std::int64_t r = v % m;
  return int(r < 0 ? r + m : r);
}
}  // namespace

AvatarChoiceModel::AvatarChoiceModel(std::optional<std::int64_t> stored) {
  if (!stored) return;
  const std::int64_t n = *stored;
  turn_ = int(n & 3);
  shape_ = nonNegativeMod(n / 4, kAvatarShapes);
  lastShape_ = *shape_;
  colour_ = nonNegativeMod(n / 48, kAvatarColours);
}

std::optional<std::int64_t> AvatarChoiceModel::choice() const {
  if (!shape_) return std::nullopt;
  return std::int64_t(colour_) * 48 + *shape_ * 4 + turn_;
}

void AvatarChoiceModel::pickShape(int shape) {
  shape_ = shape;
  lastShape_ = shape;
}

std::string avatarOptionLabel(const std::string& kind, int position, int total) {
  return loc::l10n().avatarPickerOption(kind, position, total);
}

}  // namespace velmo::screens
