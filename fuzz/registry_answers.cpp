// The handle registry's answers as a hostile registry may send them: the
// people search's results, the handle document read for a look-up, and typed
// or pasted handles and search texts. Nothing throws; every result shown obeys
// the handle syntax and the length limits; a document gives its invite only
// when the names entry is the face key of the version 4 invite it carries.
#include <cctype>
#include <cstdlib>
#include <string>

#include "contacts/handle_lookup.h"
#include "contacts/handle_search.h"
#include "fuzz/fuzz_kit.h"
#include "runtime/encoding.h"
#include "runtime/utf8.h"

using namespace velmo;
using namespace velmo::contacts;

namespace {

// Reads a "velmo://share?v=4&i=" link whose invite text is 64 hex digits as an
// invite with the face bit and that face key (anything else: no invite), so
// that the document's key test is reached.
class FaceLinks final : public HandleLinks {
 public:
  std::optional<signal::LsInvite> v4OfLink(const std::string& link) override {
    static const std::string head = "velmo://share?v=4&i=";
    if (!link.starts_with(head) || link.size() != head.size() + 64) return std::nullopt;
    const std::string hex = link.substr(head.size());
    for (char c : hex) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    signal::LsInvite invite;
    invite.flags = 8;
    invite.edPublic = rt::fromHex(hex);
    return invite;
  }
};

void checkPeople(const std::string& text) {
  const std::vector<PublicHandle> people = parsePeople(text);
  if (people.size() > kPeopleShown) std::abort();
  for (const auto& p : people) {
    if (!isHandle(p.handle)) std::abort();
    if (!rt::isValidUtf8(p.name) || !rt::isValidUtf8(p.bio) || !rt::isValidUtf8(p.fingerprint)) std::abort();
    if (rt::utf16Length(p.name) > 40 || rt::utf16Length(p.bio) > 121 || rt::utf16Length(p.fingerprint) > 9) {
      std::abort();
    }
  }
}

void checkDocument(const std::string& text) {
  FaceLinks links;
  for (const char* handle : {"alice", "bob_1"}) {
    const auto link = inviteFromRegistryJson(text, handle, links);
    if (!link) continue;
    const auto face = v4FaceOfLink(links, *link);
    if (!face || !link->starts_with("velmo://share")) std::abort();
  }
}

void checkTyped(const std::string& text) {
  if (const auto handle = handleFromInput(text, "registry.example")) {
    if (!isHandle(*handle)) std::abort();
  }
  if (const auto query = peopleQuery(text)) {
    if (!rt::isValidUtf8(*query) || query->empty() || query->front() == ' ' || query->back() == ' ') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkPeople(text);
  checkDocument(text);
  if (size < 4096) checkTyped(text);
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  const std::string face(64, 'a');
  writeSeed(dir, "people",
            R"({"results":[{"handle":"alice","name":"Alice \u202e A","bio":"  hi\n there ","verified":true,"fp":"0123456789ab"},)"
            R"({"handle":"Bob","name":"skipped"},{"handle":"bob_1","name":7,"verified":"true"}]})");
  writeSeed(dir, "people_bad", R"({"results":{"handle":"alice"}})");
  writeSeed(dir, "document_v4", R"({"names":{"alice":")" + std::string(64, 'A') +
                                    R"("},"invite":"velmo://share?v=4&i=)" + face + R"("})");
  writeSeed(dir, "document_other_key", R"({"names":{"alice":")" + std::string(64, 'b') +
                                           R"("},"invite":"velmo://share?v=4&i=)" + face + R"("})");
  writeSeed(dir, "document_v3", R"({"names":{"alice":"00"},"invite":"velmo://share?v=3&id=a-b-c&x=00"})");
  writeSeed(dir, "typed", "https://registry.example/@Alice//");
  writeSeed(dir, "query", "@  Ali  ce");
}
