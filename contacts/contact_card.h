#pragma once
// The contact card: the own invite as a vCard 3.0 contact file, the names the
// card files are saved under, the text sent with the card, and the launch
// sweep of card files an interrupted share left in the temporary folder. (The
// card picture is not made on the desktop: the address page never offers it
// and handing a file out answers failed there.)
#include <functional>
#include <string>
#include <string_view>

#include "runtime/task.h"

namespace velmo::contacts {

// The vCard text for the own id and the invite link: six lines, each ending
// in CR LF; no value is escaped.
std::string vcardText(const std::string& id, const std::string& link);

// The name a card file is saved under: "card-" + id + "." + extension when
// saved names are plain (the icon is disguised), else "velmo-" + id + "." + extension.
std::string cardName(const std::string& extension, const std::string& id, bool plain);

// The text sent with the card: the "message me" line for the id and, for a
// version 4 link, the "needs a newer version" line.
std::string cardShareText(const std::string& id, bool v4Link);

// Whether a file name is one a card share leaves behind: "velmo-" or "card-",
// anything, and ".png" or ".vcf"; or "card_" and digits.
bool cardLeftoverName(std::string_view name);

// Shreds the card leftovers among the plain files of folder (links are not
// followed); a folder that does not exist, or none named, holds none. A
// listing error is passed on.
rt::Task<void> sweepCardLeftovers(std::string folder, std::function<rt::Task<void>(std::string path)> shred);

}  // namespace velmo::contacts
