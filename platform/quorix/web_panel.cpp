// The probe's small web control panel on the loopback interface: one status page while the probe is open.
#include "platform/quorix/probe_state.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int PORT_TRIES = 10;  // the default port and the nine after it, when taken

std::string StatusPage() {
  QxLock lock;
  const QxState& s = Qx();
  const QxProbeDef& p = Qx_CurrentProbe();
  QUORIXARM_DEVICE_INFO info;
  memset(&info, 0, sizeof(info));
  info.SizeOfStruct = sizeof(info);
  const bool device = s.deviceIndex >= 0 && QUORIXARM_DEVICE_GetInfo(s.deviceIndex, &info) == 0;
  std::string state = !s.connected ? "not connected"
                      : s.lost     ? "connection lost"
                      : s.running  ? "running"
                                   : "halted";
  // The halted core's program counter; nothing while it runs or nothing is connected.
  char pc[48] = "";
  uint32_t value = 0;
  if (s.connected && !s.lost && !s.running && s.target &&
      s.target->ReadReg(Qx_IsRiscV() ? QUORIX_RV_REG_PC : QUORIX_ARM_REG_PC, &value) >= 0)
    snprintf(pc, sizeof(pc), "<p>PC: 0x%08X</p>", value);
  char body[1024];
  snprintf(body, sizeof(body),
           "<html><head><title>Quorix control panel</title></head><body>"
           "<h1>%s</h1><p>Serial number: %u</p><p>Firmware: %s</p>"
           "<p>Target device: %s</p><p>Target: %s</p>%s</body></html>",
           p.product, p.serial, p.firmware, device ? info.sName : "none", state.c_str(), pc);
  return body;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// A page of another site that a renamed host (DNS rebinding) points here sends its own name: only a request
// that names this port on the loopback host by address or as localhost is answered.
bool IsLoopbackHost(const std::string& head, uint16_t port) {
  if (head.find("\r\n\r\n") == std::string::npos) return false;
  size_t line = head.find("\r\n");
  std::string host;
  int hosts = 0;
  while (line != std::string::npos) {
    const size_t start = line + 2;
    const size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;  // the blank line ends the head
    const std::string text = head.substr(start, end - start);
    if (text.size() >= 5 && strncasecmp(text.c_str(), "host:", 5) == 0) {
      size_t b = 5, e = text.size();
      while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
      while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
      host = text.substr(b, e - b);
      ++hosts;
    }
    line = end;
  }
  if (hosts != 1) return false;
  const std::string suffix = ":" + std::to_string(port);
  return EqualsIgnoringCase(host, "127.0.0.1" + suffix) || EqualsIgnoringCase(host, "localhost" + suffix);
}

void Send(int client, const std::string& response) {
  size_t sent = 0;
  while (sent < response.size()) {
    const ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
}

// The stop's wake-up: a byte written to this pipe ends the wait for a request. A waiting panel costs nothing,
// where a stop flag looked at now and then woke the process 50 times a second for its whole session.
int g_wakeRead = -1;
int g_wakeWrite = -1;

// A client of the panel: its socket, what its request head has sent so far, and when it connected.
struct Client {
  int fd;
  std::string head;
  std::chrono::steady_clock::time_point since;
};

// Room for this many clients at once; a new one beyond it takes the place of the one waiting longest.
constexpr size_t kMaxClients = 64;
// A head not complete after this long is not coming: the client is dropped with a 408.
constexpr auto kHeadTimeout = std::chrono::seconds(30);
constexpr size_t kMaxHeadBytes = 4096;

// The answer to a complete (or too long) head: the page, only when asked for by this host's own name.
void Answer(int client, const std::string& head, uint16_t port) {
  if (!IsLoopbackHost(head, port)) {
    Send(client,
         "HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n"
         "Connection: close\r\n\r\nForbidden\n");
    return;
  }
  const std::string body = StatusPage();
  Send(client, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

// Every client is served as its bytes arrive, in one thread over one poll: a client that connects and sends
// nothing holds no other one up.
void Serve(int listener, uint16_t port, int wake) {
  QxState& s = Qx();
  std::vector<Client> clients;
  std::vector<pollfd> fds;
  while (!s.webStop.load()) {
    fds.clear();
    fds.push_back({listener, POLLIN, 0});
    fds.push_back({wake, POLLIN, 0});
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    // Woken at the latest when the oldest head runs out of time.
    int timeout = -1;
    const auto now = std::chrono::steady_clock::now();
    for (const Client& c : clients) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.since + kHeadTimeout - now);
      const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0) + 1);
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    if (poll(fds.data(), fds.size(), timeout) < 0) continue;
    if (fds[1].revents != 0) break;
    // The clients first: the new ones below are not in fds yet.
    std::vector<Client> kept;
    kept.reserve(clients.size());
    const auto later = std::chrono::steady_clock::now();
    for (size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      bool done = false;
      if (fds[i + 2].revents != 0) {
        char buffer[1024];
        const ssize_t n = recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n == 0) {
          // The client sent all it will: what it sent is answered as it stands.
          if (!c.head.empty()) Answer(c.fd, c.head, port);
          done = true;
        } else if (n < 0) {
          done = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        } else {
          c.head.append(buffer, static_cast<size_t>(n));
          if (c.head.find("\r\n\r\n") != std::string::npos || c.head.size() >= kMaxHeadBytes) {
            Answer(c.fd, c.head, port);
            done = true;
          }
        }
      }
      if (!done && later - c.since >= kHeadTimeout) {
        Send(c.fd,
             "HTTP/1.0 408 Request Timeout\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n"
             "Connection: close\r\n\r\nTimeout\n");
        done = true;
      }
      if (done)
        close(c.fd);
      else
        kept.push_back(std::move(c));
    }
    clients.swap(kept);
    if (fds[0].revents & POLLIN) {
      for (;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) break;
        if (clients.size() >= kMaxClients) {
          close(clients.front().fd);
          clients.erase(clients.begin());
        }
        clients.push_back({client, std::string(), std::chrono::steady_clock::now()});
      }
    }
  }
  for (const Client& c : clients) close(c.fd);
  close(listener);
  close(wake);
}

}  // namespace

