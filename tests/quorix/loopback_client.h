// A client of the probe's status page on the loopback interface, for its tests and its benchmark.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// A socket connected to the loopback port; -1 on failure.
inline int LoopbackConnect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
  close(fd);
  return -1;
}

// Sends the request head and says it has no more; the whole response, empty on failure.
inline std::string LoopbackRequest(uint16_t port, const std::string& head) {
  const int fd = LoopbackConnect(port);
  if (fd < 0) return "";
  std::string response;
  if (send(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
      shutdown(fd, SHUT_WR) == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) response.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return response;
}
