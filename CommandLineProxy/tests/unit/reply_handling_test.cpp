// Reply handling from bytes to (stream, line, exit code), whatever the reads look like.
#include "exchange/reply_handling.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>
#include <vector>

#include "frames.hpp"
#include "plain_replies.hpp"
#include "replay.hpp"

namespace vek {
namespace {

using replay::Effect;
using replay::Outcome;
using vek_standin::frame;

// The outcome a case expects: its effects, and whether a completion ended it.
Outcome outcome(std::vector<Effect> effects, bool completed) {
    // Only the two fields the table speaks of are set; others, such as largest_capacity, stay as a
    // new Outcome has them.
    Outcome expected;
    expected.effects = std::move(effects);
    expected.completed = completed;
    return expected;
}

// Statuses go to output, warnings to log and errors to error, as the first case of the table
// shows.
const auto out = ConsoleStream::output;
const auto log = ConsoleStream::log;
const auto err = ConsoleStream::error;

struct ReplyCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string stream;
    Outcome expected;

    friend void PrintTo(const ReplyCase& reply_case, std::ostream* out) { *out << reply_case.name; }
};

class HandleReplies : public testing::TestWithParam<ReplyCase> {
protected:
    // The locale belongs to the process, so each case sets it rather than inherit it. Lines are
    // compared in UTF-8, before any conversion for the console, so "C" does not turn their
    // characters into '?'.
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(HandleReplies, GivesTheSameEffectsForEverySplitOfTheStream) {
    const ReplyCase& c = GetParam();
    // Each call of the lambda reads the stream from its start, cut at the given places. The local
    // variable hides the namespace of the same name, but in front of "::" variables are not looked
    // up, so replay::read_in_pieces still works.
    const auto replay = replay::replay_every_split(
        c.stream, [&](const std::vector<std::size_t>& cuts) { return replay::read_in_pieces(c.stream, cuts); });
    EXPECT_EQ(replay.whole, c.expected) << "one read";
    EXPECT_EQ(replay.difference, "");
    // The plain model takes the stream without cuts and must reach the same outcome, so a changed
    // rule has to be changed in the handling, the model and the table.
    EXPECT_EQ(plain::replies(c.stream), c.expected) << "the plain model";
}

// Goes to the error stream in front of the converter's text when the code is not valid, with exit
// code 1; "0x10" is such a code.
const std::string invalid = "Error: Error code is not valid";

// Kinds rank completion, error, warning, status, wherever their markers stand in the body. A text
// runs to the body's end, so later markers stay in it: "w@STATUS@s". In
// "@ERROR_CODE_END@x@ERROR@12" the end marker comes first, so the code is all that follows
// "@ERROR@", 12, and the text all that follows the end marker. An error without an end marker sets
// no exit code and shows an empty line. The NUL case passes its length, 8 + 6 + 1 + 5 = 20,
// because a string made from the bare literal would already stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandleReplies,
    testing::Values(
        ReplyCase{"KindsGoToTheirStreams",
                  frame("@STATUS@working") + frame("@WARNING@careful") + frame("@ERROR@3@ERROR_CODE_END@broken") +
                      frame("@COMPLETE@"),
                  outcome({Effect::line(out, "working"), Effect::line(log, "careful"), Effect::exit(3),
                           Effect::line(err, "broken")},
                          true)},
        ReplyCase{"CompletionEndsTheExchange", frame("@COMPLETE@") + frame("@STATUS@too late"), outcome({}, true)},
        ReplyCase{"CompletionAnywhereInTheBody", frame("@STATUS@x@COMPLETE@") + frame("@STATUS@too late"),
                  outcome({}, true)},
        ReplyCase{"LaterCodesOverrideEarlierOnes",
                  frame("@ERROR@5@ERROR_CODE_END@a") + frame("@ERROR@0@ERROR_CODE_END@b") + frame("@COMPLETE@"),
                  outcome({Effect::exit(5), Effect::line(err, "a"), Effect::exit(0), Effect::line(err, "b")}, true)},
        ReplyCase{"InvalidCodeSaysSoThenShowsTheText",
                  frame("@ERROR@0x10@ERROR_CODE_END@bad code") + frame("@COMPLETE@"),
                  outcome({Effect::exit(1), Effect::line(err, invalid), Effect::line(err, "bad code")}, true)},
        ReplyCase{"ErrorWithoutCodeEndIsAnEmptyLine", frame("@ERROR@7 no end marker") + frame("@COMPLETE@"),
                  outcome({Effect::line(err, "")}, true)},
        ReplyCase{"CodeEndInFrontOfTheErrorMarkerLeavesTheCodeToTheEnd",
                  frame("@ERROR_CODE_END@x@ERROR@12") + frame("@COMPLETE@"),
                  outcome({Effect::exit(12), Effect::line(err, "x@ERROR@12")}, true)},
        ReplyCase{"ErrorOutranksWarningAndStatus",
                  frame("@STATUS@s@WARNING@w@ERROR@2@ERROR_CODE_END@e") + frame("@WARNING@w@STATUS@s"),
                  outcome({Effect::exit(2), Effect::line(err, "e"), Effect::line(log, "w@STATUS@s")}, false)},
        ReplyCase{"TextInFrontOfTheKindMarkerIsDropped", frame("prefix@STATUS@shown"),
                  outcome({Effect::line(out, "shown")}, false)},
        ReplyCase{"TextsAreNeitherTrimmedNorSplit", frame("@STATUS@  two\nlines  ") + frame("@STATUS@"),
                  outcome({Effect::line(out, "  two\nlines  "), Effect::line(out, "")}, false)},
        ReplyCase{"BodiesWithoutKindAreIgnored", frame("nothing here") + frame("@STATUS@after"),
                  outcome({Effect::line(out, "after")}, false)},
        ReplyCase{"EmptyBodyDoesNotHideTheFramesAfterIt", frame("") + frame("@STATUS@after"),
                  outcome({Effect::line(out, "after")}, false)},
        ReplyCase{"BytesOutsideFramesAreDropped",
                  "noise" + frame("@STATUS@a") + "@VEK_END@more noise" + frame("@STATUS@b") + "tail",
                  outcome({Effect::line(out, "a"), Effect::line(out, "b")}, false)},
        ReplyCase{"UnfinishedFrameIsNotShown", frame("@STATUS@done") + "@VEK@@STATUS@half",
                  outcome({Effect::line(out, "done")}, false)},
        // Kinds, codes and where texts begin are read in the body as sent, and
        // the texts go on in UTF-8: converted first, a character of a double-
        // byte code page can end in an '@' (U+4E00 is A4 40 in Big5), and
        // Windows turns fullwidth letters into ASCII ones.
        ReplyCase{
            "MarkerLookAlikesInsideATextAreText",
            frame("@STATUS@\xE4\xB8\x80"
                  "COMPLETE@ x") +
                frame("@STATUS@\xEF\xBC\xA0\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5"
                      "\xEF\xBC\xB4\xEF\xBC\xA5\xEF\xBC\xA0") +
                frame("@ERROR@5@ERROR_CODE_END@failed") + frame("@COMPLETE@"),
            outcome({Effect::line(out,
                                  "\xE4\xB8\x80"
                                  "COMPLETE@ x"),
                     Effect::line(out,
                                  "\xEF\xBC\xA0\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5"
                                  "\xEF\xBC\xB4\xEF\xBC\xA5\xEF\xBC\xA0"),
                     Effect::exit(5), Effect::line(err, "failed")},
                    true)},
        ReplyCase{"ErrorCodeIsReadAsSent",
                  frame("@ERROR@\xEF\xBC\x97@ERROR_CODE_END@fullwidth seven") + frame("@COMPLETE@"),
                  outcome({Effect::exit(1), Effect::line(err, invalid), Effect::line(err, "fullwidth seven")}, true)},
        ReplyCase{"MalformedTextsAreRepairedAndTheRestKept",
                  frame("@STATUS@caf\xE9 \xC3\xA9") + frame("@ERROR@2@ERROR_CODE_END@\xFF\xC3"),
                  outcome({Effect::line(out, "caf\xEF\xBF\xBD \xC3\xA9"), Effect::exit(2),
                           Effect::line(err, "\xEF\xBF\xBD\xEF\xBF\xBD")},
                          false)},
        // "@WARNING@VEK_END@": the kind marker's last '@' is the end marker's first, so the body
        // is "@WARNING" and holds no kind; the same for every kind and for the code's end marker.
        ReplyCase{"MarkerRunningIntoTheEndMarkerIsNone",
                  std::string("@VEK@@STATUS@VEK_END@@VEK@@WARNING@VEK_END@@VEK@@ERROR@VEK_END@") +
                      "@VEK@@COMPLETE@VEK_END@@VEK@@ERROR@4@ERROR_CODE_END@VEK_END@" + frame("@STATUS@after"),
                  outcome({Effect::line(err, ""), Effect::line(out, "after")}, false)},
        ReplyCase{"BodyEndsAtItsFirstNul", frame(std::string("@STATUS@before\0after", 20)),
                  outcome({Effect::line(out, "before")}, false)}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

// A fast converter's burst: every frame of one read is shown once, in order.
TEST(HandleReplies, ShowsEveryOneOfManyFramesInOneRead) {
    // A plain TEST does not run the SetUp of the class HandleReplies, so the locale is set here.
    std::setlocale(LC_ALL, "C");
    std::string received;
    // Numbered texts make a lost, repeated or misplaced frame show up as a wrong number at its
    // index.
    for (int i = 0; i < 300000; ++i) received += vek_standin::status_frame(std::to_string(i));
    received += vek_standin::complete_frame();
    // No cuts and a read size of the whole stream: all frames arrive at once, and no later read
    // comes to bring out those left in the buffer.
    const Outcome shown = replay::read_in_pieces(received, {}, received.size());
    EXPECT_TRUE(shown.completed);
    // The completion adds no effect, so the count is that of the status frames. It is checked
    // first because the loop runs over what was shown and would not notice frames missing at the
    // end.
    ASSERT_EQ(shown.effects.size(), 300000u);
    for (std::size_t i = 0; i < shown.effects.size(); ++i) {
        // Stops at the first mismatch, since one lost frame would shift all the later ones and
        // fail for each.
        ASSERT_EQ(shown.effects[i], Effect::line(ConsoleStream::output, std::to_string(i)));
    }
}

}  // namespace
}  // namespace vek
