// `gaugehost serve` (see server.h): the routes of the API, the viewers, the frame thread that
// pushes each view's new pictures to its viewers, and a clean stop.
#include "host/serve/server.h"

#include <atomic>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>

#include "host/base/system.h"
#include "host/serve/http_server.h"

// Each pair bounds a page's bytes, defined outside this file. Page copies end minus begin bytes,
// so a page needs no closing zero.
extern "C" const unsigned char ServePage[];
extern "C" const unsigned char ServePage_end[];
extern "C" const unsigned char DisplayPage[];
extern "C" const unsigned char DisplayPage_end[];

namespace gaugehost::serve {

namespace {

// Dumps compact JSON. The replace handler turns invalid UTF-8 in any string into replacement
// characters instead of letting dump throw. no-store keeps browsers from caching state that
// changes every frame.
HttpResponse Reply(const Json& body, int status = 200) {
  return {status,
          "application/json",
          body.dump(-1, ' ', false, Json::error_handler_t::replace),
          {{"Cache-Control", "no-store"}}};
}

HttpResponse Page(const unsigned char* begin, const unsigned char* end) {
  return {200,
          "text/html; charset=utf-8",
          std::string(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)),
          {{"Cache-Control", "no-store"}}};
}

// The request's JSON body, an object; BadRequest for anything else.
Json Body(const std::string& text) {
  // With exceptions off, malformed text comes back as a discarded value. It then becomes a
  // BadRequest (a 400) rather than a parse exception that Serve's handler does not catch.
  Json body = Json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw BadRequest("the request body is not a JSON object");
  return body;
}

// Takes only JSON integers, so 3.5 or "3" is refused. An unsigned value above INT64_MAX is clamped
// to INT64_MAX instead of wrapping negative, so it fails any smaller max. For example, a window of
// 5000 against max 1000 gives "out of range".
int64_t IntegerField(const Json& body, const char* name, int64_t min, int64_t max) {
  if (!body.contains(name)) throw BadRequest(std::string("missing \"") + name + "\"");
  const Json& v = body[name];
  if (!v.is_number_integer()) throw BadRequest(std::string("\"") + name + "\": expected an integer");
  int64_t n = v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX) ? INT64_MAX : v.get<int64_t>();
  if (n < min || n > max) throw BadRequest(std::string("\"") + name + "\": out of range");
  return n;
}

// A number is accepted and written back as text, so {"value": 12.5} reaches set() as "12.5", the
// same as a --set VALUE would.
std::string TextField(const Json& body, const char* name) {
  if (!body.contains(name)) throw BadRequest(std::string("missing \"") + name + "\"");
  const Json& v = body[name];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  throw BadRequest(std::string("\"") + name + "\": expected a string or a number");
}

// An absent parameter means 0, so /api/layout with no window asks for window 0. At most 18 digits
// keeps stoull below 2^64, and signs, spaces and empty text are refused.
uint64_t QueryNumber(const HttpRequest& req, const char* name) {
  auto it = req.query.find(name);
  if (it == req.query.end()) return 0;
  const std::string& text = it->second;
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    throw BadRequest(std::string("query ") + name + ": expected a number");
  return std::stoull(text);
}

// An explicit view wins. Otherwise the window number names it: ?window=2 gives "window/2", and
// neither parameter gives "window/0".
std::string QueryView(const HttpRequest& req) {
  auto it = req.query.find("view");
  if (it != req.query.end()) return it->second;
  return "window/" + std::to_string(QueryNumber(req, "window"));
}

// x and y are checked only against the int range; the panel judges whether they fall inside.
// "view" takes precedence over "window", and window defaults to 0.
Json Click(LivePanel& panel, const Json& body) {
  const int x = static_cast<int>(IntegerField(body, "x", INT32_MIN, INT32_MAX));
  const int y = static_cast<int>(IntegerField(body, "y", INT32_MIN, INT32_MAX));
  if (body.contains("view")) return panel.clickView(TextField(body, "view"), x, y);
  const size_t window = body.contains("window") ? static_cast<size_t>(IntegerField(body, "window", 0, 1000)) : 0;
  return panel.click(window, x, y);
}

// Linear scan of views(); each call takes the panel's lock and copies the list.
bool IsView(LivePanel& panel, const std::string& view) {
  for (const std::string& v : panel.views())
    if (v == view) return true;
  return false;
}

