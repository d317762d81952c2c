#pragma once
// Texts handed to a chat, and which messages may be forwarded.
#include <optional>
#include <string>
#include <string_view>

namespace velmo::messaging {

// The composer's text with a handed text added on a new line; the handed text
// alone over a blank composer; unchanged when there is nothing to add or the
// composer already ends with it.
std::string composerWith(std::string_view current, std::optional<std::string_view> addition);

// Only plain text messages are forwarded: a text that is not empty, no file
// and no media, and not a sticker.
bool canForward(const std::optional<std::string>& filePath, const std::optional<std::string>& mediaPath,
                bool sticker, std::string_view text);

}  // namespace velmo::messaging
