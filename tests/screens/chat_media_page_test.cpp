// The chat page's bubbles with media, drawn headless: an album's members
// fold into one grid in its first member's place, a received file shows its
// card, a voice note its bubble, a lone picture its picture; and the tiles'
// opening of the album viewer.
#include "controls/desk_attach.h"
#include "l10n/l10n.h"
#include "media/transfer_progress.h"
#include "screens/chat_screen_media.h"
#include "tests/screens/chat_media_kit.h"
#include "tests/screens/chat_page_kit.h"
#include "ui/screen.h"

namespace velmo::screens::chat::test {
namespace {

class ChatMediaPageTest : public ChatPageTest {
 protected:
  void SetUp() override {
    ChatPageTest::SetUp();
    n.mediaNow = std::shared_ptr<ChatMediaNeighbours>(std::shared_ptr<void>(), &m);
  }
  // A file in the chat's media folder.
  std::string made(const std::string& name, const std::string& content) {
    const std::string path = rt::joinPath(n.s->folderOf(kPeer), name);
    rt::file(path)->writeAsBytes(std::vector<std::uint8_t>(content.begin(), content.end()), rt::FileMode::write, true);
    return path;
  }
  ScriptedMedia m;
};

// The desktop's open dialog answering what the test sets, and the kinds it was asked for.
struct PickingDesk final : controls::NotYetDeskAttach {
  std::optional<std::string> answer;
  std::vector<std::string> kinds;
  rt::Task<std::optional<std::string>> openDialog(std::string kind) override {
    kinds.push_back(kind);
    return rt::ready(answer);
  }
};

TEST_F(ChatMediaPageTest, AnAlbumAFileCardAVoiceNoteAndAPictureEachDrawTheirOwnWay) {
  const auto& l = loc::l10n();
  const std::string album = "0123456789abcdef";
  for (int i = 0; i < 3; ++i)
    store("in", "", "al" + std::to_string(i), now() - 50'000 + i,
          {.album = db::AlbumTag{album, 3, i}, .mediaPath = made("a" + std::to_string(i) + ".jpg", "not a picture")});
  const std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";
  store("in", "", "f1", now() - 40'000, {.fileName = std::string("report.pdf"), .filePath = made("f_f1.pdf", pdf)});
  store("out", "", "v1", now() - 30'000,
        {.fileName = std::string("voice.wav"), .filePath = made("vn_v1.wav", std::string(64, '\0')), .sent = 1});
  store("in", "look at this", "p1", now() - 20'000, {.mediaPath = made("p1.jpg", "not a picture either")});
  show();
  ASSERT_TRUE(until([&] { return shown(l.albumLabel("3")); }));
  // The three members draw as one grid, each a cell of it.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(shown(l.appPhoto() + ", " + std::to_string(i) + " of 3")) << i;
  EXPECT_TRUE(until([&] { return shown("report.pdf, PDF") || shown("report.pdf, PDF, " + media::humanFileSize(l, std::int64_t(pdf.size()))); }))
      << "the received file's card";
  EXPECT_TRUE(shown(l.appVoiceMessage()));
  // The lone captioned picture: its picture, and its bubble read with the caption.
  EXPECT_TRUE(shown(l.appPhoto()));
  EXPECT_TRUE(shown("look at this, " + meta(now() - 20'000)));
}

TEST_F(ChatMediaPageTest, TheAttachSheetOffersFourWaysAndItsGifGoesThroughTheOpenDialog) {
  const auto& l = loc::l10n();
  auto desk = std::make_shared<PickingDesk>();
  controls::installDeskAttach(desk);
  ui::Platform::setDesktop(true);
  struct Uninstall {
    ~Uninstall() {
      controls::installDeskAttach(nullptr);
      ui::Platform::setDesktop(false);
    }
  } uninstall;
  store("in", "hi", "in1", now() - 10'000);  // the peer has written: attachments are offered
  showOnNavigator();
  ASSERT_TRUE(until([&] { return shown(l.chatAttachAPhoto()); }));
  ASSERT_TRUE(tapOn(l.chatAttachAPhoto()));
  ASSERT_TRUE(until([&] { return shown(l.chatFile2()); }));
  for (const std::string& item : {l.chatGalleryShown(), l.chatVideo(), l.chatGifFromPhoneShown(), l.chatFile2()})
    EXPECT_TRUE(shown(item)) << item;
  EXPECT_FALSE(shown(l.chatCamera())) << "no camera on the desktop";

  // The GIF item: the open dialog for a picture, then the GIF stripped and sent as a picture.
  const std::string gif = (dir_ / "wave.gif").string();
  rt::file(gif)->writeAsBytes(std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'}, rt::FileMode::write, true);
  desk->answer = gif;
  ASSERT_TRUE(tapOn(l.chatGifFromPhoneShown()));
  ASSERT_TRUE(until([&] { return m.asks.size() == 1; }));
  EXPECT_EQ(desk->kinds, std::vector<std::string>{"gif"});
  EXPECT_FALSE(m.asks[0].fileName) << "a GIF goes as a picture";
  // Stripped as a GIF, then once more on the road of every picture.
  EXPECT_EQ(rt::file(m.asks[0].path)->readAsBytes(), (std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', '.', '.'}));
  EXPECT_FALSE(shown(l.chatFile2())) << "the sheet closed";
}

TEST_F(ChatMediaPageTest, TheAlbumViewerOpensAtTheTappedTileAmongTheMembersWithFiles) {
  auto member = [&](const char* uid, std::optional<std::string> media, std::optional<std::string> file, bool secure) {
    auto r = std::make_shared<Msg>("in", "", now(), Msg::Made{.msgUid = std::string(uid), .secure = secure});
    r->mediaPath = std::move(media);
    r->filePath = std::move(file);
    if (r->filePath) r->fileName = "clip.mp4";
    return std::optional<MsgPtr>(r);
  };
  const auto a = member("a", "/m/a.jpg", std::nullopt, false);
  const auto v = member("v", std::nullopt, "/m/v.mp4", false);
  const auto lost = member("x", std::nullopt, std::nullopt, false);
  const auto s = member("s", "/m/s.jpg", std::nullopt, true);
  {
    // A tile still on its way and a lost one are skipped; the viewer opens on the tapped member.
    const auto o = albumOpeningOf({a, std::nullopt, v, lost}, 2);
    ASSERT_TRUE(o);
    ASSERT_EQ(o->items.size(), 2u);
    EXPECT_EQ(o->items[0], (std::pair<std::string, bool>{"/m/a.jpg", false}));
    EXPECT_EQ(o->items[1], (std::pair<std::string, bool>{"/m/v.mp4", true}));
    EXPECT_EQ(o->at, 1u);
    EXPECT_FALSE(o->secure);
  }
  {
    // One protected member protects the whole viewer.
    const auto o = albumOpeningOf({a, s}, 0);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->at, 0u);
    EXPECT_TRUE(o->secure);
  }
  EXPECT_FALSE(albumOpeningOf({std::nullopt, lost}, 0)) << "nothing to open";
}

}  // namespace
}  // namespace velmo::screens::chat::test
