// Windows runs whose turn another program took first, with a mutex no one else may use: no turn
// is never a failure, so they say why once and convert.
#include "e2e_fixture.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace vek_e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string no_turn =
    "Warning: cannot take turns with other runs: the mutex Global\\VEK-Converter-CLI-turn-127.0.0.1-8086 was made "
    "by a program that lets no one else use it; going on without";

// The squatter (turn_squatter_win32.cpp) holds the turn's name from the time it has made its
// ready file until the case makes its end file.
class squatted_turn : public e2e_test {
protected:
    void SetUp() override {
        if (!windows_target()) GTEST_SKIP() << "the turn is a mutex of Windows programs only";
        squatter_ = turn_squatter_program();
        if (squatter_.empty() || !fs::exists(squatter_)) GTEST_SKIP() << "no squatter (VEK_TURN_SQUATTER)";
    }

    // Starts the squatter and returns once it holds the name, or has ended without.
    void start_squatter() {
        squatter_thread_ = std::thread([this] {
            squatter_result_ = box.run(squatter_, {ready_file, end_file});
            squatter_ended_ = true;
        });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(box.directory() / ready_file) && !squatter_ended_ &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(milliseconds(10));
        }
    }

    void end_squatter() {
        box.write_file(end_file, "");
        if (squatter_thread_.joinable()) squatter_thread_.join();
    }

    void TearDown() override {
        if (squatter_thread_.joinable()) end_squatter();
    }

    static constexpr const char* ready_file = "squatter-ready";
    static constexpr const char* end_file = "squatter-end";
    fs::path squatter_;
    std::thread squatter_thread_;
    std::atomic<bool> squatter_ended_{false};
    run_result squatter_result_;
};

TEST_F(squatted_turn, run_warns_once_and_converts) {
    start_squatter();
    if (!fs::exists(box.directory() / ready_file)) {
        end_squatter();
        FAIL() << "the squatter never took the name\n" << summary(squatter_result_);
    }
    const fs::path cli = box.install();
    box.write_file("in.txt", "a\n");
    const auto result = box.run(cli, {"in.txt", "out.txt"});
    end_squatter();

    // Warnings of attempts refused before the converter listened may follow the run's own.
    EXPECT_TRUE(has_outcome(result, {"Converting in.txt to out.txt (LF)\nWrote 1 lines to out.txt\n", "", 0}));
    const std::string first_line = console_text(no_turn + "\n");
    EXPECT_EQ(printable(result.err.bytes().substr(0, first_line.size())), printable(first_line));
    const auto& lines = result.err.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const timed_line& line) { return line.text.rfind("Warning: cannot take", 0) == 0; }),
              1)
        << summary(result);
    EXPECT_EQ(box.read_file("out.txt"), "a\n");
    // The name was the squatter's all along.
    EXPECT_EQ(squatter_result_.exit_status, 0) << summary(squatter_result_);
}

}  // namespace
}  // namespace vek_e2e
