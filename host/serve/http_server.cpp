// The HTTP and WebSocket server under the live panel (see http_server.h): Boost.Beast over
// Asio, every connection asynchronous on a strand of its own, a deadline on every request,
// and a registry of peers by address that makes room for a new connection by closing the
// oldest one with nothing to answer.
//
//   Requests   Decode, ToRequest, Answer
//   Peers      Peer, the registry (admit), Connection, Viewer
//   Server     start, stop, publish, stats
#include "host/serve/http_server.h"

#include "host/base/error.h"
#include "host/base/system.h"

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace gaugehost::serve {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// ---- Requests ---------------------------------------------------------------------------------

int HexDigit(char c) {
  // Gives the value of one hexadecimal digit in either case, or -1 for any other character; Decode
  // reads -1 as "not an escape".
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a path or query part. '+' becomes a space, '%' with two hex digits after it
// becomes that byte, and any other character, including a '%' without two digits, is copied as it
// is. For example "a%2Fb+c" gives "a/b c", and "50%" stays "50%".
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      // The bounds test on the line above makes sure both digits exist before they are read. The
      // high digit is multiplied by 16 and the low one added, so "%41" gives 4*16+1 = 65.
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      // Skips the two digits; the loop's own ++i then passes the '%'.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Only the part before the first '?' is decoded as the path. The rest is split on '&', and each
// pair on its first '='. A key without '=' maps to "", empty pairs such as the middle of
// "a=1&&b=2" are skipped, and a repeated key keeps its last value.
HttpRequest ToRequest(const http::request<http::string_body>& message, const std::string& peer) {
  HttpRequest r;
  r.method = std::string(message.method_string());
  r.peer = peer;
  std::string target(message.target());
  size_t q = target.find('?');
  r.path = Decode(target.substr(0, q));
  if (q != std::string::npos) {
    std::string query = target.substr(q + 1);
    // `at <= size` lets the pair after the last '&' be read even when it is empty. `end + 1` then
    // passes the size and ends the loop. For "a=1&b", "a=1" is read first with at becoming 4, then
    // "b" is read with at becoming 6, which is past 5.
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
  // The body is passed on exactly as sent, without decoding.
  r.body = message.body();
  return r;
}

// Builds {"error":"..."} from a message. A quote or backslash gets a backslash in front of it, and
// characters below 0x20 are dropped, not escaped. So a message that is a, quote, b, newline
// becomes {"error":"a\"b"}.
std::string ErrorBody(const std::string& message) {
  std::string escaped;
  for (char c : message) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    escaped += c;
  }
  return "{\"error\":\"" + escaped + "\"}";
}

using Response = http::response<http::string_body>;

// The handler's own headers are set after Content-Type, so a Content-Type among them replaces the
// one from r.contentType. Server is set last, so it always reads gaugehost.
Response Answer(const HttpResponse& r, unsigned version, bool keepAlive) {
  Response response;
  response.result(static_cast<unsigned>(r.status));
  response.version(version);
  response.set(http::field::content_type, r.contentType);
  for (const auto& [name, value] : r.headers) response.set(name, value);
  response.set(http::field::server, "gaugehost");
  response.body() = r.body;
  response.keep_alive(keepAlive);
  // Sets Content-Length from the body now in place.
  response.prepare_payload();
  return response;
}

}  // namespace

// ---- Peers ----------------------------------------------------------------------------------------

// A client connection as the registry sees it: its address, and whether closing it would
// lose nothing being answered.
struct Peer {
  // The client's address as text, or "?" when the remote endpoint could not be read; admit counts
  // all such peers as one address.
  std::string address;
  // True only while the peer waits for a request. It goes false while a request is answered, when
  // the connection shuts, when it becomes a viewer, and on a victim chosen by admit or shed, so
  // that no later pass picks the same one again. It is atomic because those passes read it under
  // the registry mutex while the peer's strand writes it without that mutex.
  std::atomic<bool> evictable{true};
  // Has had a request answered: a visitor's kept-alive connection, which gives way only after
  // every connection that never finished a request (what a flood opens).
  std::atomic<bool> served{false};
  // The registry holds Connection and Viewer objects through Peer pointers.
  virtual ~Peer() = default;
  virtual void close() = 0;  // any thread
};

// Every async handler holds this state through shared_from_this, so it lives on until the last
// handler has run, even after HttpServer itself is gone.
struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  net::io_context io;  // first: destroyed last, after every handler holding a peer
  HttpHandler handler;
  UpgradeHandler upgrade;
  ViewerMessageHandler viewerMessage;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;

  // Also guards `stopping`.
  mutable std::mutex mutex;              // the registry and the counts
  // Weak pointers: the registry keeps no peer alive, and admit prunes entries whose peer is gone.
  // push_back in add and join keeps the oldest at the front.
  std::list<std::weak_ptr<Peer>> peers;  // oldest first
  struct Viewer;
  struct Connection;
  // Several viewers per channel. Entries whose viewer is gone are pruned on each join; publish,
  // viewers and stats skip them.
  std::multimap<std::string, std::weak_ptr<Viewer>> channels;
  Stats counts;
  bool stopping = false;

  void accept();
  // Whether a new peer from `address` may be taken, after closing an older one to make room.
  bool admit(const std::string& address);
  void shed();
  void add(const std::shared_ptr<Peer>& peer);
  void join(const std::string& channel, const std::shared_ptr<Viewer>& viewer);
  // Adds one to a single Stats field named by member pointer, under the mutex, e.g.
  // count(&Stats::accepted).
  void count(uint64_t Stats::*what) {
    std::lock_guard lock(mutex);
    ++(counts.*what);
  }
};

