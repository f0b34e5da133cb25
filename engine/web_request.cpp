#include "engine/web_request.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/application.h"
#include "engine/file_util.h"
#include "engine/player.h"
#include "engine/reset.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr long kBufferSize = 256 * 1024;
constexpr std::size_t kLocalChunk = 4 * 1024 * 1024;
constexpr const char* kAborted = "Request aborted";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The value of the first header called `name` (in any case), or nullptr.
template <class Headers>
auto FindHeader(Headers& headers, std::string_view name) -> decltype(&headers.front().second) {
  for (auto& [n, v] : headers)
    if (EqualsNoCase(n, name)) return &v;
  return nullptr;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kExtra.find(c) != std::string_view::npos;
  });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string PathKey(const std::string& path) {
  std::error_code ec;
  auto abs = fs::absolute(fs::path(path), ec);
  if (ec) return fs::path(path).lexically_normal().string();
  return abs.lexically_normal().string();
}

// True when `path` lies strictly inside `root` (both resolved through existing links).
bool IsInside(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  const auto p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  const auto r = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (ec) return false;
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // trailing separator of the root
    if (pi == p.end() || *pi != *ri) return false;
  }
  return pi != p.end();
}

struct Md5Deleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// An unbuffered output file, closed on destruction.
class FileOut {
 public:
  FileOut() = default;
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;
  ~FileOut() { Close(); }

  bool IsOpen() const { return _fd >= 0; }
  bool Open(const std::string& path, bool append, std::string& error) {
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    _fd = ::open(path.c_str(), flags, 0644);
    if (_fd >= 0) return true;
    error = "Cannot open file " + path + ": " + std::strerror(errno);
    return false;
  }
  bool Write(const char* data, std::size_t size, std::string& error) {
    if (WriteAll(_fd, std::string_view(data, size))) return true;
    error = std::string("Cannot write file: ") + std::strerror(errno);
    return false;
  }
  bool Close() {
    if (_fd < 0) return true;
    const int rc = ::close(_fd);
    _fd = -1;
    return rc == 0;
  }

 private:
  int _fd = -1;
};

}  // namespace

// ---- State -----------------------------------------------------------------------------

struct WebRequest::Impl {
  enum class Kind { Remote, Local };

  std::string url;
  std::string method;
  std::string buildError;
  Kind kind = Kind::Remote;
  std::string localPath;

  std::vector<std::pair<std::string, std::string>> requestHeaders;
  std::string body;
  bool hasFile = false;
  std::string filePath;
  std::string fileKey;
  FileSinkMode mode = FileSinkMode::CreateOrReplace;
  double timeout = 0;
  std::string caBundle;

  bool sent = false;
  bool done = false;
  bool inMulti = false;
  WebRequestResult result = WebRequestResult::InProgress;
  long code = 0;
  std::string error;
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> responseHeaders;
  std::uint64_t downloaded = 0;
  std::uint64_t expected = 0;  // local reads: the source's size
  std::string memory;

  std::unique_ptr<EVP_MD_CTX, Md5Deleter> md5;
  std::optional<std::string> md5Hex;

  CURLU* curlu = nullptr;
  CURL* easy = nullptr;
  curl_slist* slist = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  FileOut file;
  std::string fileOpenPath;  // where the bytes go (a sibling for local replaces)
  std::string sinkError;

  std::ifstream source;
  std::string localChunk;  // read buffer of a local copy, made once for all its steps
  bool localStarted = false;

  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
    if (slist) curl_slist_free_all(slist);
    if (curlu) curl_url_cleanup(curlu);
  }

  bool Store(const char* data, std::size_t size);
  void Configure();
  void FinishRemote(CURLcode code);
  void StepLocal();
  void Complete(WebRequestResult r, std::string text);
  void CloseSink(bool keepLocalSibling);
};

namespace {

struct System {
  CURLM* multi = nullptr;
  std::vector<WebRequest::Impl*> active;  // sent and not done; borrowed from their requests
  bool pumpRegistered = false;
  std::string extraCa;
};

void ResetSystem();

System& Sys() {
  static System system;
  static const bool initialised = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    AddResetHook(&ResetSystem);
    return true;
  }();
  (void)initialised;
  return system;
}

void Unregister(WebRequest::Impl* r) {
  auto& list = Sys().active;
  list.erase(std::remove(list.begin(), list.end(), r), list.end());
}

void EnsurePump() {
  auto& s = Sys();
  if (s.pumpRegistered) return;
  Player::AddPump(Delegate<void()>(&WebRequest::Pump));
  s.pumpRegistered = true;
}

