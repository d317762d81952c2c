#include "app/db/link_kin_rows.h"

#include <utility>

#include "app/db/wrem_db.h"

namespace velmo::db {
namespace {

Task<Rows> kinNamedIn(Session::DbPtr db, std::string text) {
  auto opening = static_cast<WremDbCore&>(*db).open();
  Db conn = co_await opening;
  auto rows = conn->query(
      "SELECT wrem_id, nickname FROM contacts WHERE accepted = 1 AND nickname IS NOT NULL AND instr(nickname, ?) > 0",
      Args{std::move(text)});
  co_return co_await rows;
}

}  // namespace

Task<Rows> contactsNamedWith(SessionPtr session, std::string text) {
  auto primary = kinNamedIn(session->primary(), text);
  Rows first = co_await primary;
  Rows out;
  for (auto& r : first)
    if (&session->personRow(r) == session->primary().get()) out.push_back(std::move(r));
  if (!session->vault()) co_return out;
  auto vault = kinNamedIn(session->vault(), text);
  Rows second = co_await vault;
  for (auto& r : second)
    if (&session->personRow(r) == session->vault().get()) out.push_back(std::move(r));
  co_return out;
}

}  // namespace velmo::db
