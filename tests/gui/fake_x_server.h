// A listener where an X server (or a Wayland compositor) would be, which answers as a broken
// or stopped one does: not at all, with one byte, with what is not the X protocol, or
// properly to the first connections and not to the next. It runs on a thread of the test's
// own.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessik::testing {

enum class FakeX {
  kStall = 0,        // takes every connection and never answers
  kOneByte = 1,      // answers with one byte, then nothing
  kGarbage = 2,      // answers with text that is not the X protocol
  kAnswerOnce = 3,   // a whole answer to the first connection, nothing to the next
  kAnswerTwice = 4,  // a whole answer to the first two connections, nothing to the next
};

class FakeXServer {
 public:
  // Listens at the socket `path`, with room for `backlog` connections not yet taken, and
  // takes them from the start unless told to wait for Serve().
  FakeXServer(const std::string& path, FakeX behaviour, int backlog = 8, bool serve = true)
      : behaviour_(behaviour), path_(path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    Listen(reinterpret_cast<sockaddr*>(&address), sizeof address, backlog);
    if (serve)
      Serve();
  }
  // Listens on TCP `port` of 127.0.0.1.
  FakeXServer(int port, FakeX behaviour) : behaviour_(behaviour) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Listen(reinterpret_cast<sockaddr*>(&address), sizeof address, 8);
    Serve();
  }
  ~FakeXServer() {
    if (serving_.joinable()) {
      [[maybe_unused]] const ssize_t woken = write(stop_[1], "x", 1);
      serving_.join();
    }
    for (int connection : connections_)
      close(connection);
    for (int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0)
        close(fd);
    }
    if (!path_.empty() && ready_)
      unlink(path_.c_str());
  }
  FakeXServer(const FakeXServer&) = delete;
  FakeXServer& operator=(const FakeXServer&) = delete;

  // Whether it listens.
  bool ready() const { return ready_; }

  // What the connections that are answered are given, in place of an X server's answer
  // (another protocol's, say); set before it serves.
  void SetAnswer(std::vector<unsigned char> answer) { answer_ = std::move(answer); }

  // Starts taking connections (a server made with `serve` false takes none until then).
  void Serve() {
    if (!serving_.joinable() && ready_)
      serving_ = std::thread([this] { Run(); });
  }

  // A whole, successful answer to the opening of a connection: one screen, no formats, no
  // depths, nothing more than libxcb needs to take it.
  static std::vector<unsigned char> SetupAnswer() {
    std::vector<unsigned char> answer = {1, 0, 11, 0, 0, 0, 18, 0};  // 18 units follow
    const unsigned char body[32] = {0, 0, 0,  0,  0, 0,   0x20, 0,    0xff, 0xff, 0x1f,
                                    0, 0, 0,  0,  0, 0,   0,    0xff, 0xff, 1,    0,
                                    0, 0, 32, 32, 8, 255, 0,    0,    0,    0};
    const unsigned char screen[40] = {0, 1, 0, 0, 0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0, 0,   0,
                                      0, 0, 0, 0, 0,    0, 0, 4, 0,    3,    14,   1, 200, 0,
                                      1, 0, 1, 0, 0x21, 0, 0, 0, 0,    0,    24,   0};
    answer.insert(answer.end(), std::begin(body), std::end(body));
    answer.insert(answer.end(), std::begin(screen), std::end(screen));
    return answer;
  }

 private:
  static constexpr int kOpeningWaitMs = 500;

  void Listen(const sockaddr* address, socklen_t length, int backlog) {
    ready_ = listener_ >= 0 && pipe2(stop_, O_CLOEXEC) == 0 &&
             bind(listener_, address, length) == 0 && listen(listener_, backlog) == 0;
  }

  void Run() {
    int taken = 0;
    for (;;) {
      pollfd wait[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(wait, 2, -1) < 0 || (wait[1].revents & POLLIN) != 0)
        return;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0)
        continue;
      connections_.push_back(connection);
      ++taken;
      // The opening: read what has come, which is all a client sends before it waits (one
      // that sends none is answered all the same, after a while).
      pollfd opening{connection, POLLIN, 0};
      char request[256];
      if (poll(&opening, 1, kOpeningWaitMs) == 1)
        static_cast<void>(read(connection, request, sizeof request));
      Answer(connection, taken);
    }
  }

  void Answer(int connection, int taken) const {
    std::vector<unsigned char> answer;
    switch (behaviour_) {
      case FakeX::kStall:
        return;
      case FakeX::kOneByte:
        answer = {1};
        break;
      case FakeX::kGarbage: {
        const char text[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
        answer.assign(text, text + sizeof text - 1);
        break;
      }
      case FakeX::kAnswerOnce:
      case FakeX::kAnswerTwice:
        if (taken > (behaviour_ == FakeX::kAnswerOnce ? 1 : 2))
          return;
        answer = answer_.empty() ? SetupAnswer() : answer_;
        break;
    }
    static_cast<void>(send(connection, answer.data(), answer.size(), MSG_NOSIGNAL));
  }

  FakeX behaviour_;
  std::string path_;  // the socket file, removed at the end
  std::vector<unsigned char> answer_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  bool ready_ = false;
  std::thread serving_;
  std::vector<int> connections_;
};

}  // namespace tessik::testing
