// A voice take growing under a sealed folder, masked live by a worker that
// reads it through the same sealed layer as the interface thread: the result
// equals the whole-file masking of the finished take.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "desktop/native_copies.h"
#include "desktop/recorder.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "tests/desktop/sealed_fixture.h"
#include "runtime/sealed_layer.h"
#include "voice/live_mask.h"
#include "voice/voice_lengths.h"
#include "voice/voice_wire.h"

namespace velmo::desktop {
namespace {

std::vector<std::uint8_t> takeSamples(std::size_t count) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = std::int16_t(7000 * std::sin(2 * std::numbers::pi * 230 * double(i) / kTakeRate));
    b.push_back(std::uint8_t(std::uint16_t(v)));
    b.push_back(std::uint8_t(std::uint16_t(v) >> 8));
  }
  return b;
}

TEST(SealedVoiceTake, LiveMaskingReadsTheGrowingSealedTake) {
  testing::SealedFixture sealed;
  rt::setProcessFileSystem(sealed.io);
  const std::string take = sealed.media("vn_1.wav");
  const auto all = takeSamples(kTakeRate * 3);
  {
    auto out = rt::file(take)->open(rt::FileMode::write);
    out->write(wavHeader(0));
    out->close();
  }
  auto live = voice::LiveMask::start(take, kTakeRate, 21, 10);
  ASSERT_TRUE(live);
  std::int64_t masked = 0;
  auto sub = live->progress().listen([&](const std::int64_t& n) { masked = n; });
  for (std::size_t at = 0; at < all.size(); at += 16000) {
    auto out = rt::file(take)->open(rt::FileMode::append);
    out->write(std::span<const std::uint8_t>(all.data() + at, std::min<std::size_t>(16000, all.size() - at)));
    out->close();
    rt::pumpUntil([&] { return masked >= std::int64_t((at + 16000) / 2) - 1024; }, std::chrono::seconds(10));
  }
  EXPECT_GT(masked, 0);
  {
    auto out = rt::file(take)->open(rt::FileMode::append);
    out->setPosition(0);
    out->write(wavHeader(std::uint32_t(all.size())));
    out->close();
  }
  const auto path = rt::waitFor(live->finish(), std::chrono::seconds(60));
  ASSERT_EQ(path, voice::maskPathOf(take));
  ASSERT_TRUE(voice::_maskFile(take, sealed.media("whole.wav"), voice::_drawOf(21)));
  const auto liveBytes = rt::file(*path)->readAsBytes();
  const auto wholeBytes = rt::file(sealed.media("whole.wav"))->readAsBytes();
  rt::setProcessFileSystem(nullptr);
  EXPECT_EQ(liveBytes.size(), 44u + all.size());
  EXPECT_EQ(liveBytes, wholeBytes);
  // Stored sealed, as every file of the media folder.
  const auto stored = rt::plainFileSystem()->file(*path)->readAsBytes();
  ASSERT_GE(stored.size(), 4u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "VELM");
}

// The desktop's hand-over of plain copies to the core, alone.
class PlainCopies final : public rt::SealedLayer {
 public:
  explicit PlainCopies(std::shared_ptr<SealedAreas> areas) : areas_(std::move(areas)) {}
  rt::Task<void> runJob(Job job) override { return rt::onWorker(std::move(job)); }
  rt::Task<void> nativeFiles(std::vector<std::string> r, std::vector<std::string> w, NativeStep s,
                             std::function<bool()> ok) override {
    return nativeFilesSealed(areas_, std::move(r), std::move(w), std::move(s), std::move(ok), std::nullopt);
  }
  std::optional<std::string> engineDir(const std::string&) override { return std::nullopt; }
  rt::Task<std::string> startEngine(std::string folder, EngineStart start) override { return start(folder); }
  rt::Task<std::string> diskTmp() override { return rt::ready(std::string("/tmp")); }
  void dbOpened(const std::string&, const std::string&, const rt::SecureString&) override {}
  void dbClosed(const std::string&) override {}
  void containersSwept() override {}

 private:
  std::shared_ptr<SealedAreas> areas_;
};

TEST(SealedVoiceTake, ASealedTakeBecomesASealedOggWithItsLengthAndPeaks) {
  testing::SealedFixture sealed;
  rt::setProcessFileSystem(sealed.io);
  rt::setSealedLayer(std::make_shared<PlainCopies>(sealed.areas));
  const std::string wav = sealed.media("vn_2.wav");
  const auto samples = takeSamples(kTakeRate * 3);
  {
    auto out = rt::file(wav)->open(rt::FileMode::write);
    out->write(wavHeader(std::uint32_t(samples.size())));
    out->write(samples);
    out->close();
  }
  const std::string ogg = voice::oggPathOf(wav);
  const auto encoded = rt::waitFor(voice::encodeVoiceOgg(wav, ogg), std::chrono::seconds(60));
  const auto ms = voice::voiceFileMs(ogg);
  const auto peaks = rt::waitFor(voice::oggPeaks(ogg), std::chrono::seconds(60));
  const auto plain = rt::file(ogg)->readAsBytes();
  rt::setSealedLayer(nullptr);
  rt::setProcessFileSystem(nullptr);
  EXPECT_EQ(encoded, 3000);
  ASSERT_GE(plain.size(), 4u);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), "OggS");
  const auto stored = rt::plainFileSystem()->file(ogg)->readAsBytes();
  ASSERT_GE(stored.size(), 4u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "VELM");
  ASSERT_TRUE(ms);
  EXPECT_NEAR(double(*ms), 3000.0, 20.0);
  // The core reads the peaks of the sealed Ogg from its plain copy.
  ASSERT_TRUE(peaks);
  EXPECT_GT((*peaks)[15], 0.1);
}

}  // namespace
}  // namespace velmo::desktop
