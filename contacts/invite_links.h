#pragma once
// Invite links: the v4 share link of a signed invite frame (URL-safe base64
// without padding), its strict reader, the older v2 and v3 query forms, and
// the web form of a share link in both directions.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "signal_ffi/velmo_signal.h"

namespace velmo::contacts {

using signal::Bytes;
using signal::ByteView;

inline constexpr std::string_view kSharePrefix = "velmo://share?";
inline constexpr std::string_view kV4Prefix = "velmo://share?v=4&i=";
// The product's web host; its invite address is "https://" + host + "/i".
inline constexpr std::string_view kWebHost = "velmo.app";

std::string inviteLink(ByteView frame);
// The trimmed text begins with the share prefix and its query's v is "4".
bool isV4Link(std::string_view text);
// The frame of a v4 link in its one canonical form; none for anything else.
std::optional<Bytes> inviteOfLink(std::string_view text);

// The developers' invites are read whatever their hours: not one-time, and
// signed by an identity key of type 5 whose other 32 bytes (hex) are a
// developer key by `devKeyByXPub`.
bool devInviteTimeless(const signal::LsInvite& invite, const std::function<bool(const std::string&)>& devKeyByXPub);

std::string wremUriV2(std::string_view id, std::string_view onion, std::string_view bundle);
std::string wremUriV3(std::string_view id, std::string_view onion, std::string_view bundle, std::string_view fc);
// v3 when the first-contact key is usable, else v2.
std::string wremUriV3OrV2(std::string_view id, std::string_view onion, std::string_view bundle, std::string_view fc);

// "https://<host>/i#" + the query of a share link; none for a link that is not
// one, has an empty query, or has whitespace or "#" in it.
std::optional<std::string> webInviteOf(std::string_view link, std::string_view host = kWebHost);
// Every web-form invite in the text turned back into a share link.
std::string velmoInviteOf(std::string_view text, std::string_view host = kWebHost);

}  // namespace velmo::contacts
