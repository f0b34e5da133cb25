/*
 * Reads, writes and replaces files through a swappable table of system calls. A replacement is
 * written to a sibling file next to the target, then flushed if asked, closed and renamed over it,
 * so the target's name refers to either the old content or the finished new one. FileDescriptor
 * owns the descriptor and leaves the cause of a failure in errno; FileReplacement turns that into
 * a message and deletes the sibling. Sibling names carry a tag, the process id and a count, by
 * which later runs recognise and remove leftovers.
 */
#include "engine/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <utility>

namespace engine {

namespace fs = std::filesystem;

namespace detail {

namespace {
// The entries are matched to the members of FileSystemCalls by position, so their order must
// follow the struct. Lambdas without captures convert to plain function pointers, which
// SystemCallsReplaced can compare.
const FileSystemCalls kOriginalCalls{
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
      [](int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); },
      [](int fd) { return ::fsync(fd); },
      [](int fd) { return ::close(fd); },
      [](const char* from, const char* to) { return ::rename(from, to); },
      [](const char* path) { return ::unlink(path); },
};
}  // namespace

// Returns the one live table by reference: an entry changed through it affects every later call
// made through Sys().
FileSystemCalls& SystemCalls() {
  static FileSystemCalls calls = kOriginalCalls;
  return calls;
}

// One differing entry is enough. A call added to the table needs its comparison here too, or
// replacing it goes unnoticed.
bool SystemCallsReplaced() {
  const auto& original = kOriginalCalls;
  const auto& now = SystemCalls();
  return now.open != original.open || now.read != original.read || now.write != original.write ||
         now.fsync != original.fsync || now.close != original.close || now.rename != original.rename ||
         now.unlink != original.unlink;
}

}  // namespace detail

