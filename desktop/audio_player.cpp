#include "desktop/audio_player.h"

#include <dlfcn.h>
#include <glib.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "desktop/native_copies.h"
#include "desktop/sealed_io.h"
#include "runtime/files.h"

namespace velmo::desktop {

std::optional<VoiceKind> voiceKindOf(std::span<const std::uint8_t> head) {
  auto at = [&](std::size_t off, const char* four) {
    return head.size() >= off + 4 && std::memcmp(head.data() + off, four, 4) == 0;
  };
  if (at(0, "OggS")) return VoiceKind::ogg;
  if (at(0, "RIFF") && at(8, "WAVE")) return VoiceKind::wav;
  return std::nullopt;
}

std::string voicePipelineText(VoiceKind kind, const std::string& sink) {
  if (kind == VoiceKind::wav) {
    return "filesrc name=src ! wavparse ! audioconvert ! audioresample ! volume name=vol ! " + sink;
  }
  return "filesrc name=src ! oggdemux ! opusdec ! audioconvert ! audioresample ! volume name=vol ! " + sink;
}

std::shared_ptr<AudioPlatform>& audioPlatform() {
  static std::shared_ptr<AudioPlatform> p;
  return p;
}

// --- The library --------------------------------------------------------------------------------

namespace {

template <class F>
bool bind(void* lib, const char* name, F& slot) {
  void* sym = ::dlsym(lib, name);
  if (!sym) return false;
  slot = reinterpret_cast<F>(sym);
  return true;
}

std::shared_ptr<Gst> openGst() {
  void* lib = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  auto g = std::make_shared<Gst>();
  const bool ok = bind(lib, "gst_init", g->init) && bind(lib, "gst_parse_launch", g->parseLaunch) &&
                  bind(lib, "gst_bin_get_by_name", g->binGetByName) && bind(lib, "g_error_free", g->errorFree) &&
                  bind(lib, "gst_element_set_state", g->setState) && bind(lib, "gst_element_get_state", g->getState) &&
                  bind(lib, "gst_element_query_position", g->queryPosition) &&
                  bind(lib, "gst_element_query_duration", g->queryDuration) &&
                  bind(lib, "gst_element_seek_simple", g->seekSimple) && bind(lib, "gst_element_get_bus", g->getBus) &&
                  bind(lib, "gst_bus_pop_filtered", g->busPopFiltered) &&
                  bind(lib, "gst_object_unref", g->objectUnref) &&
                  bind(lib, "gst_mini_object_unref", g->miniObjectUnref) && bind(lib, "g_object_set", g->objectSet) &&
                  bind(lib, "gst_message_get_structure", g->messageStructure);
  if (!ok) return nullptr;  // the library stays loaded; nothing of it is used
  g->init(nullptr, nullptr);
  return g;
}

}  // namespace

std::shared_ptr<Gst> Gst::instance(const std::optional<std::string>& cacheFolder) {
  static bool tried = false;
  static std::shared_ptr<Gst> made;
  if (tried) return made;
  tried = true;
  if (cacheFolder && !cacheFolder->empty()) {
    const std::string registry = *cacheFolder + "/gst-registry.bin";
    ::setenv("GST_REGISTRY", registry.c_str(), 1);
  }
  try {
    made = openGst();
  } catch (...) {
    made = nullptr;
  }
  return made;
}

bool Gst::took(void* bus, int types) const {
  if (!bus) return false;
  void* msg = busPopFiltered(bus, types);
  if (!msg) return false;
  miniObjectUnref(msg);
  return true;
}

Gst::Ending Gst::takeEnding(void* bus) const {
  if (!bus) return Ending::none;
  void* msg = busPopFiltered(bus, kEos | kError);
  if (!msg) return Ending::none;
  // An error message carries its details; an end-of-stream message has none.
  const Ending e = messageStructure(msg) ? Ending::error : Ending::eos;
  miniObjectUnref(msg);
  return e;
}

// --- The pipeline ------------------------------------------------------------------------------------

GstPipe::GstPipe(std::shared_ptr<Gst> gst, std::string sink) : gst_(std::move(gst)), sink_(std::move(sink)) {}

GstPipe::~GstPipe() { drop(); }

void GstPipe::setState(int state) {
  if (!pipeline_) return;
  asked_ = state;
  gst_->setState(pipeline_, state);
}

void GstPipe::drop() {
  ++generation_;
  if (pipeline_) {
    gst_->setState(pipeline_, Gst::kNull);
    asked_ = Gst::kNull;
    if (vol_) gst_->objectUnref(vol_);
    if (bus_) gst_->objectUnref(bus_);
    gst_->objectUnref(pipeline_);
    vol_ = nullptr;
    bus_ = nullptr;
    pipeline_ = nullptr;
  }
  if (copy_) {
    copy_->close();
    copy_.reset();
  }
  location_.clear();
  eos_ = false;
  failure_.reset();
}

void GstPipe::drain() {
  if (!bus_) return;
  for (;;) {
    const auto e = gst_->takeEnding(bus_);
    if (e == Gst::Ending::none) return;
    if (e == Gst::Ending::error) {
      failure_ = "playback failed";
    } else {
      eos_ = true;
    }
  }
}

bool GstPipe::build(const std::string& path) {
  drop();
  if (disposed_) return false;
  std::vector<std::uint8_t> head;
  try {
    auto in = rt::file(path)->open(rt::FileMode::read);
    head = in->read(12);
    in->close();
  } catch (...) {
    return false;
  }
  const auto kind = voiceKindOf(head);
  if (!kind) return false;
  const std::string text = voicePipelineText(*kind, sink_);
  void* error = nullptr;
  void* pipeline = gst_->parseLaunch(text.c_str(), &error);
  if (error) {
    gst_->errorFree(error);
    if (pipeline) gst_->objectUnref(pipeline);
    return false;
  }
  if (!pipeline) return false;
  pipeline_ = pipeline;
  bus_ = gst_->getBus(pipeline_);
  void* src = gst_->binGetByName(pipeline_, "src");
  if (!src) {
    drop();
    return false;
  }
  std::string location = path;
  auto io = currentSealedIO();
  if (io && io->areas()->sealedPlace(rt::normalizePath(path))) {
    try {
      copy_ = memCopyOf(path);
      location = "/proc/self/fd/" + std::to_string(copy_->descriptor());
    } catch (...) {
      gst_->objectUnref(src);
      drop();
      return false;
    }
  }
  gst_->objectSet(src, "location", location.c_str(), nullptr);
  location_ = location;
  gst_->objectUnref(src);
  vol_ = gst_->binGetByName(pipeline_, "vol");
  volume(volume_);
  return true;
}

rt::Task<std::optional<std::int64_t>> GstPipe::load(std::string path) {
  if (!build(path)) co_return std::nullopt;
  const std::uint64_t gen = generation_;
  asked_ = Gst::kPaused;
  if (gst_->setState(pipeline_, Gst::kPaused) == Gst::kFailure) co_return std::nullopt;
  int current = 0;
  bool paused = false;
  for (int tries = 0; tries < 250; ++tries) {
    int pending = 0;
    current = 0;
    const int answer = gst_->getState(pipeline_, &current, &pending, 0);
    if (answer == Gst::kFailure) co_return std::nullopt;
    drain();
    if (failure_) {
      failure_.reset();
      co_return std::nullopt;
    }
    if (answer == Gst::kSuccess && current == Gst::kPaused) {
      paused = true;
      break;
    }
    co_await rt::sleepMs(20);
    if (disposed_ || generation_ != gen || !pipeline_) co_return std::nullopt;
  }
  if (!paused) co_return std::nullopt;
  std::int64_t ns = -1;
  if (!gst_->queryDuration(pipeline_, Gst::kTime, &ns) || ns < 0) co_return std::nullopt;
  co_return ns / 1000;
}

void GstPipe::play() { setState(Gst::kPlaying); }
void GstPipe::pause() { setState(Gst::kPaused); }

void GstPipe::seek(std::int64_t positionUs) {
  if (!pipeline_) return;
  gst_->seekSimple(pipeline_, Gst::kTime, Gst::kSeekFlags, std::max<std::int64_t>(0, positionUs) * 1000);
}

std::int64_t GstPipe::position() {
  if (!pipeline_) return 0;
  std::int64_t ns = -1;
  if (!gst_->queryPosition(pipeline_, Gst::kTime, &ns) || ns < 0) return 0;
  return ns / 1000;
}

void GstPipe::volume(double v) {
  volume_ = std::clamp(v, 0.0, 1.0);
  if (vol_) gst_->objectSet(vol_, "volume", volume_, nullptr);
}

bool GstPipe::ended() {
  drain();
  const bool seen = eos_;
  eos_ = false;
  return seen;
}

std::optional<std::string> GstPipe::failed() {
  drain();
  auto out = std::move(failure_);
  failure_.reset();
  return out;
}

void GstPipe::dispose() {
  if (disposed_) return;
  disposed_ = true;
  drop();
}

// --- The player -----------------------------------------------------------------------------------

namespace {

std::optional<std::string> filePathOf(const std::string& uri) {
  const auto colon = uri.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string scheme = uri.substr(0, colon);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "file") return std::nullopt;
  gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (!name) return std::nullopt;
  std::string out(name);
  g_free(name);
  return out;
}

}  // namespace

