// The probe's small web control panel on the loopback interface: one status page while the probe is open.
#include "platform/quorix/probe_state.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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

// The request's head: up to its blank line, at most a few KiB, for at most about a second.
std::string ReadRequestHead(int client) {
  std::string head;
  char buffer[1024];
  for (int waits = 0; waits < 5 && head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos;
       ++waits) {
    pollfd cfd{client, POLLIN, 0};
    if (poll(&cfd, 1, 200) <= 0) continue;
    const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  return head;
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

void Serve(int listener, uint16_t port, int wake) {
  QxState& s = Qx();
  while (!s.webStop.load()) {
    pollfd pfd[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(pfd, 2, -1) <= 0 || pfd[1].revents != 0 || (pfd[0].revents & POLLIN) == 0) continue;
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    // Every path gets the status page, but only when asked for by this host's own name.
    if (!IsLoopbackHost(ReadRequestHead(client), port)) {
      Send(client,
           "HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n"
           "Connection: close\r\n\r\nForbidden\n");
      close(client);
      continue;
    }
    const std::string body = StatusPage();
    Send(client, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    close(client);
  }
  close(listener);
  close(wake);
}

}  // namespace

void Qx_StartWebPanel() {
  QxState& s = Qx();
  if (s.webThread.joinable()) return;
  s.webPort = 0;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return;
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  for (int i = 0; i < PORT_TRIES; ++i) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(QUORIX_WEBSERVER_DEFAULT_PORT + i));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        listen(listener, 4) == 0) {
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
