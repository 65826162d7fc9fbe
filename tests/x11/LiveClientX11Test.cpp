// The demo's path on a real X server with real input: zynsim in its own process (login port
// apart from the server port) writes a saved account; the client starts with it selected, the
// page's Connect and the dialog's Connect are clicked with xdotool, and the screen is read back:
// each 2x2 tile carries its channel's burnt-in stamp with rising frames. Stopping the simulator
// loses the connection ("MsgMainDisconnected" in the application's message box, tiles cleared);
// restarting it and connecting again brings the pictures back. A wrong password shows its box and
// leaves the page disconnected. Run under scripts/x11-session by ctest (label x11).
#include "SimPng.h"
#include "media/TestPattern.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Places inside the main window at UI scale 1.0, 1024 wide (its height follows the screen): the
// page's Connect button (from the bottom), the login dialog's Connect (from the centre: the dialog
// is centred on the window) and the display (its height from the window's).
constexpr int kConnectX = 115, kConnectFromBottom = 99;
constexpr int kDialogConnectX = 472, kDialogConnectBelowCentre = 132;
constexpr int kDisplayX = 229, kDisplayY = 41, kDisplayW = 790, kDisplayBottomMargin = 96;
// The channel list's grouped-mode button, and the first group's e-map mark in that list.
constexpr int kGroupedListX = 169, kGroupedListY = 52;
constexpr int kEmapMarkX = 210, kEmapMarkY = 109;
constexpr int kPageDownX = 27, kPageDownFromBottom = 18;
constexpr int kStreamW = 640, kStreamH = 360; // every channel's picture
// The login dialog's edit button (top right of its list) and, once editing, its minus button;
// the first row of its list (all from the window's vertical centre).
constexpr int kDialogEditX = 586, kDialogEditAboveCentre = 145;
constexpr int kDialogMinusX = 550;
constexpr int kDialogRowX = 422, kDialogRowAboveCentre = 130, kDialogRowW = 180, kDialogRowH = 34;

// Mean per-channel difference of two same-sized pictures.
double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& out)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* f = std::fopen(out.c_str(), "w");
        if (f) {
            ::dup2(::fileno(f), 1);
            ::dup2(::fileno(f), 2);
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
}