CURLM* Multi() {
  auto& s = Sys();
  if (!s.multi) s.multi = curl_multi_init();
  return s.multi;
}

size_t OnHeader(char* buffer, size_t size, size_t count, void* user) {
  auto& r = *static_cast<WebRequest::Impl*>(user);
  const size_t total = size * count;
  const auto line = Trim(std::string_view(buffer, total));
  if (line.starts_with("HTTP/")) {
    r.responseHeaders.clear();  // a new response (redirect, 100-continue): keep the last only
    r.statusLine = std::string(line);
    return total;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return total;
  r.responseHeaders.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
  return total;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto& r = *static_cast<WebRequest::Impl*>(user);
  const size_t total = size * count;
  long code = 0;
  curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 400 && r.hasFile) return total;  // an error page never lands in the target file
  return r.Store(data, total) ? total : 0;
}

CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (!store || X509_STORE_load_file(store, path->c_str()) != 1) {
    ERR_clear_error();
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

std::string Hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

}  // namespace

bool WebRequest::Impl::Store(const char* data, std::size_t size) {
  if (hasFile) {
    if (!file.IsOpen() && !file.Open(fileOpenPath, mode == FileSinkMode::Append, sinkError)) return false;
    if (!file.Write(data, size, sinkError)) return false;
  } else {
    memory.append(data, size);
  }
  if (md5) EVP_DigestUpdate(md5.get(), data, size);
  downloaded += size;
  return true;
}

void WebRequest::Impl::CloseSink(bool keepLocalSibling) {
  const bool closed = file.Close();
  if (!closed && sinkError.empty()) sinkError = "Cannot write file " + filePath;
  if (kind == Kind::Local && hasFile && fileOpenPath != filePath && !keepLocalSibling) {
    std::error_code ec;
    fs::remove(fileOpenPath, ec);
  }
}

void WebRequest::Impl::Complete(WebRequestResult r, std::string text) {
  if (r == WebRequestResult::Success && md5) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(md5.get(), digest, &size);
    md5Hex = Hex(digest, size);
  }
  result = r;
  error = std::move(text);
  done = true;
  if (inMulti) {
    curl_multi_remove_handle(Sys().multi, easy);
    inMulti = false;
  }
  source.close();
  std::string().swap(localChunk);  // a finished request keeps no read buffer
  Unregister(this);
}

void WebRequest::Impl::Configure() {
  easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_CURLU, curlu);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (method == "POST" || !body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  for (const auto& [name, value] : requestHeaders) {
    // "Name;" is libcurl's form for a header with an empty value ("Name:" would drop it).
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    slist = curl_slist_append(slist, line.c_str());
  }
  if (!body.empty() && !FindHeader(requestHeaders, "Expect")) slist = curl_slist_append(slist, "Expect:");
  if (slist) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, slist);

  if (timeout > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
  if (!caBundle.empty()) {
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &caBundle);
  }
}

void WebRequest::Impl::FinishRemote(CURLcode curlCode) {
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  if (curlCode == CURLE_OK && code >= 400) {
    CloseSink(false);
    return Complete(WebRequestResult::ProtocolError,
                    statusLine.empty() ? "HTTP error " + std::to_string(code) : statusLine);
  }
  if (curlCode == CURLE_OK && hasFile && !file.IsOpen()) {
    // An empty successful body still leaves the file (created, or kept for appends).
    file.Open(fileOpenPath, mode == FileSinkMode::Append, sinkError);
  }
  CloseSink(false);
  if (!sinkError.empty()) return Complete(WebRequestResult::DataProcessingError, sinkError);
  if (curlCode == CURLE_OK) return Complete(WebRequestResult::Success, "");
  const bool dataError = curlCode == CURLE_BAD_CONTENT_ENCODING || curlCode == CURLE_WRITE_ERROR;
  std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(curlCode));
  Complete(dataError ? WebRequestResult::DataProcessingError : WebRequestResult::ConnectionError, std::move(text));
}

