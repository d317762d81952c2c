#pragma once
// The common base of the row mixins of WremDb. A row mixin is one header and one
// source per row concern; it keeps a reference to the WremDb that carries it and
// reaches the connection with open(). Its sources include "app/db/wrem_db.h" to
// call the core and the other mixins. To add a mixin: derive it from RowsBase,
// add it to the base list of WremDb (wrem_db.h) and construct it with *this.
#include "app/db/sql.h"

namespace velmo::db {

class WremDb;

class RowsBase {
 protected:
  explicit RowsBase(WremDb& db) : db_(db) {}
  RowsBase(const RowsBase&) = delete;
  RowsBase& operator=(const RowsBase&) = delete;
  // The open connection of the carrying database (WremDb::open).
  Task<Db> open();
  WremDb& db_;
};

}  // namespace velmo::db