// One pass over the registry prunes dead entries, counts all peers and those from `address`, and
// notes the oldest evictable peer in each tier (never served or served), both from this address
// and from anywhere. With 64 peers from one address, 63 of them busy and one idle, the idle one is
// closed and the newcomer admitted. If all 64 are busy, it is refused.
bool HttpServer::State::admit(const std::string& address) {
  std::lock_guard lock(mutex);
  if (stopping) return false;
  size_t fromAddress = 0, all = 0;
  // The oldest evictable connection, there and anywhere: [0] never served, [1] served.
  std::shared_ptr<Peer> oldestThere[2], oldestAnywhere[2];
  for (auto it = peers.begin(); it != peers.end();) {
    std::shared_ptr<Peer> p = it->lock();
    if (!p) {
      it = peers.erase(it);
      continue;
    }
    ++all;
    const bool here = p->address == address;
    fromAddress += here;
    if (p->evictable) {
      const int served = p->served ? 1 : 0;
      // Only the first match is kept, and the list runs oldest first, so this is the oldest one.
      if (here && !oldestThere[served]) oldestThere[served] = p;
      if (!oldestAnywhere[served]) oldestAnywhere[served] = p;
    }
    ++it;
  }
  std::shared_ptr<Peer> oldestThereOne = oldestThere[0] ? oldestThere[0] : oldestThere[1];
  std::shared_ptr<Peer> oldest = oldestAnywhere[0] ? oldestAnywhere[0] : oldestAnywhere[1];
  std::shared_ptr<Peer> victim;
  // The per-address limit is tested first. A flood from one address therefore evicts only its own
  // connections, even when Total is also reached.
  if (fromAddress >= PerAddress)
    victim = oldestThereOne;
  else if (all >= Total)
    victim = oldest;
  else
    return true;
  if (!victim) {
    ++counts.refused;
    return false;
  }
  // The victim is marked first so that no other pass picks it. close() only posts the shutdown, so
  // the victim may still hold its descriptor when the new peer is taken.
  victim->evictable = false;
  victim->close();
  ++counts.evicted;
  return true;
}

// Out of file descriptors: the oldest connection that has no request being answered goes, so
// that the next one can come in.
void HttpServer::State::shed() {
  // The first pass looks only at peers that never finished a request, the second at served ones.
  // At most one peer is closed per call.
  std::lock_guard lock(mutex);
  for (bool served : {false, true})
    for (const std::weak_ptr<Peer>& w : peers)
      if (std::shared_ptr<Peer> p = w.lock(); p && p->evictable && p->served == served) {
        p->evictable = false;
        p->close();
        ++counts.evicted;
        return;
      }
}

void HttpServer::State::add(const std::shared_ptr<Peer>& peer) {
  std::lock_guard lock(mutex);
  peers.push_back(peer);
}

// A WebSocket viewer: messages published to its channel, the newest of each kind waiting
// while one is being written.
struct HttpServer::State::Viewer : Peer, std::enable_shared_from_this<HttpServer::State::Viewer> {
  // Keeps State alive for as long as this viewer's handlers are pending.
  std::shared_ptr<State> server;
  websocket::stream<beast::tcp_stream> ws;
  std::string channel;
  beast::flat_buffer buffer;
  // Read and written only by handlers on the stream's executor: read's completion, write's
  // completion and the posts from publish.
  bool writing = false;
  // Indexed by the `binary` flag. Each slot holds the newest message of that kind still waiting
  // for the current write to finish.
  std::shared_ptr<const std::string> pending[2];  // text, binary

