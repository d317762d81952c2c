// Plaintext views without a phone seal: the view is the file itself.
#include "vault/plain_views.h"

namespace velmo::vault {

rt::Task<void> openPhoneSeal() { return rt::ready(); }

bool phoneSealOpen() { return false; }

PlainView plainViewOf(const std::string& path) {
  PlainView view;
  view.path = path;
  view.close = [] {};
  return view;
}

std::optional<rt::SecureBytes> fileKeyOf(const std::string&) { return std::nullopt; }

codec::Value withFileKey(const std::string&, codec::Value args) { return args; }

}  // namespace velmo::vault
