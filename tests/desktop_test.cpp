// The window's and the desktop's features on a real X server (a private Xvfb) through SDL's X11
// driver and its real event queue: the title and icon as the X server holds them, the cursor,
// relative mouse motion from real pointer moves, the clipboard, dropped files, focus and
// minimise events, and the event hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "screen.h"
#include "system.h"
#include "xharness.h"

// Last: Xlib's macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Quorvel desktop test";
constexpr int kW = 64;
constexpr int kH = 48;

class DesktopTest : public testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<qvtest::XServer>(640, 480);
        setenv("DISPLAY", server_->Display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        client_ = std::make_unique<qvtest::XClient>(server_->Display());
        sys = CSystem();
        screen.Init(kTitle, kW, kH);
        screen.CreateBuffer();
        window_ = WaitForWindow(kTitle);
        ASSERT_NE(window_, 0u) << "no window";
    }
    void TearDown() override {
        screen.Destroy();
        client_.reset();
        server_.reset();
    }

    unsigned long WaitForWindow(const std::string& title) {
        unsigned long found = 0;
        qvtest::WaitUntil(
            [&] {
                screen.Present();
                sys.Update();
                found = client_->FindWindow(title);
                return found != 0;
            },
            20s);
        return found;
    }

    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    std::unique_ptr<qvtest::XServer> server_;
    std::unique_ptr<qvtest::XClient> client_;
    unsigned long window_ = 0;
};

// The property _NET_WM_ICON of the window, as a window manager reads it: width, height, then
// the pixels as 0xAARRGGBB.
std::vector<unsigned long> IconProperty(const std::string& display, unsigned long window) {
    Display* const x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return {};
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_ICON", False), 0, 1 << 16, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib's 32-bit form: a long each, which may hold the value sign-extended.
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            values.push_back(longs[i] & 0xFFFFFFFFul);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    XCloseDisplay(x);
    return values;
}

TEST_F(DesktopTest, TheTitleAndTheIconReachTheXServer) {
    screen.SetTitle("Renamed: \xc3\xa9t\xc3\xa9");
    EXPECT_NE(WaitForWindow("Renamed: \xc3\xa9t\xc3\xa9"), 0u) << "the X server has no such title";

    CImage icon;
    ASSERT_TRUE(icon.Create(3, 2));
    const Uint32 colours[6] = {0xFFFF0000u, 0x8000FF00u, 0x000000FFu,
                               0xFF123456u, 0x01ABCDEFu, 0xFFFFFFFFu};
    for (int i = 0; i < 6; ++i) {
        icon.SetPixel(i % 3, i / 3, CColor(colours[i]));
    }
    screen.SetIcon(icon);
    icon.Destroy();  // the window keeps its own copy
    std::vector<unsigned long> property;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            sys.Update();
            property = IconProperty(server_->Display(), window_);
            return !property.empty();
        },
        10s))
        << "no _NET_WM_ICON";
    ASSERT_EQ(property.size(), 8u);
    EXPECT_EQ(property[0], 3u);
    EXPECT_EQ(property[1], 2u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(property[2 + i], colours[i]) << "icon pixel " << i;
    }
}

