// The worker owner: work that throws still ends with one outcome line and clears the flags.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "line_collector.h"
#include "protocol.h"
#include "worker_set.h"

namespace orlin::ops {
namespace {

TEST(WorkerSet, WorkThatThrowsLeavesOneLineNamingTheFailureAndClearsTheFlags) {
  struct Case {
    const char* name;
    void (*raise)();
    std::wstring line;
  };
  const Case cases[] = {
      {"standard exception", [] { throw std::runtime_error("disk gone"); },
       L"Command stopped by an unexpected error (disk gone); the link is free for the next command."},
      {"control characters in its text", [] { throw std::runtime_error("a\x1b[2Jb\n"); },
       L"Command stopped by an unexpected error (a\\x1b[2Jb\\n); the link is free for the next command."},
      {"anything else", [] { throw 42; },
       L"Command stopped by an unexpected error (unknown exception); the link is free for the next command."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineCollector log;
    WorkerSet workers;
    void (*raise)() = c.raise;
    // Thrown from inside an exchange of a five-direction pass.
    workers.Start(
        [raise] {
          BusyFlag.store(1);
          EnrollDirection.store(0x04);
          raise();
        },
        &log);
    workers.Join();
    EXPECT_EQ(log.Lines(), std::vector<std::wstring>{c.line});
    EXPECT_EQ(BusyFlag.load(), 0);
    EXPECT_EQ(EnrollDirection.load(), 0);
    EXPECT_EQ(workers.Running(), 0u);
  }
}

TEST(WorkerSet, WorkThatEndsNormallyAddsNoLine) {
  LineCollector log;
  WorkerSet workers;
  workers.Start([&log] { log.Line(L"OK"); }, &log);
  workers.Join();
  EXPECT_EQ(log.Lines(), std::vector<std::wstring>{L"OK"});
}

}  // namespace
}  // namespace orlin::ops
