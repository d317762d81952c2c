#include "app/db/wrem_db.h"

namespace velmo::db {

Task<Db> RowsBase::open() { return db_.open(); }

WremDb::WremDb(const WremContainer& container) : WremDb(container, std::nullopt) {}

WremDb::WremDb(const WremContainer& container, std::optional<rt::SecureString> hex)
    : WremDbCore(container, std::move(hex)),
      ContactRows(*this),
      BlockRows(*this),
      MessageRows(*this),
      GroupRows(*this),
      RoomRows(*this),
      DeleteRows(*this),
      ChatSettingRows(*this),
      FirstContactRows(*this),
      OutboxRows(*this),
      PollRows(*this),
      SearchRows(*this),
      MediaRows(*this),
      GroupOwedRows(*this),
      NotifRows(*this),
      DraftRows(*this),
      GroupShotsRows(*this),
      PhotoRows(*this),
      DropFetchRows(*this) {}

std::shared_ptr<WremDb> WremDb::withKey(const WremContainer& container, rt::SecureString hex) {
  return std::shared_ptr<WremDb>(new WremDb(container, std::move(hex)));
}

std::shared_ptr<WremDb> liveDb() {
  static auto* live = new std::shared_ptr<WremDb>(std::make_shared<WremDb>(WremContainer::everyday()));
  return *live;
}

}  // namespace velmo::db
