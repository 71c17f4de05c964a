#pragma once
// A loopback HTTP/1.1 server that answers every request with one scripted
// behaviour: a clean reply, or one of the ways a real server or network
// fails (dies mid-reply, trickles bytes, closes after the head, breaks the
// chunked framing, sends far too much, resets the connection). It reads each
// request fully first, so the client is past sending when the fault starts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovtest {

class MisbehavingServer {
 public:
  // Gets the connected socket after a request has been read; the socket is
  // closed when it returns. `sendAll` and friends below help write it.
  using Behaviour = std::function<void(MisbehavingServer& server, int fd)>;

  explicit MisbehavingServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listenFd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
  }

  ~MisbehavingServer() {
    closing_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    acceptThread_.join();
    {
      std::lock_guard lock(mu_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
  }

  MisbehavingServer(const MisbehavingServer&) = delete;
  MisbehavingServer& operator=(const MisbehavingServer&) = delete;

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path = "/") const { return "http://" + host() + path; }
  bool closing() const { return closing_; }
  // Body bytes the behaviours managed to hand to the kernel, over all connections.
  std::size_t bytesSent() const { return bytesSent_; }
  int requests() const { return requests_; }

  // Writes all of `data`; false once the peer has gone.
  bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
      auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytesSent_ += static_cast<std::size_t>(n);
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Writes `data` one byte at a time with `gap` between bytes.
  bool trickle(int fd, std::string_view data, std::chrono::milliseconds gap) {
    for (char c : data) {
      if (closing_ || !sendAll(fd, std::string_view(&c, 1))) return false;
      std::this_thread::sleep_for(gap);
    }
    return true;
  }

  // Closes with a TCP reset instead of an orderly end.
  static void reset(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }

  static std::string head(int status, const std::string& extra) {
    return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Type: application/json\r\n" + extra +
           "\r\n";
  }
  static std::string reply(int status, const std::string& body) {
    return head(status, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
  }

 private:
  void acceptLoop() {
    for (;;) {
      int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard lock(mu_);
      if (closing_) {
        ::close(fd);
        return;
      }
      open_.push_back(fd);
      workers_.emplace_back([this, fd] {
        if (readRequest(fd)) {
          ++requests_;
          behaviour_(*this, fd);
        }
        {
          std::lock_guard lock(mu_);
          open_.erase(std::find(open_.begin(), open_.end(), fd));
        }
        ::close(fd);
      });
    }
  }

  // One request: the head, then as many body bytes as it announces.
  static bool readRequest(int fd) {
    std::string buf;
    char chunk[4096];
    std::size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      auto n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<std::size_t>(n));
    }
    std::string lower = buf.substr(0, end);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::size_t length = 0;
    if (auto p = lower.find("\r\ncontent-length:"); p != std::string::npos) length = std::stoul(lower.substr(p + 17));
    std::size_t have = buf.size() - end - 4;
    while (have < length) {
      auto n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      have += static_cast<std::size_t>(n);
    }
    return true;
  }

  Behaviour behaviour_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> closing_{false};
  std::atomic<std::size_t> bytesSent_{0};
  std::atomic<int> requests_{0};
  std::thread acceptThread_;
  std::mutex mu_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
};

}  // namespace ovtest
