// The start-up spine watched from outside: each fatal path's text and exit code.
#include <gtest/gtest.h>

#include <regex>

#include "main/startup.h"
#include "support/child_process.h"

using twtest::binary_path;
using twtest::run_child;

namespace {

// Overflow and allocation paths must reach our handlers, not the sanitizer's.
const std::vector<std::pair<std::string, std::string>> kRawSignals = {
    {"ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:use_sigaltstack=0:allocator_may_return_null=1:detect_leaks=0"}};

// The child is built to fail while creating the context, and regex_match must cover all of stderr.
// Exactly three lines pass: the stop report from thread 2 with any line and column, the check's
// message, then the notice.
TEST(Startup, FailedContextBuildReportsOnItsThreadThenTheNoticeAndExits101) {
  auto r = run_child({binary_path("tests/startup_failing_context")});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 101);
  std::regex expected(
      "thread 'create the generated app context' \\(2\\) stopped at tests/startup/failing_context\\.cpp:\\d+:\\d+:\n"
      "compiled-in literal rejected by its check\n"
      "generated tallywren::AppContext failed during creation\n");
  EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err;
}

TEST(Startup, RefusedThreadStopsWithTheSystemErrorAndExits101) {
  auto r = run_child({binary_path("tests/startup_refusing_thread")});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 101);
  // Only substrings are looked for here, so other output around the report may appear; the stop is
  // expected on main, id 1, inside startup.cpp.
  EXPECT_NE(r.err.find("thread 'main' (1) stopped at src/main/startup.cpp:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nunable to create thread with 8MiB stack: SystemError { code: 11, kind: WouldBlock, "
                       "text: \"Resource temporarily unavailable\" }\n"),
            std::string::npos)
      << r.err;
}

TEST(Startup, FatalStopOnMainNamesTheThreadAndLocationAndExits101) {
  // The probe's first argument picks the behaviour it shows; "fatal" stops on main with the text
  // probe stop.
  auto r = run_child({binary_path("tests/startup_rt_probe"), "fatal"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("thread 'main' \\(1\\) stopped at tests/startup/rt_probe\\.cpp:\\d+:\\d+:\nprobe stop\n")))
      << r.err;
}

TEST(Startup, AnExceptionThrownInALoopCallbackIsReportedOnceAndExits101) {
  auto r = run_child({binary_path("tests/startup_rt_probe"), "callback-exception"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 101);
  // The whole-match regex fails if the report appears twice, which is how the once in the test
  // name is checked.
  EXPECT_TRUE(std::regex_match(
      r.err,
      std::regex("thread 'main' \\(1\\) stopped at src/shell/callback_guard\\.h:\\d+:\\d+:\nthrown in a callback\n")))
      << r.err;
}

TEST(Startup, FatalStopWithoutStandardErrorStillExits101) {
  // With stderr closed there is no report to read, so only the exit code is checked.
  auto r = run_child({binary_path("tests/startup_rt_probe"), "fatal-closed-stderr"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 101);
}

TEST(Startup, ClosedStandardDescriptorsAreOpenedOnDevNullBeforeAnyOther) {
  // Closed by the shell before the probe starts; the probe reports what stands on 0-2 and
  // which number the next file gets.
  for (std::string closed : {"2>&-", "0<&- 2>&-"}) {
    // The shell gets the probe's path as $0 and execs it with the redirections appended. For
    // example, "0<&- 2>&-" starts the probe with descriptors 0 and 2 closed, while 1 stays the
    // pipe from run_child.
    auto r = run_child({"/bin/sh", "-c", "exec \"$0\" descriptors " + closed, binary_path("tests/startup_rt_probe")});
    ASSERT_TRUE(r.exited) << closed;
    EXPECT_EQ(r.exit_code, 0) << closed;
    EXPECT_NE(r.out.find("2=/dev/null\n"), std::string::npos) << closed << "\n" << r.out;
    // Descriptor 0 is checked only in the run that closed it.
    if (closed.starts_with("0")) {
      EXPECT_NE(r.out.find("0=/dev/null\n"), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("1=pipe:"), std::string::npos) << closed << "\n" << r.out;
    // The next file gets a number above 2 (a sanitizer runtime may hold 3 already).
    const std::size_t next = r.out.find("next=");
    ASSERT_NE(next, std::string::npos) << r.out;
    // Five characters skip "next=", and stoi reads the number that follows.
    EXPECT_GE(std::stoi(r.out.substr(next + 5)), 3) << closed << "\n" << r.out;
  }
}

TEST(Startup, ContextComesBackWholeFromANamedThread) {
  auto r = run_child({binary_path("tests/startup_rt_probe"), "context"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("runtime-name=create the generated app context\n"), std::string::npos) << r.out;
  // The kernel keeps at most 15 characters of a thread name, so the 32-character runtime name is
  // cut to "create the gene".
  EXPECT_NE(r.out.find("system-name=create the gene\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("product=Tallywren\npackage=tallywren-desktop\n"), std::string::npos) << r.out;
  // The main thread is "main" to the runtime only: the kernel's name stays the process's.
  EXPECT_NE(r.out.find("main-runtime-name=main\n"), std::string::npos) << r.out;
  // comm is the process name: the binary's name cut to 15 characters in the same way.
  EXPECT_NE(r.out.find("main-system-name=startup_rt_prob\ncomm=startup_rt_prob\n"), std::string::npos) << r.out;
}

TEST(Startup, ThreadNameAndNoticeHaveTheirFixedLengths) {
  // Both lengths are pinned so any edit to either text fails here; 32 characters is over the
  // kernel's limit, which the name-cutting check relies on.
  EXPECT_EQ(std::string(tallywren::kAppContextThreadName).size(), 32u);
  EXPECT_EQ(std::string(tallywren::kContextFailedNotice).size(), 54u);
}

TEST(Runtime, StackOverflowOnMainPrintsTheOverflowLine) {
  // kRawSignals keeps the sanitizer from taking the fault; the child then ends by a signal, so
  // exited must be false.
  auto r = run_child({binary_path("tests/startup_rt_probe"), "overflow-main"}, kRawSignals);
  EXPECT_FALSE(r.exited);
  EXPECT_NE(r.err.find("thread 'main' (1) has overflowed its stack\n"), std::string::npos) << r.err;
}

TEST(Runtime, StackOverflowOnTheContextThreadPrintsItsName) {
  auto r = run_child({binary_path("tests/startup_rt_probe"), "overflow-context-thread"}, kRawSignals);
  EXPECT_FALSE(r.exited);
  EXPECT_NE(r.err.find("thread 'create the generated app context' (2) has overflowed its stack\n"), std::string::npos)
      << r.err;
}

TEST(Runtime, AllocationFailurePrintsItsLineAndAbortsWithout101) {
  auto r = run_child({binary_path("tests/startup_rt_probe"), "alloc"}, kRawSignals);
  // Either a signal or any exit code other than 101 passes.
  EXPECT_FALSE(r.exited && r.exit_code == 101);
  // A sanitizer build may warn before us; our line is the last thing written.
  const std::string line = "memory allocation of 4611686018427387904 bytes failed\n";
  // Compares the suffix only; the size test comes first because compare with a start past the end
  // would throw.
  EXPECT_TRUE(r.err.size() >= line.size() && r.err.compare(r.err.size() - line.size(), line.size(), line) == 0)
      << r.err;
}

}  // namespace