void Qx_StartWebPanel() {
  QxState& s = Qx();
  if (s.webThread.joinable()) return;
  s.webPort = 0;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) return;
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  for (int i = 0; i < PORT_TRIES; ++i) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(QUORIX_WEBSERVER_DEFAULT_PORT + i));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        listen(listener, static_cast<int>(kMaxClients)) == 0) {
      s.webPort = static_cast<uint16_t>(QUORIX_WEBSERVER_DEFAULT_PORT + i);
      break;
    }
  }
  if (!s.webPort) {
    close(listener);
    Qx_LogWarn("Web control panel not available: no free port on the loopback interface.");
    return;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) {
    close(listener);
    s.webPort = 0;
    Qx_LogWarn("Web control panel not available: no pipe for its stop.");
    return;
  }
  g_wakeRead = wake[0];
  g_wakeWrite = wake[1];
  s.webStop.store(false);
  s.webThread = std::thread(Serve, listener, s.webPort, g_wakeRead);
}

void Qx_StopWebPanel() {
  QxState& s = Qx();
  std::thread thread;
  {
    QxLock lock;
    if (!s.webThread.joinable() || s.webThread.get_id() == std::this_thread::get_id()) return;
    s.webStop.store(true);
    const char byte = 1;
    // The pipe is open and empty while the panel serves: the byte fits.
    const ssize_t written = write(g_wakeWrite, &byte, 1);
    (void)written;
    thread = std::move(s.webThread);
    s.webPort = 0;
  }
  thread.join();
  close(g_wakeWrite);
  g_wakeRead = g_wakeWrite = -1;
}
