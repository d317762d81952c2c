#pragma once
// The backup exports of libwrem.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WREM_EXPORT
#define WREM_EXPORT __attribute__((visibility("default")))
#endif

// Opens an older text backup: the whole payload ("velmo-backup:" or
// "wrem-backup:" and the sealed body) with its passphrase. Answers the backup's
// JSON, or "error: not a wrem backup", "error: wrong passphrase (gcm tag
// mismatch)" or "error: damaged backup".
WREM_EXPORT char* WremDecryptBackup(const char* payload, const char* passphrase);

#ifdef __cplusplus
}
#endif