void WebRequest::Impl::StepLocal() {
  if (!buildError.empty()) return Complete(WebRequestResult::ConnectionError, buildError);
  if (!localStarted) {
    localStarted = true;
    std::error_code ec;
    if (!fs::is_regular_file(localPath, ec)) return Complete(WebRequestResult::ConnectionError, "Cannot read file " + localPath);
    expected = static_cast<std::uint64_t>(fs::file_size(localPath, ec));
    responseHeaders.emplace_back("Content-Length", std::to_string(expected));
    if (method == "HEAD") {  // the length only: nothing is read or stored
      code = 200;
      return Complete(WebRequestResult::Success, "");
    }
    source.open(localPath, std::ios::binary);
    if (!source) return Complete(WebRequestResult::ConnectionError, "Cannot read file " + localPath);
    if (hasFile && mode == FileSinkMode::CreateOrReplace) {
      // A copy that fails half-way must not leave a partial file at the target.
      fileOpenPath = UniqueSiblingPath(filePath, "copy");
      if (!file.Open(fileOpenPath, false, sinkError)) return Complete(WebRequestResult::DataProcessingError, sinkError);
    }
  }
  localChunk.resize(kLocalChunk);
  source.read(localChunk.data(), static_cast<std::streamsize>(localChunk.size()));
  const auto got = static_cast<std::size_t>(source.gcount());
  if (got > 0 && !Store(localChunk.data(), got)) {
    CloseSink(false);
    return Complete(WebRequestResult::DataProcessingError, sinkError);
  }
  if (source.bad()) {
    CloseSink(false);
    return Complete(WebRequestResult::ConnectionError, "Cannot read file " + localPath);
  }
  if (!source.eof()) return;
  if (hasFile && !file.IsOpen()) file.Open(fileOpenPath, true, sinkError);
  CloseSink(true);
  if (sinkError.empty() && fileOpenPath != filePath) {
    std::error_code ec;
    fs::rename(fileOpenPath, filePath, ec);
    if (ec) sinkError = "Cannot replace file " + filePath + ": " + ec.message();
  }
  if (!sinkError.empty()) {
    std::error_code ec;
    if (fileOpenPath != filePath) fs::remove(fileOpenPath, ec);
    return Complete(WebRequestResult::DataProcessingError, sinkError);
  }
  code = 200;
  Complete(WebRequestResult::Success, "");
}

namespace {

void ResetSystem() {
  auto& s = Sys();
  const auto running = s.active;
  for (auto* r : running) {
    r->CloseSink(false);
    r->Complete(WebRequestResult::ConnectionError, kAborted);
  }
  s.active.clear();
  if (s.multi) curl_multi_cleanup(s.multi);
  s.multi = nullptr;
  s.pumpRegistered = false;  // the frame driver drops its pumps on reset
  s.extraCa.clear();
}

}  // namespace

// ---- WebRequest ------------------------------------------------------------------------

WebRequest::WebRequest(std::string url, std::string method) : _impl(std::make_unique<Impl>()) {
  Sys();
  auto& r = *_impl;
  r.url = std::move(url);
  r.method = std::move(method);
  if (!IsToken(r.method)) {
    r.buildError = "Invalid request method: \"" + r.method + "\"";
    return;
  }
  if (StartsWithNoCase(r.url, "http://") || StartsWithNoCase(r.url, "https://")) {
    r.curlu = curl_url();
    const CURLUcode rc = curl_url_set(r.curlu, CURLUPART_URL, r.url.c_str(), CURLU_ALLOW_SPACE);
    if (rc != CURLUE_OK) r.buildError = "Invalid address " + r.url + ": " + curl_url_strerror(rc);
    return;
  }
  r.kind = Impl::Kind::Local;
  std::string path = r.url;
  if (StartsWithNoCase(path, "file://")) path = path.substr(7);
  if (path.empty() || !IsInside(path, Application::StreamingAssetsPath())) {
    r.buildError = "Only http and https addresses and the shipped content folder can be requested: " + r.url;
    return;
  }
  r.localPath = path;
}

WebRequest::~WebRequest() { Abort(); }

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) { return std::make_shared<WebRequest>(std::move(url), "GET"); }
std::shared_ptr<WebRequest> WebRequest::Head(std::string url) { return std::make_shared<WebRequest>(std::move(url), "HEAD"); }
std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body) {
  auto request = std::make_shared<WebRequest>(std::move(url), "POST");
  request->SetBody(std::move(body));
  return request;
}

const std::string& WebRequest::Url() const { return _impl->url; }
const std::string& WebRequest::Method() const { return _impl->method; }
const std::string& WebRequest::BuildError() const { return _impl->buildError; }

namespace {
void RequireUnsent(const WebRequest::Impl& r) {
  if (r.sent) throw std::logic_error("the web request was already sent: " + r.url);
}
}  // namespace

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  auto& r = *_impl;
  RequireUnsent(r);
  if (!IsToken(name)) throw std::invalid_argument("invalid request header name: \"" + std::string(name) + "\"");
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw std::invalid_argument("invalid value for request header " + std::string(name));
  if (auto* existing = FindHeader(r.requestHeaders, name)) {
    *existing = std::string(value);
    return;
  }
  r.requestHeaders.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> WebRequest::GetRequestHeader(std::string_view name) const {
  if (const auto* value = FindHeader(_impl->requestHeaders, name)) return *value;
  return std::nullopt;
}

