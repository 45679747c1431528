// The live feed (see live_feed.h): an Asio loop on a thread of its own, for a UDP socket or a
// TCP listener whose one connection carries the lines.
#include "host/flight/live_feed.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "host/base/error.h"
#include "host/simulator/variable_table.h"

namespace gaugehost {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

std::string FeedAddress::text() const {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(kind == Udp ? "udp://" : "tcp://") + h + ":" + std::to_string(port);
}

FeedAddress ParseFeedAddress(const std::string& text) {
  FeedAddress a;
  std::string rest;
  if (text.rfind("udp://", 0) == 0) {
    a.kind = FeedAddress::Udp, rest = text.substr(6);
  } else if (text.rfind("tcp://", 0) == 0) {
    a.kind = FeedAddress::Tcp, rest = text.substr(6);
  } else {
    throw std::invalid_argument("'" + text + "': expected udp://ADDRESS:PORT or tcp://ADDRESS:PORT");
  }
  // The last colon separates the port, so "[::1]:5500" splits into "[::1]" and "5500"; colon == 0
  // refuses an empty host.
  size_t colon = rest.rfind(':');
  if (rest.empty() || colon == std::string::npos || colon == 0 || colon + 1 == rest.size())
    throw std::invalid_argument("'" + text + "': expected ADDRESS:PORT after the scheme");
  a.host = rest.substr(0, colon);
  if (a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
  const std::string port = rest.substr(colon + 1);
  char* end = nullptr;
  unsigned long p = std::strtoul(port.c_str(), &end, 10);
  // Besides the range 1 to 65535, more than five digits is refused, so "000080" fails although
  // strtoul reads it as 80.
  if (*end || p == 0 || p > 65535 || port.size() > 5)
    throw std::invalid_argument("'" + text + "': bad port '" + port + "'");
  a.port = static_cast<uint16_t>(p);
  boost::system::error_code ec;
  // Only a literal IP address is accepted; a host name makes make_address fail.
  net::ip::make_address(a.host, ec);
  if (ec) throw std::invalid_argument("'" + text + "': '" + a.host + "' is not an IP address of this machine");
  return a;
}

struct LiveFeed::State {
  const FeedMap& map;
  FeedAddress address;
  net::io_context io;
  std::unique_ptr<net::ip::udp::socket> udp;
  std::unique_ptr<net::ip::tcp::acceptor> acceptor;
  std::shared_ptr<net::ip::tcp::socket> connection;  // the one TCP connection taken
  // One byte more than the longest line, so a datagram that fills it (n > MaxFeedLine) is known to
  // be too long.
  std::vector<char> datagram = std::vector<char>(MaxFeedLine + 1);
  net::ip::udp::endpoint sender;
  std::thread thread;

  // The feed's thread writes these fields in take and the handlers, while apply, status and onLine
  // read or change them from other threads.
  mutable std::mutex mutex;  // everything below
  std::function<void()> onLine;
  FeedLine latest;
  bool fresh = false;  // a line came since the last apply
  Clock::time_point arrived{}, appliedArrived{};
  double appliedTime = 0;
  bool any = false;
  std::string from;  // the sender's address, without its port
  double lastTime = -1;
  FeedCounts counts;
  std::string lastProblem;

  State(const FeedMap& m, FeedAddress a) : map(m), address(std::move(a)) {}

  bool stale(Clock::time_point now) const {
    // No line yet counts as stale, so the first sender to speak is always taken.
    return !any || std::chrono::duration<double>(now - arrived).count() > LiveFeed::StaleSeconds;
  }

  // One line from `who`; on the feed's thread.
  void take(std::string_view text, const std::string& who) {
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex);
      const Clock::time_point now = Clock::now();
      // The first sender is the simulator; another is taken only once the first went quiet.
      if (any && who != from && !stale(now)) {
        ++counts.foreign;
        return;
      }
      FeedLine line;
      LineProblem problem = ParseFeedLine(map, text, line);
      if (problem != LineProblem::None) {
        ++counts.refused;
        lastProblem = std::string(LineProblemText(problem)) + " (from " + who + ")";
        return;
      }
      // A line older than the last is counted but still taken, so a restarted simulator is
      // followed.
      if (line.time < lastTime) ++counts.timeBackwards;
      lastTime = line.time;
      counts.badValues += line.badValues;
      ++counts.lines;
      latest = std::move(line);
      fresh = true;
      arrived = now;
      any = true;
      from = who;
      // The callback is copied under the lock and run after it is released, so a callback that
      // calls apply or status does not deadlock on the mutex.
      callback = onLine;
    }
    if (callback) callback();
  }

  void receiveDatagram() {
    udp->async_receive_from(net::buffer(datagram), sender, [this](boost::system::error_code ec, size_t n) {
      // Aborted means the context stopped or the socket closed; returning ends the receive loop.
      // Other errors fall through and re-arm.
      if (ec == net::error::operation_aborted) return;
      if (!ec) {
        if (n > MaxFeedLine) {
          std::lock_guard lock(mutex);
          ++counts.refused;
          lastProblem = LineProblemText(LineProblem::TooLong);
        } else {
          // One line a datagram, as FlightGear sends them; several are taken in turn.
          std::string_view text(datagram.data(), n);
          const std::string who = sender.address().to_string();
          // Splits on '\n' and skips blank lines; a last line without a newline is still taken, so
          // "a\nb" yields "a" and "b".
          while (!text.empty()) {
            size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (!line.empty()) take(line, who);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
          }
        }
      }
      receiveDatagram();
    });
  }

