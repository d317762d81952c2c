#pragma once
// WremDb: the container database with its row mixins. Every row operation of
// the system is a member of one mixin; each mixin lives in a header and source
// of its own and reaches the connection through WremDbCore::open.
#include <memory>

#include "app/db/block_rows.h"
#include "app/db/chat_setting_rows.h"
#include "app/db/contact_rows.h"
#include "app/db/delete_rows.h"
#include "app/db/draft_rows.h"
#include "app/db/drop_fetch_rows.h"
#include "app/db/first_contact_rows.h"
#include "app/db/group_owed_rows.h"
#include "app/db/group_rows.h"
#include "app/db/group_shots_rows.h"
#include "app/db/media_rows.h"
#include "app/db/message_rows.h"
#include "app/db/notif_rows.h"
#include "app/db/outbox_rows.h"
#include "app/db/photo_rows.h"
#include "app/db/poll_rows.h"
#include "app/db/room_rows.h"
#include "app/db/search_rows.h"
#include "app/db/wrem_db_core.h"

namespace velmo::db {

class WremDb final : public WremDbCore,
                     public ContactRows,
                     public BlockRows,
                     public MessageRows,
                     public GroupRows,
                     public RoomRows,
                     public DeleteRows,
                     public ChatSettingRows,
                     public FirstContactRows,
                     public OutboxRows,
                     public PollRows,
                     public SearchRows,
                     public MediaRows,
                     public GroupOwedRows,
                     public NotifRows,
                     public DraftRows,
                     public GroupShotsRows,
                     public PhotoRows,
                     public DropFetchRows {
 public:
  explicit WremDb(const WremContainer& container);
  // A database whose key is handed over (the vault containers): 64 hex digits.
  static std::shared_ptr<WremDb> withKey(const WremContainer& container, rt::SecureString hex);

  using WremDbCore::open;

 private:
  WremDb(const WremContainer& container, std::optional<rt::SecureString> hex);
};

// The everyday database of the first container: made at first use, never freed.
std::shared_ptr<WremDb> liveDb();

}  // namespace velmo::db
