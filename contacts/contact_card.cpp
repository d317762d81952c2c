#include "contacts/contact_card.h"

#include <utility>
#include <vector>

#include "l10n/l10n.h"
#include "runtime/files.h"

namespace velmo::contacts {
namespace {

bool cardStartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool cardEndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Whether s holds a line terminator, which no part of a leftover name holds
// (LF, CR, U+2028, U+2029).
bool cardHasLineEnd(std::string_view s) {
  return s.find_first_of("\n\r") != std::string_view::npos || s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

}  // namespace

std::string vcardText(const std::string& id, const std::string& link) {
  std::string t;
  t += "BEGIN:VCARD\r\n";
  t += "VERSION:3.0\r\n";
  t += "FN:" + id + " (Velmo)\r\n";
  t += "NOTE:message me on Velmo: " + link + "\r\n";
  t += "URL:" + link + "\r\n";
  t += "END:VCARD\r\n";
  return t;
}

std::string cardName(const std::string& extension, const std::string& id, bool plain) {
  return (plain ? "card-" : "velmo-") + id + "." + extension;
}

std::string cardShareText(const std::string& id, bool v4Link) {
  const auto& l = loc::l10n();
  std::string text = l.contactCardMessageMeOnVelmo(id);
  if (v4Link) text += "\n" + l.inviteNeeds06();
  return text;
}

bool cardLeftoverName(std::string_view name) {
  if (cardStartsWith(name, "card_")) {
    const std::string_view digits = name.substr(5);
    if (digits.empty()) return false;
    for (char c : digits)
      if (c < '0' || c > '9') return false;
    return true;
  }
  std::string_view rest;
  if (cardStartsWith(name, "velmo-")) {
    rest = name.substr(6);
  } else if (cardStartsWith(name, "card-")) {
    rest = name.substr(5);
  } else {
    return false;
  }
  if (!cardEndsWith(rest, ".png") && !cardEndsWith(rest, ".vcf")) return false;
  const std::string_view middle = rest.substr(0, rest.size() - 4);
  return !middle.empty() && !cardHasLineEnd(middle);
}

rt::Task<void> sweepCardLeftovers(std::string folder, std::function<rt::Task<void>(std::string path)> shred) {
  // No folder named (the temporary folder was not known) is not the working
  // folder: nothing there is a leftover of ours.
  if (folder.empty()) co_return;
  auto dir = rt::directory(folder);
  if (!dir->exists()) co_return;
  const std::vector<rt::DirEntry> entries = dir->list(false, false);
  for (const auto& entry : entries) {
    if (entry.type != rt::EntityType::file) continue;
    if (!cardLeftoverName(rt::baseName(entry.path))) continue;
    auto shredding = shred(entry.path);
    co_await shredding;
  }
}

}  // namespace velmo::contacts
