#include "state/Log.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavro;
namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
protected:
    test::TempHome home;
    fs::path logFile() const { return home.support() / "tavro.log"; }

    // Runs this one test again as a child process, which finds this HOME's
    // data folder in the variable; returns its exit code.
    int runAsChild(const char* variable) const
    {
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(variable, QString::fromStdString(home.support().parent_path().string()));
        child.setProcessEnvironment(env);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start("/proc/self/exe",
                    {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
        return child.waitForFinished(30000) ? child.exitCode() : -1;
    }
    // In the child: the parent's support folder.
    static fs::path parentSupport(const char* dataHome) { return fs::path(dataHome) / "Tavro"; }
};

TEST_F(LogTest, FirstLineCreatesFileInExactFormat)
{
    logInfo("Sync index was reset by the user");
    logError("Could not read devices.json: bad");
    flushLog();
    const std::string text = test::readText(logFile());
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[INFO\] Sync index was reset by the user
\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[ERROR\] Could not read devices.json: bad
)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LogTest, ControlCharactersCannotForgeLines)
{
    logInfo("name\n2026-01-01T00:00:00Z [ERROR] forged\r\x1b[31m");
    flushLog();
    const std::string text = test::readText(logFile());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_NE(text.find("name\\n2026-01-01T00:00:00Z [ERROR] forged\\r\\u001b[31m"), std::string::npos) << text;
}

TEST_F(LogTest, SizeRuleAppliesWhenOpened)
{
    struct Case {
        std::uintmax_t size;
        bool kept;
    };
    for (const Case c : {Case{5'000'000, true}, Case{5'000'001, false}}) {
        LogFile fresh(home.support()); // opens the file anew, with the check
        fs::create_directories(home.support());
        test::writeText(logFile(), "");
        fs::resize_file(logFile(), c.size);
        logInfo("next");
        flushLog();
        const auto size = fs::file_size(logFile());
        if (c.kept)
            EXPECT_GT(size, c.size);
        else
            EXPECT_LT(size, 100u);
    }
}

TEST_F(LogTest, UnopenableFileIsRetriedAtEveryLine)
{
    // A folder where the file should be: opening fails, the line is lost.
    fs::create_directories(logFile());
    logInfo("lost");
    flushLog();
    fs::remove(logFile());
    logInfo("kept");
    flushLog();
    const std::string text = test::readText(logFile());
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_NE(text.find("kept"), std::string::npos);
}

// The writer thread was detached, so lines still queued when the process
// ended were lost. The test runs itself as the child that logs and exits.
TEST_F(LogTest, LinesQueuedAtExitAreWritten)
{
    constexpr int kLines = 5000;
    if (const char* dataHome = std::getenv("TAVRO_LOG_EXIT_CHILD")) {
        LogFile parentLog(parentSupport(dataHome));
        for (int i = 0; i < kLines; ++i)
            logInfo("line " + std::to_string(i));
        std::exit(0); // no flush of its own
    }
    ASSERT_EQ(runAsChild("TAVRO_LOG_EXIT_CHILD"), 0);
    const std::string text = test::readText(logFile());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kLines);
    EXPECT_NE(text.find("[INFO] line 4999\n"), std::string::npos);
}

// At quit the writer is stopped once its queue is written: the process may
// then end without any exit-time help, and later lines leave the file alone.
TEST_F(LogTest, StoppedWriterHasWrittenItsQueueAndTakesNoMore)
{
    constexpr int kLines = 2000;
    if (const char* dataHome = std::getenv("TAVRO_LOG_STOP_CHILD")) {
        LogFile parentLog(parentSupport(dataHome));
        for (int i = 0; i < kLines; ++i)
            logInfo("line " + std::to_string(i));
        stopLog();
        logInfo("after the stop");
        flushLog();
        std::_Exit(0); // no exit-time drain
    }
    ASSERT_EQ(runAsChild("TAVRO_LOG_STOP_CHILD"), 0);
    const std::string text = test::readText(logFile());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kLines);
    EXPECT_NE(text.find("[INFO] line 1999\n"), std::string::npos);
    EXPECT_EQ(text.find("after the stop"), std::string::npos);
}

// The queue had no bound: a log file that cannot keep up (here a pipe nobody
// reads yet) grew it without end. Past 10,000 waiting lines the rest are
// dropped and counted, and one line says so once the backlog is written.
TEST_F(LogTest, QueueIsBoundedAndDropsAreReported)
{
    auto pipeLog = std::make_unique<LogFile>(home.support());
    fs::create_directories(home.support());
    ASSERT_EQ(::mkfifo(logFile().c_str(), 0600), 0);
    logInfo("first"); // the writer now waits for a reader of the pipe
    for (int i = 0; i < 10'000 + 250; ++i)
        logInfo("queued " + std::to_string(i));

    const int reader = ::open(logFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Until the notice is in, whole: reads never wait past the deadline.
    while ((text.find("dropped") == std::string::npos || text.back() != '\n')
           && std::chrono::steady_clock::now() < deadline) {
        pollfd p{reader, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1)
            continue;
        char buf[65536];
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    pipeLog.reset(); // the writer lets go of the pipe
    ::close(reader);

    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 10'000 + 1);
    // The first line may have left the queue before the others came; the
    // last queued ones are the dropped ones.
    EXPECT_NE(text.find("[INFO] queued 9998\n"), std::string::npos);
    EXPECT_EQ(text.find("[INFO] queued 10249\n"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        text, m, std::regex(R"(\[ERROR\] (\d+) log line\(s\) were dropped: the log file could not keep up\n$)")))
        << text.substr(text.size() - 200);
    EXPECT_GE(std::stoi(m[1]), 250);
    EXPECT_LE(std::stoi(m[1]), 251);
}
