#pragma once
// Voice notes in libwrem: a 16-bit PCM WAV take becomes an Ogg Opus file, a
// running encode can be stopped by its destination, and the wave peaks of an
// Ogg Opus file are read for the voice bubble. Every call is thread-safe and
// encodes of different destinations run side by side.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WREM_EXPORT
#define WREM_EXPORT __attribute__((visibility("default")))
#endif

// Encodes the WAV at src (16-bit PCM, any rate, mono or more channels mixed to
// mono) into Ogg Opus at dst. Answers "ok <milliseconds> <bytes>" (the take's
// playing time and the Ogg file's size) or an "error: ..." text; a failed or
// stopped encode ("error: stopped") leaves no file at dst.
WREM_EXPORT char* WremVoiceOgg(const char* src, const char* dst);
// Asks a running encode into dst to end early. A stop that comes just before
// its encode has begun is kept for a second, so it still ends that encode.
WREM_EXPORT void WremVoiceStop(const char* dst);
// The wave peaks of the Ogg Opus file at path: {"p":[...]} with count values in
// 0..1 (count 1 to 1,000), or an "error: ..." text.
WREM_EXPORT char* WremVoicePeaks(const char* path, int32_t count);

#ifdef __cplusplus
}
#endif
