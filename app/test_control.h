#pragma once
// Test builds only: a control socket through which window tests drive the
// running program (find an element by its accessible name, click, type, move a
// virtual clock, take a screenshot). Opened only when VELMO_TEST_CONTROL names
// a socket path; never compiled into a release build.
typedef struct _GtkContainer GtkContainer;

#include <functional>
#include <map>
#include <string>

#include "runtime/task.h"

namespace velmo::app {
void startTestControl(GtkContainer* content);
// Opens a contact's page over the root navigator: the control's "openContact"
// command (set by the development start; false while nothing can open it).
std::function<bool(const std::string& peer)>& testOpenContact();

// The program's own invite link and its id: the control's "ownInvite" command
// (set by the desktop start; unset, the command answers that nothing can tell).
struct OwnInvite {
  std::string link;
  std::string id;
};
std::function<rt::Task<OwnInvite>()>& testOwnInvite();

// The application's own test hooks by name (set by the development start):
// the control's "appCall" command {name, arg} starts one and "hostAnswer"
// gives its answer text once done.
std::map<std::string, std::function<rt::Task<std::string>(std::string)>>& testAppCalls();
// Adds the key-hold calls to them, for both starts: "keyHeld" <id> and
// "seedKeyMovedOf" <id> (app/dev_start.cpp).
void addKeyTestCalls();
}
