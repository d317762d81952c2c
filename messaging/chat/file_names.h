#pragma once
// Names of files that leave the device. A name that tells when a picture or a
// recording was made (a date, a date and time of day, a Unix time) is replaced
// by a made name: kind, "_", eight random hexadecimal digits and the file's
// own extension. Videos from the camera and the gallery always get a made name.
#include <optional>
#include <string>
#include <string_view>

namespace velmo::messaging {

// The name to send: a made name when the name tells a time, else the name.
std::string sentFileName(std::string_view name);
// Whether a date pattern or a ten- or thirteen-digit Unix time (2008..2042)
// occurs anywhere in the name.
bool nameTellsTime(std::string_view name);
// "photo_", "video_", "audio_" or "file_" (by the extension, or the fallback
// extension when the name has none), a fresh random tag, and the extension.
std::string madeName(std::string_view name, std::optional<std::string_view> fallbackExt = std::nullopt);
// A made name with the fallback extension "mp4".
std::string madeVideoName(std::string_view name = {});
// The lower-cased extension after the last ".", one to eight ASCII letters or
// digits; none for a name that begins with its only dot or ends with a dot.
std::optional<std::string> fileExtension(std::string_view name);

}  // namespace velmo::messaging
