// The desktop recorder with fake "parecord" and "pw-record" programs: finding
// the program, the takes it writes (header, sizes, levels, the 8-block poll),
// the take under a sealed folder, and the failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "../sealed_fixture.h"
#include "desktop/recorder.h"
#include "media_test_util.h"
#include "runtime/files.h"

namespace velmo::desktop {
namespace {

using testing::le32;
using testing::rawExists;
using testing::rawRead;
using testing::rawWrite;
using testing::TempDir;

// A fake recorder program: notes its arguments and process id, sends the bytes
// of "sound.raw" beside it, then ends when "end" exists or waits to be killed.
void fakeProgram(const std::string& folder, const std::string& name) {
  rt::plainFileSystem()->directory(folder)->create(true);
  const std::string path = folder + "/" + name;
  std::ofstream out(path);
  out << "#!/bin/sh\n"
         "d=$(dirname \"$0\")\n"
         "printf '%s\\n' \"$@\" > \"$0.args\"\n"
         "echo $$ > \"$0.pid\"\n"
         "[ -f \"$d/sound.raw\" ] && /bin/cat \"$d/sound.raw\"\n"
         "[ -f \"$d/end\" ] && exit 0\n"
         "exec /bin/sleep 30\n";
  out.close();
  ::chmod(path.c_str(), 0755);
}

std::vector<std::uint8_t> samplesOf(std::initializer_list<std::int16_t> values, std::size_t repeat) {
  std::vector<std::uint8_t> out;
  for (std::size_t r = 0; r < repeat; ++r) {
    for (auto v : values) {
      out.push_back(static_cast<std::uint8_t>(v & 0xFF));
      out.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF));
    }
  }
  return out;
}

TEST(MicCommand, PrefersParecordAndSkipsRelativeAndEmptyEntries) {
  TempDir dir;
  fakeProgram(dir / "a", "pw-record");
  fakeProgram(dir / "b", "parecord");
  fakeProgram(dir / "rel", "parecord");

  // parecord wins even when pw-record lies in an earlier folder.
  auto both = micCommand(16000, 1, dir / "a" + ":" + dir / "b");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->program, dir / "b/parecord");
  EXPECT_EQ(both->args, (std::vector<std::string>{"--raw", "--format=s16le", "--rate=16000", "--channels=1",
                                                  "--latency-msec=100"}));

  // A relative entry is skipped even when it holds a recorder program.
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  auto relative = micCommand(16000, 1, "rel::" + dir / "a");
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->program, dir / "a/pw-record");
  EXPECT_EQ(relative->args,
            (std::vector<std::string>{"--raw", "--format=s16", "--rate=16000", "--channels=1", "-"}));

  EXPECT_FALSE(micCommand(16000, 1, dir / "nothing:" + std::string(":")));
  EXPECT_FALSE(micCommand(16000, 1, ""));
}

TEST(MicCommand, TheMicrophoneHereLooksAlongPath) {
  TempDir dir;
  fakeProgram(dir / "bin", "parecord");
  const char* old = ::getenv("PATH");
  const std::string saved = old ? old : "";
  ::setenv("PATH", "", 1);
  EXPECT_FALSE(ProcessMic::here());  // nothing to record with
  // The program is looked up again at each open, along the PATH of that moment.
  ::setenv("PATH", (dir / "bin" + ":" + saved).c_str(), 1);
  auto mic = ProcessMic::here();
  ASSERT_TRUE(mic);
  const AudioWord opened = mic->open(44100, 2);
  const AudioWord again = mic->open(16000, 1);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(opened, AudioWord::ok);
  EXPECT_EQ(again, AudioWord::failed);  // already open
  ASSERT_TRUE(mic->lastCommand());
  EXPECT_EQ(mic->lastCommand()->program, dir / "bin/parecord");
  // Whatever was asked, the program records 16 kHz mono.
  ASSERT_EQ(mic->lastCommand()->args.size(), 5u);
  EXPECT_EQ(mic->lastCommand()->args[2], "--rate=16000");
  EXPECT_EQ(mic->lastCommand()->args[3], "--channels=1");
  mic->close();
  EXPECT_FALSE(mic->isOpen());
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeProgram(bin, "parecord");
    record = std::make_shared<WinRecord>(micOver(bin));
  }
  void TearDown() override { record.reset(); }

  static std::unique_ptr<ProcessMic> micOver(const std::string& folder) {
    return std::make_unique<ProcessMic>(startRecorderProgram,
                                        [folder](int rate, int ch) { return micCommand(rate, ch, folder); });
  }
  void sound(const std::vector<std::uint8_t>& bytes) { rawWrite(bin + "/sound.raw", bytes); }
  // Waits (in real time) until the program's output has been queued.
  bool queued(std::int64_t n) {
    return rt::pumpUntil([&] { return record->mic()->queuedBytes() >= n; }, std::chrono::seconds(10));
  }
  std::string take(const std::string& name) { return dir / name; }

  rt::ScopedVirtualClock clock;
  TempDir dir;
  std::string bin = dir / "bin";
  std::shared_ptr<WinRecord> record;
};

