#pragma once
// The runner's side of the "velmo/desktop" channel: the tray (runner/tray.h),
// the hidden start, start with the computer through the desktop portal, and
// copied files and pictures on the clipboard.
#include <cstddef>
#include <cstdint>

#include "app/velmo_app.h"

class MyApplication;

// Answers one message of the application on "velmo/desktop". "autostart",
// "clipFiles" and "clipPicture" are answered later from main-loop callbacks, and
// "trayState" once the tray watcher's name watch has first answered; every
// other method before this returns.
void desktop_call_cb(MyApplication* self, const uint8_t* msg, size_t len, VelmoReplyFn reply, void* user);