  void accept() {
    acceptor->async_accept([this](boost::system::error_code ec, net::ip::tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (!ec) {
        // While the taken connection is open, each further one is closed at once and counted; once
        // it closes, the next accepted connection takes its place.
        if (connection && connection->is_open()) {
          std::lock_guard lock(mutex);
          ++counts.foreign;  // one simulator at a time
          boost::system::error_code ignored;
          socket.close(ignored);
        } else {
          connection = std::make_shared<net::ip::tcp::socket>(std::move(socket));
          // The streambuf's maximum size makes async_read_until fail with not_found once
          // MaxFeedLine + 1 bytes arrive without a newline.
          readLines(connection, std::make_shared<net::streambuf>(MaxFeedLine + 1));
        }
      }
      accept();
    });
  }

  void readLines(std::shared_ptr<net::ip::tcp::socket> socket, std::shared_ptr<net::streambuf> buffer) {
    // The socket and buffer are captured as shared_ptrs, so they outlive each pending read through
    // the chain of calls.
    net::async_read_until(*socket, *buffer, '\n', [this, socket, buffer](boost::system::error_code ec, size_t n) {
      if (ec) {
        if (ec == net::error::not_found) {  // a line longer than any the map's protocol sends
          std::lock_guard lock(mutex);
          ++counts.refused;
          lastProblem = LineProblemText(LineProblem::TooLong);
        }
        boost::system::error_code ignored;
        socket->close(ignored);
        return;
      }
      // n counts up to and including the '\n', so n - 1 drops it; consume(n) leaves any bytes
      // after it for the next read.
      std::string line(static_cast<const char*>(buffer->data().data()), n - 1);
      buffer->consume(n);
      boost::system::error_code peerError;
      auto peer = socket->remote_endpoint(peerError);
      // A peer whose address cannot be read is taken as "?", which still passes the same-sender
      // test against earlier "?" lines.
      take(line, peerError ? std::string("?") : peer.address().to_string());
      readLines(socket, buffer);
    });
  }
};

LiveFeed::LiveFeed(FeedMap map, FeedAddress address) : map_(std::move(map)) {
  // map_ is initialised before state_ and State keeps a reference to it, which is why LiveFeed
  // cannot be copied.
  state_ = std::make_unique<State>(map_, std::move(address));
  State& s = *state_;
  boost::system::error_code ec;
  const net::ip::address host = net::ip::make_address(s.address.host, ec);
  if (ec) throw InputError(s.address.text() + ": not an address of this machine");
  if (s.address.kind == FeedAddress::Udp) {
    s.udp = std::make_unique<net::ip::udp::socket>(s.io);
    net::ip::udp::endpoint at(host, s.address.port);
    s.udp->open(at.protocol(), ec);
    if (!ec) s.udp->bind(at, ec);
    if (ec) throw InputError("cannot listen for the feed at " + s.address.text() + ": " + ec.message());
    s.receiveDatagram();
  } else {
    s.acceptor = std::make_unique<net::ip::tcp::acceptor>(s.io);
    net::ip::tcp::endpoint at(host, s.address.port);
    s.acceptor->open(at.protocol(), ec);
    // reuse_address lets the listener bind again soon after an earlier run closed the same port.
    if (!ec) s.acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor->bind(at, ec);
    if (!ec) s.acceptor->listen(4, ec);
    if (ec) throw InputError("cannot listen for the feed at " + s.address.text() + ": " + ec.message());
    s.accept();
  }
  // The receive or accept is armed before the thread starts, so io.run has work and does not
  // return at once.
  s.thread = std::thread([&s] { s.io.run(); });
}

LiveFeed::~LiveFeed() {
  // stop makes run return; the join comes before state_ is destroyed, since the handlers use the
  // State through this.
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

void LiveFeed::onLine(std::function<void()> callback) {
  std::lock_guard lock(state_->mutex);
  state_->onLine = std::move(callback);
}

bool LiveFeed::apply(VariableStore& variables) {
  std::lock_guard lock(state_->mutex);
  // Only the latest line is kept, so lines that arrive between two calls replace one another and
  // only the last is applied.
  if (!state_->fresh) return false;
  ApplyFeedLine(map_, state_->latest, variables);
  state_->fresh = false;
  // Arrival and time are recorded with the apply, under the same lock, so appliedArrival and
  // appliedTime describe the same line.
  state_->appliedArrived = state_->arrived;
  state_->appliedTime = state_->latest.time;
  return true;
}

double LiveFeed::appliedTime() const {
  std::lock_guard lock(state_->mutex);
  return state_->appliedTime;
}

std::chrono::steady_clock::time_point LiveFeed::appliedArrival() const {
  std::lock_guard lock(state_->mutex);
  return state_->appliedArrived;
}

FeedStatus LiveFeed::status() const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  FeedStatus out;
  out.address = s.address.text();
  const Clock::time_point now = Clock::now();
  out.state = !s.any ? "waiting" : s.stale(now) ? "stale" : "live";
  out.from = s.from;
  out.age = s.any ? std::chrono::duration<double>(now - s.arrived).count() : -1;
  // lastTime starts at -1, so before the first line simTime reads 0.
  out.simTime = s.lastTime < 0 ? 0 : s.lastTime;
  out.counts = s.counts;
  out.lastProblem = s.lastProblem;
  if (s.any)
    for (const FeedField& f : map_.fields)
      if (f.chunk < s.latest.empty.size() && s.latest.empty[f.chunk]) {
        const VariableInfo* info = DescribeVariable(f.token);
        out.missing.push_back(f.property + " (token " + std::to_string(f.token) +
                              (info ? std::string(", ") + info->name : "") + ")");
      }
  return out;
}

}  // namespace gaugehost
