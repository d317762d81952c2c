#include "app/db/row_hooks.h"

namespace velmo::db {

RowHooks& rowHooks() {
  static auto* h = new RowHooks();
  return *h;
}

}  // namespace velmo::db
