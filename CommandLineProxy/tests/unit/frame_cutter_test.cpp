// Frame cutting: whole frames only, markers anywhere, and a search that survives any split.
#include "protocol/frame_cutter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek {
namespace {

struct CutCase {
    std::string pending;
    std::vector<std::string> bodies;
    std::size_t keep_from;  // unfinished_frame_start after the last body

    friend void PrintTo(const CutCase& cut_case, std::ostream* out) { *out << '"' << cut_case.pending << '"'; }
};

class ExtractMessage : public testing::TestWithParam<CutCase> {};

TEST_P(ExtractMessage, CutsWholeFramesAndKeepsWhatMayStillBecomeOne) {
    const CutCase& c = GetParam();
    std::vector<std::string> bodies;
    std::size_t position = 0;
    while (const auto body = extract_message(c.pending, position)) bodies.emplace_back(*body);
    EXPECT_EQ(bodies, c.bodies);
    EXPECT_EQ(unfinished_frame_start(c.pending, position), c.keep_from);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractMessage,
                         testing::Values(CutCase{"", {}, 0},
                                         // The last byte of an end marker may open the next frame, so it is kept.
                                         CutCase{"@VEK@@VEK_END@", {""}, 13},
                                         CutCase{"junk@VEK@body@VEK_END@", {"body"}, 21},
                                         CutCase{"@VEK@a@VEK_END@@VEK@b@VEK_END@", {"a", "b"}, 29},
                                         // Between frames, bytes belong to no frame and are dropped.
                                         CutCase{"@VEK@a@VEK_END@xx@VEK_END@yy@VEK@b@VEK_END@zz", {"a", "b"}, 45},
                                         // An unfinished frame is not cut; it is kept from its start marker.
                                         CutCase{"@VEK@partial", {}, 0}, CutCase{"@VEK@a@VEK_END@@VEK@par", {"a"}, 15},
                                         CutCase{"@VEK@a@VEK_END@@VEK@b@VEK_E", {"a"}, 15},
                                         // A tail that may be the beginning of a start marker is kept.
                                         CutCase{"@VEK@a@VEK_END@@VE", {"a"}, 15}, CutCase{"garbage@", {}, 7},
                                         CutCase{"garbage", {}, 7},
                                         // No start marker: nothing is cut, whatever else is there.
                                         CutCase{"text@VEK_END@", {}, 12},
                                         // The frame runs from its first start marker to the first end marker.
                                         CutCase{"@VEK@a@VEK@b@VEK_END@", {"a@VEK@b"}, 20},
                                         // An end marker overlapping the start marker does not end the frame.
                                         CutCase{"@VEK@VEK_END@", {}, 0},
                                         // The end marker's last byte can open the next frame.
                                         CutCase{"@VEK@a@VEK_END@VEK@b@VEK_END@", {"a", "b"}, 28}));

// Feeds `stream` to a search in pieces, the way reads append to a buffer, and
// returns where the first whole frame ends (or npos).
std::size_t first_frame_end(const std::string& stream, const std::vector<std::size_t>& cut_points) {
    WholeFrameSearch search;
    std::size_t searched = 0;
    std::size_t arrived = 0;
    std::vector<std::size_t> ends = cut_points;
    ends.push_back(stream.size());
    for (const std::size_t end : ends) {
        arrived = end;
        const auto step = search.look(std::string_view(stream).substr(searched, arrived - searched));
        searched += step.resume_at;
        if (step.found) return searched;
    }
    return std::string::npos;
}

TEST(WholeFrameSearch, FindsTheFirstFrameEndWhereverTheStreamIsSplit) {
    const std::vector<std::pair<std::string, std::size_t>> streams = {
        {"@VEK@@STATUS@hello@VEK_END@@VEK@x@VEK_END@", 27},
        {"junk@VE@VEK@a@VEK_END@", 22},
        {"@VEK@VEK_END@more@VEK_END@", 26},
        {"@VEK_END@@VEK@@VEK_END@", 23},
        {"@VEK@unfinished@VEK_EN", std::string::npos},
    };
    for (const auto& [stream, expected] : streams) {
        EXPECT_EQ(first_frame_end(stream, {}), expected) << stream;
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            EXPECT_EQ(first_frame_end(stream, {cut}), expected) << stream << " cut at " << cut;
        }
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < stream.size(); ++cut) every_byte.push_back(cut);
        EXPECT_EQ(first_frame_end(stream, every_byte), expected) << stream << " byte by byte";
    }
}

TEST(WholeFrameSearch, LooksAtEachByteOfALargeFrameAboutOnce) {
    WholeFrameSearch search;
    std::size_t looked_at = 0;
    std::string buffer = "@VEK@";
    std::size_t searched = 0;
    for (int read = 0; read < 1000; ++read) {
        buffer.append(1000, 'x');
        const auto step = search.look(std::string_view(buffer).substr(searched));
        looked_at += buffer.size() - searched;
        searched += step.resume_at;
        ASSERT_FALSE(step.found);
    }
    EXPECT_LT(looked_at, buffer.size() + 1000 * 8 + 8);
}

}  // namespace
}  // namespace vek