DesktopPlayer::DesktopPlayer(std::string id, std::unique_ptr<GstPipe> pipe) : id_(std::move(id)), pipe_(std::move(pipe)) {}

DesktopPlayer::~DesktopPlayer() {
  poll_.cancel();
  if (pipe_) pipe_->dispose();
}

rt::Task<std::optional<std::int64_t>> DesktopPlayer::load(AudioSource source, std::optional<std::int64_t> initialPositionUs,
                                                          std::optional<int> initialIndex) {
  auto self = shared_from_this();
  while (source.isList && !source.children.empty()) {
    const int last = static_cast<int>(source.children.size()) - 1;
    const int at = std::clamp(initialIndex.value_or(0), 0, last);
    AudioSource member = source.children[static_cast<std::size_t>(at)];
    source = std::move(member);
  }
  std::optional<std::string> path;
  if (!source.isList) path = filePathOf(source.uri);
  if (!path) throw std::runtime_error("only files play here");

  state_ = ProcessingState::loading;
  say(0);
  auto loading = pipe_->load(*path);
  const std::optional<std::int64_t> duration = co_await loading;
  if (!duration) {
    state_ = ProcessingState::idle;
    say(0);
    throw std::runtime_error("this file does not play here");
  }
  duration_ = duration;
  if (initialPositionUs && *initialPositionUs > 0) pipe_->seek(*initialPositionUs);
  state_ = ProcessingState::ready;
  say(initialPositionUs.value_or(0));
  if (playing_) start();
  co_return duration;
}

