// vostrel-sim maps the imaging and window libraries only when it draws: they come with the
// drawing module, loaded beside the program when a picture is asked for.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::string kSource = VOSTREL_SOURCE_DIR;
const std::string kSim = VOSTREL_SIM;
const std::string kOffice = " --field " + kSource + "/examples/office.txt --seed 1 --cycles 3";

struct Result {
    int code;
    std::string output;  // standard output and standard error together
};

Result runShell(const std::string& shell) {
    const std::string command = "cd " + ::testing::TempDir() + " && " + shell + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

bool mentions(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The dynamic loader names every library it maps.
TEST(DrawingModule, OnlyARunThatDrawsMapsTheImagingLibraries) {
    Result r = runShell("LD_DEBUG=files " + kSim + kOffice + " --no-images");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(mentions(r.output, "libopencv")) << r.output;
    EXPECT_FALSE(mentions(r.output, "libvostrel_drawing")) << r.output;

    const std::string frames = ::testing::TempDir() + "module-frames";
    std::filesystem::remove_all(frames);
    r = runShell("LD_DEBUG=files " + kSim + kOffice + " --no-images --frames " + frames);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(mentions(r.output, "libvostrel_drawing")) << r.output;
    EXPECT_TRUE(mentions(r.output, "libopencv_imgcodecs")) << r.output;
    EXPECT_TRUE(std::filesystem::exists(frames + "/000001.png"));
}

// Without the module a run still runs; what it cannot draw is said, and asked-for frames make
// the exit code 1.
TEST(DrawingModule, WithoutTheModuleARunSaysWhatItCannotDraw) {
    const std::string alone = ::testing::TempDir() + "sim-alone/";
    std::filesystem::remove_all(alone);
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(kSim, alone + "vostrel-sim");

    Result r = runShell(alone + "vostrel-sim" + kOffice);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(mentions(r.output, "Debug images are not written: cannot load the drawing module "
                                   "libvostrel_drawing.so"))
        << r.output;

    r = runShell(alone + "vostrel-sim" + kOffice + " --no-images --frames " + alone + "frames");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_TRUE(mentions(r.output, "vostrel-sim: cannot load the drawing module")) << r.output;
    std::filesystem::remove_all(alone);
}

}  // namespace
