#pragma once
// The requests and archived pages as the application serves them: over the
// current database session, the application state (its notices, its chat
// rows and its reload), the contacts layer's acceptance, titles, voucher
// names and timed traces, the lock and the home's chat page. What is not
// served yet (the developers chat's archived setting) stays at its stand-in.
#include <memory>

#include "runtime/task.h"
#include "screens/archived_screen.h"
#include "screens/requests_screen.h"
#include "ui/element.h"

namespace velmo::app {

// One object each for the process.
std::shared_ptr<screens::RequestsNeighbours> appRequestsNeighbours();
std::shared_ptr<screens::ArchivedNeighbours> appArchivedNeighbours();

ui::El appRequestsPage();
ui::El appArchivedPage();

// A notification about a request: brings an open requests page back, else
// opens a new one where chats open (the pane on the desktop).
rt::Task<void> openRequestsFromNotice();

}  // namespace velmo::app
