#pragma once
// Fault injection into the engine's file primitives for tests: while a FileFaults object
// lives, the system calls behind engine/file_util.h fail as configured for files whose path
// holds a given text, and every open, flush and rename is recorded. One at a time per
// process; the calls are restored when it goes away.
//
//   testing_support::FileFaults faults({FileCall::Write, ENOSPC}, "a.bundle");
//   ... run the writer ... EXPECT_GT(faults.Hits(), 0);

#include <cstddef>
#include <string>
#include <vector>

#include "engine/file_util.h"

namespace testing_support {

enum class FileCall { None, Write, Fsync, Close, Rename };

struct FileFault {
  FileCall call = FileCall::None;
  int error = 0;  // errno the call fails with
  // Write only: the first write takes this many bytes (a short write), every later one fails.
  std::size_t shortWrite = 0;
};

class FileFaults {
 public:
  // `pathPart`: only files (for Rename: sources) whose path contains it are hit; empty
  // hits every file.
  explicit FileFaults(FileFault fault = {}, std::string pathPart = "");
  ~FileFaults();
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  // Calls that failed because of the fault.
  int Hits() const { return _hits; }
  // "open <path>", "fsync <path>", "rename <from> -> <to>" in call order.
  const std::vector<std::string>& Calls() const { return _calls; }

  struct Access;

 private:
  friend struct Access;
  FileFault _fault;
  std::string _pathPart;
  engine::detail::FileSystemCalls _saved;
  std::vector<std::pair<int, std::string>> _open;  // descriptor -> path
  std::vector<std::string> _calls;
  int _hits = 0;
  bool _shortDone = false;
};

}  // namespace testing_support
