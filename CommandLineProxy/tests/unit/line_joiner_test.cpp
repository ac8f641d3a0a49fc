// Joining console lines: every line whole and in order, as few writes as that allows, long lines without a copy.
#include "base/line_joiner.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace vek {
namespace {

constexpr std::size_t limit = LineJoiner::piece_limit;

struct Line {
    StandardStream stream;
    std::string text;  // without its line end
};

struct Write {
    StandardStream stream;
    std::string bytes;
    bool long_line;
    const char* first_at;  // where a long line's first part was read from
};

class RecordingWriter final : public PieceWriter {
public:
    std::vector<Write> writes;
    void write_piece(StandardStream stream, std::string_view piece) override {
        writes.push_back({stream, std::string(piece), false, nullptr});
    }
    void write_long_line(StandardStream stream, std::string_view first, std::string_view second,
                         std::string_view line_end) override {
        writes.push_back(
            {stream, std::string(first) + std::string(second) + std::string(line_end), true, first.data()});
    }
};

// Adds each line as its text and "\n", all in one batch.
std::vector<Write> joined_in_one_batch(const std::vector<Line>& lines) {
    RecordingWriter writer;
    LineJoiner joiner(writer);
    joiner.open_batch();
    for (const Line& line : lines) joiner.add(line.stream, line.text, {}, "\n");
    joiner.close_batch();
    return writer.writes;
}

// What the writes of `lines` must come to: each line whole, in one write for its stream and in
// order; no piece over the limit; a long line alone and from where it lay; and a piece ended only
// where the next line goes to the other stream, would not fit, or there is none.
testing::AssertionResult joined_soundly(const std::vector<Line>& lines, const std::vector<Write>& writes) {
    std::size_t next = 0;
    for (std::size_t w = 0; w < writes.size(); ++w) {
        const Write& write = writes[w];
        const std::size_t first_line = next;
        for (std::size_t at = 0; at < write.bytes.size(); ++next) {
            if (next == lines.size()) return testing::AssertionFailure() << "write " << w << " adds to the lines";
            const std::string expected = lines[next].text + "\n";
            if (lines[next].stream != write.stream || write.bytes.compare(at, expected.size(), expected) != 0)
                return testing::AssertionFailure() << "write " << w << " does not hold line " << next << " whole";
            at += expected.size();
        }
        if (write.long_line) {
            if (next - first_line != 1 || write.bytes.size() <= limit)
                return testing::AssertionFailure() << "write " << w << " is a long line, but not one alone";
            if (write.first_at != lines[first_line].text.data())
                return testing::AssertionFailure() << "long line " << first_line << " was copied";
        } else if (write.bytes.size() > limit) {
            return testing::AssertionFailure() << "piece " << w << " holds " << write.bytes.size() << " bytes";
        } else if (next < lines.size() && lines[next].stream == write.stream &&
                   write.bytes.size() + lines[next].text.size() + 1 <= limit) {
            return testing::AssertionFailure() << "piece " << w << " ended though line " << next << " fitted";
        }
    }
    if (next != lines.size()) return testing::AssertionFailure() << "line " << next << " was never written";
    return testing::AssertionSuccess();
}

std::string text_of(std::size_t size, char filler) { return std::string(size, filler); }

TEST(LineJoiner, JoinsLinesSoundlyWhateverTheirSizesAndStreams) {
    const auto output = StandardStream::output;
    const auto error = StandardStream::error;
    const std::vector<std::vector<Line>> cases = {
        {{output, "one"}, {output, "two"}, {error, "three"}, {output, ""}, {output, "four"}},
        // With its line end a line of limit - 1 bytes fills a piece exactly; one more is long.
        {{output, "a"}, {output, text_of(limit - 2, 'b')}, {output, text_of(limit - 1, 'c')}, {output, "d"}},
        {{error, "short"}, {error, text_of(limit, 'x')}, {error, "after"}, {output, text_of(5 * limit, 'y')}},
        {{output, text_of(limit, 'x')}, {output, text_of(limit, 'z')}},
    };
    for (const auto& lines : cases) EXPECT_TRUE(joined_soundly(lines, joined_in_one_batch(lines)));

    // Many lines whose sizes cluster about the limit and its fractions, streams switching at random.
    std::mt19937 random(27);
    for (int round = 0; round < 20; ++round) {
        std::vector<Line> lines;
        for (int i = 0; i < 400; ++i) {
            const std::size_t sizes[] = {random() % 40, random() % 1500, limit - 1 - random() % 3, limit + random() % 3,
                                         random() % (3 * limit)};
            const auto stream = random() % 4 == 0 ? error : output;
            lines.push_back({stream, text_of(sizes[random() % 5], static_cast<char>('a' + i % 26))});
        }
        EXPECT_TRUE(joined_soundly(lines, joined_in_one_batch(lines))) << "round " << round;
    }
}

TEST(LineJoiner, WritesAtOnceOutsideABatchAndWhenTheOutermostBatchCloses) {
    RecordingWriter writer;
    LineJoiner joiner(writer);
    joiner.add(StandardStream::error, "Warning: ", "alone", "\n");
    ASSERT_EQ(writer.writes.size(), 1U);
    EXPECT_EQ(writer.writes[0].bytes, "Warning: alone\n");

    joiner.open_batch();
    joiner.open_batch();
    joiner.add(StandardStream::output, "first", {}, "\n");
    joiner.add(StandardStream::output, "sec", "ond", "\n");
    joiner.close_batch();
    EXPECT_EQ(writer.writes.size(), 1U) << "written before the outermost batch closed";
    joiner.close_batch();
    ASSERT_EQ(writer.writes.size(), 2U);
    EXPECT_EQ(writer.writes[1].bytes, "first\nsecond\n");

    joiner.add(StandardStream::output, "after", {}, "\n");
    ASSERT_EQ(writer.writes.size(), 3U);
    EXPECT_EQ(writer.writes[2].bytes, "after\n");
}

}  // namespace
}  // namespace vek
