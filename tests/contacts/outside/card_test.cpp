// The contact card: the vCard's six CR LF lines, the saved names, the share
// text, and the launch sweep of card leftovers (names, plain files only, links
// not followed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "contacts/contact_card.h"
#include "l10n/l10n.h"
#include "runtime/loop.h"

namespace velmo::contacts {
namespace {

TEST(ContactCard, VcardLines) {
  const std::string link = "velmo://share?v=4&i=AbC-_x";
  EXPECT_EQ(vcardText("amber-fox-lake", link),
            "BEGIN:VCARD\r\n"
            "VERSION:3.0\r\n"
            "FN:amber-fox-lake (Velmo)\r\n"
            "NOTE:message me on Velmo: velmo://share?v=4&i=AbC-_x\r\n"
            "URL:velmo://share?v=4&i=AbC-_x\r\n"
            "END:VCARD\r\n");
  // Nothing is escaped: a comma or semicolon in the link stays as it is.
  const std::string text = vcardText("a-b-c", "velmo://share?x=1,2;3");
  EXPECT_NE(text.find("URL:velmo://share?x=1,2;3\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 6);
}

TEST(ContactCard, NamesAndShareText) {
  EXPECT_EQ(cardName("vcf", "amber-fox-lake", true), "card-amber-fox-lake.vcf");
  EXPECT_EQ(cardName("png", "amber-fox-lake", false), "velmo-amber-fox-lake.png");
  const auto& l = loc::l10n();
  EXPECT_EQ(cardShareText("amber-fox-lake", false), "Message me on Velmo \xC2\xB7 amber-fox-lake");
  EXPECT_EQ(cardShareText("amber-fox-lake", true),
            l.contactCardMessageMeOnVelmo("amber-fox-lake") + "\n" + l.inviteNeeds06());
}

TEST(ContactCard, LeftoverNames) {
  struct Case {
    const char* name;
    bool leftover;
  };
  const std::vector<Case> cases = {
      {"card_1734300000000000", true},
      {"card_7", true},
      {"card_", false},
      {"card_12a", false},
      {"card_12.png", false},
      {"velmo-amber-fox-lake.vcf", true},
      {"velmo-amber-fox-lake.png", true},
      {"card-amber-fox-lake.vcf", true},
      {"card-x.png", true},
      {"velmo-.png", false},  // nothing between the prefix and the extension
      {"velmo-amber.jpg", false},
      {"velmo-amber.vcf.tmp", false},
      {"contact-amber.vcf", false},
      {"amber.vcf", false},
      {"Velmo-amber.vcf", false},
      {"velmo-amber.VCF", false},
      {"velmo-a\nb.vcf", false},
      {"vn_1.wav", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cardLeftoverName(c.name), c.leftover) << c.name;
}

class CardSweep : public testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("velmo-card-sweep-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void make(const std::string& name) { std::ofstream(dir / name) << "x"; }
  std::set<std::string> sweep() {
    std::set<std::string> shredded;
    auto t = sweepCardLeftovers(dir.string(), [&shredded](std::string path) {
      shredded.insert(std::filesystem::path(path).filename().string());
      return rt::ready();
    });
    rt::waitFor(t, std::chrono::seconds(5));
    return shredded;
  }
  std::filesystem::path dir;
};

TEST_F(CardSweep, ShredsOnlyCardFiles) {
  for (const char* n : {"card_123", "velmo-a.vcf", "card-b.png", "velmo-a.txt", "vn_1.wav", "other.vcf"}) make(n);
  std::filesystem::create_directories(dir / "card_456");  // a folder is no leftover
  make("target.png");
  std::filesystem::create_symlink(dir / "target.png", dir / "velmo-link.png");  // links are not followed
  EXPECT_EQ(sweep(), (std::set<std::string>{"card_123", "velmo-a.vcf", "card-b.png"}));
}

TEST_F(CardSweep, NoFolderHoldsNone) {
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(sweep().empty());
}

TEST_F(CardSweep, NoFolderNamedIsNotTheWorkingFolder) {
  make("velmo-amber-fox-lake.png");  // a card the user saved
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::set<std::string> shredded;
  auto t = sweepCardLeftovers("", [&shredded](std::string path) {
    shredded.insert(path);
    return rt::ready();
  });
  rt::waitFor(t, std::chrono::seconds(5));
  std::filesystem::current_path(before);
  EXPECT_TRUE(shredded.empty());
}

}  // namespace
}  // namespace velmo::contacts
