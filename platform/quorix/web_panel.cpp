// The probe's small web control panel on the loopback interface: one status page while the probe is open.
#include "platform/quorix/probe_state.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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

void Serve(int listener) {
  QxState& s = Qx();
  while (!s.webStop.load()) {
    pollfd pfd{listener, POLLIN, 0};
    if (poll(&pfd, 1, 20) <= 0) continue;
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    // The request is not looked at: every path gets the status page.
    char request[2048];
    pollfd cfd{client, POLLIN, 0};
    if (poll(&cfd, 1, 200) > 0) (void)recv(client, request, sizeof(request), 0);
    const std::string body = StatusPage();
    const std::string response =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < response.size()) {
      const ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(client);
  }
  close(listener);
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
  s.webStop.store(false);
  s.webThread = std::thread(Serve, listener);
}

void Qx_StopWebPanel() {
  QxState& s = Qx();
  std::thread thread;
  {
    QxLock lock;
    if (!s.webThread.joinable() || s.webThread.get_id() == std::this_thread::get_id()) return;
    s.webStop.store(true);
    thread = std::move(s.webThread);
    s.webPort = 0;
  }
  thread.join();
}
