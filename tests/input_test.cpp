// CSystem's keyboard, text, all-button, wheel and buffer-position state, fed through SDL's real
// event queue; and the two-button fields staying exactly as they are beside it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "events.h"
#include "sdlprobe.h"
#include "system.h"

namespace {

// Events ---------------------------------------------------------------------------------------

using qvtest::Batches;
using qvtest::Down;
using qvtest::Motion;
using qvtest::QueueTest;
using qvtest::Quit;
using qvtest::Up;

// Builds a key event of either type. The braces zero every field first, so fields not set here,
// such as the window id and modifiers, are 0. The scancode is a plain int so that cases can pass
// values like -1 or INT_MAX.
SDL_Event KeyEvent(Uint32 type, int scancode, int repeat) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = static_cast<Uint8>(repeat);
    // Stored as the plain integer: a pushed event may hold a value outside the enumeration.
    static_assert(sizeof e.key.keysym.scancode == sizeof scancode, "SDL_Scancode is 32 bits");
    std::memcpy(&e.key.keysym.scancode, &scancode, sizeof scancode);
    // The range is checked before the cast and the lookup, because SDL only maps scancodes below
    // SDL_NUM_SCANCODES. Zero, -1 and INT_MAX all take the SDLK_UNKNOWN branch, while the raw
    // scancode stored above is left as given.
    e.key.keysym.sym = scancode > 0 && scancode < SDL_NUM_SCANCODES
                           ? SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode))
                           : SDLK_UNKNOWN;
    return e;
}
SDL_Event KeyDown(int scancode) {
    return KeyEvent(SDL_KEYDOWN, scancode, 0);
}
// SDL has no event type for auto-repeat: it is an ordinary SDL_KEYDOWN whose repeat field is not
// zero, so only that field tells it from KeyDown.
SDL_Event KeyRepeat(int scancode) {
    return KeyEvent(SDL_KEYDOWN, scancode, 1);
}
SDL_Event KeyUp(int scancode) {
    return KeyEvent(SDL_KEYUP, scancode, 0);
}

// At most 32 bytes, NUL-ended when shorter. The rest of the event is filled with '#', so that
// reading past the text field shows.
SDL_Event Text(const std::string& bytes) {
    SDL_Event e;
    std::memset(&e, '#', sizeof e);
    e.type = SDL_TEXTINPUT;
    // The fill would otherwise leave 0x23232323 in these two header fields, so they are put back
    // to zero.
    e.text.timestamp = 0;
    e.text.windowID = 0;
    // Zeroing comes before the copy so that short text gets its NUL from the bytes left over. With
    // 32 bytes the copy covers the whole field and no NUL remains; longer input is cut at 32
    // without notice.
    std::memset(e.text.text, 0, sizeof e.text.text);
    std::memcpy(e.text.text, bytes.data(), std::min(bytes.size(), sizeof e.text.text));
    return e;
}

// Both the integer and the float fields are filled. A float cannot hold INT_MAX and rounds it to
// 2147483648, so at the extremes only x and y carry the exact step.
SDL_Event Wheel(int x, int y, bool flipped = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.preciseX = static_cast<float>(x);
    e.wheel.preciseY = static_cast<float>(y);
    // Only the direction flag changes; x and y stay as passed. Turning the sign back is left to
    // the code under test: a flipped step of (2, 1) is expected to count as (-2, -1).
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

// Plain ints rather than SDL_Scancode, so they fit both the event builders and the std::set<int>
// members of KeyState.
constexpr int A = SDL_SCANCODE_A;
constexpr int B = SDL_SCANCODE_B;
constexpr int Esc = SDL_SCANCODE_ESCAPE;
// The highest index into the per-key arrays, one below the first scancode that must be ignored.
constexpr int Last = SDL_NUM_SCANCODES - 1;

// Keys -----------------------------------------------------------------------------------------

struct KeyState {
    // The cases fill these by position, so the order matters: {{A}, {}, {}, {B}} means A held and
    // B repeated. A bare {} expects all four to be empty.
    std::set<int> held, pressed, released, repeated;
};

bool operator==(const KeyState& a, const KeyState& b) {
    return a.held == b.held && a.pressed == b.pressed && a.released == b.released &&
           a.repeated == b.repeated;
}

// Declared before the KeyState printer, which needs it: std::set lives in namespace std, so
// argument-dependent lookup would not find an operator declared here.
std::ostream& operator<<(std::ostream& out, const std::set<int>& keys) {
    out << "{";
    for (int k : keys) {
        out << " " << k;
    }
    return out << " }";
}

// GoogleTest picks this up when a comparison fails, so the message shows the scancodes in each set
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const KeyState& k) {
    return out << "held " << k.held << ", pressed " << k.pressed << ", released " << k.released
               << ", repeated " << k.repeated;
}

