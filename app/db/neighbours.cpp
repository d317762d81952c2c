#include "app/db/neighbours.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/db/common.h"
#include "runtime/secure.h"
#include "runtime/utf8.h"

namespace velmo::db {

Neighbours& neighbours() {
  static Neighbours* n = [] {
    auto* x = new Neighbours();
    x->readFile = [](const std::string& path) -> std::optional<Blob> {
      std::ifstream in(path, std::ios::binary);
      if (!in) return std::nullopt;
      return Blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    return x;
  }();
  return *n;
}

namespace {
void shredOne(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  if (S_ISREG(st.st_mode)) {
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) {
      note("shred: cannot open " + path);
    } else {
      static const std::vector<char> zeros(64 * 1024, 0);
      std::int64_t left = st.st_size;
      bool ok = true;
      while (left > 0 && ok) {
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, zeros.size()));
        ok = std::fwrite(zeros.data(), 1, n, f) == n;
        left -= static_cast<std::int64_t>(n);
      }
      ok = std::fflush(f) == 0 && ok;
      ::fsync(fileno(f));
      std::fclose(f);
      if (!ok) note("shred: overwrite failed for " + path);
    }
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
}
}  // namespace

void shredFile(const std::string& path) {
  const std::string blur = ".blur";
  if (path.size() < blur.size() || path.compare(path.size() - blur.size(), blur.size(), blur) != 0) {
    shredOne(path + blur);
  }
  shredOne(path);
}

namespace {
// Decodes one code point; advances i. Invalid bytes count as themselves.
char32_t nextCp(const std::string& s, std::size_t& i) {
  unsigned char c = s[i];
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}
}  // namespace

std::string unmarked(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t cp = nextCp(text, i);
    bool mark = cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                (cp >= 0x2066 && cp <= 0x2069);
    if (!mark) out.append(text, start, i - start);
  }
  return out;
}

std::optional<std::string> firstUrl(const std::string& text) {
  std::size_t pos = 0;
  while ((pos = text.find("://", pos)) != std::string::npos) {
    std::size_t start = pos;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '+' ||
                         text[start - 1] == '-' || text[start - 1] == '.'))
      --start;
    std::size_t end = pos + 3;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (start < pos && end > pos + 3) {
      std::string scheme = text.substr(start, pos - start);
      for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string rest = text.substr(pos, end - pos);
      while (!rest.empty() && std::string(".,;:!?)]}>'\"").find(rest.back()) != std::string::npos) rest.pop_back();
      if (rest.size() > 3) return scheme + rest;
    }
    pos += 3;
  }
  return std::nullopt;
}

