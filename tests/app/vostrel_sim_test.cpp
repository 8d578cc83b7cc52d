/*
 * Runs the built vostrel-sim binary as a child process through the shell and checks its
 * command-line contract from the outside: help text, exit codes (0 for a good run, 1 for bad input
 * or a failed write, 2 for a crowd error), byte-identical outputs for the same seed and for any
 * thread count, metrics, pictures and the animation, the progress line, and when the drawing
 * module is loaded. Every test goes through runShell or runSim, which capture the merged standard
 * output and error together with the exit code. The helpers temp and read move files in and out of
 * gtest's TempDir, which is also where runShell starts each command, so relative outputs land
 * there. Tests that need an empty folder make and clear their own.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>

#include "../display/gif_reader.hpp"

namespace {

// Both macros must be defined as string literals by the build: the first locates the example
// environments, the second is the path of the binary under test.
const std::string kSource = VOSTREL_SOURCE_DIR;
const std::string kSim = VOSTREL_SIM;

// code is -1 when the shell did not exit normally, for example when killed by a signal, so it
// never matches any expected code.
struct Result {
    int code;
    std::string output;  // standard output and standard error together
};

// Runs a shell command in a scratch directory, so that debug images land there.
Result runShell(const std::string& shell) {
    // popen captures standard output only; the trailing 2>&1 applies to the given command, so its
    // error messages reach the pipe as well, interleaved in the order they were written.
    const std::string command = "cd " + ::testing::TempDir() + " && " + shell + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer;
    // The loop ends when fread returns 0 at end of file; the pipe is drained before pclose so that
    // the child never blocks on a full pipe.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    // pclose waits for the shell and returns its wait status; the exit code of the shell is that
    // of its last command, the program under test.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// args is joined after one space, and kOffice starts with a space of its own, so calls read as
// "--seed 1" + kOffice.
Result runSim(const std::string& args) {
    return runShell(kSim + " " + args);
}

// Overwrites any earlier file of the same name; the temporary ofstream is flushed and closed at
// the end of its statement, before the path is returned and used.
std::string temp(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

// A missing or unreadable file yields an empty string, since the failed stream's iterator equals
// the end iterator at once.
std::string read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// --no-images keeps the ordinary runs from writing debug images.
const std::string kOffice = " --field " + kSource + "/examples/office.txt --no-images";

TEST(VostrelSim, HelpDocumentsEveryOption) {
    const Result r = runSim("--help");
    EXPECT_EQ(r.code, 0);
    // Checking each option on its own names the one missing from the help.
    for (const char* option :
         {"--field", "--set", "--config", "--cycles", "--period", "--realtime", "--seed",
          "--velocity", "--commands", "--output", "--frames", "--window", "--check", "--no-images",
          "--annotate", "--trails", "--gif", "--progress"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

TEST(VostrelSim, BadParametersNameTheKey) {
    // Three ways to give a bad value: one that does not parse, an unknown key, and a line of a
    // configuration file, whose error must carry the file:line: prefix.
    Result r = runSim("--set robot_tread=wide" + kOffice);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("robot_tread"), std::string::npos) << r.output;
    r = runSim("--set no_such=1" + kOffice);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("no_such"), std::string::npos);
    const std::string conf = temp("bad.conf", "conf.default.range_data_num: 4.5\n");
    r = runSim("--config " + conf + kOffice);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("bad.conf:1:"), std::string::npos) << r.output;
}

// The parser's errors exit 1, as every other bad input does, and its bounds can be read.
TEST(VostrelSim, CommandLineErrorsExitOneWithReadableBounds) {
    // 2147483647 is the largest int; the output must stay under 200 bytes, so the error comes
    // alone.
    Result r = runSim("--cycles -1" + kOffice);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("not in range 0 to 2147483647"), std::string::npos) << r.output;
    EXPECT_LT(r.output.size(), 200u) << r.output;
    // An unknown option, a zero period, an option without its value and an unreadable command file
    // all end the same way.
    EXPECT_EQ(runSim("--no-such-option").code, 1);
    EXPECT_EQ(runSim("--period 0" + kOffice).code, 1);
    EXPECT_EQ(runSim("--cycles").code, 1);
    EXPECT_EQ(runSim("--commands /no/such/file" + kOffice).code, 1);
}

// Sizes above their ceiling and files without end are refused, named, before the run.
TEST(VostrelSim, OversizedSettingsAndEndlessFilesAreRefused) {
    // Above the ceiling is refused; a value below the range is only warned about, as the test at
    // 560 shows.
    Result r = runSim("--set range_data_num=100000000" + kOffice);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("range_data_num 100000000 is above 100000"), std::string::npos)
        << r.output;
    const std::string conf = temp("big.conf", "conf.default.localmap_width: 100000\n");
    r = runSim("--config " + conf + kOffice);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("big.conf:1: localmap_width 100000 is above 8192"), std::string::npos)
        << r.output;
    // /dev/zero never ends, so reading it can only stop at the size limit, which the message gives
    // both in MB and in bytes.
    r = runSim("--commands /dev/zero" + kOffice);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("/dev/zero: larger than 64 MB (67108864 bytes), the limit of a "
                            "command file"),
              std::string::npos)
        << r.output;
    r = runSim("--config /dev/zero" + kOffice);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("the limit of a configuration file"), std::string::npos) << r.output;
    // No "[ STEP" in the output means the refusal came before the first cycle.
    EXPECT_EQ(r.output.find("[ STEP"), std::string::npos);
}

// A write that fails is a failure: the file is named and the exit code is 1.
TEST(VostrelSim, OutputsThatCannotBeWrittenFailTheRunNamingTheFile) {
    // On Linux /dev/full opens but every write to it fails; /dev/full/frames cannot be made a
    // directory because /dev/full is not one, hence the different message expected below.
    for (const auto& [option, file] : std::initializer_list<std::pair<const char*, const char*>>{
             {"--output", "/dev/full"},
             {"--metrics", "/dev/full"},
             {"--gif", "/dev/full"},
             {"--frames", "/dev/full/frames"}}) {
        const Result r =
            runSim(std::string(option) + " " + file + " --seed 1 --cycles 30" + kOffice);
        EXPECT_EQ(r.code, 1) << option << "\n" << r.output;
        // The expected words are "cannot create the frame directory " for --frames and "cannot
        // write" for the other three.
        EXPECT_NE(r.output.find(std::string("cannot ") + (option == std::string("--frames")
                                                              ? "create the frame directory "
                                                              : "write")),
                  std::string::npos)
            << option << "\n"
            << r.output;
        EXPECT_NE(r.output.find(file), std::string::npos) << option << "\n" << r.output;
    }
}

TEST(VostrelSim, CheckReportsLoaderErrorsInItsExitCode) {
    EXPECT_EQ(runSim("--check" + kOffice).code, 0);
    // The wall entry is malformed, so the loader prints its own error and --check turns that into
    // exit code 1.
    const std::string broken = temp("broken.txt", "Walls { 0, 0, 1;\n}\n");
    const Result r = runSim("--check --no-images --field " + broken);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("Error! Wall data could not create."), std::string::npos);
    EXPECT_EQ(runSim("--check --no-images --field /no/such/file").code, 1);
}

TEST(VostrelSim, SameSeedGivesTheSameBytes) {
    const std::string a = ::testing::TempDir() + "run_a.jsonl";
    const std::string b = ::testing::TempDir() + "run_b.jsonl";
    const std::string args = " --seed 42 --cycles 120 --velocity 0.2,0.1" + kOffice;
    const Result ra = runSim("--output " + a + args);
    const Result rb = runSim("--output " + b + args);
    ASSERT_EQ(ra.code, 0) << ra.output;
    ASSERT_EQ(rb.code, 0);
    const std::string ja = read(a);
    EXPECT_EQ(ja, read(b));
    // The JSON Lines output holds one line per cycle: 120 cycles, 120 newlines.
    EXPECT_EQ(std::count(ja.begin(), ja.end(), '\n'), 120);
    EXPECT_NE(ja.find("\"robot_state\""), std::string::npos);
    EXPECT_NE(ja.find("\"sensorState\":\"NORMAL\""), std::string::npos);
    // Timings aside, the consoles agree too.
    EXPECT_EQ(ra.output.substr(0, ra.output.find("Total Execution")),
              rb.output.substr(0, rb.output.find("Total Execution")));
}

// The crowd's parallel work changes no bit, whatever the count; a busy station shows it.
TEST(VostrelSim, EveryThreadCountGivesTheSameBytes) {
    const std::string args = " --seed 7 --cycles 300 --no-images --set simulate_skip=1 --field " +
                             kSource + "/examples/station.txt";
    std::string first;
    for (const int n : {1, 2, 3}) {
        const std::string out = ::testing::TempDir() + "threads_" + std::to_string(n) + ".jsonl";
        // Helpers from the first person on, so that small crowds use them too.
        const Result r =
            runSim("--threads " + std::to_string(n) + " --threads-from 0 --output " + out + args);
        ASSERT_EQ(r.code, 0) << r.output;
        const std::string bytes = read(out);
        ASSERT_FALSE(bytes.empty());
        if (n == 1) first = bytes;
        EXPECT_EQ(bytes, first) << "--threads " << n;
    }
    // --threads 0 must be refused; only a nonzero code is required, not 1.
    EXPECT_NE(runSim("--threads 0" + args).code, 0);
}

TEST(VostrelSim, CrowdErrorStopsTheRunWithExitCodeTwo) {
    // A seat outside every subarea: choosing it fails the crowd step.
    const std::string field =
        temp("seat_outside.txt",
             "Walls { 0,0,10,0; 10,0,10,10; 10,10,0,10; 0,10,0,0; }\n"
             "Entrance { 1, 0.0, 4.0, 0.0, 6.0, 0.0, 0.0; }\n"
             "Destination { S, 1, 20.0, 20.0; }\nActions { 0, S, 1, 0, 1.0, 0.0; }\n"
             "FirstActions 0;\n");
    const Result r =
        runSim("--seed 1 --no-images --set simulate_skip=0 --cycles 5 --field " + field);
    // Code 2 keeps a failure inside the crowd step apart from bad input, which exits 1.
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("Error: Coordinate is out of subareas.\n"), std::string::npos);
}

TEST(VostrelSim, CommandFileErrorsNameTheLine) {
    // The second line has a word where a number belongs, so the error must point at cmds.txt:2.
    const std::string commands = temp("cmds.txt", "1 0.1 0\n2 fast 0\n");
    const Result r = runSim("--commands " + commands + kOffice);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("cmds.txt:2:"), std::string::npos) << r.output;
}

TEST(VostrelSim, CommandWithoutFiniteWheelSpeedsLeavesEveryOutputFinite) {
    // The first command's wheel speeds are extreme, so the command is refused and counted; the
    // second, at cycle 3, is ordinary.
    const std::string commands = temp("huge.txt", "1 1e308 -1e308\n3 0.3 0.1\n");
    const std::string output = ::testing::TempDir() + "huge.jsonl";
    const Result r =
        runSim("--commands " + commands + " --cycles 5 --seed 3 --output " + output + kOffice);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("Refused 1 velocity command from " + commands), std::string::npos)
        << r.output;
    const std::string json = read(output);
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 5);
    // No field may be written as NaN, infinity or null because of the refused command.
    for (const char* bad : {"nan", "NaN", "inf", "null"})
        EXPECT_EQ(json.find(bad), std::string::npos) << bad << " in " << json;
    // The later valid command steers as usual.
    EXPECT_NE(json.rfind("\"vx\":0.04"), std::string::npos) << json;
}

// The metrics are printed after the summary and written as JSON that agrees with the run.
TEST(VostrelSim, MetricsArePrintedAndWrittenAsJson) {
    const std::string metrics = ::testing::TempDir() + "metrics.json";
    // A forward velocity of 0.5 drives the robot, so the path length written must not be 0.0.
    const Result r = runSim("--seed 5 --cycles 40 --velocity 0.5,0 --metrics " + metrics + kOffice);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("Run metrics (40 cycles)\n  path length of the robot      : "),
              std::string::npos)
        << r.output;
    const std::string json = read(metrics);
    EXPECT_NE(json.find("\"cycles\": 40"), std::string::npos) << json;
    EXPECT_NE(json.find("\"path_length_m\": "), std::string::npos) << json;
    EXPECT_EQ(json.find("\"path_length_m\": 0.0"), std::string::npos) << "the robot drove";
    // A metrics file in a directory that does not exist fails the run with code 1.
    EXPECT_EQ(runSim("--cycles 1 --metrics /nonexistent/m.json" + kOffice).code, 1);
}

}  // namespace

namespace {

TEST(VostrelSim, AnEnvironmentThatDidNotLoadFailsBothTheRunAndTheCheck) {
    const std::string broken = temp("broken_run.txt", "Walls {\n  0, 0, 1, 1;\n  2, 2 3, 3;\n}\n");
    const std::string empty = temp("empty_run.txt", "# nothing but a comment\n");
    const std::string dir = ::testing::TempDir() + "a_directory";
    std::filesystem::create_directories(dir);
    // Four kinds of environment that do not load: a syntax error, a file with only a comment, a
    // directory and a missing file; each must fail before the first step, and fail --check too.
    for (const std::string& file : {broken, empty, dir, ::testing::TempDir() + "no_such.txt"}) {
        const Result run = runSim("--seed 1 --no-images --cycles 3 --field " + file);
        EXPECT_EQ(run.code, 1) << file << "\n" << run.output;
        EXPECT_EQ(run.output.find("[ STEP 1 ]"), std::string::npos) << file;
        EXPECT_EQ(runSim("--check --no-images --field " + file).code, 1) << file;
    }
}

TEST(VostrelSim, CheckNamesThePlaceWhereLoadingStoppedAfterTheLoadersMessage) {
    const std::string broken =
        temp("broken_place.txt", "Walls {\n  0, 0, 1, 1;\n  2, 2 3, 3;\n}\n");
    Result r = runSim("--check --no-images --field " + broken);
    const auto message = r.output.find(
        "Error! Data could not create.\n"
        "       Need ',' or ';' at number's back.\n");
    const auto place = r.output.find(broken + ":3:8: ");
    ASSERT_NE(message, std::string::npos) << r.output;
    ASSERT_NE(place, std::string::npos) << r.output;
    // The loader's own message comes first, then the file:line:column of where it stopped.
    EXPECT_LT(message, place);

    const std::string empty = temp("empty_place.txt", "\n\n");
    r = runSim("--check --no-images --field " + empty);
    EXPECT_NE(r.output.find(empty + ":3:1: "), std::string::npos) << r.output;
}

TEST(VostrelSim, SettingsOutsideTheirRangeAreWarnedAboutAndStillUsed) {
    const Result r = runSim(
        "--seed 1 --cycles 1 --set range_data_num=0 --set simulate_skip=7 "
        "--output " +
        ::testing::TempDir() + "warned.jsonl" + kOffice);
    EXPECT_EQ(r.code, 0) << r.output;
    // Values outside their range are warned about, not refused: with range_data_num 0 each cycle's
    // distance array is written empty.
    EXPECT_NE(r.output.find("Warning: range_data_num 0 is outside 1<=x<=100000"),
              std::string::npos);
    EXPECT_NE(r.output.find("Warning: simulate_skip 7 is outside (0,1,2)"), std::string::npos);
    EXPECT_NE(read(::testing::TempDir() + "warned.jsonl").find("\"distance\":[]"),
              std::string::npos);
}

TEST(VostrelSim, AConfigFileFindsItsEnvironmentNextToItself) {
    const std::string dir = ::testing::TempDir() + "conf_dir/";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kSource + "/examples/office.txt", dir + "refuse_office.txt",
                               std::filesystem::copy_options::overwrite_existing);
    // The relative name in the configuration file is resolved against the file's own folder, and
    // the trailing comment must not become part of it.
    temp("conf_dir/office.conf", "conf.default.FieldDataFile: refuse_office.txt   # next to me\n");
    const Result r = runSim("--seed 1 --cycles 1 --no-images --config " + dir + "office.conf");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find(" Walls              : "), std::string::npos);
    // Named on the command line instead, it is looked for in the working directory only.
    const Result elsewhere = runSim("--seed 1 --cycles 1 --no-images --config " + dir +
                                    "office.conf --field ./refuse_office.txt");
    EXPECT_EQ(elsewhere.code, 1);
    EXPECT_NE(elsewhere.output.find("The environment file was looked for at "), std::string::npos);
}

// Width and height from a PNG file's header.
std::pair<int, int> pngSize(const std::string& path) {
    const std::string png = read(path);
    // A PNG starts with an 8-byte signature and the IHDR chunk's length and type, so width and
    // height are the big-endian 4-byte words at offsets 16 and 20; shorter files give {0, 0}.
    if (png.size() < 24) return {0, 0};
    const auto word = [&](std::size_t at) {
        int v = 0;
        // The unsigned char cast keeps bytes of 0x80 and above from extending their sign into v.
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return {word(16), word(20)};
}

TEST(VostrelSim, AnnotatedPicturesAndTheAnimation) {
    const std::string dir = ::testing::TempDir();
    const std::string args = " --seed 5 --cycles 12 --set display_range_data=1" + kOffice;
    // The plain and annotated runs share the seed and arguments, so any difference comes from the
    // annotation alone.
    const Result plain = runSim("--frames " + dir + "plain --output " + dir + "plain.jsonl" + args);
    ASSERT_EQ(plain.code, 0) << plain.output;
    const Result annotated = runSim("--annotate --trails 2 --frames " + dir + "annotated --gif " +
                                    dir + "run.gif --output " + dir + "annotated.jsonl" + args);
    ASSERT_EQ(annotated.code, 0) << annotated.output;
    EXPECT_NE(annotated.output.find("vostrel-sim: animation of 12 frames in " + dir + "run.gif\n"),
              std::string::npos)
        << annotated.output;

    // The picture grows a band on top; the data stays what it was.
    const auto [w, h] = pngSize(dir + "plain/000011.png");
    const auto [aw, ah] = pngSize(dir + "annotated/000011.png");
    EXPECT_EQ(aw, w);
    EXPECT_GT(ah, h);
    // The JSON Lines of both runs must match byte for byte: annotation changes only the pictures.
    EXPECT_EQ(read(dir + "plain.jsonl"), read(dir + "annotated.jsonl"));

    const vostrel::testing::GifFile gif = vostrel::testing::readGif(dir + "run.gif");
    ASSERT_EQ(gif.error, "");
    EXPECT_EQ(gif.frames.size(), 12u);
    EXPECT_EQ(gif.width, aw);
    EXPECT_EQ(gif.height, ah);
    // GIF delays count hundredths of a second.
    EXPECT_EQ(gif.delays.front(), 10);  // the 100 ms period

    // The same seed gives the same file.
    ASSERT_EQ(runSim("--annotate --trails 2 --gif " + dir + "again.gif" + args).code, 0);
    EXPECT_EQ(read(dir + "run.gif"), read(dir + "again.gif"));
}

TEST(VostrelSim, PictureOptionsRefuseWhatCannotWork) {
    // An animation that cannot be written is refused before the first step.
    Result r = runSim("--gif /no/such/dir/run.gif --cycles 2" + kOffice);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("vostrel-sim: cannot write /no/such/dir/run.gif"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("[ STEP"), std::string::npos);  // refused before the run
    // --trails without --annotate is refused, with the message naming --annotate; only a nonzero
    // code is required.
    r = runSim("--trails 3 --frames " + ::testing::TempDir() + "t" + kOffice);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("--annotate"), std::string::npos) << r.output;
    // --annotate with nothing to draw is only warned about, and the run succeeds.
    r = runSim("--annotate --seed 1 --cycles 1" + kOffice);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.output.find("--annotate has no effect without --window, --frames or --gif"),
              std::string::npos);
}

// Checks in one folder must not overwrite each other's debug images: a check writes them
// only when asked, and draws the environment into the file it is given.
TEST(VostrelSim, CheckDrawsThePictureAndWritesDebugImagesOnlyWhenAsked) {
    const std::string dir = ::testing::TempDir() + "check_picture/";
    // A fresh folder of its own, so that no other run's Images folder spoils the check at 660.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string library = " --field " + kSource + "/examples/library.txt";
    // runShell starts in TempDir; this command moves on into the folder, so library.png lands
    // there.
    Result r = runShell("cd " + dir + " && " + kSim + " --check --picture library.png" + library);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("vostrel-sim: picture of the environment in library.png"),
              std::string::npos)
        << r.output;
    // Bytes 1 to 3 of every PNG file are the letters PNG.
    EXPECT_EQ(read(dir + "library.png").substr(1, 3), "PNG");
    EXPECT_FALSE(std::filesystem::exists(dir + "Images"));
    r = runShell("cd " + dir + " && " + kSim + " --check --images" + library);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir + "Images/Polygons.png"));

    // --picture without --check is refused; an unwritable picture path is named after the
    // --picture prefix.
    r = runSim("--picture x.png --cycles 1" + library);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("--picture needs --check"), std::string::npos) << r.output;
    r = runSim("--check --picture /no/such/dir/x.png" + library);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("vostrel-sim: --picture /no/such/dir/x.png: "), std::string::npos)
        << r.output;
}

TEST(VostrelSim, ProgressLineOnlyWhereItBelongs) {
    // Into a pipe: nothing without --progress, whole lines with it.
    Result r = runSim("--quiet --seed 3 --cycles 5" + kOffice);
    EXPECT_EQ(r.code, 0);
    // With --quiet and no --progress nothing at all reaches a pipe.
    EXPECT_EQ(r.output, "");
    r = runSim("--quiet --progress --seed 3 --cycles 5" + kOffice);
    EXPECT_EQ(r.code, 0);
    // A fast machine may finish within the clock's tick and know no rate.
    const std::regex line(
        "cycle 5/5  t 0\\.5 s  persons \\d+  ([0-9.]+|-) cycles/s  0:00:00 left\n");
    EXPECT_TRUE(std::regex_search(r.output, line)) << r.output;
    EXPECT_EQ(r.output.find('\r'), std::string::npos);

    // On a terminal --quiet alone redraws one line in place.
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    // script(1) runs the binary on a pseudo-terminal: -q keeps its own messages out, -e passes the
    // child's exit code on, and /dev/null discards the typescript.
    r = runShell("script -qec '" + kSim + " --quiet --seed 3 --cycles 5" + kOffice + "' /dev/null");
    EXPECT_EQ(r.code, 0) << r.output;
    // The terminal may turn each newline into a carriage return and newline, hence the \r? before
    // \n.
    EXPECT_TRUE(std::regex_search(
        r.output, std::regex("\rcycle 5/5  t 0\\.5 s  persons \\d+  ([0-9.]+|-) cycles/s  0:00:00 "
                             "left\033\\[K\r?\n")))
        << r.output;
    EXPECT_EQ(r.output.find("[ STEP"), std::string::npos);
}

// Without --quiet the console's blank lines would bury the progress line in a log.
TEST(VostrelSim, ProgressWithTheConsoleIsOneCleanLineAmongTheMessages) {
    // Inside the braces 2>&1 first sends standard error to the pipe, then >/dev/null sends
    // standard output away, so the output holds only what the program writes to standard error.
    const Result r = runShell("{ " + kSim + " --progress --seed 3 --cycles 200" + kOffice +
                              " 2>&1 >/dev/null; }");
    EXPECT_EQ(r.code, 0) << r.output;
    // No two newlines in a row: no blank line between the messages and the progress lines.
    EXPECT_EQ(r.output.find("\n\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("cycle 200/200"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Finish Initialization"), std::string::npos) << r.output;
}

// vostrel-sim maps the imaging and window libraries only when it draws: they come with the
// drawing module, loaded beside the program when a picture is asked for.
const std::string kOfficeShort = " --field " + kSource + "/examples/office.txt --seed 1 --cycles 3";

bool mentions(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The dynamic loader names every library it maps.
TEST(DrawingModule, OnlyARunThatDrawsMapsTheImagingLibraries) {
    // LD_DEBUG=files makes the glibc loader report on standard error, which runShell merges into
    // the output.
    Result r = runShell("LD_DEBUG=files " + kSim + kOfficeShort + " --no-images");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(mentions(r.output, "libopencv")) << r.output;
    EXPECT_FALSE(mentions(r.output, "libvostrel_drawing")) << r.output;

    const std::string frames = ::testing::TempDir() + "module-frames";
    std::filesystem::remove_all(frames);
    // Asking for frames loads the drawing module and the image codecs; frame files are numbered
    // from 000001.
    r = runShell("LD_DEBUG=files " + kSim + kOfficeShort + " --no-images --frames " + frames);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(mentions(r.output, "libvostrel_drawing")) << r.output;
    EXPECT_TRUE(mentions(r.output, "libopencv_imgcodecs")) << r.output;
    EXPECT_TRUE(std::filesystem::exists(frames + "/000001.png"));
}

// Without the module a run still runs; what it cannot draw is said, and asked-for frames make
// the exit code 1.
TEST(DrawingModule, WithoutTheModuleARunSaysWhatItCannotDraw) {
    const std::string alone = ::testing::TempDir() + "sim-alone/";
    // Removing the folder first lets copy_file succeed, since without overwrite options it throws
    // when the target exists.
    std::filesystem::remove_all(alone);
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(kSim, alone + "vostrel-sim");

    // Without --no-images the run tries to write debug images, says that it cannot, and still
    // exits 0.
    Result r = runShell(alone + "vostrel-sim" + kOfficeShort);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(mentions(r.output,
                         "Debug images are not written: cannot load the drawing module "
                         "libvostrel_drawing.so"))
        << r.output;

    // Frames asked for outright cannot be dropped, so the run fails with code 1.
    r = runShell(alone + "vostrel-sim" + kOfficeShort + " --no-images --frames " + alone +
                 "frames");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_TRUE(mentions(r.output, "vostrel-sim: cannot load the drawing module")) << r.output;
    std::filesystem::remove_all(alone);
}

}  // namespace