TEST_F(DesktopTest, TheCursorIsMadeShownHiddenAndReleased) {
    CImage arrow;
    ASSERT_TRUE(arrow.Create(16, 16));
    arrow.Clear(CColor::kRed);
    std::string reason;
    ASSERT_TRUE(screen.SetCursor(arrow, 3, 15, &reason)) << reason;
    EXPECT_NE(screen.cursor, nullptr);
    EXPECT_EQ(SDL_GetCursor(), screen.cursor);
    ASSERT_TRUE(screen.SetCursor(arrow, 0, 0, &reason)) << "a second cursor replaces the first";
    EXPECT_EQ(SDL_GetCursor(), screen.cursor);

    const struct {
        const char* name;
        int w, h, hotX, hotY;
        const char* reason;
    } refused[] = {
        {"NoPixels", 0, 0, 0, 0, "cursor: the image has no pixels"},
        {"HotSpotRight", 16, 16, 16, 0, "cursor: hot spot (16, 0) outside the 16 x 16 image"},
        {"HotSpotAbove", 16, 16, 0, -1, "cursor: hot spot (0, -1) outside the 16 x 16 image"},
    };
    SDL_Cursor* const kept = screen.cursor;
    for (const auto& r : refused) {
        CImage image;
        if (r.w > 0) {
            ASSERT_TRUE(image.Create(r.w, r.h));
        }
        std::string why;
        EXPECT_FALSE(screen.SetCursor(image, r.hotX, r.hotY, &why)) << r.name;
        EXPECT_EQ(why, r.reason) << r.name;
        EXPECT_EQ(screen.cursor, kept) << r.name << ": the cursor changed";
    }

    EXPECT_TRUE(sys.IsCursorVisible());
    sys.SetCursorVisible(false);
    EXPECT_FALSE(sys.IsCursorVisible());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    sys.SetCursorVisible(true);
    EXPECT_TRUE(sys.IsCursorVisible());

    screen.ResetCursor();
    EXPECT_EQ(screen.cursor, nullptr);
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
}

// Relative mode on: real pointer moves arrive as motion in mouseRelX / mouseRelY.
TEST_F(DesktopTest, RelativeMouseReportsRealMotion) {
    client_->Focus(window_);
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            sys.Update();
            return sys.focused;
        },
        10s))
        << "the window never got the focus";
    ASSERT_TRUE(sys.SetRelativeMouse(true)) << SDL_GetError();
    EXPECT_TRUE(sys.IsRelativeMouse());
    sys.Update();
    long totalX = 0;
    long totalY = 0;
    int step = 0;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            // Back and forth around the window's centre: each move is motion to report.
            ++step;
            client_->MovePointer(window_, 32 + (step % 2 == 0 ? 10 : -10), 24);
            sys.Update();
            totalX += sys.mouseRelX < 0 ? -sys.mouseRelX : sys.mouseRelX;
            totalY += sys.mouseRelY;
            return totalX >= 20;
        },
        10s))
        << "no relative motion reached sys";
    EXPECT_TRUE(sys.SetRelativeMouse(false));
    EXPECT_FALSE(sys.IsRelativeMouse());
}

TEST_F(DesktopTest, TheClipboardRoundTrips) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"Ascii", "score 42"},
        {"Utf8", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
        {"Lines", "one\ntwo\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sys.SetClipboardText(c.text)) << c.name << ": " << SDL_GetError();
        EXPECT_EQ(sys.GetClipboardText(), c.text) << c.name;
    }
    ASSERT_TRUE(sys.SetClipboardText(nullptr));
    EXPECT_EQ(sys.GetClipboardText(), "");
}

// A dropped file's path is kept for the Update that read it, and SDL's copy is freed (the
// sanitized build's leak check sees it otherwise).
TEST_F(DesktopTest, DroppedFilesAreListedForOneUpdate) {
    sys.Update();
    const char* const paths[] = {"/tmp/level one.map", "/home/\xc3\xa9l\xc3\xa8ve/save.png"};
    SDL_Event begin{};
    begin.type = SDL_DROPBEGIN;
    Push(begin);
    for (const char* path : paths) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path);
        Push(e);
    }
    SDL_Event text{};
    text.type = SDL_DROPTEXT;
    text.drop.file = SDL_strdup("some text, not a file");
    Push(text);
    SDL_Event complete{};
    complete.type = SDL_DROPCOMPLETE;
    Push(complete);
    sys.Update();
    EXPECT_EQ(sys.droppedFiles, (std::vector<std::string>{paths[0], paths[1]}));
    sys.Update();
    EXPECT_TRUE(sys.droppedFiles.empty()) << "kept past its Update";
}

