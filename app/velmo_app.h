#pragma once
// The C entry point through which the runner hosts the application library.
// The host hands over the window's content container and its side of the
// channels; the application answers with its own. All calls run on the GTK
// main thread, and every reply function is called exactly once.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELMO_APP_ABI 1

// A reply to one message; len 0 is the empty reply ("not implemented").
typedef void (*VelmoReplyFn)(void* user, const uint8_t* bytes, size_t len);

typedef struct VelmoHost {
  uint32_t abi;  // VELMO_APP_ABI
  void* data;
  // A message from the application to the host on a channel.
  void (*send)(void* data, const char* channel, const uint8_t* msg, size_t len, VelmoReplyFn reply, void* user);
} VelmoHost;

typedef struct VelmoApp VelmoApp;

// Starts the application in the content container (a GtkContainer). argv holds
// the arguments meant for the application (the program name and "--hidden" are
// already gone). Answers null when the host speaks another ABI.
__attribute__((visibility("default"))) VelmoApp* velmo_app_start(void* content, const VelmoHost* host, int argc,
                                                                 const char* const* argv);
// A message from the host to the application on a channel.
__attribute__((visibility("default"))) void velmo_app_deliver(VelmoApp* app, const char* channel, const uint8_t* msg,
                                                              size_t len, VelmoReplyFn reply, void* user);
// Ends the application (the host is about to end the process).
__attribute__((visibility("default"))) void velmo_app_stop(VelmoApp* app);

#ifdef __cplusplus
}
#endif
