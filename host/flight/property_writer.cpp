// Property writes over FlightGear's property server (see property_writer.h): blocking socket
// calls on the writer's own thread, which waits for work or for a retry on a condition.
#include "host/flight/property_writer.h"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace gaugehost {

namespace net = boost::asio;

struct PropertyWriter::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;  // whole lines
  bool quit = false;
  std::atomic<bool> connected{false};
  std::atomic<uint64_t> sent{0}, dropped{0};
  std::thread thread;
};

PropertyWriter::PropertyWriter(FeedAddress address) : address_(std::move(address)), state_(std::make_unique<State>()) {
  State& s = *state_;
  s.thread = std::thread([this, &s] {
    net::io_context io;
    boost::system::error_code ec;
    const net::ip::tcp::endpoint at(net::ip::make_address(address_.host, ec), address_.port);
    std::unique_ptr<net::ip::tcp::socket> socket;
    std::unique_lock lock(s.mutex);
    while (!s.quit) {
      if (!socket) {
        lock.unlock();
        // Connected within two seconds or tried again: a stop never waits on the system's timeout.
        auto fresh = std::make_unique<net::ip::tcp::socket>(io);
        bool done = false;
        fresh->async_connect(at, [&](boost::system::error_code e) { ec = e, done = true; });
        io.restart();
        io.run_for(std::chrono::seconds(2));
        if (!done) {
          fresh->close(ec);
          io.run();
          ec = net::error::timed_out;
        }
        lock.lock();
        if (ec) {
          s.wake.wait_for(lock, std::chrono::seconds(1), [&] { return s.quit; });
          continue;
        }
        socket = std::move(fresh);
        s.connected = true;
      }
      s.wake.wait(lock, [&] { return s.quit || !s.queue.empty(); });
      if (s.quit) break;
      std::string line = std::move(s.queue.front());
      s.queue.pop_front();
      lock.unlock();
      net::write(*socket, net::buffer(line), ec);
      // The server answers each line: read what it said, so that its answers never fill up.
      char answers[4096];
      while (!ec && socket->available(ec) > 0) socket->read_some(net::buffer(answers), ec);
      lock.lock();
      if (ec) {
        // Gone: the write is tried again on the next connection.
        s.queue.push_front(std::move(line));
        socket.reset();
        s.connected = false;
      } else {
        ++s.sent;
      }
    }
    s.connected = false;
  });
}

PropertyWriter::~PropertyWriter() {
  {
    std::lock_guard lock(state_->mutex);
    state_->quit = true;
  }
  state_->wake.notify_all();
  state_->thread.join();
}

bool PropertyWriter::connected() const { return state_->connected; }
uint64_t PropertyWriter::sent() const { return state_->sent; }
uint64_t PropertyWriter::dropped() const { return state_->dropped; }

void PropertyWriter::set(const std::string& path, const std::string& value) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.size() >= MaxQueued) {
      state_->queue.pop_front();
      ++state_->dropped;
    }
    state_->queue.push_back("set " + path + " " + value + "\r\n");
  }
  state_->wake.notify_all();
}

}  // namespace gaugehost