namespace {

detail::FileSystemCalls& Sys() { return detail::SystemCalls(); }

std::string Reason(int error) { return std::strerror(error); }

// Flushes the folder holding `path`; best effort (see FileReplacement::Commit).
void SyncFolderOf(const std::string& path) {
  std::string ignored;
  SyncFolder(fs::path(path).parent_path().string(), ignored);
}

bool AllDigits(std::string_view text) {
  // Empty text is no number, which makes names with a missing pid or count, such as "a.write--1",
  // fail the check.
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// ---- FileDescriptor --------------------------------------------------------------------

FileDescriptor::~FileDescriptor() {
  // The result of this close is lost. Code that must know whether closing worked calls Close
  // first, as Commit does.
  if (_fd >= 0) Sys().close(_fd);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this check a self-move would close the very descriptor it is meant to keep.
  if (this != &other) {
    Close();
    _fd = std::exchange(other._fd, -1);
  }
  return *this;
}

FileDescriptor FileDescriptor::Open(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from leaking into programs started by exec. An open
    // interrupted by a signal is simply repeated; any other failure yields a descriptor that is
    // not open, with errno set.
    fd = Sys().open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return FileDescriptor(fd);
}

ssize_t FileDescriptor::Read(void* buffer, std::size_t size) const {
  if (_fd < 0) {
    // Answers as the kernel would for a bad descriptor, so callers can take the reason from errno
    // in either case.
    errno = EBADF;
    return -1;
  }
  ssize_t n;
  do {
    n = Sys().read(_fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool FileDescriptor::WriteAll(std::string_view bytes) const {
  if (_fd < 0) {
    errno = EBADF;
    return false;
  }
  while (!bytes.empty()) {
    // A write may accept only part: of 10 bytes with 4 taken, the loop goes on with the remaining
    // 6.
    const ssize_t n = Sys().write(_fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // A write of zero bytes sets no errno, so one is supplied for the message. Carrying on
      // instead could loop forever.
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool FileDescriptor::Sync() const {
  if (_fd < 0) {
    errno = EBADF;
    return false;
  }
  return Sys().fsync(_fd) == 0;
}

bool FileDescriptor::Close() {
  // Closing twice counts as success, so Discard may follow a Commit that has already closed the
  // file.
  if (_fd < 0) return true;
  // Linux releases the descriptor even when close fails: it is never closed twice.
  const int rc = Sys().close(std::exchange(_fd, -1));
  return rc == 0 || errno == EINTR;
}

// ---- FileReplacement -------------------------------------------------------------------

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : _target(std::move(other._target)),
      _sibling(std::move(other._sibling)),
      _file(std::move(other._file)),
      _pending(std::exchange(other._pending, false)) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    // Removes the unfinished sibling held so far, which would otherwise stay on disk with nobody
    // to delete it.
    Discard();
    _target = std::move(other._target);
    _sibling = std::move(other._sibling);
    _file = std::move(other._file);
    // The source gives up its claim, so discarding it later does not delete the sibling now owned
    // here.
    _pending = std::exchange(other._pending, false);
  }
  return *this;
}

FileReplacement FileReplacement::Begin(std::string target, std::string sibling, std::string& error) {
  FileReplacement replacement;
  if (!MakeParentFolders(target, &error)) return replacement;
  replacement._file = FileDescriptor::Open(sibling, O_WRONLY | O_CREAT | O_TRUNC);
  if (!replacement._file.IsOpen()) {
    error = "cannot create " + sibling + ": " + Reason(errno);
    return replacement;
  }
  replacement._target = std::move(target);
  replacement._sibling = std::move(sibling);
  // Set last: on the earlier returns nothing has been created, and a Discard then deletes nothing.
  // Callers recognise those returns by IsOpen being false.
  replacement._pending = true;
  return replacement;
}

bool FileReplacement::Fail(std::string what, std::string& error) {
  // The message is built before Discard, whose own system calls could overwrite errno.
  error = std::move(what) + ": " + Reason(errno);
  Discard();
  return false;
}

bool FileReplacement::Write(std::string_view bytes, std::string& error) {
  if (!_file.WriteAll(bytes)) return Fail("cannot write " + _sibling, error);
  return true;
}

bool FileReplacement::Commit(Durability durability, std::string& error, const std::function<void()>& beforeRename) {
  const bool flush = durability == Durability::File || durability == Durability::FileAndFolder;
  // Flushed before the rename; otherwise a crash could leave the target's name on content that
  // never reached the disk.
  if (flush && !_file.Sync()) return Fail("cannot flush " + _sibling, error);
  // Closing can still report a failed write, so it happens while the old target is untouched.
  if (!_file.Close()) return Fail("cannot close " + _sibling, error);
  // The last moment at which the old file still stands under the target's name.
  if (beforeRename) beforeRename();
  if (Sys().rename(_sibling.c_str(), _target.c_str()) != 0)
    return Fail("cannot rename " + _sibling + " to " + _target, error);
  // The sibling's name is gone after the rename, so there is nothing left for Discard to delete.
  // What follows no longer changes the result.
  _pending = false;
  if (durability == Durability::Started) StartWriteback(_target);
  if (durability == Durability::FileAndFolder) SyncFolderOf(_target);
  return true;
}

void FileReplacement::Discard() {
  _file.Close();
  if (!_pending) return;
  _pending = false;
  const int saved = errno;  // keep the reason of the failure being reported
  Sys().unlink(_sibling.c_str());
  errno = saved;
}

// ---- Whole files -----------------------------------------------------------------------

bool MakeParentFolders(const std::string& path, std::string* error) {
  const fs::path target(path);
  // A bare file name lies in the current folder, so there is nothing to make.
  if (!target.has_parent_path()) return true;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (!ec) return true;
  if (error) *error = "cannot make the folder " + target.parent_path().string() + ": " + ec.message();
  return false;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  std::string reason;
  auto replacement = FileReplacement::Begin(path, UniqueSiblingPath(path, "write"), reason);
  // Each step runs only if the one before it worked, and the first failure fills `reason`. A false
  // result means that the target was not replaced.
  const bool written = replacement.IsOpen() && replacement.Write(bytes, reason) &&
                       replacement.Commit(Durability::FileAndFolder, reason);
  if (!written && error) *error = std::move(reason);
  return written;
}

bool CommitFinishedFile(const std::string& sibling, const std::string& target, Durability durability,
                        std::string& error, const std::function<void()>& beforeRename) {
  FileReplacement replacement;
  replacement._target = target;
  replacement._sibling = sibling;
  // Set before the open, so that even a sibling that cannot be opened is deleted by Fail. The
  // caller hands over the file whatever the outcome.
  replacement._pending = true;
  replacement._file = FileDescriptor::Open(sibling, O_RDONLY);
  if (!replacement._file.IsOpen()) return replacement.Fail("cannot open " + sibling, error);
  return replacement.Commit(durability, error, beforeRename);
}

bool SyncFile(const std::string& path, std::string& error) {
  const auto file = FileDescriptor::Open(path, O_RDONLY);
  if (file.IsOpen() && file.Sync()) return true;
  error = "cannot flush " + path + ": " + Reason(errno);
  return false;
}

bool SyncFolder(const std::string& folder, std::string& error) {
  // An empty folder is what a bare file name has as its parent, and means the current one.
  // O_DIRECTORY makes the open fail on anything that is not a folder.
  const auto dir = FileDescriptor::Open(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
  if (dir.IsOpen() && dir.Sync()) return true;
  error = "cannot flush the folder " + folder + ": " + Reason(errno);
  return false;
}

// For "a/b.txt" and tag "write", process 42 gets "a/b.txt.write-42-0", then "a/b.txt.write-42-1".
// Staying in the same folder keeps the later rename within one file system.
std::string UniqueSiblingPath(const std::string& path, std::string_view tag) {
  static unsigned counter = 0;
  return path + "." + std::string(tag) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

bool IsStraySibling(std::string_view name, std::string_view tag) {
  // <base>.<tag>-<pid>-<count>
  const auto lastDash = name.rfind('-');
  if (lastDash == std::string_view::npos || !AllDigits(name.substr(lastDash + 1))) return false;
  // For a name like "-5" the start position wraps round to "search everything" and finds the same
  // dash at 0, which the next line turns down.
  const auto pidDash = name.rfind('-', lastDash - 1);
  if (pidDash == std::string_view::npos || pidDash == 0) return false;
  const auto pid = name.substr(pidDash + 1, lastDash - pidDash - 1);
  if (!AllDigits(pid)) return false;
  const auto head = name.substr(0, pidDash);
  // At least one character must stand before the dot, so ".write-42-0" is not a match. The size
  // check also keeps the index in range.
  if (head.size() <= tag.size() + 1 || !head.ends_with(tag) || head[head.size() - tag.size() - 1] != '.') return false;
  // A pid too large for long leaves this at 0, which is not our own pid, so the name counts as
  // stray.
  long value = 0;
  std::from_chars(pid.data(), pid.data() + pid.size(), value);
  // A file with our own pid may still be in use by this process and is left alone; one with a
  // different pid counts as a leftover.
  return value != static_cast<long>(::getpid());
}

int RemoveStraySiblings(const std::string& folder, std::initializer_list<std::string_view> tags) {
  int removed = 0;
  std::error_code ec;
  // A folder that cannot be opened gives 0, and an error while stepping ends the walk with the
  // count so far.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    for (const auto tag : tags) {
      if (!IsStraySibling(name, tag)) continue;
      if (Sys().unlink(it->path().c_str()) == 0) ++removed;
      // A name is deleted and counted at most once, even if several tags fit it.
      break;
    }
  }
  return removed;
}

// Looks in the target's own folder only, not below it. For "b.txt" and tag "write",
// "b.txt.write-42-0" goes, while "b.txt.old.write-42-0" stays because it belongs to "b.txt.old".
int RemoveStraySiblingsOf(const std::string& target, std::string_view tag) {
  const fs::path path(target);
  const std::string prefix = path.filename().string() + ".";
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || !name.starts_with(prefix) || !IsStraySibling(name, tag)) continue;
    // Exactly <target>.<tag>-<pid>-<count>: nothing between the name and the tag.
    if (name.compare(prefix.size(), tag.size() + 1, std::string(tag) + "-") != 0) continue;
    if (it->is_regular_file(ec) && Sys().unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool IsPathInside(const fs::path& path, const fs::path& folder) {
  // System calls stop at a null character, so the path compared here would not be the one opened
  // later.
  if (path.native().find('\0') != std::string::npos || folder.native().find('\0') != std::string::npos) return false;
  std::error_code ec;
  // Resolves links and ".." first, also when the end of the path does not exist yet. Any error
  // answers false.
  const auto p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  const auto root = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return false;
  auto pi = p.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;  // trailing separator of the folder
    // Compared part by part and not as text, so "/data2/x" is not inside "/data".
    if (pi == p.end() || *pi != part) return false;
    ++pi;
  }
  // Something must follow the folder itself (a trailing separator is not a file).
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) return true;
  return false;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  const FileDescriptor file = FileDescriptor::Open(path, O_RDONLY);
  struct stat info {};
  // A folder can be opened for reading but has no bytes to give. An empty file is different: it
  // yields an empty string, not nullopt.
  if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  // In large reads into a buffer sized from the length (one byte more, so that the end
  // shows as a short read); a file that grows meanwhile, or one with no length, grows it.
  std::string bytes;
  std::size_t size = 0;
  // A 10-byte file gets 11 bytes: the first read fills 10, the second has room for one, returns 0
  // and ends the loop without growing the buffer.
  bytes.resize(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 64 * 1024);
  for (;;) {
    // There must be room left, since a read of size 0 returns 0 and would pass for the end of the
    // file.
    if (size == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = file.Read(bytes.data() + size, bytes.size() - size);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace engine
