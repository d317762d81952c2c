// The shielded box: the shield lives from the state's start to its dispose.
#include "vault/pin_shield_box.h"

#include <optional>

#include "vault/pictures.h"

namespace velmo::vault {
namespace {

class PinShieldBoxState final : public ui::State<PinShieldBox> {
 public:
  void initState() override { shield_.emplace(); }
  void dispose() override { shield_.reset(); }
  ui::El build(ui::BuildContext&) override { return element().props.child; }

 private:
  std::optional<PinShield> shield_;
};

}  // namespace

std::unique_ptr<ui::StateBase> PinShieldBox::createState() const { return std::make_unique<PinShieldBoxState>(); }

ui::El pinShieldBox(ui::El child) { return ui::make<PinShieldBox>({std::move(child)}); }

}  // namespace velmo::vault
