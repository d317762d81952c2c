#pragma once
// The wipe's hold of libwrem: before the application removes the engine's
// folder in its last erase pass, the core stops Tor and its onion listener and
// answers "ok". The hold lasts until the process ends.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WREM_EXPORT
#define WREM_EXPORT __attribute__((visibility("default")))
#endif

WREM_EXPORT char* WremWipeHold(void);
// Whether the core was held for a wipe (1) or not (0).
WREM_EXPORT int32_t WremWipeHeld(void);

#ifdef __cplusplus
}
#endif
