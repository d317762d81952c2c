// A video picked from the chat page's attach choices opens the review screen;
// backing out sends nothing and hands the video to the shredder of picker
// copies, and sending hands it to the chat, which sends it.
#include "controls/desk_attach.h"
#include "l10n/l10n.h"
#include "screens/chat_screen_media.h"
#include "tests/screens/chat_media_kit.h"
#include "tests/screens/chat_page_kit.h"
#include "ui/screen.h"

namespace velmo::screens::chat::test {
namespace {

struct ReviewDesk final : controls::NotYetDeskAttach {
  std::optional<std::string> answer;
  rt::Task<std::optional<std::string>> openDialog(std::string) override { return rt::ready(answer); }
};

class ChatReviewTest : public ChatPageTest {
 protected:
  void SetUp() override {
    ChatPageTest::SetUp();
    n.mediaNow = std::shared_ptr<ChatMediaNeighbours>(std::shared_ptr<void>(), &m);
    controls::installDeskAttach(desk);
    ui::Platform::setDesktop(true);
  }
  void TearDown() override {
    controls::installDeskAttach(nullptr);
    ui::Platform::setDesktop(false);
    ChatPageTest::TearDown();
  }
  // Picks the video through the attach sheet's "Video" and waits for the review screen.
  bool pickVideo(const std::string& path) {
    const auto& l = loc::l10n();
    desk->answer = path;
    if (!until([&] { return shown(l.chatAttachAPhoto()); }) || !tapOn(l.chatAttachAPhoto())) return false;
    if (!until([&] { return shown(l.chatVideo()); }) || !tapOn(l.chatVideo())) return false;
    return until([&] { return shown("Send video"); });
  }
  ScriptedMedia m;
  std::shared_ptr<ReviewDesk> desk = std::make_shared<ReviewDesk>();
};

TEST_F(ChatReviewTest, APickedVideoIsReviewedThenSentOrHandedBack) {
  const std::string clip = (dir_ / "walk.mp4").string();
  rt::file(clip)->writeAsBytes(std::vector<std::uint8_t>(64, 7), rt::FileMode::write, true);
  store("in", "hi", "in1", now() - 10'000);  // the peer has written: attachments are offered
  showOnNavigator();

  ASSERT_TRUE(pickVideo(clip));
  EXPECT_TRUE(shown("Video, 1 of 1") || shown("Send")) << "the review screen is up";
  ASSERT_TRUE(tapOn("Back"));
  ASSERT_TRUE(until([&] { return !shown("Send video"); }));
  EXPECT_TRUE(m.asks.empty()) << "nothing sent";
  EXPECT_NE(std::find(m.shreddedPicks.begin(), m.shreddedPicks.end(), clip), m.shreddedPicks.end())
      << "the video went to the picker copies' shredder";

  ASSERT_TRUE(pickVideo(clip));
  ASSERT_TRUE(tapOn("Send"));
  ASSERT_TRUE(until([&] { return m.asks.size() == 1; }));
  EXPECT_FALSE(shown("Send video"));
}

}  // namespace
}  // namespace velmo::screens::chat::test
