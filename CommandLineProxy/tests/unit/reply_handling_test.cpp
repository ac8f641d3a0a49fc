// Reply handling from bytes to (stream, line, exit code), whatever the reads look like.
#include "exchange/reply_handling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "exchange/reply_intake.hpp"
#include "frame_text.hpp"

namespace vek {
namespace {

// One effect of the replies: a console line, or a store to the exit status.
struct Effect {
    std::optional<ConsoleStream> stream;
    std::string text;
    std::int32_t exit_code = 0;

    static Effect line(ConsoleStream s, std::string t) { return {s, std::move(t), 0}; }
    static Effect exit(std::int32_t code) { return {std::nullopt, {}, code}; }
    bool operator==(const Effect& other) const {
        return stream == other.stream && text == other.text && exit_code == other.exit_code;
    }
};

std::ostream& operator<<(std::ostream& out, const Effect& effect) {
    if (!effect.stream) return out << "exit " << effect.exit_code;
    const char* names[] = {"out", "log", "err"};
    return out << names[static_cast<int>(*effect.stream)] << " \"" << effect.text << '"';
}

class Recorder final : public ReplySink {
public:
    std::vector<Effect> effects;
    void set_exit_code(std::int32_t exit_code) override { effects.push_back(Effect::exit(exit_code)); }
    void write_line(ConsoleStream stream, std::string_view text) override {
        effects.push_back(Effect::line(stream, std::string(text)));
    }
};

struct Outcome {
    std::vector<Effect> effects;
    bool completed = false;
    bool operator==(const Outcome& other) const { return effects == other.effects && completed == other.completed; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    out << (outcome.completed ? "completed:" : "open:");
    for (const Effect& effect : outcome.effects) out << " [" << effect << ']';
    return out;
}

// Plays the reader: each piece arrives as the reads bring it, and the intake
// hands the held bytes to the reply handling once they hold a whole frame.
Outcome read_in_pieces(const std::string& stream, const std::vector<std::size_t>& cut_points) {
    Recorder recorder;
    ReplyIntake intake;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cut_points;
    ends.push_back(stream.size());
    for (const std::size_t end : ends) {
        while (from < end) {
            const ReceiveBuffer::Room room = intake.buffer.prepare_room();
            const std::size_t size = std::min(room.size, end - from);
            stream.copy(room.data, size, from);
            from += size;
            if (take_in(intake, size, recorder)) return {recorder.effects, true};
        }
    }
    return {recorder.effects, false};
}

const auto out = ConsoleStream::output;
const auto log = ConsoleStream::log;
const auto err = ConsoleStream::error;

struct ReplyCase {
    const char* name;
    std::string stream;
    Outcome expected;