TEST_F(RecorderTest, TakeStoppedBeforeAnySoundIsAHeaderAlone) {
  std::vector<RecordState> states;
  auto stream = record->onStateChanged("r1");
  auto sub = stream->listen([&](const RecordState& s) { states.push_back(s); });
  rt::waitFor(record->start("r1", RecordConfig{}, take("a.wav")));
  EXPECT_TRUE(record->isRecording("r1"));
  ASSERT_TRUE(rt::pumpUntil([&] { return rawRead(bin + "/parecord.args").size() >= 66; }, std::chrono::seconds(10)));
  EXPECT_TRUE(record->hasPermission("r1"));
  clock->advance(100);
  auto path = rt::waitFor(record->stop("r1"));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, take("a.wav"));
  const auto bytes = rawRead(take("a.wav"));
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes, wavHeader(0));
  // The RIFF size counts the 36 header bytes after it, also for an empty take.
  EXPECT_EQ(le32(bytes, 4), 36u);
  EXPECT_EQ(le32(bytes, 40), 0u);
  EXPECT_EQ(states, (std::vector<RecordState>{RecordState::record, RecordState::stop}));
  EXPECT_FALSE(record->isRecording("r1"));
  // The program was started with the parecord arguments.
  const auto args = rawRead(bin + "/parecord.args");
  EXPECT_EQ(std::string(args.begin(), args.end()), "--raw\n--format=s16le\n--rate=16000\n--channels=1\n--latency-msec=100\n");
}

TEST_F(RecorderTest, OneSecondIs32000DataBytesAndAnOddByteIsDropped) {
  auto second = testing::pattern(32000, 7);
  auto withOdd = second;
  withOdd.push_back(0x5A);
  sound(withOdd);
  rt::waitFor(record->start("r", RecordConfig{}, take("one.wav")));
  ASSERT_TRUE(queued(32001));
  clock->advance(100);
  EXPECT_EQ(record->bytesWritten("r"), 32000);
  // The odd byte waits for its partner: nothing more is taken.
  clock->advance(100);
  EXPECT_EQ(record->bytesWritten("r"), 32000);
  rt::waitFor(record->stop("r"));
  const auto bytes = rawRead(take("one.wav"));
  ASSERT_EQ(bytes.size(), 44u + 32000u);
  EXPECT_EQ(le32(bytes, 4), 32036u);
  EXPECT_EQ(le32(bytes, 40), 32000u);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), bytes.begin() + 44));
}

TEST_F(RecorderTest, OnePollMovesAtMostEightSeconds) {
  sound(testing::pattern(9 * 32000 + 640, 3));
  rt::waitFor(record->start("r", RecordConfig{}, take("long.wav")));
  ASSERT_TRUE(queued(9 * 32000 + 640));
  clock->advance(100);
  EXPECT_EQ(record->bytesWritten("r"), 8 * 32000);
  clock->advance(100);
  EXPECT_EQ(record->bytesWritten("r"), 9 * 32000 + 640);
  rt::waitFor(record->stop("r"));
  EXPECT_EQ(rawRead(take("long.wav")).size(), 44u + 9 * 32000 + 640);
}

TEST_F(RecorderTest, LevelOfSilenceAndOfFullScale) {
  EXPECT_EQ(record->getAmplitude("r"), -160.0);
  sound(samplesOf({0}, 16000));
  rt::waitFor(record->start("r", RecordConfig{}, take("quiet.wav")));
  ASSERT_TRUE(queued(32000));
  clock->advance(100);
  EXPECT_EQ(record->getAmplitude("r"), -160.0);
  rt::waitFor(record->stop("r"));

  sound(samplesOf({100, -32768, 5}, 1000));
  rt::waitFor(record->start("r", RecordConfig{}, take("loud.wav")));
  ASSERT_TRUE(queued(6000));
  clock->advance(100);
  EXPECT_DOUBLE_EQ(record->getAmplitude("r"), 0.0);
  rt::waitFor(record->stop("r"));
  EXPECT_EQ(record->getAmplitude("r"), -160.0);

  const auto half = samplesOf({16384}, 4);
  EXPECT_NEAR(sampleLevel(half.data(), static_cast<std::int64_t>(half.size())), -6.0206, 1e-3);
}

