#pragma once
// The vouchers sheet: the contacts who vouched for (introduced) a contact,
// oldest first, each row with the voucher's face, name, green check while
// their key is verified, note and the time of the vouch, fading in a little
// after the row before it. The sheet reads once when it opens and does not
// follow later changes.
#include <cstdint>
#include <memory>
#include <string>

#include "app/db/sql.h"
#include "runtime/task.h"
#include "screens/contact_screen_ports.h"
#include "screens/key_verification_screen.h"
#include "screens/vouchers_sheet_model.h"
#include "ui/element.h"

namespace velmo::screens {

// The sheet's content over vouch rows as the session reads them (voucher_id,
// note, created_at, nickname, avatar, verified), timed against nowMs.
class VouchersSheet final : public ui::StatelessElement {
 public:
  struct Props {
    db::Rows rows;
    std::int64_t nowMs = 0;
  };
  explicit VouchersSheet(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// Reads the contact's vouches and, when there are any and the page is still
// shown (`still`), shows them in the standard sheet; completes when it has
// closed, at once when nothing is shown. A failed read ends it with that error.
rt::Task<void> showVouchersSheet(ui::BuildContext& ctx, StillShown still, std::shared_ptr<ContactNeighbours> n,
                                 std::string contactId);

}  // namespace velmo::screens
