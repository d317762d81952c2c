#pragma once
// The C interface of libwrem. Every text crosses as NUL-terminated UTF-8; every
// text a function returns belongs to the caller until it is handed back through
// WremFree. Answers are "ok", a text that begins "error", or JSON.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WREM_EXPORT __attribute__((visibility("default")))

// The library's version text.
WREM_EXPORT char* WremVersion(void);
// Releases a text returned by any Wrem function (zeroed first). Null is ignored.
WREM_EXPORT void WremFree(char* text);
// Switches the core's own diagnostics on (1) or off (0).
WREM_EXPORT void WremSetDebug(int32_t on);

#ifdef __cplusplus
}
#endif

#include "native/wrem/wrem_chunks.h"
#include "native/wrem/wrem_net.h"
#include "native/wrem/wrem_identity.h"
#include "native/wrem/wrem_backup.h"
#include "native/wrem/wrem_pin.h"
#include "native/wrem/wrem_vault.h"
#include "native/wrem/wrem_quiet.h"
#include "native/wrem/wrem_wipe.h"
#include "native/wrem/wrem_voice.h"
