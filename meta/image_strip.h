#pragma once
// Every picture that leaves the device, or that the application keeps, passes
// here: its kind from its first bytes, the stripper of that kind, and the send
// gate, which refuses a result that still reads as carrying metadata. Picture
// files are cleaned in place: overwritten from the start, the old tail zeroed
// before the file is shortened.
//
// Result contract of every stripper (see jpeg_strip.h): nullptr = refused, the
// same pointer = nothing had to change, a new array = cleaned.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "meta/jpeg_strip.h"
#include "runtime/files.h"
#include "runtime/task.h"

namespace velmo::meta {

enum class PictureKind { jpeg, png, webp, heif, gif, other };

PictureKind pictureKind(std::span<const std::uint8_t> bytes);
// "png", "gif", "webp", "heic", else "jpg".
std::string pictureExt(std::span<const std::uint8_t> bytes);
// The first bytes of an open file, enough to tell its kind: 256 bytes, or up to
// 4,096 when a long file-type box starts the file. Blocking: call it on a worker.
std::vector<std::uint8_t> pictureHead(rt::OpenFile& file);

// The dispatch by kind. Kinds without a stripper are refused.
Picture stripPictureBytes(const Picture& bytes);
// The send gate: strips, then refuses what still reads as carrying anything.
Picture photoToSend(const Picture& bytes);
// photoToSend on a fresh worker.
rt::Task<Picture> photoToSendOffUi(Picture bytes);

// Strips a picture file in place (blocking: the caller's worker). true: clean
// (rewritten or already clean); false: not a kind stripped here, left alone;
// nothing: refused, left alone. File errors are raised.
std::optional<bool> stripPictureFile(const std::string& path);
// Strips a saved photo in place through the send gate, on a worker that sees
// the sealed folders. true: rewritten; false: already clean, untouched;
// nothing: unreadable or refused. A write failure fails the task.
rt::Task<std::optional<bool>> cleanSavedPhoto(std::string path);

namespace detail {
// Overwrites the file from its start with bytes; when shorter than oldLength,
// zeroes the old tail in pieces of at most 64 KiB, then truncates.
void writeOver(rt::File& file, std::span<const std::uint8_t> bytes, std::int64_t oldLength);
// The chunk strippers, behind the dispatch (the signature is already checked).
Picture stripPng(const Picture& bytes);
Picture stripWebp(const Picture& bytes);
Picture stripGif(const Picture& bytes);
// The name every rewritten PNG profile carries.
inline constexpr const char* kNeutralIccName = "ICC profile";
}  // namespace detail

}  // namespace velmo::meta
