// The frame reader: whole frames only, markers anywhere, the same frames however reads split the stream, and only a
// frame in progress held.
#include "protocol/frame_reader.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "plain_replies.hpp"
#include "protocol/utf8_repair.hpp"
#include "replay.hpp"

namespace vek {
namespace {

// A frame as the reader handed it out, copied out of the held bytes.
struct FrameRead {
    std::string body;
    std::string message;
    bool message_is_utf8 = false;
    KindMarkers kinds;

    auto tied() const {
        return std::tie(body, message, message_is_utf8, kinds.complete, kinds.error, kinds.warning, kinds.status);
    }
    bool operator==(const FrameRead& other) const { return tied() == other.tied(); }
};

std::ostream& operator<<(std::ostream& out, const FrameRead& frame) {
    return out << testing::PrintToString(frame.body) << (frame.message_is_utf8 ? "" : " (malformed)");
}

struct FramesRead {
    std::vector<FrameRead> frames;
    std::string kept;  // held after the last read, once let go of what no frame needs
    bool held_only_what_frames_need = true;

    bool operator==(const FramesRead& other) const {
        return frames == other.frames && kept == other.kept &&
               held_only_what_frames_need == other.held_only_what_frames_need;
    }
};

std::ostream& operator<<(std::ostream& out, const FramesRead& read) {
    for (const FrameRead& frame : read.frames) out << '[' << frame << "] ";
    out << "kept " << testing::PrintToString(read.kept);
    if (!read.held_only_what_frames_need) out << " (held bytes that no frame needs)";
    return out;
}

// Feeds the reader as the intake does: each read appended to the held bytes
// (which move as the string grows), every whole frame taken, then what let_go
// says dropped.
FramesRead read_frames(const std::string& stream, const std::vector<std::size_t>& cut_points) {
    FramesRead read;
    FrameReader reader;
    std::string held;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cut_points;
    ends.push_back(stream.size());
    for (const std::size_t end : ends) {
        held.append(stream, from, end - from);
        from = end;
        while (const auto frame = extract_message(reader, held)) {
            read.frames.push_back(
                {std::string(frame->body), std::string(frame->message), frame->message_is_utf8, frame->kinds});
        }
        held.erase(0, let_go(reader));
        const bool from_start_marker = held.compare(0, 5, "@VEK@") == 0;
        if (reader.in_frame ? !from_start_marker : held.size() >= 5) read.held_only_what_frames_need = false;
    }
    read.kept = held;
    return read;
}

struct ReaderCase {
    const char* name;
    std::string stream;
    std::vector<std::string> bodies;
    std::string kept;