std::string run(const std::string& command)
{
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    return out;
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

int freePort()
{
    return std::stoi(run("python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\", 0)); "
                         "print(s.getsockname()[1])'"));
}

class LiveClientX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (env("DISPLAY").empty() || env("ZYNSIM").empty() || env("ZYNCLIENT").empty())
            GTEST_SKIP() << "needs DISPLAY, ZYNSIM and ZYNCLIENT (run through ctest -L x11)";
        home = fs::temp_directory_path() / ("zyn-x11-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        ::setenv("ZYNCLIENT_HOME", home.c_str(), 1);
        ::setenv("ZYNCLIENT_CIPHER_KEY", "x11TestKeyAb", 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        port = freePort();
        output = env("ZYN_TEST_OUTPUT").empty() ? fs::path("/tmp") : fs::path(env("ZYN_TEST_OUTPUT"));
        fs::create_directories(output);
    }
    void TearDown() override
    {
        stop(client);
        stop(sim);
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    void startSim(bool writeAccount, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args { env("ZYNSIM"), "--port", std::to_string(port), "--server-port", "0",
            "--channels", channels, "--setup-key", "SCREENSPLIT_ON_START=2", "--format",
            "all:mpeg4:640x360", "--loop-seconds", "4" };
        if (group.empty())
            args.push_back("--no-groups");
        else
            args.insert(args.end(), { "--group", group });
        args.insert(args.end(), extra.begin(), extra.end());
        if (!env("ZYN_MEDIA_CACHE").empty()) {
            args.push_back("--media-cache");
            args.push_back(env("ZYN_MEDIA_CACHE"));
        }
        if (writeAccount) {
            args.push_back("--client-config");
            args.push_back(home.string());
        }
        const fs::path out = home / "zynsim.out";
        fs::remove(out);
        sim = spawn(args, out);
        ASSERT_TRUE(waitFor([&] { return fileText(out).find("listening") != std::string::npos; }, 60000))
            << fileText(out);
    }

    // The client with the saved account selected, its window found and settled.
    void startClient()
    {
        std::ofstream(home / "profile.ini") << "[%General]\nserverListIdx=0\n";
        client = spawn({ env("ZYNCLIENT") }, clientOut());
        ASSERT_TRUE(findWindow()) << fileText(clientOut());
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    fs::path clientOut() const { return home / "client.out"; }

    // The main window's top-left corner on the screen.
    bool findWindow()
    {
        return waitFor(
            [&] {
                const std::string id = run("xdotool search --onlyvisible --name 'ZYN Client' | head -1");
                if (id.empty())
                    return false;
                const std::string geometry = run("xdotool getwindowgeometry --shell " + id);
                const auto x = geometry.find("X="), y = geometry.find("Y=");
                if (x == std::string::npos || y == std::string::npos)
                    return false;
                windowX = std::stoi(geometry.substr(x + 2));
                windowY = std::stoi(geometry.substr(y + 2));
                const auto h = geometry.find("HEIGHT=");
                windowH = h == std::string::npos ? 768 : std::stoi(geometry.substr(h + 7));
                return true;
            },
            15000);
    }

    struct Box {
        std::string id;
        int x = 0, y = 0, w = 0, h = 0;
    };
    // The application's message box: a visible window with the application's title that is not
    // the main window (smaller than it).
    std::optional<Box> messageBox()
    {
        std::istringstream ids(run("xdotool search --onlyvisible --name '^ZYN Client$' 2>/dev/null"));
        for (std::string id; std::getline(ids, id);) {
            // xwininfo's absolute corner is the client area's, whatever frame the window manager adds.
            const std::string g = run("xwininfo -id " + id);
            auto field = [&](const char* name) {
                const auto at = g.find(name);
                return at == std::string::npos ? -1 : std::stoi(g.substr(at + std::strlen(name)));
            };
            Box box { id, field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                field("Height:") };
            if (box.w > 0 && box.w < 700 && box.h > 0 && box.h < 400)
                return box;
        }
        return std::nullopt;
    }
    std::optional<Box> waitForMessageBox()
    {
        std::optional<Box> box;
        waitFor([&] { return (box = messageBox()).has_value(); }, 15000);
        return box;
    }
    // Its buttons sit in its bottom-right corner: the last (OK, or Cancel after OK) is rightmost.
    void clickBoxButton(const Box& box, int fromRight)
    {
        const int x = box.x + box.w - 55 - fromRight * 95, y = box.y + box.h - 27;
        run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + "; sleep 0.3; xdotool click 1");
    }
    // Every log file of the client, UTF-16 low bytes only (its lines are ASCII here).
    std::string clientLogs()
    {
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".log")
                continue;
            for (char c : fileText(entry.path()))
                if (c != '\0')
                    all += c;
        }
        return all;
    }

    // A real pointer: it rests on the button before the click.
    void click(int x, int y)
    {
        const std::string to = std::to_string(windowX + x) + " " + std::to_string(windowY + y);
        const std::string near = std::to_string(windowX + x - 2) + " " + std::to_string(windowY + y - 2);
        run("xdotool mousemove " + near + "; sleep 0.3; xdotool mousemove " + to
            + "; sleep 0.3; xdotool click 1");
    }

    // Clicks the page's Connect and waits until the login dialog stands still over the page: a loaded
    // machine may take seconds to show it, and a click before then falls on the page.
    void openLoginDialog()
    {
        // Where the dialog's Connect button comes: the page's tiles lie there before.
        auto button = [&](const QImage& shot) {
            return shot.copy(windowX + kDialogConnectX - 30, windowY + windowH / 2 + kDialogConnectBelowCentre - 8, 60, 16);
        };
        const QImage page = button(screen("x11-before-login.png"));
        click(kConnectX, windowH - kConnectFromBottom);
        QImage last;
        ASSERT_TRUE(waitFor(
            [&] {
                const QImage now = button(screen("x11-login.png"));
                const bool settled = meanDifference(now, page) > 6 && meanDifference(now, last) < 1;
                last = now;
                return settled;
            },
            30000))
            << fileText(clientOut());
    }
    void connect()
    {
        ASSERT_NO_FATAL_FAILURE(openLoginDialog());
        click(kDialogConnectX, windowH / 2 + kDialogConnectBelowCentre);
    }

    QImage dialogRow(const QImage& shot) const
    {
        return shot.copy(windowX + kDialogRowX, windowY + windowH / 2 - kDialogRowAboveCentre, kDialogRowW, kDialogRowH);
    }

    QImage screen(const std::string& name)
    {
        const fs::path path = output / name;
        run("import -window root '" + path.string() + "'");
        return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32);
    }

    // Reads the stamp of each 2x2 tile; true when every tile shows its own channel.
    bool readTiles(const QImage& image, std::array<int, 4>& frames, int& readable)
    {
        readable = 0;
        bool all = true;
        for (int cell = 0; cell < 4; ++cell) {
            const int kDisplayH = windowH - kDisplayBottomMargin;
            const int x = windowX + kDisplayX + (cell % 2) * kDisplayW / 2;
            const int y = windowY + kDisplayY + (cell / 2) * kDisplayH / 2;
            int frame = -1, channel = -1;
            bool read = false;
            if (x >= 0 && y >= 0 && x + kDisplayW / 2 <= image.width()
                && y + kDisplayH / 2 <= image.height()) {
                // Back to the stream's own size, so the stamp's cells are where the pattern put them.
                QImage tile = image.copy(x, y, kDisplayW / 2, kDisplayH / 2)
                                  .scaled(kStreamW, kStreamH, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
                // The tile's title covers the middle of the cell row: its upper part stands in for it.
                for (int row = 0; row < 24; ++row)
                    std::memcpy(tile.scanLine(row), tile.constScanLine(4), std::size_t(tile.bytesPerLine()));
                read = sim::readPatternStamp(
                    tile.constBits(), int(tile.bytesPerLine()), kStreamW, kStreamH, frame, channel);
            }
            readable += read ? 1 : 0;
            all = all && read && channel == firstChannel + cell;
            frames[std::size_t(cell)] = frame;
        }
        return all;
    }

    bool tilesLive(const std::string& shotName, std::array<int, 4>& frames)
    {
        int readable = 0;
        return waitFor([&] { return readTiles(screen(shotName), frames, readable); }, 20000);
    }

    fs::path home, output;
    int port = 0;
    pid_t sim = 0, client = 0;
    int windowX = 0, windowY = 0, windowH = 768;
    std::string channels = "vvvv";
    std::string group; // NAME:LAYOUT:IDS[:EMAP], or none
    int firstChannel = 0; // the channel the top-left tile shows
};

} // namespace

