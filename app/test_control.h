#pragma once
// Test builds only: a control socket through which window tests drive the
// running program (find an element by its accessible name, click, type, move a
// virtual clock, take a screenshot). Opened only when VELMO_TEST_CONTROL names
// a socket path; never compiled into a release build.
typedef struct _GtkContainer GtkContainer;

namespace velmo::app {
void startTestControl(GtkContainer* content);
}
