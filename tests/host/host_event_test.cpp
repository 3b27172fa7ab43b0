// The main-thread event queue: posted from anywhere, delivered only on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/host.h"

namespace rawhost_test {
namespace {

TEST(HostEvents, AnEventPostedFromAWorkerRunsOnTheMainThread) {
  rawhost::Host host;
  bool ran = false;
  bool onMain = false;
  // Starts as true so that the final check passes only if the worker really wrote false.
  bool workerOnMain = true;
  std::thread worker([&] {
    workerOnMain = host.OnMainThread();
    host.Post([&] {
      ran = true;
      onMain = host.OnMainThread();
    });
  });
  // Joining puts the worker's writes before the reads below, which is why plain bools are enough
  // here.
  worker.join();
  EXPECT_FALSE(ran) << "posting must not run the event";
  EXPECT_TRUE(host.RunUntil([&] { return ran; }));
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(workerOnMain);
  EXPECT_TRUE(host.Balanced());
}

TEST(HostEvents, RunUntilWaitsForEventsStillToComeAndGivesUpAtTheTimeout) {
  rawhost::Host host;
  std::atomic<int> delivered{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 100; ++i) host.Post([&] { ++delivered; });
    });
  }
  // Four threads post 100 events each, 400 in all. The posters may still be running, so RunUntil
  // has to keep waiting when the queue is briefly empty.
  EXPECT_TRUE(host.RunUntil([&] { return delivered == 400; }));
  for (auto& poster : posters) poster.join();
  // Nothing may be left over: each event was delivered exactly once.
  EXPECT_EQ(host.RunPending(), 0u);
  EXPECT_EQ(delivered, 400);

  EXPECT_FALSE(host.RunUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(HostEvents, RunPendingRunsOnlyWhatWasPendingAtTheCall) {
  rawhost::Host host;
  int runs = 0;
  // Each run posts the event again, so a RunPending that drained until empty would never return.
  // The lambda refers to this variable by reference, so the variable must outlive each run.
  std::function<void()> again = [&] {
    ++runs;
    host.Post(again);
  };
  host.Post(again);
  EXPECT_EQ(host.RunPending(), 1u);
  EXPECT_EQ(host.RunPending(), 1u);
  EXPECT_EQ(runs, 2);
}

TEST(HostEvents, OnlyTheMainThreadRunsEvents) {
  rawhost::Host host;
  bool ran = false;
  host.Post([&] { ran = true; });
  bool refused = false;
  std::thread worker([&] {
    // Caught inside the thread, because an exception leaving a thread function ends the process.
    try {
      host.RunPending();
    } catch (const rawhost::HostError&) {
      refused = true;
    }
  });
  worker.join();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(ran);
  // The refused call must leave the event in the queue for the main thread.
  EXPECT_EQ(host.RunPending(), 1u);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace rawhost_test