const std::vector<std::pair<std::string, std::string>>& WebRequest::RequestHeaders() const {
  return _impl->requestHeaders;
}

void WebRequest::SetBody(std::string bytes) {
  RequireUnsent(*_impl);
  _impl->body = std::move(bytes);
}

void WebRequest::DownloadToFile(std::string path, FileSinkMode mode) {
  auto& r = *_impl;
  RequireUnsent(r);
  r.hasFile = true;
  r.fileKey = PathKey(path);
  r.filePath = std::move(path);
  r.fileOpenPath = r.filePath;
  r.mode = mode;
}

void WebRequest::ComputeMd5() {
  RequireUnsent(*_impl);
  if (_impl->md5) return;
  _impl->md5.reset(EVP_MD_CTX_new());
  EVP_DigestInit_ex(_impl->md5.get(), EVP_md5(), nullptr);
}

void WebRequest::SetTimeout(double seconds) {
  RequireUnsent(*_impl);
  _impl->timeout = seconds > 0 ? seconds : 0;
}

void WebRequest::Send() {
  auto& r = *_impl;
  RequireUnsent(r);
  r.sent = true;
  auto& s = Sys();
  r.caBundle = s.extraCa;
  s.active.push_back(&r);
  EnsurePump();
  if (r.kind == Impl::Kind::Local || !r.buildError.empty()) return;  // done by the next pump
  r.Configure();
  if (curl_multi_add_handle(Multi(), r.easy) != CURLM_OK) {
    r.buildError = "Cannot start the request " + r.url;
    return;
  }
  r.inMulti = true;
}

bool WebRequest::IsDone() const { return _impl->done; }
WebRequestResult WebRequest::Result() const { return _impl->result; }
long WebRequest::ResponseCode() const { return _impl->code; }
const std::string& WebRequest::Error() const { return _impl->error; }

const std::vector<std::pair<std::string, std::string>>& WebRequest::ResponseHeaders() const {
  return _impl->responseHeaders;
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
  if (const auto* value = FindHeader(_impl->responseHeaders, name)) return *value;
  return std::nullopt;
}

std::uint64_t WebRequest::DownloadedBytes() const { return _impl->downloaded; }

float WebRequest::DownloadProgress() const {
  const auto& r = *_impl;
  if (r.done) return 1.0f;
  std::uint64_t total = r.expected;
  if (r.easy && r.inMulti) {
    curl_off_t length = -1;
    curl_easy_getinfo(r.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  }
  if (total == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(r.downloaded) / static_cast<float>(total));
}

const std::string& WebRequest::Text() const { return _impl->memory; }
std::optional<std::string> WebRequest::WrittenMd5() const { return _impl->md5Hex; }

void WebRequest::Abort() {
  auto& r = *_impl;
  if (r.done) return;
  if (!r.sent) {
    r.sent = true;
    r.result = WebRequestResult::ConnectionError;
    r.error = kAborted;
    r.done = true;
    return;
  }
  if (r.easy) curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &r.code);
  r.CloseSink(false);
  r.Complete(WebRequestResult::ConnectionError, kAborted);
}

void WebRequest::SetExtraCaBundle(std::string path) { Sys().extraCa = std::move(path); }
const std::string& WebRequest::ExtraCaBundle() { return Sys().extraCa; }

bool WebRequest::IsFileBeingWritten(const std::string& path) {
  const auto key = PathKey(path);
  for (const auto* r : Sys().active)
    if (r->hasFile && r->fileKey == key) return true;
  return false;
}

int WebRequest::ActiveCount() { return static_cast<int>(Sys().active.size()); }

void WebRequest::Pump() {
  auto& s = Sys();
  std::vector<Impl*> local;
  for (auto* r : s.active)
    if (!r->inMulti) local.push_back(r);
  for (auto* r : local) r->StepLocal();
  if (!s.multi) return;
  int running = 0;
  curl_multi_perform(s.multi, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(s.multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Impl* r = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &r);
    if (r) r->FinishRemote(message->data.result);
  }
}

void WebRequest::WaitForActivity(int timeoutMs) {
  auto& s = Sys();
  bool remote = false;
  for (const auto* r : s.active) {
    if (!r->inMulti) return;  // local work waits for the next pump
    remote = true;
  }
  if (!remote || !s.multi) return;
  int ready = 0;
  curl_multi_poll(s.multi, nullptr, 0, timeoutMs, &ready);
}

}  // namespace engine
