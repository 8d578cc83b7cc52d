// The page in a real browser: headless Chromium opens the view of a running vostrel-sim,
// and what it drew is compared with the state it drew from.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>

#include "tests/rtc/rtc_test_env.hpp"
#include "tests/web/chromium_pipe.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using webtest::ChromiumPipe;

// The source tree, from which the field file examples/station.txt is taken for every run.
const std::string kSource = VOSTREL_SOURCE_DIR;

// Reads the whole file into a string; a file that is missing or not yet written gives an empty
// string, so the log can be polled from the start.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Decodes base64 by feeding six bits per symbol into value and emitting a byte whenever eight bits
// are ready; padding and any other character are skipped. For example, symbols worth 19 and then
// 16 make value 19<<6|16 = 1232 with 12 bits, and one byte (1232>>4)&0xff = 77 is emitted with 4
// bits left. Bits that shift off the top of value are no longer needed, since only the lowest
// bits+8 are read.
std::vector<unsigned char> base64(const std::string& text) {
    std::vector<unsigned char> out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            continue;
        value = (value << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((value >> bits) & 0xff));
        }
    }
    return out;
}

// Channels are red, green and blue from 0 to 255.
struct Colour {
    int r, g, b;
};
// As the window and the frames draw them.
constexpr Colour kRobot{255, 127, 0};
constexpr Colour kPerson{0, 255, 0};
constexpr Colour kFollowed{255, 0, 0};

// OpenCV keeps pixels as blue, green, red, so index 2 is compared with red. Each channel must be
// within 39 of the wanted colour.
bool near(const cv::Mat& image, int x, int y, Colour c) {
    const cv::Vec3b p = image.at<cv::Vec3b>(y, x);  // blue, green, red
    return std::abs(p[2] - c.r) < 40 && std::abs(p[1] - c.g) < 40 && std::abs(p[0] - c.b) < 40;
}

// Gives the pixel in the same red, green, blue order as Colour, for failure messages.
std::string describe(const cv::Mat& image, int x, int y) {
    const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
    return "rgb(" + std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]) +
           ")";
}

// Evaluates the expression every 100 ms until done accepts the result. On timeout it returns the
// last value, or null if no evaluation ran, so the caller still has to check it.
json waitFor(ChromiumPipe& browser, const std::string& session, const std::string& expression,
             const std::function<bool(const json&)>& done, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    json value;
    while (std::chrono::steady_clock::now() < end) {
        value = browser.evaluate(session, expression);
        if (done(value)) return value;
        std::this_thread::sleep_for(100ms);
    }
    return value;
}

// Starts vostrel-sim serving the view of `cycles` cycles in real time; the view's address.
std::string startServing(std::optional<rtctest::Process>& sim, const std::string& dir,
                         const std::string& cycles) {
    // The log is named by cycle count, so the two runs in the test keep separate logs.
    const std::string log = dir + "/sim-" + cycles + ".log";
    // Port 0 has the system choose a free port; the address actually used is read back from the
    // log.
    sim.emplace(VOSTREL_SIM,
                std::vector<std::string>{"--field", kSource + "/examples/station.txt",
                                         "--no-images", "--realtime", "--cycles", cycles, "--seed",
                                         "7", "--set", "simulate_skip=1", "--serve", "127.0.0.1:0"},
                log);
    std::smatch found;
    std::string text;
    const std::regex address("live view at (http://127\\.0\\.0\\.1:[0-9]+/)");
    EXPECT_TRUE(rtctest::waitFor(
        [&] {
            text = readFile(log);
            return std::regex_search(text, found, address);
        },
        30s))
        << text;
    // If the line never appeared, found is empty and so is the result, which callers assert
    // against.
    return found.empty() ? std::string() : std::string(found[1]);
}

