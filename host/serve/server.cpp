// The HTTP side of `gaugehost serve`: the routes of the API, the frame thread, a clean stop.
#include "host/serve/server.h"

#include <atomic>
#include <iostream>
#include <thread>

#include "host/base/system.h"
#include "host/serve/http_server.h"

extern "C" const unsigned char ServePage[];
extern "C" const unsigned char ServePage_end[];

namespace gaugehost::serve {

namespace {

constexpr auto StatusWait = std::chrono::milliseconds(1000);

HttpResponse Reply(const Json& body, int status = 200) {
  return {status,
          "application/json",
          body.dump(-1, ' ', false, Json::error_handler_t::replace),
          {{"Cache-Control", "no-store"}}};
}

// The request's JSON body, an object; BadRequest for anything else.
Json Body(const HttpRequest& req) {
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw BadRequest("the request body is not a JSON object");
  return body;
}

int64_t IntegerField(const Json& body, const char* name, int64_t min, int64_t max) {
  if (!body.contains(name)) throw BadRequest(std::string("missing \"") + name + "\"");
  const Json& v = body[name];
  if (!v.is_number_integer()) throw BadRequest(std::string("\"") + name + "\": expected an integer");
  int64_t n = v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX) ? INT64_MAX : v.get<int64_t>();
  if (n < min || n > max) throw BadRequest(std::string("\"") + name + "\": out of range");
  return n;
}

std::string TextField(const Json& body, const char* name) {
  if (!body.contains(name)) throw BadRequest(std::string("missing \"") + name + "\"");
  const Json& v = body[name];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  throw BadRequest(std::string("\"") + name + "\": expected a string or a number");
}

uint64_t QueryNumber(const HttpRequest& req, const char* name) {
  auto it = req.query.find(name);
  if (it == req.query.end()) return 0;
  const std::string& text = it->second;
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    throw BadRequest(std::string("query ") + name + ": expected a number");
  return std::stoull(text);
}

HttpResponse Route(LivePanel& panel, const HttpRequest& req) {
  const bool get = req.method == "GET" || req.method == "HEAD", post = req.method == "POST";
  if (get && req.path == "/")
    return {200,
            "text/html; charset=utf-8",
            std::string(reinterpret_cast<const char*>(ServePage), static_cast<size_t>(ServePage_end - ServePage)),
            {}};
  if (get && req.path == "/api/layout") return Reply(panel.layout());
  if (get && req.path == "/api/status")
    return Reply(panel.waitForStatus(QueryNumber(req, "since"), QueryNumber(req, "log"), StatusWait));
  if (get && req.path == "/frame.png") {
    auto [version, png] = panel.picture();
    if (png.empty()) return Reply({{"error", "no picture yet"}}, 503);
    return {200,
            "image/png",
            std::move(png),
            {{"Cache-Control", "no-store"}, {"X-Picture-Version", std::to_string(version)}}};
  }
  if (post && req.path == "/api/click") {
    Json body = Body(req);
    return Reply(panel.click(static_cast<int>(IntegerField(body, "x", INT32_MIN, INT32_MAX)),
                             static_cast<int>(IntegerField(body, "y", INT32_MIN, INT32_MAX))));
  }
  if (post && req.path == "/api/set") {
    Json body = Body(req);
    panel.set(static_cast<uint32_t>(IntegerField(body, "token", 0, UINT32_MAX)), TextField(body, "value"));
    return Reply({{"ok", true}});
  }
  if (post && req.path == "/api/reset") {
    panel.reset();
    return Reply({{"ok", true}});
  }
  if (post && req.path == "/api/control") {
    panel.control(TextField(Body(req), "action"));
    return Reply({{"ok", true}});
  }
  if (post && req.path == "/api/seek") {
    panel.seek(static_cast<int>(IntegerField(Body(req), "frame", INT32_MIN, INT32_MAX)));
    return Reply({{"ok", true}});
  }
  return Reply({{"error", "no such resource: " + req.method + " " + req.path}}, 404);
}

}  // namespace

int Serve(LivePanel& panel, const ServeOptions& options, std::ostream& out) {
  HttpServer server([&panel](const HttpRequest& req) {
    try {
      return Route(panel, req);
    } catch (const BadRequest& e) {
      return Reply({{"error", e.what()}}, 400);
    }
  });
  int port = 0;
  try {
    port = server.start(options.listen, options.port);
  } catch (const std::runtime_error& e) {
    std::cerr << "gaugehost: " << e.what() << "\n";
    return 1;
  }
  panel.setRate(options.rate);
  sys::CatchStopRequests();
  std::string host = options.listen == "0.0.0.0" ? "127.0.0.1" : options.listen;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  out << "gaugehost: serving " << panel.source() << " at http://" << host << ":" << port << "/ (Ctrl-C stops)"
      << std::endl;

  // The frame thread keeps the panel rate; a slow frame is not made up for.
  std::atomic<bool> stopping{false};
  std::thread frames([&] {
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / options.rate));
    auto next = std::chrono::steady_clock::now();
    while (!stopping) {
      panel.tick();
      next += period;
      auto now = std::chrono::steady_clock::now();
      if (next < now) next = now;
      std::this_thread::sleep_until(next);
    }
  });
  while (!sys::StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.stop();
  stopping = true;
  frames.join();
  out << "gaugehost: stopped" << std::endl;
  return 0;
}

}  // namespace gaugehost::serve