// GET and HEAD are routed alike. A display path such as /window/0 is checked as the view
// "window/0" by dropping the leading slash.
HttpResponse Route(LivePanel& panel, const HttpRequest& req) {
  const bool get = req.method == "GET" || req.method == "HEAD", post = req.method == "POST";
  if (get && req.path == "/") return Page(ServePage, ServePage_end);
  if (get && (req.path.rfind("/window/", 0) == 0 || req.path.rfind("/gauge/", 0) == 0)) {
    if (!IsView(panel, req.path.substr(1))) return Reply({{"error", "no view " + req.path.substr(1)}}, 404);
    return Page(DisplayPage, DisplayPage_end);
  }
  if (get && req.path == "/api/layout") return Reply(panel.layout(QueryNumber(req, "window")));
  if (get && req.path == "/api/status") return Reply(panel.status(QueryNumber(req, "log")));
  if (get && req.path == "/api/views") return Reply(panel.views());
  if (get && req.path == "/api/elements") return Reply(panel.elements(QueryNumber(req, "window")));
  // Always the whole picture. X-Picture-Version lets a page match it against the versions of
  // pushed frames.
  if (get && req.path == "/frame.png") {
    std::optional<LivePanel::Picture> picture = panel.picture(QueryView(req));
    if (!picture) return Reply({{"error", "no picture of " + QueryView(req) + " yet"}}, 404);
    return {200,
            "image/png",
            *picture->png,
            {{"Cache-Control", "no-store"}, {"X-Picture-Version", std::to_string(picture->version)}}};
  }
  if (post && req.path == "/api/click") return Reply(Click(panel, Body(req.body)));
  if (post && req.path == "/api/set") {
    Json body = Body(req.body);
    // The range check makes the cast to uint32_t lossless.
    panel.set(static_cast<uint32_t>(IntegerField(body, "token", 0, UINT32_MAX)), TextField(body, "value"));
    return Reply({{"ok", true}});
  }
  if (post && req.path == "/api/reset") {
    panel.reset();
    return Reply({{"ok", true}});
  }
  if (post && req.path == "/api/control") {
    panel.control(TextField(Body(req.body), "action"));
    return Reply({{"ok", true}});
  }
  if (post && req.path == "/api/seek") {
    panel.seek(static_cast<int>(IntegerField(Body(req.body), "frame", INT32_MIN, INT32_MAX)));
    return Reply({{"ok", true}});
  }
  // Any other method or path, including a POST to a GET route, ends here.
  return Reply({{"error", "no such resource: " + req.method + " " + req.path}}, 404);
}

// The channel of a view's whole pictures, beside the one of its changes.
std::string WholeChannel(const std::string& view) { return view + "#whole"; }

// A frame for the viewers: its head's length, the head, the PNGs one after another.
std::shared_ptr<const std::string> FrameMessage(const std::string& view, const LivePanel::Picture& p) {
  // Taken from the system clock in µs since the epoch, the same basis as feedArrival and drawn, so
  // a page can measure each stage's delay.
  const int64_t sent =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  Json rects = Json::array();
  for (const LivePanel::Rect& r : p.rects) rects.push_back({r.x, r.y, r.w, r.h});
  const std::string head = Json({{"view", view},
                                 {"version", p.version},
                                 {"base", p.base},
                                 {"width", p.width},
                                 {"height", p.height},
                                 {"rects", rects},
                                 {"feedArrival", p.feedArrival},
                                 {"drawn", p.drawn},
                                 {"sent", sent}})
                               .dump();
  auto message = std::make_shared<std::string>();
  message->reserve(4 + head.size() + p.png->size());
  // Length in 4 bytes, lowest first: a 300-byte head gives 0x2C, 0x01, 0, 0. The PNG follows the
  // head with no separator.
  for (int i = 0; i < 4; ++i) message->push_back(static_cast<char>(head.size() >> (8 * i)));
  *message += head;
  *message += *p.png;
  return message;
}

}  // namespace

