#pragma once
// The runner's side of the "velmo/desktop" channel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/velmo_app.h"

class MyApplication;

// Answers one message of the application on "velmo/desktop" (the reply may come later).
void desktop_call_cb(MyApplication* self, const uint8_t* msg, size_t len, VelmoReplyFn reply, void* user);
