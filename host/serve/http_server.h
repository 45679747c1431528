// http_server.h: a small HTTP/1.1 server on Boost.Beast for the live panel: a thread per
// connection (a page holds a long poll and a few fetches), bounded requests, keep-alive,
// and a stop that closes every connection and joins every thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gaugehost::serve {

struct HttpRequest {
  std::string method;                        // "GET", "POST", ...
  std::string path;                          // without the query: "/api/status"
  std::map<std::string, std::string> query;  // decoded
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request; called on the connection's thread, several at once. An exception
// it throws is answered 500 with its message.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
 public:
  static constexpr size_t MaxBodyBytes = 64 * 1024, MaxHeaderBytes = 16 * 1024;
  static constexpr int MaxConnections = 64;

  explicit HttpServer(HttpHandler handler);
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds to address:port (port 0: any free one) and starts accepting on a thread of its
  // own. Returns the port bound; throws std::runtime_error with the reason when it cannot.
  int start(const std::string& address, int port);
  // Stops accepting, closes every connection, joins every thread.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace gaugehost::serve
