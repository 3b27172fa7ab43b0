// Tells a terminal what a long run is doing. Once a stage (decoding, the effect, encoding)
// has lasted a second, its line, "[1/3] big.png: encoding, 2.4 s", rewrites itself a few
// times a second until the stage ends. Short stages print nothing, and nothing is printed
// when the stream is not a terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace rawcli {

class StageClock {
 public:
  explicit StageClock(std::FILE* stream);
  ~StageClock();
  StageClock(const StageClock&) = delete;
  StageClock& operator=(const StageClock&) = delete;

  void Begin(const std::string& line);
  // Clears the line if it was shown; call before printing anything else on the stream.
  void End();

 private:
  void Tick();

  std::FILE* stream_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
  bool stopping_ = false;
  bool active_ = false;
  bool shown_ = false;
  std::string line_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace rawcli
