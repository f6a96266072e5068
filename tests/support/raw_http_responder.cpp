#include "support/raw_http_responder.h"

#include <array>
#include <thread>

#include "base/format.h"
#include "support/tcp_services.h"

namespace support {

namespace {

// The connection is released when this returns: a reset is then a close with input unread.
void answer(const RawReply& reply, sys::TcpConn& conn) {
  if (reply.end == RawReply::End::Reset) {
    // Closing a socket whose input was not all read resets the connection instead of ending it
    // in order, so only the request's first byte is taken; the rest arrived with it.
    std::array<char, 1> first;
    if (const auto got = conn.read(first); !got || *got == 0) return;
  } else if (!readRequestHead(conn)) {
    return;
  }
  if (!reply.bytes.empty() && conn.writeAll(reply.bytes)) return;
  for (const char byte : reply.trickle) {
    std::this_thread::sleep_for(reply.pause);
    if (conn.writeAll(std::string_view(&byte, 1))) return;
  }
  switch (reply.end) {
    case RawReply::End::Close:
      if (!conn.closeWrite()) drain(conn);
      break;
    case RawReply::End::Hold:
      drain(conn);
      break;
    case RawReply::End::Reset:
      break;
  }
}

}  // namespace

base::Result<std::unique_ptr<RawHttpResponder>> RawHttpResponder::start(RawReply reply) {
  auto service = TcpService::start([reply = std::move(reply)](sys::TcpConn& conn) { answer(reply, conn); });
  if (!service) return base::fail(service.error());
  return std::unique_ptr<RawHttpResponder>(new RawHttpResponder(std::move(*service)));
}

std::string RawHttpResponder::url(std::string_view path) const { return base::Sprintf("http://%s%s", address(), path); }

}  // namespace support