// Focus from the X server itself, and the window events SDL reports for minimising.
TEST_F(DesktopTest, FocusAndMinimiseFollowTheWindowEvents) {
    client_->Focus(window_);
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] {
            sys.Update();
            return sys.focused;
        },
        10s))
        << "real focus never reached sys";
    const struct {
        Uint8 event;
        bool focused, minimized;
    } steps[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, false, false}, {SDL_WINDOWEVENT_MINIMIZED, false, true},
        {SDL_WINDOWEVENT_RESTORED, false, false},   {SDL_WINDOWEVENT_FOCUS_GAINED, true, false},
        {SDL_WINDOWEVENT_MINIMIZED, true, true},    {SDL_WINDOWEVENT_MAXIMIZED, true, false},
    };
    for (const auto& s : steps) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = s.event;
        e.window.windowID = SDL_GetWindowID(screen.window);
        Push(e);
        sys.Update();
        EXPECT_EQ(sys.focused, s.focused) << "after window event " << int{s.event};
        EXPECT_EQ(sys.minimized, s.minimized) << "after window event " << int{s.event};
    }
}

// The hook sees every event Update reads, in order, those Update ignores included, and Update
// still takes in what it handles. A lambda with captures, and a plain function.
std::vector<Uint32> plainHookSaw;
void PlainHook(const SDL_Event& e) {
    plainHookSaw.push_back(e.type);
}

TEST_F(DesktopTest, TheEventHookSeesEveryEventUpdateReads) {
    sys.Update();
    std::vector<Uint32> saw;
    std::vector<Sint32> codes;
    sys.SetEventHook([&](const SDL_Event& e) {
        saw.push_back(e.type);
        if (e.type == SDL_USEREVENT) {
            codes.push_back(e.user.code);
        }
    });
    const Uint32 types[] = {SDL_USEREVENT, SDL_JOYAXISMOTION, SDL_MOUSEBUTTONDOWN, SDL_USEREVENT,
                            SDL_QUIT};
    Sint32 code = 7;
    for (Uint32 type : types) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_USEREVENT) {
            e.user.code = code++;
        }
        if (type == SDL_MOUSEBUTTONDOWN) {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = 5;
            e.button.y = 6;
        }
        Push(e);
    }
    sys.Update();
    // The X server may add events of its own (window, motion); those the test pushed come in
    // their order among them.
    std::vector<Uint32> pushed;
    for (Uint32 t : saw) {
        if (t == SDL_USEREVENT || t == SDL_JOYAXISMOTION || t == SDL_MOUSEBUTTONDOWN ||
            t == SDL_QUIT) {
            pushed.push_back(t);
        }
    }
    EXPECT_EQ(pushed, std::vector<Uint32>(std::begin(types), std::end(types)));
    EXPECT_EQ(codes, (std::vector<Sint32>{7, 8}));
    EXPECT_TRUE(sys.IsQuit()) << "Update still handles what the hook saw";
    EXPECT_EQ(sys.pressed, CSystem::kLeftButton);

    sys.SetEventHook(PlainHook);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    Push(user);
    sys.Update();
    EXPECT_NE(std::find(plainHookSaw.begin(), plainHookSaw.end(), Uint32{SDL_USEREVENT}),
              plainHookSaw.end());

    sys.SetEventHook(nullptr);
    plainHookSaw.clear();
    Push(user);
    sys.Update();
    EXPECT_TRUE(plainHookSaw.empty()) << "the removed hook was called";
}

// Motion's relative parts add up over one Update, and start from 0 in the next.
TEST_F(DesktopTest, RelativeMotionIsTheUpdatesTotal) {
    sys.Update();
    const int moves[][2] = {{3, -4}, {-10, 2}, {1, 1}};
    for (const auto& m : moves) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = m[0];
        e.motion.yrel = m[1];
        Push(e);
    }
    sys.Update();
    EXPECT_EQ(sys.mouseRelX, -6);
    EXPECT_EQ(sys.mouseRelY, -1);
    sys.Update();
    EXPECT_EQ(sys.mouseRelX, 0);
    EXPECT_EQ(sys.mouseRelY, 0);
}

}  // namespace
