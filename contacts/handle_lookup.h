#pragma once
// Public handles of other people: reading a typed handle or handle link, and
// turning a handle into the invite link its owner keeps at the registry. The
// registry is trusted for nothing: the invite it serves is taken only when it
// is a version 4 invite whose face key is the key the registry names for the
// handle, so a registry that serves someone else's invite, or an older link
// whose keys are bound to nothing, reads as if nobody had claimed the handle.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "signal_ffi/velmo_signal.h"

namespace velmo::contacts {

// 3 to 20 characters of a-z, 0-9 and "_" (stored and sent without the "@").
bool isHandle(std::string_view text);

// The registry's host name (from the relay service's web address).
std::string registryHost();

// The handle of a typed "@name", "https://<registry host>/@name/" and the like;
// a bare word without "@" is no handle.
std::optional<std::string> handleFromInput(std::string_view text);
std::optional<std::string> handleFromInput(std::string_view text, std::string_view host);

// What the look-up needs of the link readers: a version 4 link read and
// verified as an invite (the link intake's reader). A link that is malformed,
// refused, or of an older version gives nothing.
class HandleLinks {
 public:
  virtual ~HandleLinks() = default;
  virtual std::optional<signal::LsInvite> v4OfLink(const std::string& link) = 0;
};

// Stands in until the link intake's reader is wired: it reads no link, so
// every registry answer reads as "nobody has claimed".
class NotYetHandleLinks final : public HandleLinks, public rt::NotYet {
 public:
  NotYetHandleLinks() : rt::NotYet("HandleLinks") {}
  std::optional<signal::LsInvite> v4OfLink(const std::string& link) override;
};

// The face key (lower-case hex) of a version 4 invite link whose flags carry the
// face bit, else nothing.
std::optional<std::string> v4FaceOfLink(HandleLinks& links, const std::string& link);

// The invite link of a registry document when the registry's key for the handle
// is the face key of a version 4 invite; nothing in every other case.
std::optional<std::string> inviteFromRegistryJson(std::string_view document, std::string_view handle,
                                                  HandleLinks& links);

// A GET over Tor: the body, or a text beginning "error".
using RegistryFetch = std::function<rt::Task<std::string>(std::string url)>;
// The fetch of the look-up: the decoy identity's in the decoy container, else the everyday one's.
RegistryFetch lookupFetch(bool quiet);

// The invite link of a handle, or "error: that is not a handle",
// "error: couldn't reach the registry", "error: nobody has claimed @<handle>".
// Never throws.
rt::Task<std::string> resolveHandle(std::string handle, RegistryFetch fetch, std::shared_ptr<HandleLinks> links);

// Shared by the look-up and the search: ASCII lower case, and the trim and the
// whitespace of typed text.
std::string asciiLower(std::string_view text);
bool isTypedSpace(char32_t cp);
// Reads the code point at i (moving i past it) and tells whether it is white
// space; a byte that is no valid UTF-8 never is.
bool spaceAt(std::string_view text, std::size_t& i, char32_t* cp = nullptr);
std::string trimTyped(std::string_view text);

}  // namespace velmo::contacts
