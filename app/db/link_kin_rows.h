#pragma once
// The rows the link kinds read for the look-alike test: the accepted contacts
// of the session whose nickname holds a text (the id of a link), each with its
// id and nickname only, from the database that serves it (the primary one, or
// the open vault).
#include <string>

#include "app/db/session.h"
#include "app/db/sql.h"

namespace velmo::db {

// Rows with "wrem_id" and "nickname"; the caller compares the trimmed nickname.
Task<Rows> contactsNamedWith(SessionPtr session, std::string text);

}  // namespace velmo::db
