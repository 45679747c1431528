// The HTTP server under the live panel: Boost.Beast's parser and serializer over blocking
// sockets, each connection on its own thread. A socket's reads time out every second, so
// that a stop is seen by every connection within a second; an idle keep-alive connection
// is closed after a few.
#include "host/serve/http_server.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace gaugehost::serve {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr int IdleSeconds = 5;

// Blocking reads that give up after a second, so that the thread can look at the stop flag.
void SetReadTimeout(tcp::socket& socket) {
#ifdef _WIN32
  DWORD ms = 1000;
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
  timeval tv{1, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

HttpRequest ToRequest(const http::request<http::string_body>& message) {
  HttpRequest r;
  r.method = std::string(message.method_string());
  std::string target(message.target());
  size_t q = target.find('?');
  r.path = Decode(target.substr(0, q));
  if (q != std::string::npos) {
    std::string query = target.substr(q + 1);
    for (size_t at = 0; at <= query.size();) {
      size_t end = query.find('&', at);
      if (end == std::string::npos) end = query.size();
      std::string pair = query.substr(at, end - at);
      size_t eq = pair.find('=');
      if (!pair.empty())
        r.query[Decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
      at = end + 1;
    }
  }
  r.body = message.body();
  return r;
}

std::string ErrorBody(const std::string& message) {
  std::string escaped;
  for (char c : message) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    escaped += c;
  }
  return "{\"error\":\"" + escaped + "\"}";
}

}  // namespace

struct HttpServer::State {
  HttpHandler handler;
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::thread acceptThread;
  std::atomic<bool> stopping{false};
  int port = 0;
  std::string address;

  struct Connection {
    tcp::socket socket;
    std::thread thread;
    std::atomic<bool> done{false};
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  };
  std::mutex mutex;
  std::list<std::unique_ptr<Connection>> connections;

  void acceptLoop();
  void serve(Connection& c);
  void reap(bool all);
};

void HttpServer::State::reap(bool all) {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard lock(mutex);
    for (auto it = connections.begin(); it != connections.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) {
    if (all) {
      boost::system::error_code ec;
      c->socket.shutdown(tcp::socket::shutdown_both, ec);  // wakes a read that waits
    }
    if (c->thread.joinable()) c->thread.join();
  }
}

void HttpServer::State::acceptLoop() {
  while (!stopping) {
    boost::system::error_code ec;
    tcp::socket socket(io);
    acceptor.accept(socket, ec);
    if (stopping) break;
    if (ec) continue;
    reap(false);
    std::lock_guard lock(mutex);
    if (connections.size() >= static_cast<size_t>(MaxConnections)) continue;  // closed as it goes
    auto& c = connections.emplace_back(std::make_unique<Connection>(std::move(socket)));
    Connection* raw = c.get();
    c->thread = std::thread([this, raw] {
      serve(*raw);
      raw->done = true;
    });
  }
}

void HttpServer::State::serve(Connection& c) {
  SetReadTimeout(c.socket);
  boost::beast::flat_buffer buffer;
  int idle = 0;
  while (!stopping) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(MaxBodyBytes);
    parser.header_limit(MaxHeaderBytes);
    boost::system::error_code ec;
    http::read(c.socket, buffer, parser, ec);
    if (ec == net::error::would_block || ec == net::error::try_again || ec == net::error::timed_out) {
      // A read that timed out: nothing half read is kept, and an idle connection ends.
      if (buffer.size() || ++idle >= IdleSeconds) break;
      continue;
    }
    if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset) break;
    http::response<http::string_body> response;
    bool keepAlive = false;
    if (ec) {
      response.result(ec == http::error::body_limit || ec == http::error::header_limit ? http::status::payload_too_large
                                                                                       : http::status::bad_request);
      response.set(http::field::content_type, "application/json");
      response.body() = ErrorBody("malformed request: " + ec.message());
    } else {
      const auto& message = parser.get();
      keepAlive = message.keep_alive();
      HttpResponse r;
      try {
        r = handler(ToRequest(message));
      } catch (const std::exception& e) {
        r = {500, "application/json", ErrorBody(e.what()), {}};
      }
      response.result(static_cast<unsigned>(r.status));
      response.version(message.version());
      response.set(http::field::content_type, r.contentType);
      for (const auto& [name, value] : r.headers) response.set(name, value);
      response.body() = std::move(r.body);
    }
    response.set(http::field::server, "gaugehost");
    response.keep_alive(keepAlive);
    response.prepare_payload();
    http::write(c.socket, response, ec);
    if (ec || !keepAlive) break;
    idle = 0;
  }
  boost::system::error_code ignored;
  c.socket.shutdown(tcp::socket::shutdown_both, ignored);
  c.socket.close(ignored);
}

HttpServer::HttpServer(HttpHandler handler) : state_(std::make_unique<State>()) {
  state_->handler = std::move(handler);
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::start(const std::string& address, int port) {
  State& s = *state_;
  boost::system::error_code ec;
  net::ip::address ip = net::ip::make_address(address, ec);
  if (ec) throw std::runtime_error("'" + address + "' is not an IP address");
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
  s.port = s.acceptor.local_endpoint().port();
  s.address = address;
  s.acceptThread = std::thread([&s] { s.acceptLoop(); });
  return s.port;
}

void HttpServer::stop() {
  State& s = *state_;
  if (!s.acceptThread.joinable()) return;
  s.stopping = true;
  // A connection of our own wakes the blocking accept.
  {
    boost::system::error_code ec;
    tcp::socket wake(s.io);
    net::ip::address ip = net::ip::make_address(s.address, ec);
    if (ec || ip.is_unspecified()) ip = net::ip::make_address(ip.is_v6() ? "::1" : "127.0.0.1");
    wake.connect(tcp::endpoint(ip, static_cast<unsigned short>(s.port)), ec);
  }
  s.acceptThread.join();
  boost::system::error_code ec;
  s.acceptor.close(ec);
  s.reap(true);
}

}  // namespace gaugehost::serve
