// live_panel.h: a panel kept running for `gaugehost serve`: the real modules at the panel
// rate, drawn as `render` and `panel` draw them, clicked, set, paused and stepped from the
// page, fed by a flight simulator or a recorded flight, and reloaded when their files change
// on disk.
//
// What it shows is a set of views, each a picture of its own: "window/N" for each window it
// serves (a panel.cfg's chosen window, or with --window all each of them; N counts from 0 in
// the order served) and "gauge/NAME" for each gauge that runs there. A cockpit display shows
// one view.
//
// Who calls what: the server's frame thread calls waitForFrame() and tick(); the HTTP
// threads call everything else. Every public call takes the one lock, so a page sees whole
// frames only.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/flight/flight_link.h"
#include "host/flight/live_feed.h"
#include "host/flight/property_writer.h"
#include "host/playback/scenario.h"
#include "host/window/panel_window.h"

namespace gaugehost::serve {

using Json = nlohmann::ordered_json;

struct LiveOptions {
  PanelSearch search;                 // --gauges, --window, --fs-root
  RunnerOptions runner;               // the sound folder and x87 precision
  bool answerRadios = true;           // the host's radio model answers the radio stack
  std::vector<std::string> settings;  // --set TOKEN=VALUE, over the panel file's own values
  bool allWindows = false;            // panel.cfg: every window that holds a gauge
  std::string feed, map, props;       // --feed URL, --map FILE, --props URL
  std::string replay;                 // --replay FILE: a recorded flight (with --map)
};

// What the page is told a request did wrong: HTTP 400 with the message.
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class LivePanel {
 public:
  // `file`: a panel.cfg, our panel file (.json), a scenario (.json) or a module (.gau).
  // Throws InputError or HostError when the file cannot be used at all, and
  // InputError when the feed cannot listen.
  LivePanel(const std::string& file, LiveOptions options);
  ~LivePanel();
  LivePanel(const LivePanel&) = delete;
  LivePanel& operator=(const LivePanel&) = delete;

  // Frame thread: waits until a frame is due `period` after the last one, or a feed line came.
  void waitForFrame(std::chrono::steady_clock::duration period);
  // Frame thread: reloads what changed on disk, takes the feed's latest line, runs one frame
  // unless paused, and redraws.
  void tick();

  // The views there are now ("window/0", "gauge/Kv_TunerBank"), in order.
  std::vector<std::string> views();
  struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
  };
  struct Picture {
    uint64_t version = 0;       // grows with each change of the view
    uint64_t base = 0;          // a change: the version it goes over; 0: the whole picture
    int width = 0, height = 0;  // the whole picture's size
    std::vector<Rect> rects;    // the whole picture, or the parts that changed
    // One PNG of the parts stacked: rect i at (0, the heights of those before it), so that a
    // page decodes one picture a frame.
    std::shared_ptr<const std::string> png;
    int64_t feedArrival = 0;  // when the feed line it shows arrived, µs since the epoch; 0: none
    int64_t drawn = 0;        // when it was drawn, µs since the epoch
  };
  // A view's latest picture, whole; nothing for a view there is not.
  std::optional<Picture> picture(const std::string& view);
  // What changed from the picture before the latest: the parts that changed, in one PNG, over
  // the version before (a viewer that keeps up gets a small picture a frame); the whole
  // picture where the view has none before. Only views somebody asked for in the last
  // WantedSeconds are drawn anew each frame; another is drawn when it is asked for.
  std::optional<Picture> patch(const std::string& view);
  static constexpr int WantedSeconds = 5;

  // The panel's shape for the page: window `window`'s size and gauges with their areas and
  // tooltips, the variables each reads, and every window and view. Changes at a reload.
  Json layout(size_t window = 0);
  // What changes while it runs: frame, rate, pause, values, faults, the feed, the key event
  // log from `logFrom` on.
  Json status(uint64_t logFrom = 0);
  // Every gauge of window `window` as it is now: its elements' values, texts and visibility,
  // with the frame and the time of the feed's line they show.
  Json elements(size_t window);
  // Grows with every change a page shows; for pushing status only when it changed.
  uint64_t version();

