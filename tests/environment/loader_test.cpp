/*
 * Tests the environment loader in FieldData by the exact text it writes to its error stream: a
 * start line, then either a summary of counts per kind or a single error block after which reading
 * stops, keeping the records read before it. The helpers load text from memory; failure() strips
 * the start line so each error block can be compared on its own. Other tests cover the 64 MB file
 * size limit, the record limit, the line and column where reading stopped, and telling apart a
 * file with nothing in it from one with sections.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "environment/field_data.hpp"

namespace vostrel {
namespace {

// Every load, good or bad, begins with this line; failure() cuts it off by its length, so its
// exact size matters.
const std::string kStart = "\nStart to load environment data.\n";
const std::string kHead = "Error! Data could not create.\n";

// Builds the block printed after a successful load: one aligned line per kind, always in this
// order, each followed by its count.
std::string summary(int walls, int entrances, int exits, int points, int seats, int queues,
                    int actions) {
    std::ostringstream s;
    s << "\n Walls              : " << walls << "\n Entrances          : " << entrances
      << "\n Destination Exits  : " << exits << "\n Destination Points : " << points
      << "\n Destination Seats  : " << seats << "\n Destination Queues : " << queues
      << "\n Actions            : " << actions << "\n";
    return s.str();
}

struct Loaded {
    std::string err;
    FieldData data;
};

Loaded load(std::string_view text) {
    std::ostringstream err;
    FieldData d = FieldData::fromText(text, err);
    return {err.str(), std::move(d)};
}

// The messages a failing file prints after the start line.
std::string failure(std::string_view text) {
    // Also expects the load to fail, so a test passing a valid text is caught even if the messages
    // happen to match.
    Loaded l = load(text);
    EXPECT_FALSE(l.data.ok()) << text;
    return l.err.substr(kStart.size());
}

TEST(Loader, MissingFilePrintsOpenErrorThenZeroCounts) {
    std::ostringstream err;
    const FieldData d("no/such/file.txt", err);
    EXPECT_FALSE(d.opened());
    EXPECT_EQ(err.str(), kStart + "Error! File \"no/such/file.txt\" could not open.\n" +
                             summary(0, 0, 0, 0, 0, 0, 0));
}

TEST(Loader, IllustrativeFileLoadsWithItsSummary) {
    const Loaded l = load(R"(# outer walls
Walls {
  0.0, 0.0, 10.0, 0.0;
  10.0, 0.0, 10.0, 8.0;
}
Entrance { 1, 0.0, 2.0, 0.0, 3.0, 5.0, 1.0; }
Destination { X, 1, 10.0, 6.0, 10.0, 7.0; Q, 2, 5.0, 5.0, 0.0, -0.5; }
Actions { 0, Q, 2, 1, 30.0, 5.0; 1, X, 1, 1, 0.0, 0.0; }
FirstActions 0;
)");
    ASSERT_TRUE(l.data.ok());
    EXPECT_EQ(l.err, kStart + summary(2, 1, 1, 0, 0, 1, 2));
    const Environment& e = l.data.environment();
    EXPECT_EQ(e.walls.maxX(), 10.0);
    EXPECT_EQ(e.entrances[0].line.end(), Vec2(0, 3));
    EXPECT_EQ(e.entrances[0].interval.mean, 5.0);
    // An exit's position is the midpoint of its line: (10,6) to (10,7) gives (10, 6.5).
    EXPECT_EQ(e.exits.get(1, 0).position(), Vec2(10, 6.5));
    // A queue record's last two numbers are its direction: 0, -0.5 here.
    EXPECT_EQ(e.queues.get(2, 0).line().direction, Vec2(0, -0.5));
    const auto a = l.data.actionTable().at(0);
    EXPECT_EQ(a->kind, kQueue);
    EXPECT_EQ(a->destinationId, 2);
    EXPECT_EQ(a->nextActionId, 1);
    EXPECT_EQ(a->dwell.sigma, 5.0);
    EXPECT_EQ(l.data.actionTable().firstActions(), std::vector<int>{0});
}

TEST(Loader, BlockAndSingleRecordFormsAreEquivalent) {
    // The braces only group records: one record with or without a block gives the same single
    // wall.
    EXPECT_EQ(load("Walls { 1, 2, 3, 4; }\n").data.environment().walls.count(), 1);
    EXPECT_EQ(load("Walls 1, 2, 3, 4;\n").data.environment().walls.count(), 1);
}

TEST(Loader, DestinationsByLetterCaseAndIds) {
    // Type letters are case-insensitive: p, s, x and X give one point, one seat and two exits;
    // both exits share id 4, so count(4) is 2. The queue with id -1 still leaves the load ok but
    // is not counted.
    const Loaded l = load(
        "Destination { p, 3, 1.0, 2.0, 0.0; s, 1, 1, 1; x, 4, 0,0,1,0; "
        "X, 4, 0,1,1,1; q, -1, 0, 0, 1, 1; }\n");
    ASSERT_TRUE(l.data.ok());
    EXPECT_EQ(l.err, kStart + summary(0, 0, 2, 1, 1, 0, 0));
    EXPECT_EQ(l.data.environment().exits.count(4), 2);
}

TEST(Loader, ActionsReplaceByIdAndCountTheTable) {
    // Both records use id 2, so the second replaces the first (seat, destination 5); the summary
    // reports 3 actions for ids up to 2, though only two records were read.
    const Loaded l = load("Actions { 2, P, 1, 0, 1, 0; 2, s, 5, 0, 1, 0; }\n");
    ASSERT_TRUE(l.data.ok());
    EXPECT_EQ(l.err, kStart + summary(0, 0, 0, 0, 0, 0, 3));
    EXPECT_EQ(l.data.actionTable().at(2)->kind, kSeat);
    EXPECT_EQ(l.data.actionTable().at(2)->destinationId, 5);
}

TEST(Loader, RecordStructureErrors) {
    const std::string sections =
        " is not a section name (Walls, Entrance, Destination, Actions, FirstActions, SubArea, "
        "AreaLink).\n";
    // A misspelt section, a lone extra number or a stray brace outside a block are all reported as
    // not a section name; words are quoted with double quotes, a single character with single
    // quotes.
    EXPECT_EQ(failure("Wall 1,2,3,4;\n"), "Error! Data format error!\n       \"Wall\"" + sections);
    EXPECT_EQ(failure("Walls 1,2,3,4; 5;\n"), "Error! Data format error!\n       \"5\"" + sections);
    EXPECT_EQ(failure("Walls 1,2,3,4; }\n"), "Error! Data format error!\n       '}'" + sections);
    EXPECT_EQ(failure("Walls 1 2,3,4;\n"), kHead + "       Need ',' or ';' at number's back.\n");
    EXPECT_EQ(failure("Walls 1,2,3,4}\n"), kHead + "       Need ',' or ';' at number's back.\n");
    // The offending token is printed directly before "is not number" with no space between them.
    EXPECT_EQ(failure("Walls ;\n"), kHead + "       ;is not number.\n");
    EXPECT_EQ(failure("Walls { 1,,3,4; }\n"), kHead + "       ,is not number.\n");
    EXPECT_EQ(failure("FirstActions { 0; }\n"), kHead + "       {is not number.\n");
}

TEST(Loader, RecordCountErrors) {
    const std::string n = "       Data number error.\n";
    // Each kind needs a fixed number of values per record; a subarea with two corners or with an
    // odd number of coordinates is refused, while three corners are accepted in
    // FileSubareasAndLinks.
    EXPECT_EQ(failure("Walls 1,2,3;\n"), "Error! Wall data could not create.\n" + n);
    EXPECT_EQ(failure("Entrance 1,2,3;\n"), "Error! Entrance data could not create.\n" + n);
    EXPECT_EQ(failure("Destination P, 1, 2;\n"), "Error! Destination data could not create.\n" + n);
    EXPECT_EQ(failure("Actions 1, X, 2, 3, 4;\n"), "Error! Action data could not create.\n" + n);
    EXPECT_EQ(failure("SubArea 3, 0,0, 1,0;\n"), "Error! Subarea data could not create.\n" + n);
    EXPECT_EQ(failure("SubArea 3, 0,0, 1,0, 1;\n"), "Error! Subarea data could not create.\n" + n);
    EXPECT_EQ(failure("AreaLink 1, 2, 0, 0, 1;\n"), "Error! AreaLink data could not create.\n" + n);
}

TEST(Loader, TypeLetterErrors) {
    const std::string d =
        "Error! Destination data could not create.\n       Destination type error(";
    EXPECT_EQ(failure("Destination { Z, 3, 1.0, 2.0, 0.0; }\n"), d + "Z).\n");
    // A two-letter type is refused like an unknown letter, quoting the whole token.
    EXPECT_EQ(failure("Destination { XY, 3, 1.0, 2.0, 0.0; }\n"), d + "XY).\n");
    EXPECT_EQ(failure("Actions 1, W, 2, 3, 4, 5;\n"),
              "Error! Action data could not create.\n       Action type error(W).\n");
}

TEST(Loader, FailureKeepsEarlierRecordsAndSkipsSummary) {
    // The third record has only two values: the two walls before it stay, the fourth is never
    // read, and the summary lines are not printed.
    const Loaded l = load("Walls { 0,0,1,0; 0,0,0,1; 1,1; 5,5,6,6; }\n");
    EXPECT_FALSE(l.data.ok());
    EXPECT_EQ(l.data.environment().walls.count(), 2);
    EXPECT_EQ(l.err.find("Walls   "), std::string::npos);
}

TEST(Loader, FileSubareasAndLinks) {
    const Loaded l = load(
        "SubArea 3, 0,0, 1,0, 1,1;\nSubArea 1, 1,0, 2,0, 2,1, 1,1;\n"
        "AreaLink 1, 3, 1,0, 1,1;\n");
    ASSERT_TRUE(l.data.ok());
    const auto& s = l.data.subareas();
    // The list is indexed by id, so the highest id 3 gives size 4 and s[3] is subarea 3; the link
    // is recorded on both of its ends.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[3].id(), 3);
    EXPECT_TRUE(s[3].isNeighbour(1));
    EXPECT_TRUE(s[1].isNeighbour(3));
    EXPECT_EQ(s[1].corners().size(), 4u);
}

// Inputs the loader must refuse with a clear message instead of using garbage.
TEST(Loader, BadInputIsRefusedWithAMessage) {
    // Exponent notation and words are refused as numbers; ids that are negative or too large are
    // refused; a link naming an undefined subarea is refused; any token longer than 255
    // characters, digits or trailing zeros alike, is refused.
    EXPECT_EQ(failure("Walls 1, 1e3, 3, 4;\n"), kHead + "       1e3is not number.\n");
    EXPECT_EQ(failure("Entrance 1, 0, 0, 0, 1, fast, 1;\n"), kHead + "       fastis not number.\n");
    EXPECT_NE(failure("Walls { 1, 2, 3, 4;\n").find("not closed"), std::string::npos);
    EXPECT_NE(failure("Walls 1, 2, 3, 4\n").find("';' is missing"), std::string::npos);
    EXPECT_NE(failure("Actions -1, X, 0, 0, 0, 0;\n").find("Id error(-1)"), std::string::npos);
    EXPECT_NE(failure("SubArea -2, 0,0, 1,0, 1,1;\n").find("Id error(-2)"), std::string::npos);
    EXPECT_NE(failure("Actions 99999999, X, 0, 0, 0, 0;\n").find("Id error(99999999)"),
              std::string::npos);
    EXPECT_NE(failure("Destination S, 5000000000, 1, 1;\n").find("Id error"), std::string::npos);
    EXPECT_NE(failure("SubArea 0, 0,0, 1,0, 1,1;\nAreaLink 0, 5, 0,0, 1,0;\n")
                  .find("Subarea 5 does not exist"),
              std::string::npos);
    EXPECT_NE(failure("Walls 1, " + std::string(300, '7') + ", 3, 4;\n").find("longer than 255"),
              std::string::npos);
    EXPECT_NE(failure("Walls 1, 2, 3, 4" + std::string(400, '0') + ";\n").find("longer than 255"),
              std::string::npos);
}

// /dev/zero and /dev/urandom never end; they used to grow memory until the process died or
// was accepted as an empty world.
TEST(LoaderLimits, EndlessInputStopsAtTheFileSizeLimit) {
    // Both devices read past 64 MB, which is 67108864 bytes, so each load stops with the size
    // message alone and no walls.
    for (const char* endless : {"/dev/zero", "/dev/urandom"}) {
        std::ostringstream err;
        const FieldData d(endless, err);
        EXPECT_FALSE(d.ok()) << endless;
        EXPECT_EQ(err.str(), kStart + "Error! File \"" + endless +
                                 "\" is larger than 64 MB (67108864 bytes), the limit of an "
                                 "environment file.\n");
        EXPECT_EQ(d.environment().walls.count(), 0);
    }
}

TEST(LoaderLimits, RecordsBeyondTheLimitAreRefusedAndEarlierOnesKept) {
    // Writes kMaxRecords + 1 wall records of 9 bytes each; only the last is refused, so exactly
    // kMaxRecords walls remain and the message names the limit of 1000000.
    std::string text = "Walls {\n";
    text.reserve(FieldData::kMaxRecords * 9 + 16);
    for (std::size_t i = 0; i <= FieldData::kMaxRecords; ++i) text += "0,0,1,1;\n";
    text += "}\n";
    const Loaded l = load(text);
    EXPECT_FALSE(l.data.ok());
    EXPECT_EQ(l.err, kStart + kHead +
                         "       More than 1000000 records: the limit of an environment file.\n");
    EXPECT_EQ(static_cast<std::size_t>(l.data.environment().walls.count()), FieldData::kMaxRecords);
}
}  // namespace
}  // namespace vostrel

namespace vostrel {
namespace {

// Reports where reading stopped as (line, column), both 1-based; a file read to its end cleanly
// gives (0, 0).
std::pair<int, int> stop(std::string_view text) {
    const FieldData::Place at = load(text).data.stoppedAt();
    return {at.line, at.column};
}

TEST(LoaderPlace, ErrorsAreBlamedOnTheTokenOrRecordAtFault) {
    using P = std::pair<int, int>;
    // A stray word between sections: the word itself.
    EXPECT_EQ(stop("Walls 0, 0, 1, 1;\n  Wall 1, 2, 3, 4;\n"), P(2, 3));
    // A record with the wrong count: its first value; comments and CR LF do not shift columns.
    EXPECT_EQ(stop("# walls\r\nWalls {\r\n  0, 0, 1, 1;\r\n\t5, 6, 7;\r\n}\r\n"), P(4, 2));
    // A word where a number must be: that word.
    EXPECT_EQ(stop("Walls { 0, 0, one, 1; }\n"), P(1, 15));
    // A missing separator: the token found instead.
    EXPECT_EQ(stop("Walls 1, 2 3, 4;\n"), P(1, 12));
    // Running out of text inside a block: the end of the text.
    EXPECT_EQ(stop("Walls {\n 0, 0, 1, 1;\n"), P(3, 1));
    // A clean file stops nowhere.
    EXPECT_EQ(stop("Walls 1, 2, 3, 4;\n"), P(0, 0));
}

TEST(LoaderPlace, NothingReadIsToldApartFromAnEmptySection) {
    for (const char* empty : {"", "# only a comment\n", "\n\n   \n"}) {
        const Loaded l = load(empty);
        EXPECT_TRUE(l.data.ok()) << empty;
        EXPECT_TRUE(l.data.readNothing()) << empty;
    }
    EXPECT_EQ(load("\n\n  ").data.stoppedAt().line, 3);
    EXPECT_FALSE(load("FirstActions 0;\n").data.readNothing());
}

// A directory fails to open with the same message as a missing file.
TEST(LoaderPlace, ADirectoryCannotBeOpened) {
    std::ostringstream err;
    const FieldData d(::testing::TempDir(), err);
    EXPECT_FALSE(d.opened());
    EXPECT_NE(err.str().find("Error! File \"" + ::testing::TempDir() + "\" could not open.\n"),
              std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace vostrel
