// http_server.h: a small HTTP/1.1 and WebSocket server on Boost.Beast for the live panel,
// asynchronous on a couple of threads, built to stay reachable whatever clients do:
//
//   - every request, from the first byte waited for to the last byte of its body, has
//     RequestSeconds; a connection that is idle, slow or promises more than it sends is closed
//     when they are up;
//   - no thread or slot is held per connection; one address keeps at most PerAddress
//     connections and the server at most Total: a new connection beyond either closes the
//     oldest one that has no request being answered (an idle or unfinished one) instead of
//     being refused, those that never finished a request before a visitor's kept-alive one;
//   - a body over MaxBodyBytes is answered 413, a head over MaxHeaderBytes 431;
//   - a WebSocket viewer gets each message published to its channel; one that does not keep
//     up gets only the newest message of each kind when it can take one again (frames are
//     dropped, never queued), so a stalled viewer costs two messages of memory.
//
//   HttpServer server(handler, upgrade);
//   int port = server.start("127.0.0.1", 0);
//   server.publish("window/0", png, true);      // from any thread
//   server.stop();
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gaugehost::serve {

struct HttpRequest {
  std::string method;                        // "GET", "POST", ...
  std::string path;                          // without the query: "/api/status"
  std::map<std::string, std::string> query;  // decoded
  std::string body;
  std::string peer;  // the client's address
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request; called on one of the server's threads, several at once. An exception
// it throws is answered 500 with its message.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;
// Whether a WebSocket upgrade request may be taken, and the channel its viewer joins; nothing
// answers it 404. Called like HttpHandler.
using UpgradeHandler = std::function<std::optional<std::string>(const HttpRequest&)>;
// A text message from a viewer (the page's clicks and touches, a request for the whole
// picture), with its channel; its answer, if any, goes back to that viewer only.
struct ViewerAnswer {
  std::shared_ptr<const std::string> message;
  bool binary = false;
};
using ViewerMessageHandler =
    std::function<std::optional<ViewerAnswer>(const std::string& channel, const std::string& text)>;

class HttpServer {
 public:
  static constexpr size_t MaxBodyBytes = 64 * 1024, MaxHeaderBytes = 16 * 1024;
  static constexpr int RequestSeconds = 10;
  static constexpr size_t PerAddress = 64, Total = 1024;
  static constexpr size_t MaxViewerMessage = 4096;

  explicit HttpServer(HttpHandler handler, UpgradeHandler upgrade = {}, ViewerMessageHandler viewerMessage = {});
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds to address:port (port 0: any free one) and starts serving on threads of its own.
  // Returns the port bound; throws InputError with the reason when it cannot.
  int start(const std::string& address, int port);
  // Stops accepting, closes every connection, joins every thread.
  void stop();

  // Sends `message` to every viewer of `channel` (binary: a frame; text: a status). Any thread.
  void publish(const std::string& channel, std::shared_ptr<const std::string> message, bool binary);
  // How many viewers watch `channel` now.
  size_t viewers(const std::string& channel) const;

  struct Stats {
    uint64_t accepted = 0;                // connections taken
    uint64_t evicted = 0;                 // closed to make room for a newer one
    uint64_t refused = 0;                 // closed at once: nothing could make room
    uint64_t timedOut = 0;                // requests not finished in RequestSeconds
    uint64_t messagesSent = 0;            // to viewers
    uint64_t messagesDropped = 0;         // replaced by a newer one before a slow viewer took them
    size_t connections = 0, viewers = 0;  // now
  };
  Stats stats() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace gaugehost::serve