  // Page commands. Each throws BadRequest for what it cannot do.
  Json click(size_t window, int x, int y);                // that window's pixels
  Json clickView(const std::string& view, int x, int y);  // the view's own pixels
  void set(uint32_t token, const std::string& value);     // as --set takes VALUE
  void reset();                                           // the starting values again
  void control(const std::string& action);                // "pause", "run", "step"
  void seek(int frame);                                   // scenario: to that frame

  int rate() const { return rate_; }
  void setRate(int perSecond) { rate_ = perSecond; }
  std::string source() const { return file_; }

  // A file the panel came from, as last seen on disk.
  struct Watched {
    std::filesystem::path path;
    std::filesystem::file_time_type time{};
    uintmax_t size = 0;
    bool exists = false;
    bool operator==(const Watched&) const = default;
  };

 private:
  struct View {
    std::string id;  // "window/0", "gauge/Kv_PitotDial"
    size_t window = 0;
    int gauge = -1;         // index into the window's gauges(), -1 for the whole window
    Picture whole, change;  // each encoded when wanted
    bool wholeEncoded = false, changeEncoded = false;
    std::vector<uint32_t> pixels;  // of the picture, to tell a change
    int width = 0, height = 0;
    bool current = false;                            // the pixels are of the latest frame
    std::chrono::steady_clock::time_point wanted{};  // last asked for
  };

  void readSource();
  void build(const std::shared_ptr<VariableStore>& values);
  void runFrame();
  void redraw();
  // Draws the view anew from its window's latest picture; a change where it was current.
  void update(View& view, int64_t now);
  void collectKeyEvents();
  void gatherVariables();
  bool filesChanged();
  void changed() { ++version_, changed_.notify_all(); }
  VariableStore startingValues() const;
  std::vector<Watched> watchList() const;
  Json valuesJson() const;
  Json feedJson() const;
  PanelWindow& window(size_t index);
  View* findView(const std::string& id);
  Json clickLocked(size_t window, int x, int y);

  const std::string file_;
  const LiveOptions options_;
  int rate_ = 18;

  std::mutex mutex_;
  std::condition_variable changed_, wake_;
  uint64_t version_ = 1;        // anything the page shows changed
  uint64_t layoutVersion_ = 1;  // the panel was (re)loaded
  bool feedWaiting_ = false;    // a feed line came that no frame has taken

  std::vector<PanelConfig> configs_;  // the windows served
  std::unique_ptr<ScenarioPlayer> player_;
  std::shared_ptr<VariableStore> store_;
  std::vector<std::unique_ptr<PanelWindow>> windows_;
  std::vector<View> views_;
  std::vector<Canvas> windowPictures_;                                 // by window, of the latest frame
  std::string loadError_;                                              // why the last reload left no panel, or ""
  std::vector<std::vector<std::vector<uint32_t>>> variablesByModule_;  // by window, then module

  // The flight simulator, if any: its feed, its property server, the link between.
  std::unique_ptr<FeedMap> map_;
  std::unique_ptr<LiveFeed> feed_;
  std::unique_ptr<PropertyWriter> writer_;
  std::unique_ptr<FlightLink> link_;
  int64_t feedArrival_ = 0;  // the arrival of the line this frame applied, µs since the epoch; 0: none
  double appliedTime_ = 0;   // the applied line's time field
  bool missingPrinted_ = false;

  bool paused_ = false;
  int scenarioFrame_ = 0;  // the next scenario frame to play
  int frameCount_ = 0;

  struct LogEntry {
    uint64_t seq;
    Json entry;
  };
  std::deque<LogEntry> log_;
  uint64_t logSeq_ = 0;
  std::vector<std::string> notices_;  // reloads, load errors, the feed's news, for the page

  std::vector<Watched> watched_, pending_;
  std::chrono::steady_clock::time_point lastCheck_{}, lastFrame_{};
  bool changeSeen_ = false;

  // Measured over the last second: frames per second and the mean time of a frame and its
  // drawing.
  std::chrono::steady_clock::time_point rateWindow_ = std::chrono::steady_clock::now();
  int framesInWindow_ = 0;
  double busyInWindow_ = 0;
  double fps_ = 0, frameMs_ = 0;
};

}  // namespace gaugehost::serve