// The key state as the queries report it, checked against the arrays on the way.
KeyState ObserveKeys() {
    KeyState k;
    // The last two codes, 512 and 513, lie past the arrays. A query that answered true for them
    // would put them in a set and fail the comparison. Negative codes are left out because casting
    // them to this enumeration is undefined.
    for (int code = 0; code < SDL_NUM_SCANCODES + 2; ++code) {  // the enumeration's range
        const auto key = static_cast<SDL_Scancode>(code);
        const bool inRange = code >= 0 && code < SDL_NUM_SCANCODES;
        if (sys.IsKeyHeld(key)) {
            k.held.insert(code);
        }
        if (sys.WasKeyPressed(key)) {
            k.pressed.insert(code);
        }
        if (sys.WasKeyReleased(key)) {
            k.released.insert(code);
        }
        if (sys.WasKeyRepeated(key)) {
            k.repeated.insert(code);
        }
        // Guards the direct indexing below: for the two codes past the end only the queries are
        // asked, since reading the arrays there would be out of bounds.
        if (inRange) {
            EXPECT_EQ(sys.keysHeld[code], sys.IsKeyHeld(key)) << code;
            EXPECT_EQ(sys.keysPressed[code], sys.WasKeyPressed(key)) << code;
            EXPECT_EQ(sys.keysReleased[code], sys.WasKeyReleased(key)) << code;
            EXPECT_EQ(sys.keysRepeated[code], sys.WasKeyRepeated(key)) << code;
        }
    }
    return k;
}

// Each inner list of batches is the input of one Update, and an empty list is an Update without
// input. Only the state after the last one is compared with after.
struct KeyCase {
    const char* name;
    Batches batches;
    KeyState after;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it the
// parameter would be dumped as bytes.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface is added beside QueueTest, instead of using TestWithParam, because the
// fixture is also used by a plain TEST_F and a second testing::Test base would be ambiguous.
class KeyTest : public QueueTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, HeldPressedReleasedAndRepeatedFollowTheEvents) {
    const KeyCase& c = GetParam();
    FeedAll(c.batches);
    EXPECT_EQ(ObserveKeys(), c.after);
}

