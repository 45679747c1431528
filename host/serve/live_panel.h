// live_panel.h: a panel kept running for `gaugehost serve`: the real modules at the panel
// rate, drawn as `render` and `panel` draw them, clicked, set, paused and stepped from the
// page, and reloaded when their files change on disk.
//
// Who calls what: the server's frame thread calls tick() at the panel rate; the HTTP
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

#include "host/playback/scenario.h"
#include "host/window/panel_window.h"

namespace gaugehost::serve {

using Json = nlohmann::ordered_json;

struct LiveOptions {
  PanelSearch search;                 // --gauges, --window, --fs-root
  RunnerOptions runner;               // the sound folder and x87 precision
  bool answerRadios = true;           // the host's radio model answers the radio stack
  std::vector<std::string> settings;  // --set TOKEN=VALUE, over the panel file's own values
};

// What the page is told a request did wrong: HTTP 400 with the message.
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class LivePanel {
 public:
  // `file`: a panel.cfg, our panel file (.json), a scenario (.json) or a module (.gau).
  // Throws InputError or HostError when the file cannot be used at all.
  LivePanel(const std::string& file, LiveOptions options);
  ~LivePanel();
  LivePanel(const LivePanel&) = delete;
  LivePanel& operator=(const LivePanel&) = delete;

  // Frame thread: reloads what changed on disk, runs one frame unless paused, redraws, and
  // wakes the pages waiting in waitForStatus() when something they show changed.
  void tick();

  // The panel's shape for the page: size, gauges with their areas and tooltips, and the
  // variables each gauge reads with what they are. Changes only at a reload ("layout").
  Json layout();
  // What changes while it runs: frame, rate, pause, values, faults, the key event log from
  // `logFrom` on. Waits up to `timeout` for a change past `since` first.
  Json waitForStatus(uint64_t since, uint64_t logFrom, std::chrono::milliseconds timeout);
  // The latest picture as PNG, and its version.
  std::pair<uint64_t, std::string> picture();

  // Page commands. Each throws BadRequest for what it cannot do.
  Json click(int x, int y);                            // panel pixels
  void set(uint32_t token, const std::string& value);  // as --set takes VALUE
  void reset();                                        // the starting values again
  void control(const std::string& action);             // "pause", "run", "step"
  void seek(int frame);                                // scenario: to that frame

  int rate() const { return rate_; }
  void setRate(int perSecond) { rate_ = perSecond; }
  std::string source() const { return file_; }

 public:
  // A file the panel came from, as last seen on disk.
  struct Watched {
    std::filesystem::path path;
    std::filesystem::file_time_type time{};
    uintmax_t size = 0;
    bool exists = false;
    bool operator==(const Watched&) const = default;
  };

 private:
  void readSource();
  void build(const VariableStore& values);
  void runFrame();
  void redraw();
  void collectKeyEvents();
  void gatherVariables();
  bool filesChanged();
  void changed() { ++version_, changed_.notify_all(); }
  VariableStore startingValues() const;
  std::vector<Watched> watchList() const;
  Json valuesJson() const;

  const std::string file_;
  const LiveOptions options_;
  int rate_ = 18;

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t version_ = 1;        // anything the page shows changed
  uint64_t layoutVersion_ = 1;  // the panel was (re)loaded
  uint64_t pictureVersion_ = 0;

  PanelConfig config_;
  std::optional<Scenario> scenario_;
  std::unique_ptr<PanelWindow> window_;
  std::string loadError_;  // why the last reload left no panel, or ""
  std::vector<std::vector<uint32_t>> variablesByModule_;
  std::vector<uint32_t> canvasPixels_;
  std::string png_;
  int pictureW_ = 0, pictureH_ = 0;

  bool paused_ = false;
  int scenarioFrame_ = 0;  // the next scenario frame to play

  struct LogEntry {
    uint64_t seq;
    Json entry;
  };
  std::deque<LogEntry> log_;
  uint64_t logSeq_ = 0;
  std::vector<std::string> notices_;  // reloads, load errors, for the page

  std::vector<Watched> watched_, pending_;
  std::chrono::steady_clock::time_point lastCheck_{};
  bool changeSeen_ = false;

  // Measured over the last second: frames per second and the mean time of a frame and its
  // drawing.
  std::chrono::steady_clock::time_point rateWindow_ = std::chrono::steady_clock::now();
  int framesInWindow_ = 0;
  double busyInWindow_ = 0;
  double fps_ = 0, frameMs_ = 0;
};

}  // namespace gaugehost::serve
