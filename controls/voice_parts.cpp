#include "controls/voice_parts.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <utility>

#include "controls/atmo_wash.h"
#include "controls/voice_theme.h"
#include "l10n/l10n.h"
#include "runtime/files.h"
#include "runtime/not_yet.h"
#include "runtime/sealed_layer.h"
#include "runtime/worker.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "voice/voice_wire.h"

namespace velmo::controls {

namespace vt = voicetheme;

namespace {

constexpr std::int64_t kWavWindow = 65536;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr double kFullScale = 32768;
constexpr std::int64_t kSamplesPerSegment = 400;
constexpr double kLevelFloorDb = 50;

std::uint32_t wavLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t wavLe16(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint16_t(b[at] | b[at + 1] << 8);
}
bool wavIdIs(std::span<const std::uint8_t> b, std::size_t at, const char* id) {
  return std::equal(id, id + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::optional<WavSamples> wavSamplesAt(std::span<const std::uint8_t> head, std::int64_t fileLength) {
  if (head.size() > std::size_t(kWavWindow)) head = head.first(std::size_t(kWavWindow));
  if (head.size() < 12 || !wavIdIs(head, 0, "RIFF") || !wavIdIs(head, 8, "WAVE")) return std::nullopt;
  int channels = 1;
  std::optional<int> bits;
  std::size_t at = 12;
  while (at + 8 <= head.size()) {
    const std::uint32_t size = wavLe32(head, at + 4);
    const std::size_t body = at + 8;
    if (wavIdIs(head, at, "fmt ")) {
      if (body + 16 <= head.size()) {
        const std::uint16_t tag = wavLe16(head, body);
        if (tag != kFormatPcm && tag != kFormatExtensible) return std::nullopt;
        channels = wavLe16(head, body + 2);
        bits = wavLe16(head, body + 14);
      }
    } else if (wavIdIs(head, at, "data")) {
      if (bits != 16 || channels < 1) return std::nullopt;
      const auto start = static_cast<std::int64_t>(body);
      std::int64_t bytes = size;
      if (size == 0 || start + bytes > fileLength) bytes = std::max<std::int64_t>(0, fileLength - start);
      WavSamples s;
      s.dataStart = start;
      s.frameBytes = 2 * channels;
      s.frames = bytes / s.frameBytes;
      return s;
    }
    at = body + std::size_t(size) + (size & 1u);
  }
  return std::nullopt;
}

std::optional<Peaks> peaksOfFrames(std::int64_t frames,
                                   const std::function<std::optional<std::int16_t>(std::int64_t)>& sample) {
  Peaks out(vt::peakCount, 0.0);
  if (frames <= 0) return out;
  for (int i = 0; i < vt::peakCount; ++i) {
    const std::int64_t start = frames * i / vt::peakCount;
    const std::int64_t end = std::max(start + 1, frames * (i + 1) / vt::peakCount);
    const std::int64_t step = std::max<std::int64_t>(1, (end - start) / kSamplesPerSegment);
    double sum = 0;
    std::int64_t n = 0;
    for (std::int64_t f = start; f < end; f += step) {
      const auto s = sample(f);
      if (!s) return std::nullopt;
      const double v = *s / kFullScale;
      sum += v * v;
      ++n;
    }
    out[std::size_t(i)] = n ? std::sqrt(sum / double(n)) : 0.0;
  }
  const double top = *std::max_element(out.begin(), out.end());
  if (top > 0) {
    for (auto& v : out) v = std::sqrt(v / top);
  }
  return out;
}

std::optional<Peaks> wavFilePeaks(const std::string& path) {
  std::unique_ptr<rt::OpenFile> f;
  try {
    f = rt::file(path)->open(rt::FileMode::read);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::optional<Peaks> answer;
  try {
    const std::int64_t length = f->length();
    std::vector<std::uint8_t> window(std::size_t(std::min(length, kWavWindow)));
    f->setPosition(0);
    const std::int64_t got = f->readInto(window.data(), std::int64_t(window.size()));
    window.resize(std::size_t(std::max<std::int64_t>(0, got)));
    const auto layout = wavSamplesAt(window, length);
    if (layout) {
      // The window holds the bytes from windowAt; a far sample is read alone.
      std::int64_t windowAt = 0;
      std::int64_t last = 0;
      std::uint8_t two[2];
      auto sample = [&](std::int64_t frame) -> std::optional<std::int16_t> {
        const std::int64_t at = layout->dataStart + frame * layout->frameBytes;
        const std::int64_t distance = at - last;
        last = at;
        if (at >= windowAt && at + 2 <= windowAt + std::int64_t(window.size())) {
          const auto i = std::size_t(at - windowAt);
          return std::int16_t(std::uint16_t(window[i] | window[i + 1] << 8));
        }
        if (std::abs(distance) >= kWavWindow) {
          f->setPosition(at);
          if (f->readInto(two, 2) < 2) return std::nullopt;
          return std::int16_t(std::uint16_t(two[0] | two[1] << 8));
        }
        window.resize(std::size_t(std::min(kWavWindow, std::max<std::int64_t>(0, length - at))));
        f->setPosition(at);
        const std::int64_t n = f->readInto(window.data(), std::int64_t(window.size()));
        window.resize(std::size_t(std::max<std::int64_t>(0, n)));
        windowAt = at;
        if (n < 2) return std::nullopt;
        return std::int16_t(std::uint16_t(window[0] | window[1] << 8));
      };
      answer = peaksOfFrames(layout->frames, sample);
    }
  } catch (const std::exception&) {
    answer.reset();
  }
  try {
    f->close();
  } catch (const std::exception&) {
  }
  return answer;
}

// ---- The peak cache ------------------------------------------------------------------------------------------------

namespace {

struct WaveCache {
  std::map<std::string, std::optional<Peaks>> waves;
  std::deque<std::string> order;  // insertion order, oldest first
  rt::Task<void> reading = rt::ready();
  std::map<std::string, int> held;
  std::map<std::string, rt::Completer<void>> free;
};
WaveCache& waveCache() {
  static WaveCache c;
  return c;
}

void storeWave(const std::string& path, std::optional<Peaks> peaks) {
  auto& c = waveCache();
  if (c.waves.count(path)) {
    c.waves[path] = std::move(peaks);
    return;
  }
  while (c.waves.size() >= vt::wavesKept && !c.order.empty()) {
    c.waves.erase(c.order.front());
    c.order.pop_front();
  }
  c.waves.emplace(path, std::move(peaks));
  c.order.push_back(path);
}

bool isOggName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  return tail == ".ogg";
}

rt::Task<std::optional<Peaks>> readQueued(rt::Task<void> before, std::string path) {
  try {
    co_await before;
  } catch (...) {
  }
  auto& c = waveCache();
  if (auto it = c.waves.find(path); it != c.waves.end()) co_return it->second;
  std::optional<Peaks> peaks;
  try {
    peaks = co_await voicePeaksReader()(path);
  } catch (...) {
    peaks.reset();
  }
  storeWave(path, peaks);
  co_return peaks;
}

rt::Task<void> afterReading(rt::Task<std::optional<Peaks>> t) {
  try {
    co_await t;
  } catch (...) {
  }
}

}  // namespace

rt::Task<std::optional<Peaks>> peaksOff(std::string path) {
  // Ogg Opus files are read by the core (on a worker, a sealed file as a plain copy).
  if (isOggName(path)) return voice::oggPeaks(std::move(path));
  using Answer = std::optional<Peaks>;
  std::function<rt::Task<Answer>(std::vector<std::string>, std::vector<std::string>)> step =
      [](std::vector<std::string> reads, std::vector<std::string>) -> rt::Task<Answer> {
    const std::string plain = reads.empty() ? std::string() : reads.front();
    return rt::onWorker([plain]() -> Answer { return wavFilePeaks(plain); });
  };
  return rt::withNativeFiles<Answer>(std::vector<std::string>{path}, std::vector<std::string>{}, step);
}

std::function<rt::Task<std::optional<Peaks>>(std::string)>& voicePeaksReader() {
  static std::function<rt::Task<std::optional<Peaks>>(std::string)> reader = [](std::string p) {
    return peaksOff(std::move(p));
  };
  return reader;
}

rt::Task<std::optional<Peaks>> voicePeaks(std::string path) {
  auto& c = waveCache();
  if (auto it = c.waves.find(path); it != c.waves.end()) return rt::ready(it->second);
  auto reading = readQueued(c.reading, std::move(path));
  c.reading = afterReading(reading);
  return reading;
}

std::optional<Peaks> voicePeaksNow(const std::string& path) {
  auto& c = waveCache();
  auto it = c.waves.find(path);
  return it == c.waves.end() ? std::nullopt : it->second;
}

void voicePeaksSame(const std::string& oldPath, const std::string& newPath) {
  auto known = voicePeaksNow(oldPath);
  if (known) storeWave(newPath, std::move(known));
}

std::vector<std::string> voicePeaksCached() {
  const auto& o = waveCache().order;
  return {o.begin(), o.end()};
}

void voicePeaksClearForTesting() {
  auto& c = waveCache();
  c.waves.clear();
  c.order.clear();
  c.reading = rt::ready();
  c.held.clear();
  c.free.clear();
}

// ---- Holds -----------------------------------------------------------------------------------------------------------

int holdVoiceFile(const std::string& path) { return ++waveCache().held[path]; }

void letVoiceFileGo(const std::string& path) {
  auto& c = waveCache();
  auto it = c.held.find(path);
  if (it == c.held.end()) return;
  if (it->second > 1) {
    --it->second;
    return;
  }
  c.held.erase(it);
  if (auto w = c.free.find(path); w != c.free.end()) {
    auto waiter = w->second;
    c.free.erase(w);
    waiter.complete();
  }
}

rt::Task<void> voiceFileFree(const std::string& path) {
  auto& c = waveCache();
  if (!c.held.count(path)) return rt::ready();
  return c.free[path].task();
}

int voiceHoldsOf(const std::string& path) {
  auto& c = waveCache();
  auto it = c.held.find(path);
  return it == c.held.end() ? 0 : it->second;
}

// ---- Levels ----------------------------------------------------------------------------------------------------------

double micLevel(double dbfs) {
  if (std::isnan(dbfs)) return 0;
  return std::clamp((dbfs + kLevelFloorDb) / kLevelFloorDb, 0.0, 1.0);
}

// ---- The wave --------------------------------------------------------------------------------------------------------

std::vector<ui::Rect> WavePainter::bars(ui::Size size) const {
  const int n = peaks ? int(peaks->size()) : vt::peakCount;
  std::vector<ui::Rect> out;
  if (n == 0 || !(size.width > 0)) return out;
  const double w = std::max(vt::waveMinBar, (size.width - (n - 1) * vt::waveGap) / n);
  for (int i = 0; i < n; ++i) {
    double r = std::clamp((rise - i * vt::waveStagger / n) / vt::waveSpan, 0.0, 1.0);
    if (r > 0 && r < 1) r = ui::curves::easeOutCubic->transform(r);
    const double v = peaks ? std::clamp((*peaks)[std::size_t(i)], 0.0, 1.0) : 0.0;
    const double h = (std::isnan(v) ? 0.0 : v) * (size.height - vt::waveFloor) * r + vt::waveFloor;
    const double left = mirrored ? (n - 1 - i) * (w + vt::waveGap) : i * (w + vt::waveGap);
    out.push_back(ui::Rect::fromLTWH(left, (size.height - h) / 2, w, h));
  }
  return out;
}

void WavePainter::paint(ui::Canvas& canvas, ui::Size size) {
  const auto rects = bars(size);
  if (rects.empty()) return;
  const double radius = rects.front().width() / 2;
  auto drawAll = [&](ui::Color c) {
    ui::Paint p;
    p.color = c;
    for (const auto& r : rects) canvas.drawRRect(ui::RRect::fromRect(r, ui::BorderRadius::circular(radius)), p);
  };
  drawAll(base);
  const double played_ = std::clamp(progress, 0.0, 1.0);
  if (played_ > 0) {
    canvas.save();
    const double w = played_ * size.width;
    canvas.clipRect(mirrored ? ui::Rect::fromLTWH(size.width - w, 0, w, size.height)
                             : ui::Rect::fromLTWH(0, 0, w, size.height));
    drawAll(played);
    canvas.restore();
  }
}

bool WavePainter::shouldRepaint(const ui::CustomPainter& old) const {
  const auto* o = dynamic_cast<const WavePainter*>(&old);
  return !o || o->peaks != peaks || o->rise != rise || o->progress != progress || o->played != played ||
         o->base != base || o->mirrored != mirrored;
}

std::unique_ptr<ui::StateBase> VoiceWave::createState() const { return std::make_unique<VoiceWaveState>(); }

void VoiceWaveState::initState() {
  const auto& p = element().props;
  rise_ = ui::AnimationController::create(vsync(), {.duration = vt::waveRise, .debugLabel = "voice wave rise"});
  if (p.peaks) {
    peaks_ = std::make_shared<const Peaks>(*p.peaks);
    rise_->setValue(1);
  }
}

void VoiceWaveState::didUpdateElement(const VoiceWave& old) {
  const auto& p = element().props;
  if (p.peaks == old.props.peaks) return;
  const bool arrived = !old.props.peaks && p.peaks;
  peaks_ = p.peaks ? std::make_shared<const Peaks>(*p.peaks) : nullptr;
  if (!p.peaks) {
    rise_->setValue(0);
  } else if (arrived) {
    const auto front = appFront().inFront();
    if (motionStill(context()) || (front && !*front)) {
      rise_->setValue(1);
    } else {
      rt::detach(rise_->forward(0.0), "voice wave rise");
    }
  }
}

void VoiceWaveState::dispose() { rise_->dispose(); }

ui::El VoiceWaveState::build(ui::BuildContext& ctx) {
  const auto& p = element().props;
  const bool mirrored = ui::directionOf(ctx) == ui::TextDirection::rtl;
  auto rise = rise_;
  auto peaks = peaks_;
  const double progress = std::clamp(p.progress, 0.0, 1.0);
  return ui::make<ui::AnimatedBuilder>(
      {.animation = rise, .builder = [=](ui::BuildContext&, const ui::El&) {
         return ui::sizedBox(ui::kInfinity, vt::waveHeight,
                             ui::make<ui::CustomPaint>({.painter = std::make_shared<WavePainter>(
                                                            peaks, rise->value(), progress, p.played, p.base, mirrored),
                                                        .size = {0, vt::waveHeight}}));
       }});
}

// ---- One voice at a time ---------------------------------------------------------------------------------------------

namespace {
struct TurnSlots {
  const void* owner = nullptr;
  std::function<void()> pause;
};
TurnSlots& turnSlots() {
  static TurnSlots t;
  return t;
}
}  // namespace

void VoiceTurn::take(const void* owner, std::function<void()> pause) {
  auto& t = turnSlots();
  auto previous = std::exchange(t.pause, std::move(pause));
  const void* was = std::exchange(t.owner, owner);
  if (was && was != owner && previous) previous();
}

void VoiceTurn::clear(const void* owner) {
  auto& t = turnSlots();
  if (t.owner != owner) return;
  t.owner = nullptr;
  t.pause = nullptr;
}

const void* VoiceTurn::owner() { return turnSlots().owner; }

// ---- The devices' stand-ins ------------------------------------------------------------------------------------------

namespace {

class NotYetVoicePlayer final : public VoicePlayer, public rt::NotYet {
 public:
  NotYetVoicePlayer() : rt::NotYet("VoicePlayer") {}
  rt::Task<std::optional<std::int64_t>> setFile(std::string) override {
    return rt::failedTask<std::optional<std::int64_t>>(std::make_exception_ptr(refused("setFile")));
  }
  rt::Task<void> play() override { return rt::failedTask<void>(std::make_exception_ptr(refused("play"))); }
  rt::Task<void> pause() override { return rt::ready(); }
  rt::Task<void> stop() override { return rt::ready(); }
  rt::Task<void> seek(std::int64_t) override { return rt::ready(); }
  rt::Task<void> dispose() override { return rt::ready(); }
  rt::Subject<PlayerState>& states() override { return states_; }
  rt::Subject<std::int64_t>& positions() override { return positions_; }

 private:
  rt::Subject<PlayerState> states_;
  rt::Subject<std::int64_t> positions_;
};

class NotYetVoiceRecorder final : public VoiceRecorder, public rt::NotYet {
 public:
  NotYetVoiceRecorder() : rt::NotYet("VoiceRecorder") {}
  rt::Task<bool> hasPermission() override {
    asked("hasPermission");
    return rt::ready(false);
  }
  rt::Task<void> start(std::string) override { return rt::failedTask<void>(std::make_exception_ptr(refused("start"))); }
  rt::Task<std::optional<std::string>> stop() override { return rt::ready(std::optional<std::string>()); }
  rt::Subject<double>& levels() override { return levels_; }
  rt::Task<void> dispose() override { return rt::ready(); }
  std::string failedLine() override;
  std::string refusedLine() override;

 private:
  rt::Subject<double> levels_;
};

}  // namespace

std::string NotYetVoiceRecorder::failedLine() { return loc::l10n().chatTheMicWouldNot(); }
std::string NotYetVoiceRecorder::refusedLine() { return loc::l10n().chatMicPermissionNeeded(); }

std::function<std::shared_ptr<VoicePlayer>()>& voicePlayerMaker() {
  static std::function<std::shared_ptr<VoicePlayer>()> maker;
  return maker;
}

std::shared_ptr<VoicePlayer> newVoicePlayer() {
  if (auto& m = voicePlayerMaker()) return m();
  return std::make_shared<NotYetVoicePlayer>();
}

std::function<std::unique_ptr<VoiceRecorder>()>& voiceRecorderMaker() {
  static std::function<std::unique_ptr<VoiceRecorder>()> maker;
  return maker;
}

std::unique_ptr<VoiceRecorder> newVoiceRecorder() {
  if (auto& m = voiceRecorderMaker()) return m();
  return std::make_unique<NotYetVoiceRecorder>();
}

// ---- Icons -----------------------------------------------------------------------------------------------------------

namespace voiceicons {
std::vector<std::string> mic() {
  return {"M9 5a3 3 0 0 1 6 0v6a3 3 0 0 1-6 0z", "M5.5 11a6.5 6.5 0 0 0 13 0", "M12 17.5V21", "M8.5 21h7"};
}
std::vector<std::string> masks() {
  return {"M3 4h9v5a4.5 4.5 0 0 1-9 0z", "M5.5 7.5h1", "M8.5 7.5h1", "M5.5 11a2 2 0 0 0 4 0",
          "M12 9h9v5a4.5 4.5 0 0 1-9 0", "M14.5 12.5h1", "M17.5 12.5h1", "M14.5 17a2 2 0 0 1 4 0"};
}
std::vector<std::string> lockClosed() { return {"M6 11h12v9H6z", "M8.5 11V8a3.5 3.5 0 0 1 7 0v3"}; }
std::vector<std::string> lockOpen() { return {"M6 11h12v9H6z", "M8.5 11V8a3.5 3.5 0 0 1 6.8-1.2"}; }
std::vector<std::string> arrowUp() { return {"M12 19V5", "M6 11l6-6 6 6"}; }
std::vector<std::string> chevronStart() { return {"M15 6l-6 6 6 6"}; }
std::vector<std::string> close() { return {"M6 6l12 12", "M18 6L6 18"}; }
std::vector<std::string> trash() {
  return {"M4 7h16", "M9 7V4h6v3", "M6.5 7l1 13h9l1-13", "M10 11v5", "M14 11v5"};
}
std::vector<std::string> play() { return {"M8 5.5v13l10.5-6.5z"}; }
std::vector<std::string> pause() { return {"M8 5v14", "M16 5v14"}; }
std::vector<std::string> musicOff() {
  return {"M9 18V6l10-2v10", "M9 18a3 3 0 1 1-6 0 3 3 0 0 1 6 0z", "M3 3l18 18"};
}
}  // namespace voiceicons

}  // namespace velmo::controls
