// The user's turn on POSIX: a lock in a directory of the user's own that nobody else can plant or hold.
#include "front_end/user_turn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

namespace vek {
namespace {

namespace fs = std::filesystem;

// These tests drive UserTurn and take_turn against real directories and locks under a temporary
// base that the fixture makes anew for each test. A turn object tries for the lock at place_, and
// later objects on the same place must find it busy until the holder is destroyed. Other tests
// prepare a directory that must be refused, then check the state and the reason given. Where
// console output matters, standard error runs through a pipe, and the lines read from it also tell
// the test when to release the holder.
class UserTurnPosix : public testing::Test {
protected:
    UserTurnPosix() {
        // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own that it may
        // change.
        std::string pattern = (fs::temp_directory_path() / "vek-turn-test-XXXXXX").string();
        base_ = mkdtemp(pattern.data());
        // Only the base exists so far: the directory of the turn is left for try_take to make or
        // for a test to prepare.
        place_ = {(base_ / "vek-converter-test").string(), "turn.lock"};
    }
    ~UserTurnPosix() override {
        std::error_code ignored;
        // Removing a tree needs the owner's rights on its base. Errors go to `ignored`, as a test
        // may have removed the base itself and a destructor must not throw.
        fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(base_, ignored);
    }

    fs::path base_;
    TurnPlace place_;
};

// Whether this process holds a descriptor on `file` that would be passed on to a program it starts.
bool inheritable_descriptor_on(const fs::path& file) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        // A descriptor that closes meanwhile gives an empty path, which matches no file.
        if (fs::read_symlink(entry.path(), ignored) != file) continue;
        const int flags = fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) return true;
    }
    return false;
}

TEST_F(UserTurnPosix, OneRunHoldsTheTurnTheNextGetsItOnceItIsGivenUp) {
    auto first = std::make_unique<UserTurn>(place_);
    ASSERT_EQ(first->try_take(), turn_state::held) << first->failure();
    // lstat does not follow links, so a link to a directory would fail the check below.
    struct stat directory {};
    ASSERT_EQ(lstat(place_.directory.c_str(), &directory), 0);
    EXPECT_TRUE(S_ISDIR(directory.st_mode));
    // The mask keeps the set-id and sticky bits too, so the mode must be 0700 and nothing more.
    EXPECT_EQ(directory.st_mode & 07777, 0700u);
    EXPECT_FALSE(inheritable_descriptor_on(fs::path(place_.directory) / place_.name)) << "the converter would hold it";

    UserTurn second(place_);
    EXPECT_EQ(second.try_take(), turn_state::busy);
    // Whether wait() starts before or after the reset below, it must end with the turn held.
    std::thread waiter([&] { EXPECT_EQ(second.wait(), turn_state::held); });
    first.reset();
    waiter.join();
    // Both objects live in one process, so the lock has to tell them apart; one owned by the whole
    // process would be granted again here.
    EXPECT_EQ(UserTurn(place_).try_take(), turn_state::busy) << "the second run still has it";
}

TEST_F(UserTurnPosix, UsesTheOnePlaceOfThisUserAndNetwork) {
    const TurnPlace place = users_turn_place();
    EXPECT_EQ(place.directory, "/tmp/vek-converter-" + std::to_string(geteuid()));
    struct stat network {};
    // stat follows the link to the namespace itself, so runs in different network namespaces get
    // different lock names.
    ASSERT_EQ(stat("/proc/self/ns/net", &network), 0);
    EXPECT_EQ(place.name, "turn-net-" + std::to_string(network.st_ino) + ".lock");
}

