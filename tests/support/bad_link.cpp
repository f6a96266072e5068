/*
 * Relays one request and its answer at a time, each client connection having its own upstream
 * connection. The answer is read whole before draw decides its fate, since the strike point is
 * picked from its full size. The request's last byte stays unread in the client's socket
 * meanwhile, which lets carry end either in a reset or, once the byte is taken, in a clean close.
 */
#include "support/bad_link.h"

#include <array>
#include <chrono>
#include <cstdlib>

#include "base/context.h"
#include "base/format.h"
#include "base/strings.h"
#include "sys/net.h"

namespace support {
namespace {

// Reads a request's head but for its last byte, one byte at a time so that nothing beyond it is
// taken: while that byte waits unread, closing the connection resets it. Gives the head whole.
std::optional<std::string> readHeadButItsLastByte(sys::TcpConn& conn) {
  std::string head;
  std::array<char, 1> byte;
  // Stops after three of the four bytes that end a head; the missing newline is added on return,
  // so upstream gets a complete request. Requests must have no body, as bytes after the head would
  // be read as the next head.
  while (!head.ends_with("\r\n\r")) {
    const auto got = conn.read(byte);
    if (!got || *got == 0) return std::nullopt;
    head += byte[0];
  }
  return head + "\n";
}

bool takeLastByte(sys::TcpConn& conn) {
  std::array<char, 1> byte;
  const auto got = conn.read(byte);
  return got && *got == 1;
}

struct Answer {
  std::string head;  // with its empty line
  std::string body;
};

std::optional<Answer> readAnswer(sys::TcpConn& conn) {
  std::string data;
  std::array<char, 16 * 1024> buffer;
  std::size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const auto got = conn.read(buffer);
    if (!got || *got == 0) return std::nullopt;
    data.append(buffer.data(), *got);
  }
  Answer answer{data.substr(0, headEnd + 4), data.substr(headEnd + 4)};
  const std::string lower = base::toLowerAscii(answer.head);
  const auto named = lower.find("\r\ncontent-length:");
  // 17 is the length of the searched text, line break included, so parsing starts right after the
  // colon. Without the header the length is 0 and no more body is awaited.
  const std::size_t length = named == std::string::npos ? 0 : std::strtoull(lower.c_str() + named + 17, nullptr, 10);
  while (answer.body.size() < length) {
    const auto got = conn.read(buffer);
    if (!got || *got == 0) return std::nullopt;
    answer.body.append(buffer.data(), *got);
  }
  return answer;
}

// The head without its Content-Length, and asking for the close that now ends the body.
std::string withoutLength(const std::string& head) {
  std::string out;
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t end = head.find("\r\n", at) + 2;
    const std::string line = head.substr(at, end - at);
    const std::string lower = base::toLowerAscii(line);
    if (!lower.starts_with("content-length:") && !lower.starts_with("connection:")) {
      // Goes in just before the empty line that ends the head; any earlier Connection line was
      // dropped, so only one remains.
      if (line == "\r\n") out += "Connection: close\r\n";
      out += line;
    }
    at = end;
  }
  return out;
}

}  // namespace

base::Result<std::unique_ptr<BadLink>> BadLink::start(std::uint16_t upstreamPort, int percent, unsigned seed) {
  std::unique_ptr<BadLink> link(new BadLink(upstreamPort, percent, seed));
  // The callback may run before service_ is set below, so carry must not use service_.
  auto service = TcpService::start([raw = link.get()](sys::TcpConn& conn) { raw->carry(conn); });
  if (!service) return base::fail(service.error());
  link->service_ = std::move(*service);
  return link;
}

std::string BadLink::url(std::string_view path) const {
  return base::Sprintf("http://127.0.0.1:%d%s", service_->port(), path);
}

std::vector<BadLink::Fault> BadLink::played() const {
  std::lock_guard lock(mu_);
  return played_;
}

BadLink::Draw BadLink::draw(std::size_t answerBytes) {
  std::lock_guard lock(mu_);
  Draw drawn;
  // All three values are drawn even for an answer left whole, so percent_ does not shift later
  // draws. With percent_ 30, rolls 0 to 29 spoil; 0 spoils none and 100 all.
  drawn.spoilt = std::uniform_int_distribution<int>(0, 99)(dice_) < percent_;
  drawn.fault = static_cast<Fault>(std::uniform_int_distribution<int>(0, 2)(dice_));
  // answerBytes must be at least 1, or the subtraction wraps. The result stays below the size, so
  // a cut always loses at least one byte.
  drawn.at = std::uniform_int_distribution<std::size_t>(0, answerBytes - 1)(dice_);
  if (drawn.spoilt) played_.push_back(drawn.fault);
  return drawn;
}

void BadLink::carry(sys::TcpConn& client) {
  auto [ctx, cancel] = base::withTimeout(base::Context::background(), std::chrono::seconds(10));
  auto upstream = sys::dialTcp(ctx, base::Sprintf("127.0.0.1:%d", upstreamPort_));
  if (!upstream) return;
  for (;;) {
    const auto request = readHeadButItsLastByte(client);
    if (!request || (*upstream)->writeAll(*request)) return;
    const auto answer = readAnswer(**upstream);
    if (!answer) return;
    const std::string whole = answer->head + answer->body;
    const Draw drawn = draw(whole.size());
    if (!drawn.spoilt) {
      // The held byte must be taken before the next round, or the next head would begin with a
      // stray newline.
      if (client.writeAll(whole) || !takeLastByte(client)) return;
      continue;
    }
    switch (drawn.fault) {
      case Fault::Reset:
        (void)client.writeAll(std::string_view(whole).substr(0, drawn.at));
        return;  // the request's last byte unread: the connection's release resets it
      case Fault::Cut:
        (void)client.writeAll(std::string_view(whole).substr(0, drawn.at));
        break;
      // Adds 1 to 4096 bytes, never none: at 5000 gives 904 + 1 = 905.
      case Fault::Extra:
        (void)client.writeAll(withoutLength(answer->head) + answer->body + std::string(1 + drawn.at % 4096, 'x'));
        break;
    }
    // With the request now fully read, the close no longer turns into a reset.
    if (takeLastByte(client) && !client.closeWrite()) drain(client);
    return;
  }
}

}  // namespace support
