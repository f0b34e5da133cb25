#pragma once
// File primitives of the engine layer, shared by every writer of the system (stored
// preferences, the catalogue writer and installer, the shipped-content copy, downloads):
// one move-only descriptor owner, one crash-safe replacement ("write a sibling, flush,
// rename"), one "path inside a folder" check, and the sweep of siblings a killed process
// left behind. Every system call that writes goes through one seam (`detail::SystemCalls`)
// so that a test can simulate a full disk, an I/O error or a short write. Synchronous;
// callable from any thread that owns the files it names.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

namespace detail {

// The system calls behind every primitive of this file. Tests replace members to inject
// faults and put the originals back; product code never changes them.
struct FileSystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
};
FileSystemCalls& SystemCalls();
// True while a test has replaced any of the calls above.
bool SystemCallsReplaced();

}  // namespace detail

// Owns one open descriptor and closes it when destroyed. Move-only; the empty state (after
// a failed Open, a move or Close) owns nothing and every operation on it fails with EBADF.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : _fd(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // Opens `path` (O_CLOEXEC is added; interrupted calls are retried). Empty, with errno
  // set, when it fails.
  static FileDescriptor Open(const std::string& path, int flags, mode_t mode = 0644);

  bool IsOpen() const { return _fd >= 0; }
  int Get() const { return _fd; }

  // One read, retried when interrupted: the bytes read, 0 at the end, -1 with errno set.
  ssize_t Read(void* buffer, std::size_t size) const;
  // Writes all of `bytes`, going on after interrupted and partial writes. False with
  // errno set when a write fails (ENOSPC when one takes no bytes).
  bool WriteAll(std::string_view bytes) const;
  // Flushes the file's bytes to the disk (fsync). False with errno set.
  bool Sync() const;
  // Closes now and reports the result, where a deferred write error shows; empty
  // afterwards. True when already empty.
  bool Close();

 private:
  int _fd = -1;
};

// How much of a replacement survives a power loss (a killed process always sees the old
// file or the new one).
enum class Durability {
  Process,        // nothing is flushed: safe against a killed process only (for a caller
                  // that flushes the result itself, e.g. when it moves it on)
  Started,        // as Process, and the write-back of the bytes to the disk is started
                  // without waiting for it, so that the caller's later flush waits little
  File,           // the new file's bytes are flushed; the rename may be lost with the power
  FileAndFolder,  // the folder is flushed too, so the rename itself is on the disk
};

// The one crash-safe replacement of a file: the new content goes into a sibling, which
// `Commit` flushes and renames over the target. Until Commit succeeds the target is
// untouched; any failure, and destroying an uncommitted replacement, removes the sibling.
// Move-only; empty (nothing to commit) after Commit, Discard, a move or a failed Begin.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { Discard(); }
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates `sibling` (truncated) for a later rename over `target`, making missing parent
  // folders. Returns an empty replacement and sets `error` when it cannot.
  static FileReplacement Begin(std::string target, std::string sibling, std::string& error);

  bool IsOpen() const { return _file.IsOpen(); }
  const std::string& Target() const { return _target; }
  const std::string& Sibling() const { return _sibling; }

  // Appends to the sibling. False with `error` set; the replacement is then discarded.
  bool Write(std::string_view bytes, std::string& error);

  // The order matters and is what makes the replacement safe:
  //  1. flush the sibling (File and FileAndFolder), so that its bytes are on the disk
  //     before any name points at them (a rename that reaches the disk before the data
  //     would leave an empty or torn file after a power loss);
  //  2. close it, where a deferred write error shows;
  //  3. `beforeRename`, when given (a test seam: the sibling is complete, the target old);
  //  4. rename it over the target: atomic, a reader sees the old file or the new one;
  //  5. with FileAndFolder, flush the folder so that the rename is on the disk too (a
  //     failure here is not reported: the new file is in place either way).
  // False with `error` set on failure; the sibling is removed and the target untouched.
  bool Commit(Durability durability, std::string& error, const std::function<void()>& beforeRename = {});

  // Closes and removes the sibling; the target stays as it was.
  void Discard();

 private:
  friend bool CommitFinishedFile(const std::string&, const std::string&, Durability, std::string&,
                                 const std::function<void()>&);
  bool Fail(std::string what, std::string& error);

  std::string _target;
  std::string _sibling;
  FileDescriptor _file;
  bool _pending = false;  // the sibling exists and is neither renamed nor removed
};

