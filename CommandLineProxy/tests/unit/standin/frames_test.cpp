// Tests that reply frames are byte-exact, since the CLI parses them marker by marker.
#include "frames.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vek_standin;

// Compares each frame builder's result with the full expected bytes; empty fields keep their
// markers, and an error's code always ends with a marker of its own.
TEST(StandinFrames, BuildsExactWireBytes) {
    EXPECT_EQ(status_frame("Converting a to b (LF)"), "@VEK@@STATUS@Converting a to b (LF)@VEK_END@");
    EXPECT_EQ(warning_frame(""), "@VEK@@WARNING@@VEK_END@");
    EXPECT_EQ(error_frame("3", "Cannot read input file: x"),
              "@VEK@@ERROR@3@ERROR_CODE_END@Cannot read input file: x@VEK_END@");
    EXPECT_EQ(error_frame("", ""), "@VEK@@ERROR@@ERROR_CODE_END@@VEK_END@");
    EXPECT_EQ(complete_frame(), "@VEK@@COMPLETE@@VEK_END@");
    EXPECT_EQ(frame("no kind"), "@VEK@no kind@VEK_END@");
}

TEST(StandinFrames, CarriesNulAndMarkerLikeTextUnchanged) {
    // The length is 1 + 1 + 9 + 1; without it the string would stop at the NUL. An end marker
    // inside the text is not escaped.
    const std::string text("a\0@VEK_END@b", 12);
    EXPECT_EQ(status_frame(text), "@VEK@@STATUS@" + text + "@VEK_END@");
}

}  // namespace