  Viewer(std::shared_ptr<State> s, beast::tcp_stream stream, std::string ch)
      : server(std::move(s)), ws(std::move(stream)), channel(std::move(ch)) {}

  // A viewer is never evictable. expires_never removes the HTTP deadline that the stream brought
  // from its Connection, and the WebSocket timeout option set next takes its place.
  void start(http::request<http::string_body> request) {
    evictable = false;
    beast::get_lowest_layer(ws).expires_never();
    // Pings keep a viewer that went away from holding its place: closed after the idle time.
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // A larger incoming message fails the read, and the viewer then ends.
    ws.read_message_max(MaxViewerMessage);
    ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      // The viewer joins its channel only once the handshake succeeded, so publish never writes to
      // a viewer still in the handshake.
      self->server->join(self->channel, self);
      self->read();
    });
  }

  void read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;  // closed: the registry forgets it with its last reference
      std::string text = beast::buffers_to_string(self->buffer.data());
      // Empties the buffer so that the next message starts from nothing.
      self->buffer.consume(self->buffer.size());
      // Binary messages from the viewer are read and ignored.
      if (self->ws.got_text() && self->server->viewerMessage)
        if (std::optional<ViewerAnswer> answer = self->server->viewerMessage(self->channel, text))
          self->send(std::move(answer->message), answer->binary);
      // The next read is started after any answer has been queued.
      self->read();
    });
  }

  // On the viewer's strand.
  void send(std::shared_ptr<const std::string> message, bool binary) {
    // Three binary frames published during one write: the second fills pending[1], the third
    // replaces it and counts one drop, and the third is written when the first completes.
    if (writing) {
      if (pending[binary]) server->count(&Stats::messagesDropped);
      pending[binary] = std::move(message);
      return;
    }
    write(std::move(message), binary);
  }

  void write(std::shared_ptr<const std::string> message, bool binary) {
    writing = true;
    ws.binary(binary);
    // The lambda holds `message`, so the buffer stays alive until the write completes.
    ws.async_write(net::buffer(*message), [self = shared_from_this(), message](beast::error_code ec, size_t) {
      // Cleared even on error; a failed write leaves pending messages unsent and starts nothing
      // more.
      self->writing = false;
      if (ec) return;
      self->server->count(&Stats::messagesSent);
      // Each completion writes at most one waiting message, text before binary; the other one is
      // written on the next completion.
      for (bool kind : {false, true})
        if (self->pending[kind]) return self->write(std::exchange(self->pending[kind], nullptr), kind);
    });
  }

  void close() override {
    // Posted so that the socket is touched only on the viewer's executor. Its pending read and
    // write then fail, and their handlers return.
    net::post(ws.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws).socket().close(ec);
    });
  }
};

// Prunes expired entries from every channel before adding. The viewer also goes into `peers`, so
// admit, stop and stats count it like any connection.
void HttpServer::State::join(const std::string& channel, const std::shared_ptr<Viewer>& viewer) {
  std::lock_guard lock(mutex);
  for (auto it = channels.begin(); it != channels.end();)
    it = it->second.expired() ? channels.erase(it) : std::next(it);
  channels.emplace(channel, viewer);
  peers.push_back(viewer);
}

// One HTTP connection: requests answered one after another, each within RequestSeconds.
struct HttpServer::State::Connection : Peer, std::enable_shared_from_this<HttpServer::State::Connection> {
  std::shared_ptr<HttpServer::State> server;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  // Re-created for each request, because a Beast parser reads one message only. Emplacing a new
  // one also resets its limits.
  std::optional<http::request_parser<http::string_body>> parser;
  // Kept in a member so the message outlives async_write.
  std::shared_ptr<Response> response;

  Connection(std::shared_ptr<HttpServer::State> s, tcp::socket socket)
      : server(std::move(s)), stream(std::move(socket)) {
    beast::error_code ec;
    // Fails when the client is already gone; the address then reads "?".
    auto endpoint = stream.socket().remote_endpoint(ec);
    address = ec ? "?" : endpoint.address().to_string();
  }

  void start() {
    // Dispatching to the stream's strand runs every handler of this connection one at a time.
    net::dispatch(stream.get_executor(), [self = shared_from_this()] { self->readRequest(); });
  }

