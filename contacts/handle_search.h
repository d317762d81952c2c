#pragma once
// The people search: listed public handles that match a few typed words, asked
// of the registry over Tor, and the reading of its answer. A malformed or
// hostile answer gives fewer results or none, never an error.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task.h"

namespace velmo::contacts {

// One listed handle.
struct PublicHandle {
  std::string handle;       // matches the handle syntax
  std::string name;         // at most 40 UTF-16 units
  std::string bio;          // at most 121
  bool verified = false;    // the member was exactly true
  std::string fingerprint;  // from "fp", at most 9
  bool operator==(const PublicHandle&) const = default;
};

enum class PeopleError { none, busy, offline, unreachable };

struct PeopleAnswer {
  PeopleError error = PeopleError::none;
  std::vector<PublicHandle> people;  // empty unless error is none
};

// The search shows at most this many people.
inline constexpr std::size_t kPeopleShown = 20;

// True when the trimmed text begins with "@".
bool looksLikePerson(std::string_view text);

// The query sent for a typed text: lower case, one leading "@" dropped, words
// joined by single spaces, only letters, numbers, space, "_", "-" and ".",
// 3 to 32 code points of which at least 3 are letters or numbers; else nothing.
std::optional<std::string> peopleQuery(std::string_view text);

// A POST over Tor: the body of the answer, or a text beginning "error:".
using PeoplePost = std::function<rt::Task<std::string>(std::string url, std::string body)>;
// The decoy identity's post in the decoy container, else the search post.
PeoplePost peoplePost(bool quiet);
// The registry's search address.
std::string peopleSearchUrl();

// Asks the registry (no request for a text that gives no query). Never throws.
rt::Task<PeopleAnswer> searchPeople(std::string text, PeoplePost post);

// The first 20 valid entries of an answer's "results".
std::vector<PublicHandle> parsePeople(std::string_view answer);

}  // namespace velmo::contacts
