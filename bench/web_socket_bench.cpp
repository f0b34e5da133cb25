// Sends 10,000 text messages of 1 KiB to the loopback echo server and waits for every echo:
// once through Ostrel::Net::WebSocket (all sends in one frame, then frames run until the
// last echo is back), once with a blocking Beast client on one thread (all writes, then all
// reads; and in windows of 256 messages: the faster of the two is the reference). Runs are
// interleaved; prints median and range of each and the ratio of the medians (wrapper /
// reference); the goal is a ratio of at most 1.5. The wrapper also runs paced at 30 frames
// a second, where the figures are the frames until the last echo and the longest frame.
// Both clients send with TCP_NODELAY.

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/frame_pacer.h"
#include "bench/samples.h"
#include "engine/player.h"
#include "engine/web_socket.h"
#include "net/web_socket.h"
#include "testing/web_socket_server.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 10000;
constexpr std::size_t kSize = 1024;
constexpr int kRepeats = 9;
constexpr auto kFramePeriod = std::chrono::microseconds(33333);

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using Stats = bench::Samples;

class WrapperClient {
 public:
  explicit WrapperClient(const std::string& url) {
    _socket.OnOpen += [this] { _open = true; };
    _socket.OnMessage += [this](const std::string& m) { _received += m.size() == kSize; };
    _socket.OnError += [](const std::string& m) { throw std::runtime_error("WebSocket error: " + m); };
    _socket.SetUrl(url);
    _socket.Open();
    while (!_open) {
      engine::WebSocketConnection::WaitForActivity(10);
      engine::Player::RunFrame(0.0f);
    }
  }

  // Returns seconds; `frames` gets the number of frames run, `longest` the longest frame.
  double Run(const std::string& payload, bool paced, int& frames, double& longest) {
    _received = 0;
    frames = 0;
    longest = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kMessages; ++i) _socket.Send(payload);
    bench::FramePacer pacer(kFramePeriod);
    while (_received < kMessages) {
      if (paced) pacer.WaitForNextFrame();
      const auto frameStart = Clock::now();
      engine::Player::RunFrame(paced ? 1.0f / 30.0f : 0.0f);
      longest = std::max(longest, Since(frameStart));
      ++frames;
    }
    return Since(start);
  }

 private:
  Ostrel::Net::WebSocket _socket;
  bool _open = false;
  int _received = 0;
};

class BlockingClient {
 public:
  explicit BlockingClient(int port) : _ws(_io) {
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    _ws.next_layer().connect(endpoint);
    _ws.next_layer().set_option(asio::ip::tcp::no_delay(true));  // as the engine's client
    _ws.handshake("127.0.0.1:" + std::to_string(port), "/");
    _ws.text(true);
  }

  // All messages out in windows of `window`, each window's echoes read before the next.
  double Run(const std::string& payload, int window) {
    const auto start = Clock::now();
    for (int sent = 0; sent < kMessages;) {
      const int batch = std::min(window, kMessages - sent);
      for (int i = 0; i < batch; ++i) _ws.write(asio::buffer(payload));
      for (int i = 0; i < batch; ++i) {
        _buffer.consume(_buffer.size());
        _ws.read(_buffer);
        if (_buffer.size() != kSize) throw std::runtime_error("bad echo");
      }
      sent += batch;
    }
    return Since(start);
  }

 private:
  asio::io_context _io;
  beast::websocket::stream<asio::ip::tcp::socket> _ws;
  beast::flat_buffer _buffer;
};

void Print(const char* name, const Stats& s) {
  std::printf("%-34s median %8.2f ms  range %8.2f .. %8.2f ms\n", name, s.Median() * 1e3, s.Min() * 1e3, s.Max() * 1e3);
}

}  // namespace

int main() {
  testing_support::WebSocketServer server;
  std::string payload(kSize, 'a');
  for (std::size_t i = 0; i < kSize; ++i) payload[i] = static_cast<char>('a' + i % 26);

  WrapperClient wrapper(server.Url());
  BlockingClient blocking(server.Port());
  Stats wrapperTimes, allThenRead, windowed, pacedTimes, longestFrames;
  std::vector<int> unthrottledFrames, pacedFrames;
  for (int r = 0; r < kRepeats; ++r) {
    int frames = 0;
    double longest = 0;
    wrapperTimes.values.push_back(wrapper.Run(payload, false, frames, longest));
    unthrottledFrames.push_back(frames);
    allThenRead.values.push_back(blocking.Run(payload, kMessages));
    windowed.values.push_back(blocking.Run(payload, 256));
    pacedTimes.values.push_back(wrapper.Run(payload, true, frames, longest));
    pacedFrames.push_back(frames);
    longestFrames.values.push_back(longest);
  }
  std::sort(unthrottledFrames.begin(), unthrottledFrames.end());
  std::sort(pacedFrames.begin(), pacedFrames.end());

  std::printf("%d messages of %zu bytes, echoed; %d interleaved repeats\n", kMessages, kSize, kRepeats);
  Print("wrapper, frames unthrottled", wrapperTimes);
  Print("blocking Beast, all then read", allThenRead);
  Print("blocking Beast, windows of 256", windowed);
  Print("wrapper, paced at 30 fps", pacedTimes);
  Print("  its longest frame", longestFrames);
  std::printf("frames until the last echo: unthrottled median %d, paced median %d (range %d .. %d)\n",
              unthrottledFrames[unthrottledFrames.size() / 2], pacedFrames[pacedFrames.size() / 2], pacedFrames.front(),
              pacedFrames.back());
  const double reference = std::min(allThenRead.Median(), windowed.Median());
  std::printf("ratio wrapper / blocking reference: %.2f (goal <= 1.5)\n", wrapperTimes.Median() / reference);
  return 0;
}