    friend void PrintTo(const ReplyCase& reply_case, std::ostream* out) { *out << reply_case.name; }
};

class HandleReplies : public testing::TestWithParam<ReplyCase> {
protected:
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(HandleReplies, GivesTheSameEffectsForEverySplitOfTheStream) {
    const ReplyCase& c = GetParam();
    EXPECT_EQ(read_in_pieces(c.stream, {}), c.expected) << "one read";
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
        ASSERT_EQ(read_in_pieces(c.stream, {cut}), c.expected) << "split at " << cut;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) every_byte.push_back(cut);
    EXPECT_EQ(read_in_pieces(c.stream, every_byte), c.expected) << "byte by byte";
}

const std::string invalid = "Error: Error code is not valid";

INSTANTIATE_TEST_SUITE_P(
    Cases, HandleReplies,
    testing::Values(
        ReplyCase{
            "KindsGoToTheirStreams",
            frame("@STATUS@working") + frame("@WARNING@careful") + frame("@ERROR@3@ERROR_CODE_END@broken") +
                frame("@COMPLETE@"),
            {{Effect::line(out, "working"), Effect::line(log, "careful"), Effect::exit(3), Effect::line(err, "broken")},
             true}},
        ReplyCase{"CompletionEndsTheExchange", frame("@COMPLETE@") + frame("@STATUS@too late"), {{}, true}},
        ReplyCase{"CompletionAnywhereInTheBody", frame("@STATUS@x@COMPLETE@") + frame("@STATUS@too late"), {{}, true}},
        ReplyCase{"LaterCodesOverrideEarlierOnes",
                  frame("@ERROR@5@ERROR_CODE_END@a") + frame("@ERROR@0@ERROR_CODE_END@b") + frame("@COMPLETE@"),
                  {{Effect::exit(5), Effect::line(err, "a"), Effect::exit(0), Effect::line(err, "b")}, true}},
        ReplyCase{"InvalidCodeSaysSoThenShowsTheText",
                  frame("@ERROR@0x10@ERROR_CODE_END@bad code") + frame("@COMPLETE@"),
                  {{Effect::exit(1), Effect::line(err, invalid), Effect::line(err, "bad code")}, true}},
        ReplyCase{"ErrorWithoutCodeEndIsAnEmptyLine",
                  frame("@ERROR@7 no end marker") + frame("@COMPLETE@"),
                  {{Effect::line(err, "")}, true}},
        ReplyCase{"CodeEndInFrontOfTheErrorMarkerLeavesTheCodeToTheEnd",
                  frame("@ERROR_CODE_END@x@ERROR@12") + frame("@COMPLETE@"),
                  {{Effect::exit(12), Effect::line(err, "x@ERROR@12")}, true}},
        ReplyCase{"ErrorOutranksWarningAndStatus",
                  frame("@STATUS@s@WARNING@w@ERROR@2@ERROR_CODE_END@e") + frame("@WARNING@w@STATUS@s"),
                  {{Effect::exit(2), Effect::line(err, "e"), Effect::line(log, "w@STATUS@s")}, false}},
        ReplyCase{
            "TextInFrontOfTheKindMarkerIsDropped", frame("prefix@STATUS@shown"), {{Effect::line(out, "shown")}, false}},
        ReplyCase{"TextsAreNeitherTrimmedNorSplit",
                  frame("@STATUS@  two\nlines  ") + frame("@STATUS@"),
                  {{Effect::line(out, "  two\nlines  "), Effect::line(out, "")}, false}},
        ReplyCase{"BodiesWithoutKindAreIgnored",
                  frame("nothing here") + frame("@STATUS@after"),
                  {{Effect::line(out, "after")}, false}},
        ReplyCase{"EmptyBodyDoesNotHideTheFramesAfterIt",
                  frame("") + frame("@STATUS@after"),
                  {{Effect::line(out, "after")}, false}},
        ReplyCase{"BytesOutsideFramesAreDropped",
                  "noise" + frame("@STATUS@a") + "@VEK_END@more noise" + frame("@STATUS@b") + "tail",
                  {{Effect::line(out, "a"), Effect::line(out, "b")}, false}},
        ReplyCase{"UnfinishedFrameIsNotShown",
                  frame("@STATUS@done") + "@VEK@@STATUS@half",
                  {{Effect::line(out, "done")}, false}},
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
            {{Effect::line(out,
                           "\xE4\xB8\x80"
                           "COMPLETE@ x"),
              Effect::line(out,
                           "\xEF\xBC\xA0\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5"
                           "\xEF\xBC\xB4\xEF\xBC\xA5\xEF\xBC\xA0"),
              Effect::exit(5), Effect::line(err, "failed")},
             true}},
        ReplyCase{"ErrorCodeIsReadAsSent",
                  frame("@ERROR@\xEF\xBC\x97@ERROR_CODE_END@fullwidth seven") + frame("@COMPLETE@"),
                  {{Effect::exit(1), Effect::line(err, invalid), Effect::line(err, "fullwidth seven")}, true}},
        ReplyCase{"MalformedTextsAreRepairedAndTheRestKept",
                  frame("@STATUS@caf\xE9 \xC3\xA9") + frame("@ERROR@2@ERROR_CODE_END@\xFF\xC3"),
                  {{Effect::line(out, "caf\xEF\xBF\xBD \xC3\xA9"), Effect::exit(2),
                    Effect::line(err, "\xEF\xBF\xBD\xEF\xBF\xBD")},
                   false}},
        ReplyCase{"BodyEndsAtItsFirstNul",
                  frame(std::string("@STATUS@before\0after", 20)),
                  {{Effect::line(out, "before")}, false}}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(HandleReplies, KeepsAnUnfinishedFrameForTheNextRead) {
    Recorder recorder;
    const std::string received = frame("@STATUS@a") + "@VEK@@STAT";
    const RepliesHandled handled = handle_replies(received, recorder);
    EXPECT_FALSE(handled.completed);
    EXPECT_EQ(received.substr(handled.consumed), "@VEK@@STAT");
}

TEST(HandleReplies, ManyFramesInOneReadAreCutInLinearTime) {
    // A quadratic cutter copies the rest of the read once per frame: with a
    // few hundred thousand frames that takes minutes instead of milliseconds.
    std::string received;
    for (int i = 0; i < 300000; ++i) received += frame("@STATUS@x");
    received += frame("@COMPLETE@");
    class Counter final : public ReplySink {
    public:
        std::size_t lines = 0;
        void set_exit_code(std::int32_t) override {}
        void write_line(ConsoleStream, std::string_view) override { ++lines; }
    } counter;
    const RepliesHandled handled = handle_replies(received, counter);
    EXPECT_TRUE(handled.completed);
    EXPECT_EQ(counter.lines, 300000u);
}

}  // namespace
}  // namespace vek