TEST(BrowserView, ThePageDrawsTheRobotAndThePersonsWhereTheStateSays) {
    const std::string chromium = ChromiumPipe::find();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it): the page was "
                        "not tried in a browser";
    const std::string dir = rtctest::makeTempDir();
    std::optional<rtctest::Process> sim;
    // 100000 cycles keep this run going for the whole first half of the test.
    const std::string url = startServing(sim, dir, "100000");
    ASSERT_FALSE(url.empty());

    std::filesystem::create_directories(dir + "/profile");
    ChromiumPipe browser(chromium, dir + "/profile", dir + "/chromium.log");
    // The first call allows 60 seconds while the browser starts.
    const std::string target =
        browser.call("Target.createTarget", {{"url", "about:blank"}}, "", 60s)["targetId"];
    const std::string session = browser.call(
        "Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    // A fixed 900 by 600 viewport at scale factor 1 makes screenshot pixels equal CSS pixels,
    // which the size checks below rely on.
    browser.call("Emulation.setDeviceMetricsOverride",
                 {{"width", 900}, {"height", 600}, {"deviceScaleFactor", 1}, {"mobile", false}},
                 session);
    browser.call("Page.navigate", {{"url", url}}, session);

    // The expression gives 0 until the view, its environment and a state exist, and then the
    // number of states received.
    const json received = waitFor(
        browser, session,
        "window.vostrelView && vostrelView.environment && vostrelView.state ? vostrelView.states : "
        "0",
        [](const json& v) { return v.is_number() && v.get<int>() >= 5; }, 60s);
    ASSERT_GE(received.get<int>(), 5) << readFile(dir + "/chromium.log");

    // The panel stands beside the map, never over it.
    const json boxes = json::parse(
        browser
            .evaluate(session,
                      "JSON.stringify([document.getElementById('view').getBoundingClientRect(), "
                      "document.getElementById('panel').getBoundingClientRect()])")
            .get<std::string>());
    const double mapRight = boxes[0]["right"], panelLeft = boxes[1]["left"];
    EXPECT_LE(mapRight, panelLeft) << boxes.dump();
    EXPECT_GT(boxes[0]["width"].get<double>(), 500.0) << boxes.dump();

    // Hold the picture.
    const int drawn = browser.evaluate(session, "vostrelView.pause(true); vostrelView.drawn");
    waitFor(
        browser, session, "vostrelView.drawn", [&](const json& v) { return v.get<int>() > drawn; },
        10s);
    const json probe = json::parse(
        browser
            .evaluate(session,
                      "JSON.stringify({state: vostrelView.state, view: vostrelView.view, "
                      "step: document.getElementById('step').textContent, "
                      "persons: document.getElementById('persons').textContent, "
                      "seed: document.getElementById('seed').textContent})")
            .get<std::string>());
    // The screenshot arrives as base64-encoded PNG data.
    const json shot = browser.call("Page.captureScreenshot", {{"format", "png"}}, session);
    const std::vector<unsigned char> png = base64(shot["data"].get<std::string>());
    const cv::Mat image = cv::imdecode(png, cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(image.cols, 900);
    ASSERT_EQ(image.rows, 600);
    // Saved so that failure messages can point at it.
    cv::imwrite(dir + "/view.png", image);

    // The numbers on the page are those of the state on the canvas.
    const json& state = probe["state"];
    EXPECT_GT(state["step"].get<int>(), 0);
    // Text on the page is compared as strings with the state's numbers.
    EXPECT_EQ(probe["step"], std::to_string(state["step"].get<int>()));
    EXPECT_EQ(probe["persons"], std::to_string(state["persons"].size()));
    EXPECT_EQ(probe["seed"], "7");
    ASSERT_FALSE(state["persons"].empty());

    // World x grows to the right from ox, while world y is subtracted from oy because screen y
    // grows downward. With ox 100, oy 400 and scale 20, a point at (2.5, 1) lands on pixel (150,
    // 380).
    const double scale = probe["view"]["scale"], ox = probe["view"]["ox"], oy = probe["view"]["oy"];
    struct Spot {
        int x, y;
        Colour colour;
        std::string what;
    };
    std::vector<Spot> spots;
    auto pixel = [&](const json& thing) {
        return std::pair{static_cast<int>(std::floor(ox + thing["x"].get<double>() * scale)),
                         static_cast<int>(std::floor(oy - thing["y"].get<double>() * scale))};
    };
    // The robot is always spots[0], which the crowding test below depends on.
    const auto [rx, ry] = pixel(state["robot"]);
    spots.push_back({rx, ry, kRobot, "the robot"});
    for (const json& p : state["persons"]) {
        const auto [x, y] = pixel(p);
        // The followed person is expected in kFollowed and every other person in kPerson.
        spots.push_back({x, y, p["id"] == state["followed"] ? kFollowed : kPerson,
                         "person " + std::to_string(p["id"].get<int>())});
    }
    // Each disc's centre shows its colour unless another agent, its heading or its label is
    // within reach; the robot is drawn last and shows always.
    int checked = 0;
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const Spot& s = spots[i];
        // Spots outside the screenshot cannot be read and are passed over.
        if (s.x < 0 || s.y < 0 || s.x >= image.cols || s.y >= image.rows) continue;
        bool crowded = false;
        // When i is 0 the loop does not run, so the robot is never ruled crowded. A person is
        // skipped when any other person lies within 30 pixels of it.
        for (std::size_t j = 1; j < spots.size() && i != 0; ++j)
            if (j != i && std::hypot(spots[j].x - s.x, spots[j].y - s.y) < 30) crowded = true;
        if (crowded) continue;
        ++checked;
        EXPECT_TRUE(near(image, s.x, s.y, s.colour))
            << s.what << " at pixel " << s.x << "," << s.y << " shows " << describe(image, s.x, s.y)
            << "; the screenshot is " << dir << "/view.png";
    }
    // checked counts only the spots actually compared, not those skipped.
    EXPECT_GE(checked, 2) << "the robot and at least one person were looked at";
    // Away from the environment the canvas is blank.
    const int blankX = static_cast<int>(mapRight) - 5;
    EXPECT_TRUE(near(image, blankX, 4, {255, 255, 255})) << describe(image, blankX, 4);
    // The first run is stopped before startServing replaces it with the next one.
    sim->stop();

    // A short run watched to its end: the page says so instead of trying to reconnect.
    const std::string shortUrl = startServing(sim, dir, "60");
    ASSERT_FALSE(shortUrl.empty());
    browser.call("Page.navigate", {{"url", shortUrl}}, session);
    // The expression stays empty until the view has an end notice and the state on screen is the
    // end's step. Only then does it report both, along with the status text.
    const json ended = waitFor(
        browser, session,
        "window.vostrelView && vostrelView.ended && vostrelView.state && vostrelView.state.step "
        "=== vostrelView.ended.step ? JSON.stringify({end: vostrelView.ended, step: "
        "vostrelView.state.step, status: document.getElementById('status').textContent}) : ''",
        [](const json& v) { return v.is_string() && !v.get<std::string>().empty(); }, 60s);
    ASSERT_TRUE(ended.is_string() && !ended.get<std::string>().empty())
        << browser.evaluate(session,
                            "JSON.stringify({end: vostrelView.ended, state: vostrelView.state && "
                            "vostrelView.state.step})")
        << readFile(dir + "/sim-60.log");
    const json end = json::parse(ended.get<std::string>());
    EXPECT_EQ(end["status"], "run ended");
    EXPECT_EQ(end["end"]["reason"], "all 60 cycles were run");
    EXPECT_EQ(end["step"], 60) << "the last cycle is on screen";
    // The simulator must exit by itself after its last cycle, and with code 0.
    ASSERT_TRUE(rtctest::waitFor([&] { return !sim->running(); }, 30s));
    EXPECT_EQ(sim->stop(), 0);
    std::this_thread::sleep_for(1500ms);  // the page would notice a lost stream by now
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('status').textContent"),
              "run ended");
    if (!HasFailure()) std::filesystem::remove_all(dir);  // kept to look at otherwise
}

}  // namespace