bool isDevId(const std::string& id) {
  std::size_t a = 0, b = id.size();
  while (a < b && std::isspace(static_cast<unsigned char>(id[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(id[b - 1]))) --b;
  if (b - a < 4) return false;
  std::string head = id.substr(a, 4);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "dev:";
}

bool isVoiceName(const std::string& name) { return name == "voice.wav" || name == "voice.ogg"; }

std::set<std::string> capsOfText(const std::optional<std::string>& caps) {
  static const std::set<std::string> known = {"ty", "gs", "fb", "pp", "pq", "dv"};
  std::set<std::string> out;
  if (!caps) return out;
  std::size_t i = 0;
  while (i <= caps->size()) {
    std::size_t j = caps->find(',', i);
    if (j == std::string::npos) j = caps->size();
    std::string w = caps->substr(i, j - i);
    while (!w.empty() && std::isspace(static_cast<unsigned char>(w.back()))) w.pop_back();
    while (!w.empty() && std::isspace(static_cast<unsigned char>(w.front()))) w.erase(w.begin());
    if (known.count(w)) out.insert(w);
    i = j + 1;
  }
  return out;
}

std::int64_t burnStartBy(std::int64_t sentAt, std::int64_t now) { return std::min(sentAt, now) + 86'400'000; }

bool burnWaitsRow(const Row& row) {
  return row["direction"].text() == "in" && !row["burn_secs"].isNull() &&
         (row["burn_at"].isNull() || row["burn_unseen"].intOr(0) == 1);
}

std::int64_t rowWrittenAt(const Row& row) {
  if (auto w = row["written_at"].asInt()) return *w;
  if (auto s = row["sent_at"].asInt()) return *s;
  return 0;
}

int byWritten(std::int64_t aAt, std::int64_t aId, std::int64_t bAt, std::int64_t bId) {
  if (aAt != bAt) return aAt < bAt ? -1 : 1;
  const std::int64_t big = 4'611'686'018'427'387'904LL;
  std::int64_t x = aId < 1 ? big : aId, y = bId < 1 ? big : bId;
  return x < y ? -1 : x > y ? 1 : 0;
}

std::int64_t albumItemBurnAt(std::int64_t own, const std::vector<std::optional<std::int64_t>>& siblings,
                             std::int64_t now) {
  std::optional<std::int64_t> earliest;
  for (auto& s : siblings)
    if (s && (!earliest || *s < *earliest)) earliest = *s;
  if (!earliest) return own;
  return std::min(own, std::max(*earliest, now + 10'000));
}

std::optional<std::vector<std::string>> pollOptions(const std::string& text) {
  try {
    auto j = nlohmann::json::parse(text);
    if (!j.is_object() || !j.contains("o") || !j["o"].is_array()) return std::nullopt;
    auto& o = j["o"];
    if (o.size() < 2 || o.size() > 12) return std::nullopt;
    std::vector<std::string> out;
    for (auto& e : o) {
      if (!e.is_string()) return std::nullopt;
      std::string s = e.get<std::string>();
      std::size_t a = s.find_first_not_of(" \t\r\n");
      std::size_t b = s.find_last_not_of(" \t\r\n");
      s = a == std::string::npos ? "" : s.substr(a, b - a + 1);
      if (!rt::isValidUtf8(s)) return std::nullopt;
      std::size_t n = rt::utf16Length(s);
      if (n < 1 || n > 100) return std::nullopt;
      out.push_back(s);
    }
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

std::string newNotifTag() {
  auto b = rt::randomBytes(16);
  static const char* d = "0123456789abcdef";
  std::string out;
  for (auto x : b) {
    out += d[x >> 4];
    out += d[x & 15];
  }
  return out;
}

std::int64_t newRegistrationId() { return 1 + rt::randomUniform(16380); }

Task<void> noteGone(Executor& ex, const Rows& rows, bool burned) {
  const std::int64_t now = nowMs();
  std::vector<Stmt> batch;
  for (const auto& r : rows) {
    auto uid = r["msg_uid"].asText();
    auto peer = r["peer_id"].asText();
    if (!uid || !peer || r["direction"].text() != "in") continue;
    auto sent = r["sent_at"].asInt();
    if (sent && *sent < now - 1'382'400'000LL) continue;
    std::string key = *peer;
    if (auto g = r["group_id"].asText()) {
      if (g->find(':') != std::string::npos) continue;
      key = "group:" + *g + ":" + *peer;
    }
    batch.push_back({"INSERT OR REPLACE INTO gone_in (msg_uid, peer_id, at) VALUES (?, ?, ?)", Args{*uid, key, now}});
    if (burned) {
      if (auto album = r["album_id"].asText()) {
        batch.push_back(
            {"INSERT OR REPLACE INTO gone_in (msg_uid, peer_id, at) VALUES (?, ?, ?)", Args{"al:" + *album, key, now}});
      }
    }
  }
  if (batch.empty()) co_return;
  co_await ex.batch(std::move(batch));
}

Task<void> dropTaken(Executor& ex, std::optional<std::string_view> uid, std::optional<std::string_view> peer,
                     std::optional<std::string_view> group) {
  std::optional<std::string> u, p, g;
  if (uid) u = std::string(*uid);
  if (peer) p = std::string(*peer);
  if (group) g = std::string(*group);
  std::exception_ptr err;
  try {
    if (u) {
      Args a{*u};
      co_await ex.execute("DELETE FROM taken_out WHERE msg_uid = ? AND kind = 'edit'", a);
    }
    if (p) {
      Args a{*p};
      co_await ex.execute("DELETE FROM taken_out WHERE peer_id = ?", a);
    }
    if (g) {
      Args a{*g};
      co_await ex.execute("DELETE FROM taken_out WHERE group_id = ?", a);
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("restore: taken rows not dropped (" + errorType(err) + ")");
}

}  // namespace velmo::db