// Held follows the last event of a key, while pressed and released record that each change
// happened during the Update. So down-then-up and up-then-down both expect A in pressed and
// released, and differ only in held. Case names become test names, so they must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    testing::Values(
        KeyCase{"NothingBeforeAnyKey", {{}}, {}},
        KeyCase{"PressIsHeldAndPressed", {{KeyDown(A)}}, {{A}, {A}, {}, {}}},
        KeyCase{"HeldAcrossUpdatesIsNotPressedAgain", {{KeyDown(A)}, {}}, {{A}, {}, {}, {}}},
        KeyCase{"ReleasedAfterBeingHeld", {{KeyDown(A)}, {}, {KeyUp(A)}}, {{}, {}, {A}, {}}},
        KeyCase{"ReleasedLastsOneUpdate", {{KeyDown(A)}, {KeyUp(A)}, {}}, {}},
        KeyCase{"DownThenUpInOneUpdate", {{KeyDown(A), KeyUp(A)}}, {{}, {A}, {A}, {}}},
        KeyCase{"UpThenDownInOneUpdate", {{KeyUp(A), KeyDown(A)}}, {{A}, {A}, {A}, {}}},
        KeyCase{
            "RepeatIsNotAPress", {{KeyDown(A)}, {KeyRepeat(A), KeyRepeat(A)}}, {{A}, {}, {}, {A}}},
        KeyCase{"PressAndRepeatInOneUpdate", {{KeyDown(A), KeyRepeat(A)}}, {{A}, {A}, {}, {A}}},
        KeyCase{"RepeatLastsOneUpdate", {{KeyDown(A)}, {KeyRepeat(A)}, {}}, {{A}, {}, {}, {}}},
        // A repeat shows the key is down even when its press came before the window had focus.
        KeyCase{"RepeatWithoutAPressMarksItHeld", {{KeyRepeat(B)}}, {{B}, {}, {}, {B}}},
        KeyCase{"ReleaseOfAKeyNotHeld", {{KeyUp(B)}}, {{}, {}, {B}, {}}},
        KeyCase{"KeysAreIndependent",
                {{KeyDown(A), KeyDown(B)}, {KeyUp(A), KeyRepeat(B)}},
                {{B}, {}, {A}, {B}}},
        KeyCase{"HighestScancodeIsTracked", {{KeyDown(Last)}}, {{Last}, {Last}, {}, {}}},
        KeyCase{"UnknownAndOutOfRangeScancodesAreIgnored",
                {{KeyDown(SDL_SCANCODE_UNKNOWN), KeyDown(SDL_NUM_SCANCODES), KeyDown(-1),
                  KeyDown(INT_MAX), KeyRepeat(SDL_NUM_SCANCODES + 7), KeyUp(INT_MIN)}},
                {}},
        KeyCase{"QuitDoesNotReleaseKeys", {{KeyDown(Esc), Quit()}}, {{Esc}, {Esc}, {}, {}}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// Text -----------------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    Batches batches;
    // Expected bytes, not characters: the test compares this string's size with textLength's
    // result and with strlen, so a three-byte character counts as three.
    std::string after;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class TextTest : public QueueTest, public testing::WithParamInterface<TextCase> {};

TEST_P(TextTest, CollectsTheTypedTextOfOneUpdate) {
    const TextCase& c = GetParam();
    FeedAll(c.batches);
    // The string is cut by textLength and the next check measures by NUL. Both must agree, so a
    // stale length, a missing terminator or a NUL in the middle of the text fails one of them.
    EXPECT_EQ(std::string(sys.text, static_cast<size_t>(sys.textLength)), c.after);
    EXPECT_EQ(std::strlen(sys.text), c.after.size()) << "text must end with its NUL";
    EXPECT_LE(sys.textLength, CSystem::kTextCapacity);
}

// One byte short of SDL's 32-byte field, so each of these events still ends with its NUL.
const std::string k31(31, 'a');
const std::string k248(248, 'a');  // eight events of 31 bytes

// Makes a single batch: eight full events, then the given ones, all for the same Update. That
// leaves 248 bytes collected, and 7 more reach the 255 of the fullest case. Callers that need
// further Updates take element [0] and add batches after it.
Batches EightFull(std::vector<SDL_Event> after) {
    std::vector<SDL_Event> batch(8, Text(k31));
    batch.insert(batch.end(), after.begin(), after.end());
    return {batch};
}

// In NeverEndsInsideACharacter, 248 + 6 bytes fit, but the three-byte character would make 257.
// The six bytes before it in the same event are kept, the character is dropped whole, and the
// later "b" is dropped although one byte was still free. Stray continuation bytes such as \x80\x80
// are expected unchanged, so the text is not validated.
INSTANTIATE_TEST_SUITE_P(
    Text, TextTest,
    testing::Values(
        TextCase{"EmptyWithoutTyping", {{}}, ""}, TextCase{"OneLetter", {{Text("q")}}, "q"},
        TextCase{"EventsJoinInOrder",
                 {{Text("Gr\xC3\xBC"), Text("\xC3\x9F"), Text("e")}},
                 "Gr\xC3\xBC\xC3\x9F"
                 "e"},
        TextCase{"StartsEmptyEachUpdate", {{Text("x")}, {}}, ""},
        TextCase{"OnlyTheLatestUpdate", {{Text("old")}, {Text("new")}}, "new"},
        TextCase{"KeysBesideTextDoNotAddText", {{KeyDown(A), Text("a"), KeyUp(A)}}, "a"},
        // SDL's field holds 32 bytes; a full one has no NUL and must not be read past.
        TextCase{"ThirtyTwoBytesWithoutANul", {{Text(std::string(32, 'z'))}}, std::string(32, 'z')},
        TextCase{"BytesAreKeptAsDelivered",
                 {{Text("\x80\x80"), Text("\xF0\x9F\x98\x80")}},
                 "\x80\x80\xF0\x9F\x98\x80"},
        TextCase{"FillsExactlyToCapacity", EightFull({Text("1234567")}), k248 + "1234567"},
        TextCase{"NothingAfterCapacity", EightFull({Text("1234567"), Text("z")}), k248 + "1234567"},
        // 248 + "xyz" + a 3-byte character = 254 bytes; the next 3-byte character does not fit,
        // so it and all later text of the Update are dropped, even text that would fit.
        TextCase{"StopsAtACharacterThatDoesNotFit",
                 EightFull({Text("xyz\xE2\x82\xAC"), Text("\xE2\x82\xAC"), Text("b")}),
                 k248 + "xyz\xE2\x82\xAC"},
        TextCase{"NeverEndsInsideACharacter", EightFull({Text("123456\xE2\x82\xAC"), Text("b")}),
                 k248 + "123456"},
        TextCase{
            "CapacityIsForOneUpdate", {EightFull({Text("1234567")})[0], {Text("again")}}, "again"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Every mouse button and the wheel --------------------------------------------------------------

struct MouseState {
    // Button n is bit n - 1, as in SDL's own masks, so 32 bits cover buttons 1 to 32. Pressed and
    // released describe the latest Update only; buttons carries over between Updates.
    Uint32 buttons, pressed, released;
    int wheelX, wheelY;
};

bool operator==(const MouseState& a, const MouseState& b) {
    return a.buttons == b.buttons && a.pressed == b.pressed && a.released == b.released &&
           a.wheelX == b.wheelX && a.wheelY == b.wheelY;
}

std::ostream& operator<<(std::ostream& out, const MouseState& m) {
    // std::hex stays in force on a stream until changed, so std::dec is needed before the wheel
    // values, which would otherwise print in hexadecimal too.
    return out << "{mouseButtons 0x" << std::hex << m.buttons << ", mousePressed 0x" << m.pressed
               << ", mouseReleased 0x" << m.released << std::dec << ", wheel (" << m.wheelX << ", "
               << m.wheelY << ")}";
}

struct MouseCase {
    const char* name;
    Batches batches;
    MouseState after;
};

void PrintTo(const MouseCase& c, std::ostream* out) {
    *out << c.name;
}

class MouseTest : public QueueTest, public testing::WithParamInterface<MouseCase> {};

TEST_P(MouseTest, EveryButtonAndTheWheelFollowTheEvents) {
    const MouseCase& c = GetParam();
    FeedAll(c.batches);
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between the macro's arguments.
    EXPECT_EQ(
        (MouseState{sys.mouseButtons, sys.mousePressed, sys.mouseReleased, sys.wheelX, sys.wheelY}),
        c.after);
}

// In these masks middle is 2 and right is 4. The two-button fields checked further down use only
// their lowest two bits, so the two layouts must not be mixed.
constexpr Uint32 LM = SDL_BUTTON_LMASK;
constexpr Uint32 MM = SDL_BUTTON_MMASK;
constexpr Uint32 RM = SDL_BUTTON_RMASK;
constexpr Uint32 X1M = SDL_BUTTON_X1MASK;
constexpr Uint32 X2M = SDL_BUTTON_X2MASK;

// WheelTotalIsClampedNotEachStep tells the two ways of clamping apart: 2 * INT_MAX + INT_MIN is
// INT_MAX - 1, whereas clamping after each step would give INT_MAX + INT_MIN = -1. The running sum
// therefore needs more than 32 bits. Negating INT_MIN gives 2147483648, one too many for an int,
// hence the expected INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Mouse, MouseTest,
    testing::Values(
        MouseCase{"NothingBeforeAnyEvent", {{}}, {0, 0, 0, 0, 0}},
        MouseCase{"LeftAndRightBySdlMasks", {{Down(1), Down(3)}}, {LM | RM, LM | RM, 0, 0, 0}},
        MouseCase{"MiddleIsTracked", {{Down(2)}}, {MM, MM, 0, 0, 0}},
        MouseCase{"MiddleHeldThenReleased", {{Down(2)}, {}, {Up(2)}}, {0, 0, MM, 0, 0}},
        MouseCase{"MiddleDownAndUpInOneUpdate", {{Down(2), Up(2)}}, {0, MM, MM, 0, 0}},
        MouseCase{"ExtraButtons", {{Down(4), Down(5)}, {Up(4)}}, {X2M, 0, X1M, 0, 0}},
        MouseCase{"ButtonThirtyTwoIsTheTopBit", {{Down(32)}}, {0x80000000u, 0x80000000u, 0, 0, 0}},
        MouseCase{"ButtonsZeroAndAboveThirtyTwoAreIgnored",
                  {{Down(0), Down(33), Down(255), Up(0)}},
                  {0, 0, 0, 0, 0}},
        MouseCase{"WheelStepsAdd", {{Wheel(0, 1), Wheel(0, 2), Wheel(1, -1)}}, {0, 0, 0, 1, 2}},
        MouseCase{"FlippedWheelIsTurnedBack", {{Wheel(2, 1, true), Wheel(0, 3)}}, {0, 0, 0, -2, 2}},
        MouseCase{"WheelLastsOneUpdate", {{Wheel(1, 1)}, {}}, {0, 0, 0, 0, 0}},
        MouseCase{"WheelSaturatesUpwards",
                  {{Wheel(INT_MAX, INT_MAX), Wheel(INT_MAX, 1)}},
                  {0, 0, 0, INT_MAX, INT_MAX}},
        MouseCase{"WheelSaturatesDownwards",
                  {{Wheel(INT_MIN, INT_MIN), Wheel(-1, INT_MIN)}},
                  {0, 0, 0, INT_MIN, INT_MIN}},
        MouseCase{"FlippedMostNegativeStepSaturates",
                  {{Wheel(INT_MIN, INT_MIN, true)}},
                  {0, 0, 0, INT_MAX, INT_MAX}},
        // The total is exact; only the result is clamped.
        MouseCase{"WheelTotalIsClampedNotEachStep",
                  {{Wheel(0, INT_MAX), Wheel(0, INT_MAX), Wheel(0, INT_MIN)}},
                  {0, 0, 0, 0, INT_MAX - 1}}),
    [](const testing::TestParamInfo<MouseCase>& info) { return info.param.name; });

// Without the scaled set-up the buffer position is the window position, by the same rules.
TEST_F(QueueTest, BufferPositionIsTheMousePositionWithoutScaling) {
    // Covers motion, a press and a motion in one Update, a repeated position, a release and a
    // middle press. The last uses a negative coordinate and one above 65535, which would show
    // clamping to the window or narrowing to 16 bits.
    const Batches batches = {{Motion(7, 8)},
                             {Down(3, 10, 20), Motion(30, 40)},
                             {Motion(30, 40)},
                             {Up(3, 99, 99)},
                             {Down(2, -5, 70000)}};
    for (const auto& batch : batches) {
        Feed(batch);
        EXPECT_EQ(sys.bufferX, sys.mouseX);
        EXPECT_EQ(sys.bufferY, sys.mouseY);
    }
    // Fixed values as well, because the comparisons in the loop would also pass if both pairs had
    // stayed at the same wrong position.
    EXPECT_EQ(sys.bufferX, -5);
    EXPECT_EQ(sys.bufferY, 70000);
}

// The two-button fields beside the new state ---------------------------------------------------

struct TwoButtonState {
    // Eight bits wide, unlike the 32-bit masks of MouseState, and with the position and quit flag
    // added, so that one comparison covers everything the other events must leave alone.
    Uint8 buttons, pressed, released;
    int mouseX, mouseY;
    bool quit;
};

bool operator==(const TwoButtonState& a, const TwoButtonState& b) {
    return a.buttons == b.buttons && a.pressed == b.pressed && a.released == b.released &&
           a.mouseX == b.mouseX && a.mouseY == b.mouseY && a.quit == b.quit;
}

std::ostream& operator<<(std::ostream& out, const TwoButtonState& s) {
    // The unary plus promotes Uint8 to int; without it the stream would print the values as
    // characters, mostly invisible ones.
    return out << "{buttons " << +s.buttons << ", pressed " << +s.pressed << ", released "
               << +s.released << ", mouse (" << s.mouseX << ", " << s.mouseY << "), quit " << s.quit
               << "}";
}

TwoButtonState ObserveTwoButtons() {
    // Filled by position, so this order must match the members of TwoButtonState. Swapping two of
    // the same type would still compile.
    return {sys.buttons, sys.pressed, sys.released, sys.mouseX, sys.mouseY, sys.quit};
}

// Lets through presses and releases of every button, not just left and right. Middle and extra
// buttons therefore stay in both runs, and their effect on the two-button fields is not removed by
// the filter.
bool IsTwoButtonEvent(const SDL_Event& e) {
    return e.type == SDL_QUIT || e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN ||
           e.type == SDL_MOUSEBUTTONUP;
}

// Holds no expected state: MixedTest compares two runs of the same batches with each other.
struct MixedCase {
    const char* name;
    Batches batches;
};

void PrintTo(const MixedCase& c, std::ostream* out) {
    *out << c.name;
}

class MixedTest : public QueueTest, public testing::WithParamInterface<MixedCase> {};

// The same sequence with the keyboard, text and wheel events taken out must leave the two-button
// fields exactly as the full sequence does, after every Update.
TEST_P(MixedTest, TwoButtonFieldsIgnoreEverythingElse) {
    const MixedCase& c = GetParam();
    std::vector<TwoButtonState> full;
    for (const auto& batch : c.batches) {
        Feed(batch);
        full.push_back(ObserveTwoButtons());
        // Comparing the runs cannot catch a middle or extra button leaking into this field, as
        // both runs contain it. This check does: only bits 0 and 1 may be set.
        EXPECT_EQ(sys.buttons & ~3, 0) << "a bit other than left or right";
    }
    // The second run must begin from the same fresh state as the first, or buttons, position and
    // quit left by the full sequence would carry into it.
    sys = CSystem();
    for (size_t i = 0; i < c.batches.size(); ++i) {
        std::vector<SDL_Event> only;
        for (const SDL_Event& e : c.batches[i]) {
            if (IsTwoButtonEvent(e)) {
                only.push_back(e);
            }
        }
        // Fed even when the filter leaves nothing, so both runs make the same number of Updates
        // and pressed and released are cleared at the same points.
        Feed(only);
        EXPECT_EQ(ObserveTwoButtons(), full[i]) << "after update " << i;
    }
}

// FullTextAndKeyFlood goes past the text limit in mid-batch: 248 + 8 bytes for "overflow" is 256.
// The left press after it must still be seen, so dropping text may not end the handling of the
// remaining events.
INSTANTIATE_TEST_SUITE_P(
    Mixed, MixedTest,
    testing::Values(
        MixedCase{
            "KeysBetweenPressAndMotion",
            {{Down(1, 3, 4), KeyDown(A), Motion(9, 9), KeyUp(A)}, {KeyRepeat(A), Motion(5, 6)}}},
        MixedCase{"MiddleAndExtraButtonsBesideLeftAndRight",
                  {{Down(2, 1, 1), Down(1, 2, 2), Up(2, 3, 3), Motion(4, 4)},
                   {Down(4, 5, 5), Up(1, 6, 6), Down(5, 7, 7), Motion(8, 8)},
                   {Up(5), Up(4), Down(3, 9, 9)}}},
        MixedCase{"WheelAndTextWhileDragging",
                  {{Down(3, 10, 20), Wheel(0, 1), Text("hi"), Motion(30, 40)},
                   {Wheel(0, -1, true), Motion(31, 41), Text("\xE2\x82\xAC")},
                   {Up(3, 0, 0), Wheel(5, 5)}}},
        MixedCase{"QuitAmongKeys", {{KeyDown(Esc), Quit(), KeyUp(Esc), Down(1, 8, 9)}, {}}},
        MixedCase{"FullTextAndKeyFlood",
                  {EightFull({Text("overflow"), KeyDown(B), Down(1, 1, 2), KeyRepeat(B)})[0],
                   {Motion(3, 3), Up(1, 4, 4), KeyUp(B), Down(2, 6, 6)}}}),
    [](const testing::TestParamInfo<MixedCase>& info) { return info.param.name; });

}  // namespace
