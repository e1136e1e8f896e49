// Soaks the mount's random workload (tests/fileprovider/host/MountWorkload.h): runs every seed in
// a range on a real mount and prints the seeds that failed, each of which reproduces alone with
// the mount tests' filter or with this program given that one seed. A seed that fails prints a
// line "SEED n FAILED: <its first failure>" as it ends; the summary repeats them with the list.
//
//   orvane-soak-mount-workload [first [last [steps [stalls]]]]   (defaults: 1 200 60 1)
//
// stalls 0 leaves out the stalled service, as the mount tests' seeds do.
//
// Ranges may run side by side in separate processes (each seed has its own home and mount).
// GoogleTest flags pass through (--gtest_repeat, --gtest_break_on_failure). Exit status 1 when a
// seed failed. Needs /dev/fuse, as the mount tests do.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/fileprovider/host/MountWorkload.h"

namespace orvane::test {
namespace {

class SoakedSeed : public MountWorkload {
 public:
  SoakedSeed(unsigned seed, int steps, bool stalls) : seed_(seed), steps_(steps), stalls_(stalls) {}
  void TestBody() override { runWorkload(seed_, steps_, stalls_); }

 private:
  const unsigned seed_;
  const int steps_;
  const bool stalls_;
};

// Collects the seeds whose test failed, each with its first failure's place and first line; a
// seed's test is named by its number.
class FailedSeeds : public ::testing::EmptyTestEventListener {
 public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed() || !first.empty()) return;
    const std::string message = result.message();
    first = std::string(result.file_name() ? result.file_name() : "?") + ":" + std::to_string(result.line_number()) +
            ": " + message.substr(0, message.find('\n'));
    // An equality names what it compared on its second line, a plain failure says what failed there.
    if (message.starts_with("Expected equality") || message.starts_with("Failed\n")) {
      const auto second = message.find('\n') + 1;
      first += message.substr(second, message.find('\n', second) - second);
    }
    // The step and the edit it concerns, from the scoped traces at the message's end.
    for (const char* marker : {"step ", "the edit of "}) {
      if (const auto at = message.rfind(marker); at != std::string::npos) {
        first += " [" + message.substr(at, message.find('\n', at) - at) + "]";
      }
    }
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (info.result()->Failed()) {
      const auto seed = static_cast<unsigned>(std::stoul(info.name()));
      failed.emplace(seed, first);
      std::printf("SEED %u FAILED: %s\n", seed, first.c_str());
      std::fflush(stdout);
    }
    first.clear();
  }
  std::map<unsigned, std::string> failed;  // seed -> its first failure

 private:
  std::string first;  // of the test under way
};

}  // namespace
}  // namespace orvane::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const unsigned first = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
  const unsigned last = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 200;
  const int steps = argc > 3 ? std::atoi(argv[3]) : 60;
  const bool stalls = argc > 4 ? std::atoi(argv[4]) != 0 : true;
  if (first == 0 || last < first || steps <= 0) {
    std::fprintf(stderr, "usage: %s [first [last [steps [stalls]]]] (seeds from 1)\n", argv[0]);
    return 2;
  }
  for (unsigned seed = first; seed <= last; ++seed) {
    ::testing::RegisterTest("MountWorkloadSoak", std::to_string(seed).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [seed, steps, stalls]() -> ::testing::Test* {
                              return new orvane::test::SoakedSeed(seed, steps, stalls);
                            });
  }
  auto* failed = new orvane::test::FailedSeeds;  // the listeners own it
  ::testing::UnitTest::GetInstance()->listeners().Append(failed);
  const auto started = std::chrono::steady_clock::now();
  const int status = RUN_ALL_TESTS();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const unsigned total = last - first + 1;
  std::printf("mount workload soak: seeds %u..%u, %d steps each%s, %.1f s\n", first, last, steps,
              stalls ? ", stalls" : "", seconds);
  std::printf("passed %zu of %u seeds\n", total - failed->failed.size(), total);
  if (failed->failed.empty()) return status;
  for (const auto& [seed, why] : failed->failed) std::printf("  seed %u: %s\n", seed, why.c_str());
  std::printf("failing seeds:");
  for (const auto& [seed, why] : failed->failed) std::printf(" %u", seed);
  std::printf("\n");
  return 1;
}
