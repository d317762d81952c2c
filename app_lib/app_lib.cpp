// The application library: its entry points are defined by the app folder.
#include "app/velmo_app.h"