// Three callbacks go to the server: one answers HTTP requests, one picks a viewer's channel, and
// one handles a viewer's text messages. Returns 1 when the server cannot start, before any frame
// runs.
int Serve(LivePanel& panel, const ServeOptions& options, std::ostream& out) {
  HttpServer server(
      [&panel](const HttpRequest& req) {
        try {
          return Route(panel, req);
        } catch (const BadRequest& e) {
          return Reply({{"error", e.what()}}, 400);
        }
      },
      [&panel](const HttpRequest& req) -> std::optional<std::string> {
        // Only /ws for a view that exists gets a channel. With ?whole the viewer joins the
        // "#whole" channel, and nullopt refuses the connection.
        if (req.path != "/ws") return std::nullopt;
        const std::string view = QueryView(req);
        if (!IsView(panel, view)) return std::nullopt;
        return req.query.count("whole") ? WholeChannel(view) : view;
      },
      [&panel](const std::string& channel, const std::string& text) -> std::optional<ViewerAnswer> {
        // Recovers the view from the channel by cutting at '#': "window/0#whole" gives "window/0".
        const std::string view = channel.substr(0, channel.find('#'));
        auto answer = [](const Json& j) {
          return ViewerAnswer{
              std::make_shared<const std::string>(j.dump(-1, ' ', false, Json::error_handler_t::replace)), false};
        };
        // Catches every std::exception, including what clickView throws, and sends the error as
        // JSON to that viewer.
        try {
          Json message = Body(text);
          // A viewer that missed a change asks for the whole picture again.
          if (message.contains("resync")) {
            std::optional<LivePanel::Picture> p = panel.picture(view);
            // With no picture yet, a resync gets no answer.
            if (!p) return std::nullopt;
            return ViewerAnswer{FrameMessage(view, *p), true};
          }
          if (!message.contains("click")) throw BadRequest("expected {\"click\": [x, y]} or {\"resync\": true}");
          const Json& at = message["click"];
          if (!at.is_array() || at.size() != 2 || !at[0].is_number_integer() || !at[1].is_number_integer())
            throw BadRequest("\"click\": expected [x, y], two integers");
          return answer({{"click", panel.clickView(view, at[0].get<int>(), at[1].get<int>())}});
        } catch (const std::exception& e) {
          return answer({{"error", e.what()}});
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
  const std::vector<std::string> views = panel.views();
  // Display links are listed only when there is more than one view.
  if (views.size() > 1) {
    out << "gaugehost: cockpit displays:";
    for (const std::string& v : views) out << " http://" << host << ":" << port << "/" << v;
    out << std::endl;
  }

  // The frame thread keeps the panel rate, or runs sooner when the feed brings a line; then
  // each view with viewers gets its new picture, and they all the status when it changed.
  std::atomic<bool> stopping{false};
  std::thread frames([&] {
    // One frame every 1/rate seconds: rate 18 gives about 55.6 ms.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / options.rate));
    // The version last published per channel; a channel not yet seen reads 0.
    std::map<std::string, uint64_t> sentVersion;
    std::map<std::string, size_t> knownViewers;  // a viewer that came since gets the picture there is
    uint64_t statusVersion = 0, logNext = 0;
    auto statusAt = std::chrono::steady_clock::now();
    while (!stopping) {
      panel.waitForFrame(period);
      panel.tick();
      bool anyViewer = false;
      for (const std::string& view : panel.views()) {
        // Viewers of changes get each frame's change over the one before, or the whole picture
        // where they may not hold that one; viewers of the whole get it at each change.
        for (const bool whole : {false, true}) {
          const std::string channel = whole ? WholeChannel(view) : view;
          const size_t viewers = server.viewers(channel);
          // Rewritten every frame, so newcomer is true only in the frame where the count first
          // grows.
          const bool newcomer = viewers > knownViewers[channel];
          knownViewers[channel] = viewers;
          if (!viewers) continue;
          anyViewer = true;
          std::optional<LivePanel::Picture> p = whole ? panel.picture(view) : panel.patch(view);
          // Nothing is sent when the picture has not moved since the last send, unless a new
          // viewer needs one.
          if (!p || (p->version == sentVersion[channel] && !newcomer)) continue;
          // A change is valid only over the version viewers hold. If sent is 7 and the patch is 9
          // over 8, viewers get whole picture 9 instead. A newcomer also gets the whole picture.
          if (!whole && (newcomer || p->base != sentVersion[channel])) p = panel.picture(view);
          sentVersion[channel] = p->version;
          server.publish(channel, FrameMessage(view, *p), true);
        }
      }
      const auto now = std::chrono::steady_clock::now();
      const uint64_t version = panel.version();
      // Status is pushed only when someone is watching: at most every 100 ms when something
      // changed, and at least once a second anyway so rate and timing stay fresh.
      if (anyViewer && ((version != statusVersion && now - statusAt >= std::chrono::milliseconds(100)) ||
                        now - statusAt >= std::chrono::seconds(1))) {
        Json status = panel.status(logNext);
        // The next push asks for the log from logNext on, so each key event is sent once.
        logNext = status["logNext"].get<uint64_t>();
        statusVersion = version;
        statusAt = now;
        // One encoded status is shared by every channel of every view.
        auto message = std::make_shared<const std::string>(status.dump(-1, ' ', false, Json::error_handler_t::replace));
        for (const std::string& view : panel.views()) {
          server.publish(view, message, false);
          server.publish(WholeChannel(view), message, false);
        }
      }
    }
  });
  while (!sys::StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The server stops first, then the flag. The frame thread sees the flag only after its current
  // waitForFrame and tick, which last about one period at most.
  server.stop();
  stopping = true;
  frames.join();
  out << "gaugehost: stopped" << std::endl;
  return 0;
}

}  // namespace gaugehost::serve
