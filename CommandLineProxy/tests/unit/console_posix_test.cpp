// Console lines on POSIX: every line arrives whole and once, whatever room the console has at a time.
#include "base/console.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vek {
namespace {

// Standard output led, for as long as it lives, into a pipe of one page that its owner made
// non-blocking, as a slow reader keeps it nearly full: writes go in part, or not at all, by turns.
// The reader stops once more than `at_most` bytes have come, so that a writer that never gets on
// fails (on a broken pipe) instead of writing for ever.
class NonBlockingStdout {
public:
    explicit NonBlockingStdout(std::size_t at_most) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        fcntl(ends[1], F_SETPIPE_SZ, 4096);
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        saved_ = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        reader_ = std::thread([this, at_most, read_end = ends[0]] {
            char block[1000];
            ssize_t got = 0;
            while (received_.size() <= at_most && (got = read(read_end, block, sizeof block)) > 0)
                received_.append(block, static_cast<std::size_t>(got));
            close(read_end);
        });
    }
    ~NonBlockingStdout() {
        if (saved_ >= 0) received();
        signal(SIGPIPE, sigpipe_was_);
    }
    NonBlockingStdout(const NonBlockingStdout&) = delete;
    NonBlockingStdout& operator=(const NonBlockingStdout&) = delete;

    // Everything written, once standard output is given back.
    const std::string& received() {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
        reader_.join();
        return received_;
    }

private:
    sighandler_t sigpipe_was_ = signal(SIGPIPE, SIG_IGN);
    int saved_ = -1;
    std::thread reader_;
    std::string received_;
};

// Distinct lines, so that a part written twice or left out shows.
std::string numbered(std::size_t size, char tag) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text += tag + std::to_string(i) + ' ';
    return text.substr(0, size);
}

TEST(ConsolePosix, EveryLineReachesANonBlockingConsoleWholeAndOnce) {
    const std::string long_text = numbered(100000, 'L');
    std::string expected = "first " + long_text + "\n";
    NonBlockingStdout console(long_text.size() + 300 * 100);
    write_line(ConsoleStream::output, "first ", long_text);
    {
        const ConsoleBatch batch;
        for (int i = 0; i < 300; ++i) {
            const std::string line = numbered(50, 'j') + std::to_string(i);
            write_line(ConsoleStream::output, line);
            expected += line + "\n";
        }
    }
    EXPECT_EQ(console.received(), expected);
}

// Everything that reaches `read_end` until every writer has closed it.
std::string read_to_end(int read_end) {
    std::string all;
    char block[4096];
    ssize_t got = 0;
    while ((got = read(read_end, block, sizeof block)) > 0) all.append(block, static_cast<std::size_t>(got));
    return all;
}

// A write that fails for good (here a pipe nobody reads any more) leaves its stream failed: its later
// lines are dropped, though the stream could take them again, and the other stream goes on. In a
// child process, since the failure stays with the stream for as long as the program runs.
TEST(ConsolePosix, AStreamWhoseWriteFailedForGoodTakesNoMoreLines) {
    int later_output[2];
    int later_error[2];
    ASSERT_EQ(pipe2(later_output, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(later_error, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGPIPE, SIG_IGN);
        int unread[2];
        if (pipe(unread) != 0) _exit(2);
        close(unread[0]);
        dup2(unread[1], STDOUT_FILENO);
        dup2(later_error[1], STDERR_FILENO);
        write_line(ConsoleStream::output, "lost");
        dup2(later_output[1], STDOUT_FILENO);
        write_line(ConsoleStream::output, "dropped");
        write_line(ConsoleStream::error, "still shown");
        _exit(0);
    }
    close(later_output[1]);
    close(later_error[1]);
    const std::string output = read_to_end(later_output[0]);
    const std::string error = read_to_end(later_error[0]);
    close(later_output[0]);
    close(later_error[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(output, "");
    EXPECT_EQ(error, "still shown\n");
}

}  // namespace
}  // namespace vek
