#pragma once
// The engine's web request facility: one HTTP(S) request (GET, HEAD, POST or any other
// verb) on libcurl's multi interface, or a read of the shipped content folder. Requests are
// started when sent and advanced by engine pumps at the start and at the end of every frame;
// nothing blocks inside a frame. Callers build a request, `Send` it, and poll `IsDone` (or
// `co_await` it from a routine) in later frames. Main thread only: the one other thread, the
// engine's hash worker (hash_worker.h), only makes digests, and every request ends on the
// main thread in a pump.
//
// Frame share: all remote transfers together store received bytes within 4 ms of each
// frame, counted over the time the pumps spend in libcurl, with at least two chunks of
// 256 KiB a frame; a transfer with more waiting goes on at the next pump. So no reply size
// makes a frame long: a fast link fills a frame's share and the rest waits.
//
// Contracts that callers rely on:
//  - Addresses are http or https only; a path (or file:// address) inside the shipped
//    content folder is read from disk through the same face. Anything else, and any
//    address or file path holding a NUL byte, fails when sent.
//  - Certificate and host name checks stay on, TLS 1.2 is the oldest version spoken, and a
//    redirect never leads from https to plain http; `SetExtraCaBundle` adds trusted
//    certificates.
//  - No content encoding is asked for, so sizes and byte ranges match the bytes written.
//  - A response with status 400 or above never writes its body into the target file, and
//    the file is not opened (so not truncated) for it.
//  - The target file is closed the moment the transfer ends; after `Abort` returns, no
//    byte of that request is written any more.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/enumerator.h"

namespace engine {

enum class WebRequestResult {
  InProgress,           // not sent yet, or running
  Success,              // transfer complete with a status below 400
  ConnectionError,      // no connection, broken transfer, time-out, abort, refused address
  ProtocolError,        // the server answered with status 400 or above
  DataProcessingError,  // the body could not be stored (disk full, unwritable target)
};

enum class FileSinkMode {
  CreateOrReplace,  // the file is replaced by the body (created when missing)
  Append,           // the body is appended (file created when missing)
};

class WebRequest final : public IEnumerator {
 public:
  // Never throws: a malformed address or verb is reported by `BuildError` and makes the
  // request fail when it is sent.
  WebRequest(std::string url, std::string method);
  // A request still running is aborted.
  ~WebRequest() override;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  static std::shared_ptr<WebRequest> Get(std::string url);
  // A real no-body request: the reply headers only.
  static std::shared_ptr<WebRequest> Head(std::string url);
  static std::shared_ptr<WebRequest> Post(std::string url, std::string body);

  const std::string& Url() const;
  const std::string& Method() const;
  // Why the request cannot be sent; empty when it can.
  const std::string& BuildError() const;

  // ---- Before Send (each throws std::logic_error once the request was sent) ----------
  // Headers go out in the order first set; setting a name again (any letter case) replaces
  // its value in place. Throws std::invalid_argument for a name that is not an HTTP token
  // or a value holding CR, LF or NUL.
  void SetRequestHeader(std::string_view name, std::string_view value);
  std::optional<std::string> GetRequestHeader(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& RequestHeaders() const;
  // Raw request body; an empty body sends none.
  void SetBody(std::string bytes);
  // The body goes to `path` instead of memory; missing parent folders are made when the
  // file is opened (at the first body byte, or at the end of an empty successful reply).
  void DownloadToFile(std::string path, FileSinkMode mode);
  // Keeps an MD5 digest of every body byte this request stores; see `WrittenMd5`. The
  // hash worker makes it while the bytes arrive; a transfer that ends ahead of it reads as
  // done at a later pump, once the digest is ready.
  void ComputeMd5();
  // Overall time limit in seconds of wall time; 0 (the default) sets none.
  void SetTimeout(double seconds);
  // The transfer opens a connection of its own instead of reusing a kept-alive one: for
  // an attempt after a failed one, whose connection may hold what a bad reply left on it.
  void SetFreshConnection();

  // Hands the request to the engine and starts the transfer: a remote request is on its
  // way when this returns; a shipped copy has taken its first step (a small file may be
  // done already, a bad address or missing file is reported by the next pump or at once).
  // Throws std::logic_error when called twice.
  void Send();

  // ---- Results ---------------------------------------------------------------------
  bool IsDone() const;
  WebRequestResult Result() const;
  bool Succeeded() const { return Result() == WebRequestResult::Success; }
  // HTTP status of the last response; 0 when none arrived.
  long ResponseCode() const;
  // The engine's text for a failure; empty on success.
  const std::string& Error() const;
  // Headers of the last response (after redirects), in arrival order.
  const std::vector<std::pair<std::string, std::string>>& ResponseHeaders() const;
  // The first value of `name` (any letter case), or nothing.
  std::optional<std::string> GetResponseHeader(std::string_view name) const;
  // Body bytes stored so far (into memory or the file).
  std::uint64_t DownloadedBytes() const;
  // 0..1 from the announced length; 1 once done.
  float DownloadProgress() const;
  // The body kept in memory (empty with a file sink).
  const std::string& Text() const;
  // Lower-case hex MD5 of the bytes this request stored, once it succeeded with
  // `ComputeMd5` on; nothing otherwise.
  std::optional<std::string> WrittenMd5() const;

  // Cancels the request now; it reads as done with a ConnectionError. Does nothing once
  // it is done. No byte of it is written after this returns.
  void Abort();

  // IEnumerator: true while not done. Polling never advances the transfer.
  bool MoveNext() override { return !IsDone(); }
  const void* Current() const override { return nullptr; }
  void Reset() override {}

  // ---- Process-wide ----------------------------------------------------------------
  // A PEM file whose certificates are trusted in addition to the system's; empty for
  // none. Read by each request when it is sent. A request sent under another extra CA
  // bundle than the kept connections never reuses one of them. A file that cannot be
  // loaded fails the request with a text naming the file.
  static void SetExtraCaBundle(std::string path);
  // Where the extra CA bundle comes from when none was set above: handed down once by the
  // layer that owns the setting, asked at every Send, kept across test resets.
  static void SetExtraCaBundleSource(std::string (*source)());
  static std::string ExtraCaBundle();
  // True while a sent request that has not ended writes (or will write) into `path`.
  static bool IsFileBeingWritten(const std::string& path);
  // Requests sent and not yet done.
  static int ActiveCount();
  // The engine pump: advances every request once. Registered with the frame driver on the
  // first Send (with a second pump of the remote transfers at the end of the frame); a host
  // loop may call it again between frames.
  static void Pump();
  // For host loops and tests between frames (never inside a frame): waits at most
  // `timeoutMs` for network activity, returning early when there is some.
  static void WaitForActivity(int timeoutMs);

  struct Impl;

 private:
  std::unique_ptr<Impl> _impl;
};

}  // namespace engine
