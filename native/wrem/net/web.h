#pragma once
// The core's calls to web services over Tor: plain JSON requests for the
// application, link previews (public addresses only), GIF search and media,
// update fetches, and the handle registry of the relay service.
//
// The registry (at the relay service's web endpoint):
//   GET  /.well-known/velmo.json?name=<handle>  the record {"names": {handle:
//        owner's Ed25519 key hex}, "invite": link}; 404 when nobody holds it
//   POST /handle/claim    {"name","invite","bio","key","t","sig"}
//   POST /handle/release  {"name","key","t","sig"}
//   POST /handle/listing  {"name","listed","display","key","t","sig"}
// "t" is the time in whole seconds, "key" the identity's Ed25519 public key in
// hex and "sig" the Ed25519 signature (hex) of the lines
//   "velmo-handle/v1", the action ("claim", "release", "listing"), name,
//   then invite and bio (claim) or listed and display (listing), then t,
// joined by "\n". A refusal is a 4xx status with {"error": word}; the words
// "taken", "not yours" and "clock" reach the application as "error: <word>".
#include <cstdint>
#include <string>

#include "native/wrem/net/http_client.h"

namespace velmo::wrem::net {

// The relay service's web endpoint (no trailing "/"). Builds with test hooks
// take VELMO_RELAY_WEB when it is set.
std::string relayWebBase();

// One request over Tor: the answer text of http_client.h.
std::string torRequest(HttpRequest r);

std::string webGetJson(const std::string& url, Circuit c);
std::string webPost(const std::string& url, const std::string& body, Circuit c, int timeoutMs = 75000);
std::string webGetStrict(const std::string& url);
std::string gifGetFile(const std::string& url, const std::string& path);
std::string updateGet(const std::string& url);

// The handle registry.
bool handleOk(const std::string& handle);
std::string handleCheck(const std::string& handle, Circuit c);
std::string handleClaim(const std::string& handle, const std::string& invite, const std::string& bio);
std::string handleRelease(const std::string& handle);
std::string handleListing(const std::string& handle, const std::string& listed, const std::string& name);
// The signed text of a registry request (exposed for tests).
std::string handleSignedText(const std::string& action, const std::string& name, const std::string& a,
                             const std::string& b, std::int64_t t);

}  // namespace velmo::wrem::net
