// The stage clock speaks only to a terminal, and only about a stage that lasts.
#include "cli/stage_clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Everything the terminal side of a pseudo-terminal has received so far.
std::string Drain(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, buffer + n);
  return text;
}

TEST(StageClock, ALongStageShowsItselfWithItsTimeAndAShortOneStaysSilent) {
  int controller = -1, device = -1;
  ASSERT_EQ(openpty(&controller, &device, nullptr, nullptr, nullptr), 0);
  fcntl(controller, F_SETFL, O_NONBLOCK);
  std::FILE* stream = fdopen(device, "w");
  ASSERT_NE(stream, nullptr);
  {
    rawcli::StageClock clock(stream);
    clock.Begin("[1/1] a.png: decoding");
    clock.End();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Drain(controller), "");
    clock.Begin("[1/1] a.png: encoding");
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    clock.End();
  }
  const std::string shown = Drain(controller);
  EXPECT_NE(shown.find("\r[1/1] a.png: encoding, 1."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("decoding"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
  std::fclose(stream);
  close(controller);

  // Not a terminal: nothing at all, and no thread waiting.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    rawcli::StageClock clock(file);
    clock.Begin("[1/1] a.png: encoding");
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    clock.End();
  }
  EXPECT_EQ(std::ftell(file), 0);
  std::fclose(file);
}

}  // namespace
