/*
 * Tests the audit logger's timestamp and line formats, then its file behaviour. The fixture gives
 * each test its own empty working directory, so the relative log path log/qva77/audit.log starts
 * absent. The file tests capture stderr and compare it with the file. They check permission modes
 * after creation, appending to an existing file, a disabled logger, a directory that cannot be
 * created, and a file moved away between events.
 */
#include "internal/qva77/audit/audit.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qva77::audit {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh working directory, since the log path is relative.
class AuditDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process id and test name keep directories apart between concurrent runs, and remove_all
    // clears anything left by an earlier crash.
    dir_ = fs::temp_directory_path() / ("audit_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static std::string readLog() {
    std::ifstream in("log/qva77/audit.log");
    // A missing file leaves the stream failed, so the result is an empty string rather than an
    // error.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static unsigned mode(const char* path) {
    struct stat st {};
    ::stat(path, &st);
    // Only the permission bits are kept; a failed stat leaves st zeroed and yields 0.
    return st.st_mode & 0777;
  }
  fs::path old_, dir_;
};

TEST(AuditFormat, RFC3339UsesLocalOffsetOrZ) {
  // 2024-03-01 12:34:56 UTC
  auto t = std::chrono::system_clock::from_time_t(1709296496);
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {
      {"UTC", "2024-03-01T12:34:56Z"},
      {"Asia/Phnom_Penh", "2024-03-01T19:34:56+07:00"},
      {"America/St_Johns", "2024-03-01T09:04:56-03:30"},
  };
  const char* old = std::getenv("TZ");
  // TZ is saved and restored so later tests see the caller's zone again.
  std::string saved = old ? old : "";
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    // St_Johns sits half an hour off the hour, so "-03:30" shows the offset keeps its minutes; UTC
    // must print "Z", not "+00:00".
    EXPECT_EQ(FormatRFC3339(t), c.want) << c.tz;
  }
  if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(AuditFormat, LineHasBracketedTimeTypeMessageDetails) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  auto t = std::chrono::system_clock::from_time_t(1709296496);
  EXPECT_EQ(FormatLine(t, "API", "GET /api/generate from 10.0.0.1", "Status: 401"),
            "[2024-03-01T12:34:56Z] API: GET /api/generate from 10.0.0.1 - Status: 401");
}

TEST_F(AuditDir, FirstEventCreatesOwnerOnlyDirectoryAndFile) {
  ::umask(022);
  Logger log(true);
  ::testing::internal::CaptureStderr();
  log.LogAPIEvent("/api/generate-with-proof", "GET", "127.0.0.1", 401);
  std::string err = ::testing::internal::GetCapturedStderr();

  std::regex line(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)\] API: GET /api/generate-with-proof from 127\.0\.0\.1 - Status: 401\n)");
  EXPECT_TRUE(std::regex_match(err, line)) << err;
  // Each event goes to stderr and to the file as the same bytes.
  EXPECT_EQ(readLog(), err);
  EXPECT_EQ(mode("log/qva77"), 0700u);
  EXPECT_EQ(mode("log/qva77/audit.log"), 0600u);
}

TEST_F(AuditDir, ExistingFileKeepsItsModeAndGetsOneMoreLine) {
  fs::create_directories("log/qva77");
  { std::ofstream("log/qva77/audit.log") << "old line\n"; }
  ::chmod("log/qva77/audit.log", 0640);
  Logger log(true);
  ::testing::internal::CaptureStderr();
  log.LogSystemEvent("WEB_SERVER_START", "QVA-77 web server starting", "addr=x");
  ::testing::internal::GetCapturedStderr();
  std::string content = readLog();
  // The old content stays in front, so the file is appended to, not truncated, and its mode is
  // left as found.
  EXPECT_TRUE(content.starts_with("old line\n["));
  EXPECT_TRUE(content.ends_with("] WEB_SERVER_START: QVA-77 web server starting - addr=x\n"));
  EXPECT_EQ(mode("log/qva77/audit.log"), 0640u);
}

TEST_F(AuditDir, DisabledLoggerWritesNothing) {
  Logger log(false);
  ::testing::internal::CaptureStderr();
  log.LogSystemEvent("X", "y", "z");
  log.LogAPIEvent("/", "GET", "a", 200);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists("log"));
}

TEST_F(AuditDir, UncreatableDirectoryReportsFailureAfterTheEventLine) {
  { std::ofstream("log") << "a plain file"; }
  Logger log(true);
  ::testing::internal::CaptureStderr();
  log.LogSystemEvent("TEST", "message", "details");
  std::string err = ::testing::internal::GetCapturedStderr();
  auto nl = err.find('\n');
  ASSERT_NE(nl, std::string::npos);
  // The event line is still printed first, and the write error follows on its own line.
  EXPECT_TRUE(err.substr(0, nl).ends_with("] TEST: message - details"));
  EXPECT_TRUE(err.substr(nl + 1).starts_with("Failed to write audit log: failed to create log directory: "))
      << err;
  EXPECT_TRUE(err.ends_with("\n"));
}

TEST_F(AuditDir, MovedFileIsRecreatedByTheNextEvent) {
  Logger log(true);
  ::testing::internal::CaptureStderr();
  log.LogSystemEvent("A", "first", "1");
  fs::rename("log/qva77/audit.log", "moved.log");
  log.LogSystemEvent("B", "second", "2");
  ::testing::internal::GetCapturedStderr();
  std::string content = readLog();
  // The second event lands at the original path, and the first line, moved away with the old file,
  // is not there.
  EXPECT_NE(content.find("B: second - 2"), std::string::npos);
  EXPECT_EQ(content.find("A: first"), std::string::npos);
}

}  // namespace
}  // namespace qva77::audit