// Makes the parent folders of `path`. False with `error` set when they cannot be made.
bool MakeParentFolders(const std::string& path, std::string* error = nullptr);

// Replaces `path` by `bytes` through a fresh sibling (UniqueSiblingPath(path, "write")),
// flushed with the folder. False (target untouched, nothing left behind) with `error`,
// when given, naming the file and the reason.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Flushes the finished file `sibling` (written whole by someone else) and renames it over
// `target` with the given durability. False with `error` set; `sibling` is then removed
// and `target` untouched.
bool CommitFinishedFile(const std::string& sibling, const std::string& target, Durability durability,
                        std::string& error, const std::function<void()>& beforeRename = {});

// Flushes the bytes of the file at `path` to the disk (for a file written in place that
// something about to be installed will name). False with `error` naming the file.
bool SyncFile(const std::string& path, std::string& error);
// Flushes `folder` itself, so that the names of files created or renamed in it are on the
// disk. False with `error` naming the folder.
bool SyncFolder(const std::string& folder, std::string& error);
// Starts writing the bytes of the finished file at `path` to the disk without waiting for
// them (a hint: nothing is reported), so that a flush of it later waits for little. The
// write-back is started by the engine's worker (a congested disk queue blocks it, never
// the caller). Main thread only.
void StartWriteback(const std::string& path);

// A flush done by the engine's worker, so that a slow disk never blocks the main thread:
// made by StartFileFlush or StartFolderFlush and polled from the main thread. While a test
// replaces the system calls (detail::SystemCalls) the flush is done at once by the caller,
// so that the replaced calls stay on the test's thread. A flush made before a test reset
// or after quit never finishes; dropping it cancels it when it has not begun.
class AsyncFlush {
 public:
  struct State;
  explicit AsyncFlush(std::shared_ptr<State> state) : _state(std::move(state)) {}
  ~AsyncFlush();
  AsyncFlush(const AsyncFlush&) = delete;
  AsyncFlush& operator=(const AsyncFlush&) = delete;

  bool IsDone() const;
  // Once done: true when the bytes (or the folder's names) are on the disk; else Error()
  // names the file and the reason, as SyncFile and SyncFolder do.
  bool Ok() const;
  const std::string& Error() const;

 private:
  std::shared_ptr<State> _state;
};

// SyncFile(path) and SyncFolder(folder) on the engine's worker. Main thread only.
std::unique_ptr<AsyncFlush> StartFileFlush(std::string path);
std::unique_ptr<AsyncFlush> StartFolderFlush(std::string folder);

// A fresh path beside `path` for a file that is written whole and then renamed over it:
// `path` + "." + `tag` + "-<process id>-<count>", unique within and across processes.
std::string UniqueSiblingPath(const std::string& path, std::string_view tag);

// True when `name` has the form UniqueSiblingPath gives for `tag` (any base, process id
// and count) and was made by another process than this one.
bool IsStraySibling(std::string_view name, std::string_view tag);

// Removes from `folder` and its subfolders every file named as UniqueSiblingPath names
// siblings for one of `tags`, made by another process (a process killed while writing).
// Nothing else is touched. Returns the number removed.
int RemoveStraySiblings(const std::string& folder, std::initializer_list<std::string_view> tags);
// The same for the siblings of one file: UniqueSiblingPath(target, tag) of other processes.
int RemoveStraySiblingsOf(const std::string& target, std::string_view tag);

// True when `path` lies strictly inside `folder` once both are made absolute and resolved
// through the links that exist; a path holding a NUL byte never does.
bool IsPathInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

}  // namespace engine