rt::Task<void> DesktopPlayer::play() {
  playing_ = true;
  if (!closed_) data_.add(PlayerData{true, std::nullopt});
  if (state_ == ProcessingState::ready) start();
  say();
  return rt::ready();
}

rt::Task<void> DesktopPlayer::pause() {
  playing_ = false;
  stopPoll();
  pipe_->pause();
  if (!closed_) data_.add(PlayerData{false, std::nullopt});
  say();
  return rt::ready();
}

rt::Task<void> DesktopPlayer::seek(std::optional<std::int64_t> positionUs, std::optional<int> /*index*/) {
  const std::int64_t at = positionUs.value_or(0);
  pipe_->seek(at);
  if (state_ == ProcessingState::completed) {
    state_ = ProcessingState::ready;
    if (playing_) start();
  }
  say(at);
  return rt::ready();
}

rt::Task<void> DesktopPlayer::setVolume(double volume) {
  pipe_->volume(volume);
  if (!closed_) data_.add(PlayerData{std::nullopt, volume});
  return rt::ready();
}

void DesktopPlayer::start() {
  pipe_->play();
  if (poll_.active()) return;
  std::weak_ptr<DesktopPlayer> weak = weak_from_this();
  poll_ = rt::Timer::periodic(100, [weak] {
    if (auto p = weak.lock()) p->look();
  });
}

void DesktopPlayer::stopPoll() { poll_.cancel(); }

void DesktopPlayer::look() {
  if (auto failure = pipe_->failed()) {
    stopPoll();
    state_ = ProcessingState::idle;
    say(0, failure);
    return;
  }
  if (pipe_->ended()) {
    stopPoll();
    state_ = ProcessingState::completed;
    say(duration_.value_or(0));
  }
}

void DesktopPlayer::say(std::optional<std::int64_t> positionUs, std::optional<std::string> error) {
  if (closed_) return;
  PlaybackEvent e;
  e.state = state_;
  e.updateTimeMs = rt::appClock().nowMs();
  e.updatePositionUs = positionUs ? *positionUs : pipe_->position();
  e.bufferedPositionUs = duration_.value_or(0);
  e.durationUs = duration_;
  e.currentIndex = 0;
  if (error) e.errorCode = 1;
  e.errorMessage = std::move(error);
  events_.add(e);
}

rt::Task<void> DesktopPlayer::dispose() {
  stopPoll();
  pipe_->dispose();
  closed_ = true;
  return rt::ready();
}

// --- The audio platform ---------------------------------------------------------------------------

DesktopAudio::DesktopAudio(std::optional<std::string> cacheFolder, std::string sink)
    : cache_(std::move(cacheFolder)), sink_(std::move(sink)) {}

DesktopAudio::~DesktopAudio() {
  for (auto& [id, p] : players_) rt::detach(p->dispose(), "audio dispose");
}

rt::Task<std::shared_ptr<AudioPlatformPlayer>> DesktopAudio::init(const std::string& playerId) {
  auto gst = Gst::instance(cache_);
  if (!gst) return rt::failedWith<std::shared_ptr<AudioPlatformPlayer>>(std::runtime_error("no gstreamer here"));
  auto player = std::make_shared<DesktopPlayer>(playerId, std::make_unique<GstPipe>(gst, sink_));
  players_[playerId] = player;
  return rt::ready(std::shared_ptr<AudioPlatformPlayer>(player));
}

rt::Task<void> DesktopAudio::disposePlayer(const std::string& playerId) {
  auto it = players_.find(playerId);
  if (it == players_.end()) return rt::ready();
  auto p = it->second;
  players_.erase(it);
  return p->dispose();
}

rt::Task<void> DesktopAudio::disposeAllPlayers() {
  auto all = std::move(players_);
  players_.clear();
  for (auto& [id, p] : all) {
    auto done = p->dispose();
    (void)done;
  }
  return rt::ready();
}

std::shared_ptr<DesktopPlayer> DesktopAudio::player(const std::string& playerId) const {
  auto it = players_.find(playerId);
  return it == players_.end() ? nullptr : it->second;
}

}  // namespace velmo::desktop