TEST_F(UserTurnPosix, RefusesAPlaceThatAnotherUserCouldPlantOrHold) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& directory)> prepare;
        // A part of the message that tells this reason from the others; the directory's path is
        // checked separately.
        std::string failure_holds;
    };
    const Case cases[] = {
        {"directory open to others", [](const fs::path& d) { mkdir(d.c_str(), 0755); },
         " is open to other users (mode 0755"},
        {"directory writable by all",
         [](const fs::path& d) {
             mkdir(d.c_str(), 0700);
             // The umask trims the mode given to mkdir but not the one given to chmod: under umask
             // 022, mkdir with 01777 would lose the write bits for others.
             chmod(d.c_str(), 01777);
         },
         "(mode 1777"},
        {"link to a private directory",
         [](const fs::path& d) {
             // The target is private and the user's own, so the link alone is the ground for
             // refusal.
             mkdir((d.string() + "-elsewhere").c_str(), 0700);
             symlink((d.string() + "-elsewhere").c_str(), d.c_str());
         },
         " is not a directory"},
        {"a file in its place", [](const fs::path& d) { close(open(d.c_str(), O_CREAT | O_WRONLY, 0600)); },
         " is not a directory"},
        {"lock file is a link",
         [](const fs::path& d) {
             mkdir(d.c_str(), 0700);
             // Opening /dev/null would succeed if the link were followed, so the expected failure
             // to open shows that it is not.
             symlink("/dev/null", (d / "turn.lock").c_str());
         },
         "cannot open "},
        {"lock file is not a plain file",
         [](const fs::path& d) {
             mkdir(d.c_str(), 0700);
             // Opening a FIFO for one direction can block until the other end is opened; try_take
             // has to return all the same.
             mkfifo((d / "turn.lock").c_str(), 0600);
         },
         "turn.lock is not a plain file"},
        {"parent missing", [](const fs::path& d) { fs::remove_all(d.parent_path()); }, "cannot make "},
    };
    for (const auto& c : cases) {
        // Puts the base back should a case have removed it, as "parent missing" does, so the cases
        // can stand in any order.
        fs::create_directories(base_);
        const fs::path directory = base_ / c.name;
        c.prepare(directory);
        UserTurn turn({directory.string(), "turn.lock"});
        EXPECT_EQ(turn.try_take(), turn_state::unavailable) << c.name;
        EXPECT_NE(turn.failure().find(directory.string()), std::string::npos) << c.name << ": " << turn.failure();
        EXPECT_NE(turn.failure().find(c.failure_holds), std::string::npos) << c.name << ": " << turn.failure();
        // Waiting must return at once here, since no holder exists whose end would change the
        // answer.
        EXPECT_EQ(turn.wait(), turn_state::unavailable) << c.name;
    }
}

// Standard error led into a pipe for as long as it lives, so that a test can wait for a line.
class StderrPipe {
public:
    StderrPipe() {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe");
        read_end_ = ends[0];
        saved_ = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        // Descriptor 2 is now this process's write end, so putting standard error back in the
        // destructor closes it.
        close(ends[1]);
    }
    ~StderrPipe() {
        // Standard error goes back before the read end closes, so that no later write meets a pipe
        // without a reader.
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(read_end_);
    }
    StderrPipe(const StderrPipe&) = delete;
    StderrPipe& operator=(const StderrPipe&) = delete;

    // Waits for the next whole line; what came by then if it takes far longer than a line needs.
    std::string next_line() {
        std::string line;
        char c = 0;
        pollfd readable{read_end_, POLLIN, 0};
        // One byte at a time leaves whatever follows the newline in the pipe for the next call.
        // The ten seconds start again with each byte.
        while (poll(&readable, 1, 10000) == 1 && read(read_end_, &c, 1) == 1) {
            line += c;
            if (c == '\n') break;
        }
        return line;
    }

private:
    int read_end_ = -1;
    int saved_ = -1;
};

// What the console is told: one warning for a run that waits, one error line with the reason where
// there is no turn to be had.
TEST_F(UserTurnPosix, TakingTheTurnSaysOnceThatItWaitsOrWhyItCannot) {
    auto holder = std::make_unique<UserTurn>(place_);
    ASSERT_EQ(holder->try_take(), turn_state::held);
    UserTurn waiter(place_);
    std::string warning;
    std::string refusal;
    bool taken = false;
    bool refused = true;
    const fs::path open_directory = base_ / "open";
    ASSERT_EQ(mkdir(open_directory.c_str(), 0755), 0);
    {
        StderrPipe stderr_lines;
        std::thread waiting([&] { taken = take_turn(waiter); });
        // The waiter warns before it blocks: once the warning is out, the holder gives the turn up.
        warning = stderr_lines.next_line();
        // Releasing any earlier could let the waiter take the turn without a warning, and
        // next_line would then run into its timeout.
        holder.reset();
        waiting.join();
        UserTurn unavailable({open_directory.string(), "turn.lock"});
        refused = !take_turn(unavailable);
        // A second warning from the waiter would be read here in place of the error, so this also
        // checks that it warned once.
        refusal = stderr_lines.next_line();
    }
    EXPECT_TRUE(taken);
    EXPECT_EQ(warning, "Warning: another conversion is running; waiting for it to end\n");
    EXPECT_TRUE(refused);
    EXPECT_EQ(refusal, "Error: cannot take turns with other runs: " + open_directory.string() +
                           " is open to other users (mode 0755; it must be 0700)\n");
}

TEST_F(UserTurnPosix, RefusesADirectoryOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user here";
    // The mode is the accepted 0700, which leaves the owner as the only ground for refusal.
    ASSERT_EQ(mkdir(place_.directory.c_str(), 0700), 0);
    ASSERT_EQ(chown(place_.directory.c_str(), 65534, 65534), 0);
    UserTurn turn(place_);
    EXPECT_EQ(turn.try_take(), turn_state::unavailable);
    EXPECT_EQ(turn.failure(), place_.directory + " belongs to another user (uid 65534)");
}

}  // namespace
}  // namespace vek