  void readRequest() {
    evictable = true;
    parser.emplace();
    parser->body_limit(HttpServer::MaxBodyBytes);
    parser->header_limit(HttpServer::MaxHeaderBytes);
    // One deadline covers the whole read, head and body. A client sending a byte at a time is
    // still cut off after RequestSeconds.
    stream.expires_after(std::chrono::seconds(HttpServer::RequestSeconds));
    http::async_read(stream, buffer, *parser,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->onRequest(ec); });
  }

  void onRequest(beast::error_code ec) {
    // A timed-out request is counted and the connection closed, with no answer.
    if (ec == beast::error::timeout) {
      server->count(&HttpServer::Stats::timedOut);
      return shut();
    }
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      const bool body = ec == http::error::body_limit;
      // Answered as HTTP/1.1 without keep-alive, so the connection closes after the error is sent.
      return respond(
          Answer({body ? 413 : 431,
                  "application/json",
                  ErrorBody(body ? "the request body is over " + std::to_string(HttpServer::MaxBodyBytes) + " bytes"
                                 : "the request head is over " + std::to_string(HttpServer::MaxHeaderBytes) + " bytes"),
                  {}},
                 11, false));
    }
    // A client going away, a reset, or a close() from another thread all end the connection
    // quietly.
    if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset)
      return shut();
    if (ec)
      return respond(Answer({400, "application/json", ErrorBody("malformed request: " + ec.message()), {}}, 11, false));
    // From here until the answer is written, the connection cannot be evicted.
    evictable = false;
    http::request<http::string_body> request = parser->release();
    if (websocket::is_upgrade(request)) {
      std::optional<std::string> channel;
      // Without an UpgradeHandler, every upgrade request is answered 404.
      if (server->upgrade) channel = server->upgrade(ToRequest(request, address));
      if (!channel) return respond(Answer({404, "application/json", ErrorBody("no such viewer"), {}}, 11, false));
      // The socket moves into the viewer. This Connection starts no further operation, so once the
      // handler returns only its weak registry entry remains.
      auto viewer = std::make_shared<HttpServer::State::Viewer>(server, std::move(stream), std::move(*channel));
      // Copied so that the per-address limit counts viewers as well.
      viewer->address = address;
      viewer->start(std::move(request));
      return;
    }
    HttpResponse r;
    try {
      r = server->handler(ToRequest(request, address));
    } catch (const std::exception& e) {
      // The handler's exception message goes to the client in the 500 body.
      r = {500, "application/json", ErrorBody(e.what()), {}};
    }
    // The answer uses the request's own HTTP version and keep-alive choice.
    respond(Answer(r, request.version(), request.keep_alive()));
  }

  void respond(Response message) {
    evictable = false;
    response = std::make_shared<Response>(std::move(message));
    // Writing the answer gets its own RequestSeconds, so a client that reads slowly is cut off
    // too.
    stream.expires_after(std::chrono::seconds(HttpServer::RequestSeconds));
    http::async_write(stream, *response, [self = shared_from_this()](beast::error_code ec, size_t) {
      // Read before the response is released.
      const bool again = !ec && self->response->keep_alive();
      self->response.reset();
      // Set after the first completed answer, error answers included. It moves the connection into
      // the later eviction tier.
      self->served = true;
      if (again) return self->readRequest();
      self->shut();
    });
  }

  void shut() {
    evictable = false;
    beast::error_code ec;
    // Errors are ignored: the socket may already be closed.
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream.socket().close(ec);
  }

  void close() override {
    // Called from other threads (admit, shed, stop), so shut runs on the connection's own strand.
    net::post(stream.get_executor(), [self = shared_from_this()] { self->shut(); });
  }
};

void HttpServer::State::accept() {
  // Each accepted socket gets a strand of its own. Only one accept is pending at a time, and each
  // completion starts the next one.
  acceptor->async_accept(net::make_strand(io), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    // The acceptor was closed by stop: the accept loop ends.
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      beast::error_code ignored;
      auto endpoint = socket.remote_endpoint(ignored);
      const std::string address = ignored ? "?" : endpoint.address().to_string();
      if (self->admit(address)) {
        auto connection = std::make_shared<Connection>(self, std::move(socket));
        self->add(connection);
        self->count(&Stats::accepted);
        connection->start();
      } else {
        // Refused sockets are closed at once, without an answer.
        socket.close(ignored);
      }
    } else {
      // Most often out of descriptors: make room, and wait a moment rather than spin on a
      // listening socket that stays ready.
      self->shed();
      // The timer is captured in its own handler so that it lives until it fires.
      auto pause = std::make_shared<net::steady_timer>(self->io, std::chrono::milliseconds(20));
      pause->async_wait([self, pause](beast::error_code waited) {
        if (waited != net::error::operation_aborted) self->accept();
      });
      return;
    }
    self->accept();
  });
}

