// The content update against nginx serving the configuration kept in publish/nginx: the
// road a game takes when it publishes on a static HTTP server nobody here wrote.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "assets/assets.h"
#include "assets/providers/asset_provider.h"
#include "assets/update/check_update_task.h"
#include "assets/update/initialization_task.h"
#include "assets/update/unpack_tasks.h"
#include "assets/update/update_test_support.h"
#include "assets/update/update_version_task.h"
#include "engine/asset_object.h"
#include "tools/bundle_builder.h"

namespace Ostrel::Asset::update_test {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// The port field stays 0 from the zero initialisation, so bind lets the kernel pick an unused
// loopback port; getsockname then reads back which one it was, and closing the socket frees it for
// nginx to bind.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t size = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A completed TCP connect is the whole probe: it shows that something listens on the port, without
// sending a request.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

// Replaces the one line that starts with `directive` (after indentation).
bool SetDirective(std::string& conf, const std::string& directive, const std::string& value) {
  const auto at = conf.find("    " + directive + " ");
  if (at == std::string::npos) return false;
  const auto end = conf.find(';', at);
  conf.replace(at, end - at, "    " + directive + " " + value);
  return true;
}

// nginx in the foreground, one process, with the tree's server block pointed at `root`.
class Nginx {
 public:
  Nginx(const std::string& tree, const std::string& root, const std::string& work) : _port(FreePort()) {
    std::ifstream in(tree);
    std::stringstream text;
    text << in.rdbuf();
    std::string server = text.str();
    // An unreadable or empty `tree` gives an empty text, in which neither directive is found, so
    // Valid() ends up false.
    _valid = SetDirective(server, "listen", "127.0.0.1:" + std::to_string(_port)) &&
             SetDirective(server, "root", root);
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete on disk before the child reads them.
    std::ofstream(work + "/server.conf") << server;
    // Without a daemon or a master process, nginx stays in the forked child itself, so `_pid` is
    // the server that the destructor stops.
    std::ofstream(work + "/nginx.conf")
        << "daemon off;\nmaster_process off;\npid " << work << "/nginx.pid;\nerror_log " << work
        << "/error.log;\nevents {}\nhttp {\n  access_log off;\n  client_body_temp_path " << work
        << "/tmp;\n  include " << work << "/server.conf;\n}\n";
    _pid = ::fork();
    // execl returns only when it fails; _exit then ends the child without running the exit
    // handlers and stream flushes inherited from the test process.
    if (_pid == 0) {
      ::execl(kNginx, kNginx, "-q", "-p", work.c_str(), "-e", (work + "/error.log").c_str(), "-c",
              (work + "/nginx.conf").c_str(), nullptr);
      ::_exit(127);
    }
    // Waits at most about 5 seconds (500 tries, 10 ms apart) and then returns either way; the
    // caller learns the outcome from Valid().
    for (int i = 0; i < 500 && !Accepts(_port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Nginx() {
    // After a failed fork `_pid` is -1, and kill with -1 would signal every process this user may
    // signal.
    if (_pid <= 0) return;
    ::kill(_pid, SIGTERM);
    ::waitpid(_pid, nullptr, 0);
  }
  bool Valid() const { return _valid && Accepts(_port); }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_port) + "/"; }

 private:
  int _port;
  pid_t _pid = -1;
  bool _valid = false;
};

class NginxUpdateTest : public UpdateTest {};

TEST_F(NginxUpdateTest, UpdatesFromNginxServingThePublishedConfiguration) {
  ASSERT_EQ(::access(kNginx, X_OK), 0) << "nginx is missing: scripts/setup.sh installs nginx-light";
  tools::BuildContent(HelloContent("hello from the app"), StreamingPath());
  tools::BuildContent(HelloContent("hello from nginx"), Dir() / "site/Bundles");
  // The Nginx constructor writes its configuration into this folder, and an ofstream creates no
  // folders.
  std::filesystem::create_directories(Dir() / "nginx/tmp");
  Nginx nginx(OSTREL_SOURCE_DIR "/publish/nginx/ostrel-content.conf", Dir() / "site", Dir() / "nginx");
  ASSERT_TRUE(nginx.Valid()) << testing_support::ReadFile(Dir() / "nginx/error.log");
  Const::RemoteUrl() = nginx.BaseUrl();

  // What the README promises of the configuration: the catalogue's version is never cached,
  // hashed names are cacheable for ever, and a resumed range is answered.
  auto version = engine::WebRequest::Head(nginx.BaseUrl() + "Bundles/version.json");
  version->Send();
  auto range = engine::WebRequest::Get(nginx.BaseUrl() + "Bundles/version.json");
  // Asks for everything from the third byte on. Status 206 means the range was honoured; a server
  // that ignores it answers 200 with the whole file.
  range->SetRequestHeader("Range", "bytes=2-");
  range->Send();
  ASSERT_TRUE(Pump([&] { return version->IsDone() && range->IsDone(); }));
  EXPECT_EQ(version->GetResponseHeader("Cache-Control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(range->ResponseCode(), 206);

  const auto init = Assets::Initialize();
  ASSERT_TRUE(Pump([&] { return init->IsDone(); }));
  const auto unpack = Assets::CreateUnpackPackagesTask(true);
  ASSERT_TRUE(Pump([&] { return unpack->IsDone(); }));
  const auto check = Assets::CreateCheckUpdateTask(true);
  ASSERT_TRUE(Pump([&] { return check->IsDone(); }));
  ASSERT_EQ(check->Status(), TaskStatus::Success) << check->ErrorMsg().value_or("");
  // The shipped and the served content are built from different texts, which must show up as
  // exactly one bundle to fetch.
  ASSERT_EQ(check->Context->NeedUpdateBundleList.Count(), 1u);
  const std::string bundleFile = check->Context->NeedUpdateBundleList.begin()->get()->NameHash();

  auto bundle = engine::WebRequest::Head(nginx.BaseUrl() + "Bundles/" + bundleFile);
  bundle->Send();
  const auto update = Assets::CreateUpdateVersionTask(check->Context, true);
  ASSERT_TRUE(Pump([&] { return update->IsDone() && bundle->IsDone(); }));
  ASSERT_EQ(update->Status(), TaskStatus::Success) << update->ErrorMsg().value_or("");
  // 31536000 seconds are 365 days.
  EXPECT_EQ(bundle->GetResponseHeader("Cache-Control"), "public, max-age=31536000, immutable");

  const auto after = Assets::LoadAsset<engine::TextAsset>("hello");
  ASSERT_NE(after, nullptr);
  ASSERT_TRUE(after->AssetAs<engine::TextAsset>());
  // The served text, not the shipped one, shows that the load uses the updated bundle.
  EXPECT_EQ(after->AssetAs<engine::TextAsset>()->text(), "hello from nginx");
  after->Release();
}

}  // namespace
}  // namespace Ostrel::Asset::update_test
