// The filing's media port as the real program builds it: a picture or file
// small enough to travel whole in one envelope is written into a fresh file of
// its container's media folder, and data that is no standard base64 fails
// (the filing then shows the attachment as not kept) and leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/media_ports.h"
#include "runtime/encoding.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::app {
namespace {

namespace fs = std::filesystem;
using db::test::errorOf;
using db::test::run;

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  return out;
}

class InlineMediaTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    d_ = freshDb(db::WremContainer::vault());
    run(d_->open());
    filing_ = sliceFilingMedia(nullptr);
  }
  std::shared_ptr<db::WremDb> d_;
  std::shared_ptr<messaging::FilingMedia> filing_;
};

TEST_F(InlineMediaTest, AnAttachmentThatArrivedWholeIsKeptInTheContainersMediaFolder) {
  // A JPEG's first bytes and a few more, and a PDF of one envelope's size.
  std::vector<std::uint8_t> picture{0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0xff, 0xd9};
  std::vector<std::uint8_t> document(12'288);
  for (std::size_t i = 0; i < document.size(); ++i) document[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
  struct Case {
    const char* name;
    std::optional<std::string> fileName;  // none: a picture
    std::vector<std::uint8_t> bytes;
    const char* leaf;
  };
  const Case cases[] = {
      {"a picture", std::nullopt, picture, "in_[0-9a-f]{32}\\.jpg"},
      {"a file of a whole envelope", std::string("Report.Final.PDF"), document, "in_[0-9a-f]{32}\\.pdf"},
      {"a file without a kind", std::string("notes"), picture, "in_[0-9a-f]{32}"},
  };
  const std::string media = db::WremContainer::vault().mediaDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base64 = rt::toBase64(c.bytes);
    const std::string path = c.fileName ? run(filing_->saveFileBytes(base64, *c.fileName, d_))
                                        : run(filing_->saveMediaBytes(base64, d_));
    EXPECT_EQ(fs::path(path).parent_path().string(), media);
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex(c.leaf))) << path;
    EXPECT_EQ(fileBytes(path), c.bytes);
  }
  EXPECT_EQ(filesIn(media).size(), 3u) << "each attachment has a file of its own";
}

TEST_F(InlineMediaTest, DataThatIsNoStandardBase64FailsAndLeavesNoFile) {
  const char* bad[] = {"aGk", "aGk=\n", "a Gk=", "-_8=", "aGk==", "%%%%"};
  const std::string media = db::WremContainer::vault().mediaDir();
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_NE(errorOf(filing_->saveMediaBytes(text, d_)), "");
    EXPECT_NE(errorOf(filing_->saveFileBytes(text, "a.pdf", d_)), "");
  }
  EXPECT_TRUE(filesIn(media).empty());
  // Without a database there is no container to keep it in.
  EXPECT_NE(errorOf(filing_->saveMediaBytes("aGk=", nullptr)), "");
}

}  // namespace
}  // namespace velmo::app