// ---- Server ---------------------------------------------------------------------------------------

HttpServer::HttpServer(HttpHandler handler, UpgradeHandler upgrade, ViewerMessageHandler viewerMessage)
    : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->upgrade = std::move(upgrade);
  state_->viewerMessage = std::move(viewerMessage);
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::start(const std::string& address, int port) {
  State& s = *state_;
  // Lets the process hold Total connections at once.
  sys::RaiseOpenFileLimit();
  beast::error_code ec;
  net::ip::address ip = net::ip::make_address(address, ec);
  if (ec) throw InputError("'" + address + "' is not an IP address");
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  s.acceptor = std::make_unique<tcp::acceptor>(s.io);
  s.acceptor->open(endpoint.protocol(), ec);
  // Allows binding a port that still has connections in TIME_WAIT.
  if (!ec) s.acceptor->set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor->bind(endpoint, ec);
  if (!ec) s.acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) throw InputError("cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
  // With port 0 the system picks the port, and this is how the caller learns it.
  const int bound = s.acceptor->local_endpoint().port();
  // Started before the threads so that io.run has work and does not return at once.
  s.accept();
  // Between 2 and 4 threads; a hardware_concurrency of 0 gives 2.
  const unsigned threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  // `s` is captured by reference; stop joins every thread before the state can go.
  for (unsigned i = 0; i < threads; ++i) s.threads.emplace_back([&s] { s.io.run(); });
  return bound;
}

void HttpServer::stop() {
  State& s = *state_;
  // Nothing to do before start or after an earlier stop.
  if (s.threads.empty()) return;
  std::vector<std::shared_ptr<Peer>> open;
  {
    std::lock_guard lock(s.mutex);
    // Set under the lock, so every later admit refuses.
    s.stopping = true;
    for (auto& w : s.peers)
      if (auto p = w.lock()) open.push_back(p);
  }
  // Closing the acceptor makes its pending accept finish with operation_aborted, which ends the
  // accept loop.
  net::post(s.io, [&s] {
    beast::error_code ec;
    s.acceptor->close(ec);
  });
  // Done outside the lock; each close only posts its shutdown.
  for (auto& p : open) p->close();
  open.clear();
  // The peers' last handlers run out; what does not in a moment is cut off with the loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // Polls every 10 ms for up to 500 ms until no registry entry has a live peer left.
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard lock(s.mutex);
      bool any = false;
      for (auto& w : s.peers) any = any || !w.expired();
      if (!any) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Handlers still queued after the wait are dropped when the loop stops.
  s.io.stop();
  for (std::thread& t : s.threads) t.join();
  s.threads.clear();
}

// Viewers are gathered under the lock, and the posts are made after it is released.
void HttpServer::publish(const std::string& channel, std::shared_ptr<const std::string> message, bool binary) {
  std::vector<std::shared_ptr<State::Viewer>> viewers;
  {
    std::lock_guard lock(state_->mutex);
    auto [from, to] = state_->channels.equal_range(channel);
    for (auto it = from; it != to; ++it)
      if (auto v = it->second.lock()) viewers.push_back(std::move(v));
  }
  // One shared buffer serves every viewer. The posted send runs on the viewer's own executor,
  // where its write state lives.
  for (auto& v : viewers) net::post(v->ws.get_executor(), [v, message, binary] { v->send(message, binary); });
}

size_t HttpServer::viewers(const std::string& channel) const {
  std::lock_guard lock(state_->mutex);
  size_t n = 0;
  auto [from, to] = state_->channels.equal_range(channel);
  for (auto it = from; it != to; ++it) n += !it->second.expired();
  return n;
}

HttpServer::Stats HttpServer::stats() const {
  std::lock_guard lock(state_->mutex);
  Stats s = state_->counts;
  // Viewers are in `peers` as well, so `connections` includes them.
  for (auto& w : state_->peers) s.connections += !w.expired();
  for (auto& [channel, w] : state_->channels) s.viewers += !w.expired();
  return s;
}

}  // namespace gaugehost::serve
