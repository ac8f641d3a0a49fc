// The one-pass frame scan must learn exactly what cutting the frame and then examining its body would.
#include "protocol/frame_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frame_cutter.hpp"
#include "protocol/utf8_repair.hpp"

namespace vek {
namespace {

// Compares the scan with the slow way over every frame of `pending`.
void expect_scan_agrees(const std::string& pending) {
    std::size_t cut_position = 0;
    std::size_t scan_position = 0;
    for (;;) {
        const auto body = extract_message(pending, cut_position);
        const auto frame = scan_next_frame(pending, scan_position);
        ASSERT_EQ(body.has_value(), frame.has_value());
        ASSERT_EQ(cut_position, scan_position);
        if (!body) return;
        ASSERT_EQ(frame->body.data(), body->data());
        ASSERT_EQ(frame->body.size(), body->size());
        const std::string_view message = body->substr(0, body->find('\0'));
        EXPECT_EQ(frame->message_size, message.size());
        EXPECT_EQ(frame->message_is_utf8, well_formed_utf8_length(message) == message.size());
        const KindMarkers expected = find_kind_markers(message);
        EXPECT_EQ(frame->kinds.complete != std::string_view::npos, expected.complete != std::string_view::npos);
        if (expected.complete == std::string_view::npos) {
            // A completion stops the plain search, so the other kinds are compared only without one.
            EXPECT_EQ(frame->kinds.error, expected.error);
            EXPECT_EQ(frame->kinds.warning, expected.warning);
            EXPECT_EQ(frame->kinds.status, expected.status);
        }
    }
}

TEST(FrameScan, AgreesWithCuttingAndExaminingOnSmallFrames) {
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
        // Markers after a NUL are not part of the message.
        std::string("@VEK@@STATUS@a\0@ERROR@1@ERROR_CODE_END@@VEK_END@", 46),
        std::string("@VEK@@STA\0TUS@@VEK_END@", 23),
        // Malformed, truncated and well-formed UTF-8, before and after a NUL.
        "@VEK@@STATUS@\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80@VEK_END@",
        "@VEK@@STATUS@\xC3@VEK_END@",
        "@VEK@@STATUS@\xE2\x82@VEK_END@",
        "@VEK@@STATUS@\xFF ok@VEK_END@",
        std::string("@VEK@@STATUS@ok\0\xFF@VEK_END@", 26),
        // An unfinished frame after a whole one.
        "@VEK@@STATUS@a@VEK_END@@VEK@@STATUS@b@VEK_E",
    };
    for (const auto& stream : streams) {
        SCOPED_TRACE(testing::PrintToString(stream));
        expect_scan_agrees(stream);
    }
}

// A large body is scanned in blocks of tens of KiB and checked in stretches of a few blocks: whatever
// straddles the place where two meet (a marker, a NUL, a multi-byte character, a malformed one) must
// be seen as in one piece.
TEST(FrameScan, AgreesWithCuttingAndExaminingWhereverAPieceFallsInALargeBody) {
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
                std::string stream = "@VEK@@STATUS@" + std::string(boundary - 8 - before, 'a') + piece +
                                     std::string(40 * 1024, 'b') + "@VEK_END@";
                SCOPED_TRACE(testing::PrintToString(piece) + " starting " + std::to_string(before) +
                             " bytes before offset " + std::to_string(boundary) + " of the body");
                expect_scan_agrees(stream);
            }
        }
    }
}

}  // namespace
}  // namespace vek
