// Frame cutting: whole frames only, markers anywhere, and a search that survives any split.
#include "protocol/frame_cutter.hpp"

#include <gtest/gtest.h>

#include <ostream>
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

struct ArrivalCase {
    FrameSearch before;
    std::string held;
    std::size_t drop;
    bool whole_frame;
    bool frame_open;  // afterwards, unless a whole frame arrived

    friend void PrintTo(const ArrivalCase& arrival_case, std::ostream* out) {
        const std::string& held = arrival_case.held;
        *out << '"' << (held.size() <= 40 ? held : held.substr(0, 20) + "...") << "\" (" << held.size() << " bytes)";
    }
};

class LookAtArrival : public testing::TestWithParam<ArrivalCase> {};

TEST_P(LookAtArrival, KeepsOnlyWhatMayBelongToAFrame) {
    const ArrivalCase& c = GetParam();
    FrameSearch search = c.before;
    const Arrival arrival = look_at_arrival(search, c.held);
    EXPECT_EQ(arrival.drop, c.drop);
    EXPECT_EQ(arrival.whole_frame, c.whole_frame);
    if (!c.whole_frame) EXPECT_EQ(search.frame_open, c.frame_open);
}

const FrameSearch closed{};

INSTANTIATE_TEST_SUITE_P(
    Cases, LookAtArrival,
    testing::Values(ArrivalCase{closed, "", 0, false, false},
                    // Without a start marker only a tail that may begin one is kept.
                    ArrivalCase{closed, "garbage", 7, false, false}, ArrivalCase{closed, "garbage@", 7, false, false},
                    ArrivalCase{closed, "garbage@VEK", 7, false, false},
                    ArrivalCase{closed, "garbage@VEK_END@", 15, false, false},
                    ArrivalCase{closed, "@VE@V", 3, false, false},
                    // A frame opens at its start marker; what is in front of it goes.
                    ArrivalCase{closed, "junk@VEK@body", 4, false, true},
                    ArrivalCase{closed, "junk@VEK@body@VEK_END@", 4, true, true},
                    // An end marker overlapping the start marker does not end the frame.
                    ArrivalCase{closed, "@VEK@VEK_END@", 0, false, true},
                    // An open frame is never dropped from, however long.
                    ArrivalCase{FrameSearch{true, 5}, "@VEK@" + std::string(1000, 'x'), 0, false, true},
                    ArrivalCase{FrameSearch{true, 5}, "@VEK@xx@VEK_END@", 0, true, true},
                    // The search resumes in front of an end marker's beginning
                    // ("@VEK@xxxxxxxx@VEK_EN" arrived before).
                    ArrivalCase{FrameSearch{true, 12}, "@VEK@xxxxxxxx@VEK_END@", 0, true, true}));

// Plays the reader over `stream` cut at `cut_points`: the search says when the
// held bytes hold a whole frame, and cutting stands in for the reply handling.
// Checks at every step that nothing but a frame in progress is held.
std::vector<std::string> bodies_read_in_pieces(const std::string& stream, const std::vector<std::size_t>& cut_points) {
    std::vector<std::string> bodies;
    FrameSearch search;
    std::string held;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cut_points;
    ends.push_back(stream.size());
    for (const std::size_t end : ends) {
        held.append(stream, from, end - from);
        from = end;
        const Arrival arrival = look_at_arrival(search, held);
        held.erase(0, arrival.drop);
        if (arrival.whole_frame) {
            std::size_t position = 0;
            while (const auto body = extract_message(held, position)) bodies.emplace_back(*body);
            held.erase(0, frame_search_after_handling(search, held, unfinished_frame_start(held, position)));
        }
        if (search.frame_open) {
            EXPECT_EQ(held.substr(0, 5), "@VEK@") << "a frame in progress is held from its start marker";
        } else {
            EXPECT_LT(held.size(), 5U) << "no frame is open, yet " << held.size() << " bytes are held";
        }
    }
    return bodies;
}

TEST(FrameSearch, CutsTheSameFramesWhereverTheStreamIsSplitAndHoldsOnlyAFrameInProgress) {
    const std::vector<std::string> streams = {
        "@VEK@@STATUS@hello@VEK_END@@VEK@x@VEK_END@",
        "junk@VE@VEK@a@VEK_END@",
        "@VEK@VEK_END@more@VEK_END@",
        "@VEK_END@@VEK@@VEK_END@",
        "@VEK@unfinished@VEK_EN",
        "@VEK@a@VEK_END@VEK@b@VEK_END@",
        "@VEK@a@VEK@b@VEK_END@",
        "@VEK@a@VEK_END@xx@VEK_END@yy@VEK@b@VEK_END@zz@VE",
        "@@VE@VEK_@VEK@@VEK@c@VEK_END@@VEK_END@@VEK@",
    };
    for (const std::string& stream : streams) {
        std::vector<std::string> expected;
        std::size_t position = 0;
        while (const auto body = extract_message(stream, position)) expected.emplace_back(*body);

        EXPECT_EQ(bodies_read_in_pieces(stream, {}), expected) << stream;
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            EXPECT_EQ(bodies_read_in_pieces(stream, {cut}), expected) << stream << " cut at " << cut;
            for (std::size_t second = cut; second <= stream.size(); ++second) {
                EXPECT_EQ(bodies_read_in_pieces(stream, {cut, second}), expected)
                    << stream << " cut at " << cut << " and " << second;
            }
        }
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < stream.size(); ++cut) every_byte.push_back(cut);
        EXPECT_EQ(bodies_read_in_pieces(stream, every_byte), expected) << stream << " byte by byte";
    }
}

TEST(FrameSearch, LooksAtEachByteOfALargeFrameAboutOnce) {
    FrameSearch search;
    std::size_t looked_at = 0;
    std::string held = "@VEK@";
    for (int read = 0; read < 1000; ++read) {
        held.append(1000, 'x');
        looked_at += held.size() - (search.frame_open ? search.resume_at : 0);
        const Arrival arrival = look_at_arrival(search, held);
        ASSERT_EQ(arrival.drop, 0U);
        ASSERT_FALSE(arrival.whole_frame);
    }
    EXPECT_LT(looked_at, held.size() + 1000 * 8 + 8);
}

}  // namespace
}  // namespace vek
