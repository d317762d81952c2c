#pragma once
// The PIN engine of libwrem. Every PIN of the app lock lives in one PIN table, a
// JSON text that only these exports read or change; the application stores it
// and hands it back. Texts cross as NUL-terminated UTF-8 and every answer is
// released through WremFree (zeroed first). How the table works is told in
// native/wrem/pin_engine.cpp.
//
// A check or a setup runs in two steps: WremPinBegin takes the PIN and answers
// {"h": handle, "x": challenge}; the handle is single-use and ends with the
// finish call it is given to or with WremPinDrop. A finish call given another
// table than its begin answers "error: stale check"; an unknown or used handle
// answers "error: no such check". Other refusals: "error: bad pin" (an empty PIN
// or one that is not UTF-8), "error: collision" (the PIN being set is already
// one of the table's PINs), "error: keystore" (the table needs a platform key
// answer this core cannot check), "error: bad table", "error: bad slot",
// "error: bad key", "error: not this pin".
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WREM_EXPORT
#define WREM_EXPORT __attribute__((visibility("default")))
#endif

// The work setting for this machine: {"n": n, "ms": m}, n chosen so that a check
// of a full table takes about half a second (bounded to 10..18), m the measured
// time in milliseconds of such a check.
WREM_EXPORT char* WremPinCalibrate(void);
// A new, empty table (version 2) with the work setting n (8..18).
WREM_EXPORT char* WremPinNewTable(int32_t n);
// Takes a PIN for one check or setup against the table.
WREM_EXPORT char* WremPinBegin(const char* pin, const char* table, const char* legacy);
// Checks the begun PIN against every slot of the table, with equal work for each:
// {"k": kind, "i": slot, "c": container} (kind 0 and slot -1 when none matched),
// with "u" the unwrapped vault key for a vault PIN, and "la"/"lw" false.
WREM_EXPORT char* WremPinFinish(const char* handle, const char* signedAnswer, const char* table,
                                const char* legacy, const char* extra);
// Puts the begun PIN into a slot: {"t": the new table}. wrapPlain is the vault key
// (64 hex) that a vault PIN (kind 4) wraps, else empty.
WREM_EXPORT char* WremPinSetupFinish(const char* handle, const char* signedAnswer, const char* table,
                                     const char* extra, int32_t slot, int32_t kind, const char* container,
                                     const char* wrapPlain);
// Moves the vault key of a vault slot from the current PIN to the new PIN:
// {"t": the new table}.
WREM_EXPORT char* WremPinRewrapFinish(const char* handle, const char* signedAnswer, const char* newHandle,
                                      const char* newSignedAnswer, const char* table, const char* extra,
                                      int32_t slot);
// The table with one slot emptied.
WREM_EXPORT char* WremPinClear(const char* table, int32_t slot);
// The table in the current version (an older table is relabelled; a current one
// comes back unchanged).
WREM_EXPORT char* WremPinUpgrade(const char* table);
// Ends a begun check without finishing it.
WREM_EXPORT void WremPinDrop(const char* handle);
// 1 when the text is acceptable as a PIN (non-empty UTF-8 without control
// characters, at most 1024 bytes), else 0.
WREM_EXPORT int32_t WremPinFits(const char* pin);
// Tells the core whether the decoy container is the one in use (1) or not (0).
WREM_EXPORT char* WremSetDecoy(int32_t on);

#ifdef __cplusplus
}
#endif
