#include <ovjourney/gtk/key_file_store.hpp>

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

namespace ov::gtk {

namespace {

constexpr const char* kGroup = "ovjourney";
constexpr const char* kPendingKey = "ov_journey_sdk.pending";  // OvJourney::pendingKey
constexpr const char* kMarkSuffix = ".mark";
// The leftover that a boolean set by an older version stands for.
constexpr const char* kOlderVersionMark = "older-version.mark";
// A folder of marks is looked through this far at most.
constexpr int kMaxMarkEntries = 256;

struct KeyFileDeleter {
  void operator()(GKeyFile* f) const { g_key_file_free(f); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

std::string errnoText(int error) { return g_strerror(error); }

std::string folderOf(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  std::string out(dir);
  g_free(dir);
  return out;
}

// The settings as they are now, and whether the file may be replaced.
struct Settings {
  KeyFilePtr file{g_key_file_new()};
  // Why the file must be left as it is; empty when a write may replace it.
  std::string refusal;
};

// Empty settings when the file is missing, unreadable or damaged: those read
// as no settings rather than failing the caller. A missing or damaged file
// may be written afresh; anything that is not a regular file, cannot be read
// or is too large to be ours is left alone.
Settings load(const std::string& path) {
  Settings out;
  // Non-blocking: opening a FIFO for reading otherwise waits for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) out.refusal = "cannot read " + path + ": " + errnoText(errno);
    return out;
  }
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    out.refusal = path + " is not a regular file";
  } else if (static_cast<std::uintmax_t>(st.st_size) > KeyFileStore::kMaxFileSize) {
    out.refusal = path + " is larger than 64 KB";
  } else {
    // One byte more than allowed tells a file that grew since fstat.
    text.resize(KeyFileStore::kMaxFileSize + 1);
    std::size_t length = 0;
    while (length < text.size()) {
      const ssize_t n = read(fd, text.data() + length, text.size() - length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.refusal = "cannot read " + path + ": " + errnoText(errno);
        break;
      }
      if (n == 0) break;
      length += static_cast<std::size_t>(n);
    }
    if (out.refusal.empty() && length > KeyFileStore::kMaxFileSize) out.refusal = path + " is larger than 64 KB";
    text.resize(length);
  }
  close(fd);
  if (out.refusal.empty() &&
      !g_key_file_load_from_data(out.file.get(), text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
    out.file.reset(g_key_file_new());  // nothing half-read
  }
  return out;
}

// Replaces the file whole: the text goes to a new file beside it, which is
// then renamed over it, so whenever the app ends or crashes the file is the
// old one or the new one, never part of either. There is no fsync: a mark must
// outlive the app, which the rename gives, and waiting for the disk held the
// UI thread for a millisecond or more at every journey's start and end (tens
// of milliseconds when the disk was busy). Gives what went wrong, or nothing.
std::string save(const std::string& path, GKeyFile* file) {
  // A link is followed: the file it names is replaced and the link kept.
  std::string target = path;
  struct stat lst {};
  if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      free(real);
    }
  }
  const std::string dir = folderOf(target);
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return "cannot make the folder " + dir + ": " + errnoText(errno);
  gsize length = 0;
  std::unique_ptr<gchar, decltype(&g_free)> text(g_key_file_to_data(file, &length, nullptr), &g_free);
  if (!text) return "cannot write " + target;
  // A name of our own beside the file, made as a new regular file: nothing
  // else's name is ever written through.
  std::string temporary = target + ".XXXXXX";
  const int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot write in " + dir + ": " + errnoText(errno);
  std::string problem;
  for (gsize done = 0; done < length && problem.empty();) {
    const ssize_t n = write(fd, text.get() + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = "cannot write " + temporary + ": " + errnoText(errno);
    else done += static_cast<gsize>(n);
  }
  if (close(fd) != 0 && problem.empty()) problem = "cannot write " + temporary + ": " + errnoText(errno);
  if (problem.empty() && g_rename(temporary.c_str(), target.c_str()) != 0) {
    problem = "cannot replace " + target + ": " + errnoText(errno);
  }
  if (!problem.empty()) g_unlink(temporary.c_str());
  return problem;
}

// Sets or removes the boolean `key` in the file, writing only when it changes.
std::string writeBool(const std::string& path, const std::string& key, std::optional<bool> value) {
  Settings settings = load(path);
  GKeyFile* file = settings.file.get();
  GError* error = nullptr;
  const gboolean now = g_key_file_get_boolean(file, kGroup, key.c_str(), &error);
  const std::optional<bool> current = error ? std::nullopt : std::optional<bool>(now != FALSE);
  if (error) g_error_free(error);
  if (current == value && (value || !g_key_file_has_key(file, kGroup, key.c_str(), nullptr))) return {};
  if (!settings.refusal.empty()) return settings.refusal + "; left as it is";
  if (value) g_key_file_set_boolean(file, kGroup, key.c_str(), *value);
  else g_key_file_remove_key(file, kGroup, key.c_str(), nullptr);
  return save(path, file);
}

std::optional<bool> readBool(const std::string& path, const std::string& key) {
  Settings settings = load(path);
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(settings.file.get(), kGroup, key.c_str(), &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return value != FALSE;
}

// Every process's changes to the file and its marks, one at a time, so that
// none is lost between another's read and write. Each holds it for a few file
// operations; a holder that has stopped (in a debugger, say) is waited for
// 50 ms at most, and the change then goes ahead without it rather than hold
// the UI thread.
class FolderLock {
 public:
  explicit FolderLock(const std::string& marks) {
    fd_ = open((marks + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    for (int i = 0; i < 50 && flock(fd_, LOCK_EX | LOCK_NB) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing lets go
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

bool isMarkName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.size() > std::char_traits<char>::length(kMarkSuffix) && name.ends_with(kMarkSuffix);
}

// The marks in the folder, by name, whoever holds them.
std::vector<std::string> markNames(const std::string& marks) {
  std::vector<std::string> out;
  DIR* dir = opendir(marks.c_str());
  if (!dir) return out;
  int seen = 0;
  while (const dirent* entry = readdir(dir)) {
    if (++seen > kMaxMarkEntries) break;
    if (isMarkName(entry->d_name)) out.emplace_back(entry->d_name);
  }
  closedir(dir);
  return out;
}

// A mark is left over when no process holds it. The look is shared, so two
// instances looking at once never take each other for an owner.
bool isLeftover(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool leftover = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_SH | LOCK_NB) == 0;
  close(fd);
  return leftover;
}

// A name no other mark has, in any process, now or before.
std::string newMarkName() {
  std::uint64_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    static std::uint64_t counter = 0;
    random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ ++counter;
  }
  gchar* name = g_strdup_printf("%ld-%016" G_GINT64_MODIFIER "x%s", static_cast<long>(getpid()),
                                static_cast<guint64>(random), kMarkSuffix);
  std::string out(name);
  g_free(name);
  return out;
}

}  // namespace

KeyFileStore::KeyFileStore(std::string path) : path_(std::move(path)) {}

KeyFileStore::~KeyFileStore() {
  for (const auto& [id, fd] : held_) {
    if (fd >= 0) close(fd);
  }
}

std::string KeyFileStore::hostAppId() {
  const char* id = nullptr;
  if (GApplication* app = g_application_get_default()) id = g_application_get_application_id(app);
  if (!id || !*id) id = g_get_prgname();
  if (!id || !*id) id = program_invocation_short_name;
  // The id becomes a file name: nothing in it may leave the folder.
  std::string out;
  for (const char* c = id ? id : ""; *c; ++c) {
    const char ch = *c;
    const bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                      ch == '-' || ch == '_';
    out += safe ? ch : '_';
  }
  if (out.empty() || out.find_first_not_of('.') == std::string::npos) out = "app";
  return out;
}

std::string KeyFileStore::defaultPath() {
  const std::string name = hostAppId() + ".ini";
  gchar* p = g_build_filename(g_get_user_config_dir(), "ovjourney", name.c_str(), nullptr);
  std::string out(p);
  g_free(p);
  return out;
}

const std::string& KeyFileStore::path() const {
  // Chosen at first use rather than at construction: the host app may make
  // its GApplication after the platform.
  if (path_.empty()) path_ = defaultPath();
  return path_;
}

std::string KeyFileStore::marksPath() const { return path() + ".marks"; }

std::optional<bool> KeyFileStore::boolValue(const std::string& key) const { return readBool(path(), key); }

void KeyFileStore::setBool(const std::string& key, bool value) {
  // The folder lock only once marks exist: plain settings never make the folder.
  FolderLock lock(marksPath());
  writeBool(path(), key, value);
}

void KeyFileStore::remove(const std::string& key) {
  FolderLock lock(marksPath());
  writeBool(path(), key, std::nullopt);
}

PendingMarkChange KeyFileStore::addPendingMark() {
  const std::string id = newMarkName();
  held_[id] = -1;  // this process's from now on, written or not
  const std::string marks = marksPath();
  const std::string notKept = "; the journey cannot be resumed if the app ends during it";
  if (g_mkdir_with_parents(marks.c_str(), 0700) != 0) {
    return {id, "cannot make the folder " + marks + ": " + errnoText(errno) + notKept};
  }
  FolderLock lock(marks);
  // A boolean that an older version left with no marks beside it becomes a
  // leftover mark of its own, so that it outlasts this journey's mark.
  if (markNames(marks).empty() && readBool(path(), kPendingKey).value_or(false)) {
    const int older = open((marks + "/" + kOlderVersionMark).c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (older >= 0) close(older);
  }
  // Made under a name no look reads, locked, then named: no process ever sees
  // it unheld.
  const std::string fresh = marks + "/." + id;
  const int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {id, "cannot write in " + marks + ": " + errnoText(errno) + notKept};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || g_rename(fresh.c_str(), (marks + "/" + id).c_str()) != 0) {
    const std::string problem = "cannot hold a mark in " + marks + ": " + errnoText(errno) + notKept;
    g_unlink(fresh.c_str());
    close(fd);
    return {id, problem};
  }
  held_[id] = fd;
  // For older versions reading the file.
  return {id, writeBool(path(), kPendingKey, true)};
}

PendingMarkChange KeyFileStore::removePendingMark(const std::string& id) {
  auto it = held_.find(id);
  if (it == held_.end()) return {};
  const int fd = it->second;
  held_.erase(it);
  if (fd < 0) return {};  // never written
  const std::string marks = marksPath();
  FolderLock lock(marks);
  std::string problem;
  // Deleted while still held, so no other process takes it for a leftover.
  if (g_unlink((marks + "/" + id).c_str()) != 0 && errno != ENOENT) {
    problem = "cannot delete the mark in " + marks + ": " + errnoText(errno);
  }
  close(fd);
  if (problem.empty()) problem = dropPendingKeyWithLastMark();
  return {{}, problem};
}

bool KeyFileStore::holdsPendingMark() const { return !held_.empty(); }

std::vector<std::string> KeyFileStore::leftoverPendingMarks() const {
  const std::string marks = marksPath();
  const std::vector<std::string> names = markNames(marks);
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (!held_.count(name) && isLeftover(marks + "/" + name)) out.push_back(name);
  }
  if (names.empty() && readBool(path(), kPendingKey).value_or(false)) {
    // Asked again under the lock: another instance that has just deleted its
    // last mark and not yet the boolean has left no older version's journey.
    FolderLock lock(marks);
    if (markNames(marks).empty() && readBool(path(), kPendingKey).value_or(false)) out.push_back(kOlderVersionMark);
  }
  return out;
}

PendingMarkChange KeyFileStore::removeLeftoverPendingMarks(const std::vector<std::string>& ids) {
  const std::string marks = marksPath();
  FolderLock lock(marks);
  std::string problem;
  for (const std::string& id : ids) {
    if (!isMarkName(id) || held_.count(id)) continue;
    const std::string file = marks + "/" + id;
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // gone already (or only ever the older version's boolean)
    // Taken only when nobody holds it; another instance looking at it holds
    // it for a moment.
    bool taken = false;
    for (int i = 0; i < 5 && !(taken = flock(fd, LOCK_EX | LOCK_NB) == 0); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (taken && g_unlink(file.c_str()) != 0 && errno != ENOENT && problem.empty()) {
      problem = "cannot delete the mark " + file + ": " + errnoText(errno);
    }
    close(fd);
  }
  const std::string dropped = dropPendingKeyWithLastMark();
  return {{}, problem.empty() ? dropped : problem};
}

// The boolean stands while any mark does.
std::string KeyFileStore::dropPendingKeyWithLastMark() const {
  if (!markNames(marksPath()).empty()) return {};
  return writeBool(path(), kPendingKey, std::nullopt);
}

}  // namespace ov::gtk