TEST_F(RecorderTest, OneTakeAtATimeAndRefusals) {
  rt::waitFor(record->start("a", RecordConfig{}, take("a.wav")));
  auto second = record->start("b", RecordConfig{}, take("b.wav"));
  ASSERT_TRUE(second.failed());
  EXPECT_EQ(rt::errorText(second.error()), "the mic is in use");
  EXPECT_FALSE(rawExists(take("b.wav")));
  rt::waitFor(record->stop("a"));

  // stop of an id without a take answers none and says nothing.
  int said = 0;
  auto sub = record->onStateChanged("nobody")->listen([&](const RecordState&) { ++said; });
  EXPECT_FALSE(rt::waitFor(record->stop("nobody")));
  EXPECT_EQ(said, 0);

  // Without a microphone: no permission, and a start refused with the word.
  WinRecord none(nullptr);
  EXPECT_FALSE(none.hasPermission("x"));
  auto refused = none.start("x", RecordConfig{}, take("x.wav"));
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(rt::errorText(refused.error()), "MicRefused: failed");

  // A take whose file cannot be opened closes the microphone again.
  auto bad = record->start("c", RecordConfig{}, dir / "missing/folder/c.wav");
  ASSERT_TRUE(bad.failed());
  EXPECT_FALSE(record->mic()->isOpen());
  EXPECT_FALSE(record->isRecording("c"));
}

TEST_F(RecorderTest, StopKillsTheProgramAndDisposeForgetsTheStream) {
  rt::waitFor(record->start("r", RecordConfig{}, take("k.wav")));
  ASSERT_TRUE(rt::pumpUntil([&] { return rawExists(bin + "/parecord.pid"); }, std::chrono::seconds(10)));
  ASSERT_TRUE(rt::pumpUntil([&] { return rawRead(bin + "/parecord.pid").size() > 1; }, std::chrono::seconds(10)));
  const auto pidText = rawRead(bin + "/parecord.pid");
  const pid_t pid = std::stoi(std::string(pidText.begin(), pidText.end()));
  auto stream = record->onStateChanged("r");
  rt::waitFor(record->dispose("r"));
  EXPECT_FALSE(record->isRecording("r"));
  // Killed and reaped.
  EXPECT_TRUE(rt::pumpUntil([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10)));
  // A new request makes a new stream.
  EXPECT_NE(record->onStateChanged("r"), stream);
}

TEST_F(RecorderTest, EndedOutputEndsTheTakeAndStopStillCompletesIt) {
  sound(testing::pattern(640, 5));
  rawWrite(bin + "/end", {1});
  rt::waitFor(record->start("r", RecordConfig{}, take("end.wav")));
  ASSERT_TRUE(rt::pumpUntil([&] { return record->mic()->ended(); }, std::chrono::seconds(10)));
  clock->advance(100);  // takes the 640 bytes
  clock->advance(100);  // sees the end
  clock->advance(1000);
  EXPECT_EQ(record->bytesWritten("r"), 640);
  EXPECT_TRUE(record->isRecording("r"));  // registered until stop
  rt::waitFor(record->stop("r"));
  const auto bytes = rawRead(take("end.wav"));
  ASSERT_EQ(bytes.size(), 44u + 640u);
  EXPECT_EQ(le32(bytes, 40), 640u);
}

TEST_F(RecorderTest, AProgramThatDoesNotStartEndsTheTake) {
  WinRecord failing(std::make_unique<ProcessMic>(
      [](const MicCommand&) -> std::unique_ptr<MicProcess> { throw std::runtime_error("no such program"); },
      [this](int rate, int ch) { return micCommand(rate, ch, bin); }));
  rt::waitFor(failing.start("r", RecordConfig{}, take("f.wav")));
  EXPECT_TRUE(failing.mic()->ended());
  clock->advance(100);
  auto path = rt::waitFor(failing.stop("r"));
  ASSERT_TRUE(path);
  EXPECT_EQ(rawRead(take("f.wav")), wavHeader(0));
}

TEST_F(RecorderTest, ATakeUnderASealedFolderIsSealedWhileWritten) {
  testing::SealedFixture sealed;
  rt::setProcessFileSystem(sealed.io);
  const std::string path = sealed.media("voice.wav");
  auto samples = testing::pattern(3200, 11);
  sound(samples);
  rt::waitFor(record->start("r", RecordConfig{}, path));
  ASSERT_TRUE(queued(3200));
  clock->advance(100);
  rt::waitFor(record->stop("r"));
  const auto stored = rawRead(path);
  const auto plain = rt::file(path)->readAsBytes();
  rt::setProcessFileSystem(nullptr);
  ASSERT_GE(stored.size(), 4u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "VELM");
  ASSERT_EQ(plain.size(), 44u + 3200u);
  EXPECT_EQ(std::vector<std::uint8_t>(plain.begin(), plain.begin() + 44), wavHeader(3200));
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), plain.begin() + 44));
}

TEST(MicLines, RefusedLineFollowsTheRecordingService) {
  auto saved = recordPlatform();
  recordPlatform() = std::make_shared<WinRecord>(nullptr);
  EXPECT_EQ(micRefusedLine(), "The mic would not start. Try again");
  EXPECT_EQ(micFailedLine(), "The mic would not start. Try again");
  recordPlatform() = nullptr;
  EXPECT_EQ(micRefusedLine(), "Mic permission needed");
  recordPlatform() = saved;
}

}  // namespace
}  // namespace velmo::desktop