TEST_F(LiveClientX11, OneConnectShowsLiveTilesAndAReconnectAfterTheServerCameBack)
{
    startSim(true);
    // zynsim writes the account just after it says it is listening.
    ASSERT_TRUE(waitFor([&] { return fs::exists(home / "configClient.ini"); }, 30000));
    ASSERT_NO_FATAL_FAILURE(startClient());
    ASSERT_NO_FATAL_FAILURE(connect());

    std::array<int, 4> first {}, later {};
    ASSERT_TRUE(tilesLive("x11-live-connected.png", first)) << fileText(clientOut());
    // Every tile moves on, however long a loaded machine takes to show the next pictures.
    const auto allMovedOn = [&] {
        if (!tilesLive("x11-live-connected.png", later))
            return false;
        for (std::size_t cell = 0; cell < 4; ++cell)
            if (later[cell] == first[cell])
                return false;
        return true;
    };
    EXPECT_TRUE(waitFor(allMovedOn, 30000)) << "tiles " << later[0] << " " << later[1] << " " << later[2] << " "
                                            << later[3] << " from " << first[0] << " " << first[1] << " "
                                            << first[2] << " " << first[3];

    // The server goes away: the event connection ends, the page says so and clears its tiles.
    stop(sim);
    ASSERT_TRUE(waitFor(
        [&] {
            return fileText(clientOut()).find("The connection to the server was lost.") != std::string::npos;
        },
        30000))
        << fileText(clientOut());
    // The box is modal: OK before anything else.
    const std::optional<Box> box = waitForMessageBox();
    ASSERT_TRUE(box);
    clickBoxButton(*box, 0);
    ASSERT_TRUE(waitFor([&] { return !messageBox(); }, 30000));
    int readable = 0;
    std::array<int, 4> none {};
    ASSERT_TRUE(waitFor(
        [&] {
            readTiles(screen("x11-live-disconnected.png"), none, readable);
            return readable == 0;
        },
        30000));

    // Back again: connecting brings the pictures back.
    startSim(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_TRUE(tilesLive("x11-live-reconnected.png", first)) << fileText(clientOut());
}

TEST_F(LiveClientX11, WrongPasswordAndLostServerShowTheMessageBox)
{
    // The saved account carries the password of the first run; the next run has another.
    startSim(true, { "--user", "admin:secret" });
    ASSERT_TRUE(waitFor([&] { return fs::exists(home / "configClient.ini"); }, 30000));
    stop(sim);
    startSim(false, { "--user", "admin:changed" });
    ASSERT_NO_FATAL_FAILURE(startClient());
    ASSERT_NO_FATAL_FAILURE(connect());

    std::optional<Box> box = waitForMessageBox();
    ASSERT_TRUE(box) << fileText(clientOut());
    screen("x11-wrong-password.png");
    std::this_thread::sleep_for(std::chrono::milliseconds(6000)); // longer than the connect sequence's bound
    EXPECT_NE(fileText(clientOut()).find("[message] The user ID or password is not correct."), std::string::npos)
        << fileText(clientOut());
    clickBoxButton(*box, 0);
    EXPECT_TRUE(waitFor([&] { return !messageBox(); }, 30000))
        << "OK closes the box " << box->id << " " << box->x << "," << box->y << " " << box->w << "x" << box->h;
    // The user took their time reading it: the failed sequence tells once, not twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_FALSE(messageBox()) << fileText(clientOut());
    EXPECT_EQ(fileText(clientOut()).find("[message] Could not connect"), std::string::npos) << fileText(clientOut());
    std::array<int, 4> frames {};
    int readable = 0;
    readTiles(screen("x11-wrong-password-closed.png"), frames, readable);
    EXPECT_EQ(readable, 0) << "the page stays disconnected";

    // The right password: the pictures come.
    stop(sim);
    startSim(false, { "--user", "admin:secret" });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_TRUE(tilesLive("x11-right-password.png", frames)) << fileText(clientOut());

    // The server is killed: the box tells, the page ends the session as a disconnect does.
    ::kill(sim, SIGKILL);
    ::waitpid(sim, nullptr, 0);
    sim = 0;
    box = waitForMessageBox();
    ASSERT_TRUE(box) << fileText(clientOut());
    screen("x11-server-lost.png");
    EXPECT_NE(fileText(clientOut()).find("[message] The connection to the server was lost."), std::string::npos);
    clickBoxButton(*box, 0);
    EXPECT_TRUE(waitFor([&] { return !messageBox(); }, 30000));
    EXPECT_TRUE(waitFor([&] { return clientLogs().find("disconnected : zynsim (127.0.0.1)") != std::string::npos; },
        30000))
        << clientLogs();
    EXPECT_TRUE(waitFor([&] { return clientLogs().find(")ZYN Client diconnected") != std::string::npos; }, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // the status line repaints each second
    screen("x11-server-lost-status.png");
    EXPECT_TRUE(waitFor(
        [&] {
            readTiles(screen("x11-server-lost-closed.png"), frames, readable);
            return readable == 0;
        },
        30000));

    // Back again: connecting brings the pictures back.
    startSim(false, { "--user", "admin:secret" });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_TRUE(tilesLive("x11-reconnected-after-kill.png", frames)) << fileText(clientOut());
}

TEST_F(LiveClientX11, DeletingASavedAccountAsksAndCancelKeepsIt)
{
    startSim(true);
    ASSERT_TRUE(waitFor([&] { return fs::exists(home / "configClient.ini"); }, 30000));
    ASSERT_NO_FATAL_FAILURE(startClient());
    ASSERT_NO_FATAL_FAILURE(openLoginDialog());
    click(kDialogEditX, windowH / 2 - kDialogEditAboveCentre);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const QImage before = dialogRow(screen("x11-account-editing.png"));
    click(kDialogMinusX, windowH / 2 + kDialogConnectBelowCentre);

    const std::optional<Box> box = waitForMessageBox();
    ASSERT_TRUE(box) << fileText(clientOut());
    screen("x11-account-delete-asks.png");
    EXPECT_NE(fileText(clientOut()).find("[message] Delete the selected server from the list?"), std::string::npos)
        << fileText(clientOut());
    clickBoxButton(*box, 0); // Cancel, beside OK
    ASSERT_TRUE(waitFor([&] { return !messageBox(); }, 30000)) << "Cancel closes the box";

    // The row is still there, as it was before the question.
    double difference = 255;
    EXPECT_TRUE(waitFor(
        [&] {
            difference = meanDifference(dialogRow(screen("x11-account-delete-cancelled.png")), before);
            return difference < 6;
        },
        30000))
        << "mean difference " << difference;
    std::string saved;
    for (char c : fileText(home / "configClient.ini"))
        if (c != '\0')
            saved += c;
    EXPECT_NE(saved.find("ADD_ZYN_SERVER = zynsim : 127.0.0.1 : " + std::to_string(port)), std::string::npos) << saved;
}

TEST_F(LiveClientX11, ThreeClicksInPlaceOnPageDownMoveThreePages)
{
    // Sixteen channels in 2x2 tiles: four pages, so three pages on is the last one, not a wrap.
    channels = std::string(16, 'v');
    startSim(true);
    ASSERT_TRUE(waitFor([&] { return fs::exists(home / "configClient.ini"); }, 30000));
    ASSERT_NO_FATAL_FAILURE(startClient());
    ASSERT_NO_FATAL_FAILURE(connect());
    std::array<int, 4> frames {};
    ASSERT_TRUE(tilesLive("x11-pages-first.png", frames)) << fileText(clientOut());

    // The pointer rests on the button: three clicks with no move between them.
    const std::string at
        = std::to_string(windowX + kPageDownX) + " " + std::to_string(windowY + windowH - kPageDownFromBottom);
    run("xdotool mousemove " + at + "; sleep 0.5; xdotool click 1; sleep 0.8; xdotool click 1; sleep 0.8; "
        "xdotool click 1");
    firstChannel = 12;
    EXPECT_TRUE(tilesLive("x11-pages-three-down.png", frames)) << "the tiles show channels 13 to 16";
}

TEST_F(LiveClientX11, TheGroupsEmapViewShowsTheServersPicture)
{
    group = "Lobby:2x2:1,2,3,4:1a2f";
    startSim(true);
    ASSERT_TRUE(waitFor([&] { return fs::exists(home / "configClient.ini"); }, 30000));
    ASSERT_NO_FATAL_FAILURE(startClient());
    ASSERT_NO_FATAL_FAILURE(connect());
    std::array<int, 4> frames {};
    ASSERT_TRUE(tilesLive("x11-emap-connected.png", frames)) << fileText(clientOut());

    click(kGroupedListX, kGroupedListY);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    click(kEmapMarkX, kEmapMarkY);

    const std::vector<std::uint8_t> bytes = sim::emapPicture(0x1a2f);
    const QImage picture = QImage::fromData(bytes.data(), int(bytes.size())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    // The plan is drawn centred in the display at its own size. Its lower-left part holds no
    // camera marks: that part of the screen must be the picture's, give or take a few pixels.
    const QRect part(picture.width() / 50, picture.height() * 7 / 10, picture.width() / 5, picture.height() / 4);
    const QImage expected = picture.copy(part);
    double best = 255;
    EXPECT_TRUE(waitFor(
        [&] {
            const QImage shot = screen("x11-emap.png");
            const int left = windowX + kDisplayX + kDisplayW / 2 - picture.width() / 2;
            const int top = windowY + kDisplayY + (windowH - kDisplayBottomMargin) / 2 - picture.height() / 2;
            for (int dy = -6; dy <= 6; ++dy)
                for (int dx = -6; dx <= 6; ++dx)
                    best = std::min(best,
                        meanDifference(shot.copy(left + part.x() + dx, top + part.y() + dy, part.width(), part.height()),
                            expected));
            return best < 12;
        },
        15000))
        << "mean difference " << best;
}
