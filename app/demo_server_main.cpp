// The demo's server: the loopback content server over HTTPS (its certificate made at
// start) serving a content folder under "Bundles/", the analytics receiver "/echo", and the
// configuration service's reply at "/config/project/brelda/android", read from a file in
// which every "{base}" becomes the server's own address. It writes that address and the
// certificate's path to a file once it listens, then serves until SIGINT or SIGTERM.
//
//   demo_server --root DIR --tls DIR --config FILE --ready FILE

#include <signal.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "testing/content_server.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReplaceAll(std::string text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, tls, config, ready;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    std::string* into = arg == "--root" ? &root : arg == "--tls" ? &tls : arg == "--config" ? &config
                                                : arg == "--ready" ? &ready : nullptr;
    if (!into) return std::fprintf(stderr, "demo_server: unknown argument %s\n", argv[i]), 2;
    *into = argv[i + 1];
  }
  if (root.empty() || tls.empty() || config.empty() || ready.empty())
    return std::fprintf(stderr, "usage: demo_server --root DIR --tls DIR --config FILE --ready FILE\n"), 2;
  try {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the server's threads start

    const auto files = testing_support::MakeSelfSignedCertificate(tls);
    testing_support::ContentServer server(root, files);
    const std::string base = server.BaseUrl();
    server.SetReply("/config/project/brelda/android", {200, ReplaceAll(ReadText(config), "{base}", base)});
    {
      std::ofstream out(ready + ".tmp");
      out << base << "\n" << files.certFile << "\n";
    }
    std::rename((ready + ".tmp").c_str(), ready.c_str());
    std::printf("demo server: %s\n", base.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "demo_server: %s\n", error.what());
    return 1;
  }
}