    friend void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }
};

class FrameReaderCases : public testing::TestWithParam<ReaderCase> {};

TEST_P(FrameReaderCases, HandsOutTheSameFramesAndKeepsTheSameBytesHoweverTheReadsSplitTheStream) {
    const ReaderCase& c = GetParam();
    const auto replay = replay::replay_every_split(
        c.stream, [&](const std::vector<std::size_t>& cuts) { return read_frames(c.stream, cuts); }, true);
    EXPECT_EQ(replay.difference, "");
    std::vector<std::string> bodies;
    for (const FrameRead& frame : replay.whole.frames) bodies.push_back(frame.body);
    EXPECT_EQ(bodies, c.bodies);
    EXPECT_EQ(replay.whole.kept, c.kept);
    EXPECT_TRUE(replay.whole.held_only_what_frames_need);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameReaderCases,
    testing::Values(
        ReaderCase{"Nothing", "", {}, ""},
        // The last byte of an end marker may open the next frame, so it is kept.
        ReaderCase{"EmptyBody", "@VEK@@VEK_END@", {""}, "@"},
        ReaderCase{"BytesInFrontAreDropped", "junk@VEK@body@VEK_END@", {"body"}, "@"},
        ReaderCase{"BackToBack", "@VEK@a@VEK_END@@VEK@b@VEK_END@", {"a", "b"}, "@"},
        ReaderCase{"BytesBetweenFramesAreDropped", "@VEK@a@VEK_END@xx@VEK_END@yy@VEK@b@VEK_END@zz", {"a", "b"}, ""},
        ReaderCase{"KindsAndNoise", "@VEK@@STATUS@hello@VEK_END@@VEK@x@VEK_END@", {"@STATUS@hello", "x"}, "@"},
        // An unfinished frame is not handed out; it is kept from its start marker.
        ReaderCase{"UnfinishedFrame", "@VEK@partial", {}, "@VEK@partial"},
        ReaderCase{"UnfinishedFrameAfterAWholeOne", "@VEK@a@VEK_END@@VEK@par", {"a"}, "@VEK@par"},
        ReaderCase{"UnfinishedEndMarker", "@VEK@a@VEK_END@@VEK@b@VEK_E", {"a"}, "@VEK@b@VEK_E"},
        ReaderCase{"OnlyAnUnfinishedFrame", "@VEK@unfinished@VEK_EN", {}, "@VEK@unfinished@VEK_EN"},
        ReaderCase{"UnfinishedKindMarker", "@VEK@@STATUS@a@VEK_END@@VEK@@STAT", {"@STATUS@a"}, "@VEK@@STAT"},
        ReaderCase{"LongUnfinishedFrame", "junk@VEK@" + std::string(1000, 'x'), {}, "@VEK@" + std::string(1000, 'x')},
        // Outside a frame only a tail that may begin a start marker is kept.
        ReaderCase{"TailThatMayBeginAStartMarker", "@VEK@a@VEK_END@@VE", {"a"}, "@VE"},
        ReaderCase{"GarbageEndingInAnAt", "garbage@", {}, "@"}, ReaderCase{"Garbage", "garbage", {}, ""},
        ReaderCase{"GarbageEndingInMostOfAStartMarker", "garbage@VEK", {}, "@VEK"},
        ReaderCase{"PartialStartMarkers", "@VE@V", {}, "@V"},
        ReaderCase{"PartialMarkersInNoise", "junk@VE@VEK@a@VEK_END@", {"a"}, "@"},
        // No start marker: nothing is handed out, whatever else is there.
        ReaderCase{"EndMarkerWithoutStart", "text@VEK_END@", {}, "@"},
        ReaderCase{"EndMarkerBeforeAFrame", "@VEK_END@@VEK@@VEK_END@", {""}, "@"},
        // The frame runs from its first start marker to the first end marker.
        ReaderCase{"StartMarkerInsideABody", "@VEK@a@VEK@b@VEK_END@", {"a@VEK@b"}, "@"},
        // An end marker overlapping the start marker does not end the frame.
        ReaderCase{"EndMarkerOverlappingTheStartMarker", "@VEK@VEK_END@", {}, "@VEK@VEK_END@"},
        ReaderCase{"FrameAfterAnOverlappingEndMarker", "@VEK@VEK_END@more@VEK_END@", {"VEK_END@more"}, "@"},
        // The end marker's last byte can open the next frame.
        ReaderCase{"EndMarkerSharesItsLastByte", "@VEK@a@VEK_END@VEK@b@VEK_END@", {"a", "b"}, "@"},
        ReaderCase{"ManyPartialMarkers", "@@VE@VEK_@VEK@@VEK@c@VEK_END@@VEK_END@@VEK@", {"@VEK@c"}, "@VEK@"},
        ReaderCase{
            "NoiseAndAnUnfinishedStartMarker", "@VEK@a@VEK_END@xx@VEK_END@yy@VEK@b@VEK_END@zz@VE", {"a", "b"}, "@VE"}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

// What the reader learns in its one pass about a frame (the message, whether
// it is well-formed, where the kind markers are) must be what cutting the
// frame and then searching its body question by question finds.
void expect_agrees_with_the_plain_model(const std::string& stream, const std::vector<std::size_t>& cut_points) {
    const FramesRead read = read_frames(stream, cut_points);
    const std::vector<std::string_view> bodies = plain::frame_bodies(stream);
    ASSERT_EQ(read.frames.size(), bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::string_view message = plain::message_of(bodies[i]);
        const KindMarkers kinds = plain::kind_markers(message);
        const FrameRead expected{std::string(bodies[i]), std::string(message),
                                 well_formed_utf8_length(message) == message.size(), kinds};
        EXPECT_EQ(read.frames[i], expected) << "frame " << i;
    }
}

TEST(FrameReader, LearnsWhatThePlainModelFindsInSmallFrames) {
    const std::vector<std::string> streams = {
        "",
        "@VEK@",
        "@VEK@@VEK_END@",
        "@VEK@@STATUS@hi@VEK_END@@VEK@@WARNING@w@STATUS@s@VEK_END@",
        "x@VEK@@ERROR@3@ERROR_CODE_END@e@VEK_END@yy@VEK@@COMPLETE@@VEK_END@",
        // The next frame right after an end marker, sharing its last '@' or not, or after stray bytes.
        "@VEK@a@VEK_END@VEK@b@VEK_END@@VEK@c@VEK_END@@@VEK@d@VEK_END@-@VEK@e@VEK_END@",
        // A marker that runs into the end marker does not lie inside the body.
        "@VEK@x@STATUS@VEK_END@",
        "@VEK@@COMPLETE@VEK_END@",
        "@VEK@@WARNING@VEK_END@",
        // Markers after a NUL are not part of the message.
        std::string("@VEK@@STATUS@a\0@ERROR@1@ERROR_CODE_END@@VEK_END@", 46),
        std::string("@VEK@@STA\0TUS@@VEK_END@", 23),
        // Malformed, truncated and well-formed UTF-8, before and after a NUL.
        "@VEK@@STATUS@\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80@VEK_END@",
        "@VEK@@STATUS@\xC3@VEK_END@",
        "@VEK@@STATUS@\xE2\x82@VEK_END@",
        "@VEK@@STATUS@\xFF ok@VEK_END@",
        std::string("@VEK@@STATUS@ok\0\xFF@VEK_END@", 26),
        std::string("@VEK@@STATUS@\xE2\x82\0@VEK_END@", 25),
        // An unfinished frame after a whole one.
        "@VEK@@STATUS@a@VEK_END@@VEK@@STATUS@b@VEK_E",
    };
    for (const auto& stream : streams) {
        SCOPED_TRACE(testing::PrintToString(stream));
        expect_agrees_with_the_plain_model(stream, {});
        const auto replay = replay::replay_every_split(
            stream, [&](const std::vector<std::size_t>& cuts) { return read_frames(stream, cuts); });
        EXPECT_EQ(replay.difference, "");
    }
}

// A large body is taken in blocks of tens of KiB: whatever straddles the place
// where two meet, or where one read ends and the next begins (a marker, a NUL,
// a multi-byte character, a malformed one), must be seen as in one piece.
TEST(FrameReader, LearnsWhatThePlainModelFindsWhereverAPieceFallsInALargeBody) {
    const std::vector<std::string> pieces = {
        "@VEK_END@",        "@STATUS@",           "@ERROR@7@ERROR_CODE_END@",
        "@COMPLETE@",       std::string(1, '\0'), "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80", "\xE2\x82",           "\xFF",
        "@VEK_END",
    };
    for (std::size_t kib : {32, 64, 96, 128, 256}) {
        const std::size_t boundary = kib * 1024;
        for (const auto& piece : pieces) {
            for (std::size_t before = 0; before <= piece.size() + 1; ++before) {
                // The body is everything after "@VEK@", "@STATUS@" included.
                const std::string stream = "@VEK@@STATUS@" + std::string(boundary - 8 - before, 'a') + piece +
                                           std::string(40 * 1024, 'b') + "@VEK_END@";
                SCOPED_TRACE(testing::PrintToString(piece) + " starting " + std::to_string(before) +
                             " bytes before offset " + std::to_string(boundary) + " of the body");
                expect_agrees_with_the_plain_model(stream, {});
                expect_agrees_with_the_plain_model(stream, {5 + boundary});
            }
        }
    }
}

}  // namespace
}  // namespace vek
