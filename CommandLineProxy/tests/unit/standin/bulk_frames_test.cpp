// Tests that bulk frames arrive whole, in order and in bounded pieces, and stop when the client leaves.
#include "bulk_frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace vek_standin;

// Runs the bulk senders against a sink that keeps each piece instead of sending it, so the tests
// can check both the joined bytes and where they were cut. The sink holds a pointer to its
// recorder, which must therefore outlive the call and not move. Once accept_limit pieces are
// stored the sink returns false and stores nothing more, as if the client had gone, and the sender
// is then expected to return false too.
struct recorded_pieces {
    std::vector<std::string> pieces;
    std::size_t accept_limit = static_cast<std::size_t>(-1);  // refuse every piece after this many

    piece_sink sink() {
        return [this](std::string_view piece) {
            if (pieces.size() >= accept_limit) {
                return false;
            }
            pieces.emplace_back(piece);
            return true;
        };
    }
    std::string joined() const {
        std::string all;
        for (const auto& piece : pieces) all += piece;
        return all;
    }
};

TEST(StandinBulkFrames, FillStatusIsOneFrameInBoundedPieces) {
    struct fill_case {
        std::uint64_t count;
        std::size_t piece_bytes;
        std::size_t expected_pieces;
    };
    // 13 marker bytes lead, 9 trail: they share the first and the last piece with the text.
    const fill_case cases[] = {{0, 64, 1}, {1, 64, 1}, {51, 64, 1}, {52, 64, 2}, {1000, 100, 11}, {5, 4, 3}, {5, 1, 6}};
    // The 13 leading bytes count towards the piece size but the 9 trailing ones do not: 13 + 51
    // fills 64 and stays one piece, 52 letters need a second, and 1013 bytes at 100 make 11.
    for (const auto& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", pieces of " + std::to_string(c.piece_bytes));
        recorded_pieces recorder;
        EXPECT_TRUE(send_fill_status(c.count, 'z', c.piece_bytes, recorder.sink()));
        EXPECT_EQ(recorder.joined(),
                  "@VEK@@STATUS@" + std::string(static_cast<std::size_t>(c.count), 'z') + "@VEK_END@");
        EXPECT_EQ(recorder.pieces.size(), c.expected_pieces);
        // The last piece is left out because the end marker may take it past the limit: 51 letters
        // at 64 give one piece of 73 bytes. The 13 allows for a limit smaller than the leading
        // markers.
        for (std::size_t i = 0; i + 1 < recorder.pieces.size(); ++i) {
            EXPECT_LE(recorder.pieces[i].size(), std::max<std::size_t>(c.piece_bytes, 13)) << "piece " << i;
        }
    }
}

TEST(StandinBulkFrames, CountStatusNumbersEveryFrameOnceAndNeverSplitsOne) {
    recorded_pieces recorder;
    EXPECT_TRUE(send_count_status(12, "n", 60, recorder.sink()));
    std::string expected;
    for (int i = 1; i <= 12; ++i) expected += "@VEK@@STATUS@n" + std::to_string(i) + "@VEK_END@";
    EXPECT_EQ(recorder.joined(), expected);
    // Twelve frames of 24 or 25 bytes cannot fit in 60, and with a single piece the checks below
    // would prove nothing about splitting.
    ASSERT_GT(recorder.pieces.size(), 1u);
    for (const auto& piece : recorder.pieces) {
        EXPECT_EQ(piece.rfind("@VEK@", 0), 0u) << piece;
        EXPECT_EQ(piece.substr(piece.size() - 9), "@VEK_END@") << piece;
    }

    recorded_pieces nothing;
    EXPECT_TRUE(send_count_status(0, "n", 60, nothing.sink()));
    EXPECT_TRUE(nothing.pieces.empty());
}

TEST(StandinBulkFrames, StopAtTheFirstRefusedPiece) {
    recorded_pieces fill;
    fill.accept_limit = 2;
    EXPECT_FALSE(send_fill_status(1000, 'z', 100, fill.sink()));
    // The refused piece is not recorded, so the count equals the limit.
    EXPECT_EQ(fill.pieces.size(), 2u);

    recorded_pieces count;
    count.accept_limit = 1;
    EXPECT_FALSE(send_count_status(1000, "p", 100, count.sink()));
    EXPECT_EQ(count.pieces.size(), 1u);
}

}  // namespace
