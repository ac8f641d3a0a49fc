// The conversion's output on POSIX: all of it or nothing, with the rights a plain write would leave.
#include "output_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vek_standin::write_output_file;

// Nobody, whom a test that needs an ordinary user becomes when it runs as root.
constexpr uid_t ordinary_user = 65534;

class StandinOutputFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vek_standin_output_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    fs::path at(const std::string& name) const { return directory_ / name; }

    void write(const std::string& name, const std::string& content, mode_t mode = 0644) const {
        std::ofstream(at(name), std::ios::binary) << content;
        ASSERT_EQ(chmod(at(name).c_str(), mode), 0);
    }

    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(at(name), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    mode_t mode_of(const std::string& name) const {
        struct stat status {};
        return stat(at(name).c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    // What the directory holds, in order: a file left behind shows here.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(directory_)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path directory_;
};

TEST_F(StandinOutputFile, GivesANewFileThePlainCreatesModeAndAnExistingOneItsOwn) {
    write("kept.txt", "old\n", 0604);
    const mode_t previous = umask(027);
    const bool created = write_output_file(at("new.txt"), "new\n");
    const bool replaced = write_output_file(at("kept.txt"), "replaced\n");
    umask(previous);
    ASSERT_TRUE(created);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(read("new.txt"), "new\n");
    EXPECT_EQ(mode_of("new.txt"), 0640u);
    EXPECT_EQ(read("kept.txt"), "replaced\n");
    EXPECT_EQ(mode_of("kept.txt"), 0604u);
    EXPECT_EQ(names(), (std::vector<std::string>{"kept.txt", "new.txt"}));
}

// The file a link names is replaced, also where it does not exist yet; the links stay links.
TEST_F(StandinOutputFile, FollowsLinksToTheFilesTheyName) {
    write("real.txt", "old\n");
    fs::create_directory(at("sub"));
    fs::create_symlink("real.txt", at("link"));
    fs::create_symlink("sub/made.txt", at("dangling"));
    ASSERT_TRUE(write_output_file(at("link"), "through the link\n"));
    ASSERT_TRUE(write_output_file(at("dangling"), "made\n"));
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_TRUE(fs::is_symlink(at("dangling")));
    EXPECT_EQ(read("real.txt"), "through the link\n");
    EXPECT_EQ(read("sub/made.txt"), "made\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "link", "real.txt", "sub"}));
}

// A write that fails midway, as on a full disk (a file size limit here), leaves an existing
// target's old content, no target where there was none, and nothing beside them.
TEST_F(StandinOutputFile, LeavesTheTargetAsItWasWhereAWriteFailsMidway) {
    write("existing.txt", "old\n");
    const std::string content(64 * 1024, 'x');
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 4096;
    const auto previous_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool existing_written = write_output_file(at("existing.txt"), content);
    const bool missing_written = write_output_file(at("missing.txt"), content);
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previous_handler);
    EXPECT_FALSE(existing_written);
    EXPECT_FALSE(missing_written);
    EXPECT_EQ(read("existing.txt"), "old\n");
    EXPECT_EQ(names(), std::vector<std::string>{"existing.txt"});
}

// A read-only file refuses a plain write, so it must refuse its replacement too. Root writes
// one all the same: as root, the write is made by an ordinary user in a child.
TEST_F(StandinOutputFile, LeavesAReadOnlyFileAsAPlainWriteWould) {
    write("read-only.txt", "old\n", 0444);
    bool written = false;
    if (geteuid() != 0) {
        written = write_output_file(at("read-only.txt"), "new\n");
    } else {
        ASSERT_EQ(chown(directory_.c_str(), ordinary_user, ordinary_user), 0);
        ASSERT_EQ(chown(at("read-only.txt").c_str(), ordinary_user, ordinary_user), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(ordinary_user) != 0 || setuid(ordinary_user) != 0) _exit(2);
            _exit(write_output_file(at("read-only.txt"), "new\n") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become uid " << ordinary_user << " here";
        written = WEXITSTATUS(status) == 0;
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(read("read-only.txt"), "old\n");
    EXPECT_EQ(names(), std::vector<std::string>{"read-only.txt"});
}

// A pipe cannot be put in another file's place: what is written to it goes through as it comes.
TEST_F(StandinOutputFile, WritesAPipeInPlace) {
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    const int reader = open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(write_output_file(at("pipe"), "through\n"));
    char received[16] = {};
    EXPECT_EQ(::read(reader, received, sizeof received), 8);
    close(reader);
    EXPECT_EQ(std::string(received), "through\n");
    EXPECT_TRUE(fs::is_fifo(at("pipe")));
}

}  // namespace
