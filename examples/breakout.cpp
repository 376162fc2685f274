// breakout: a small complete game. Knock out the wall of bricks with the ball; the score is at the
// top, three balls a game, and a cleared wall comes back faster. It draws into a 320 x 240
// buffer shown twice as large in a resizable window, runs at a steady 60 frames a second, plays
// its sound effects as retro tones (no asset files), and takes the keyboard, the mouse and a
// gamepad alike.
//
//   Left / Right, A / D, the mouse, a gamepad's stick or d-pad   move the paddle
//   Space, the left mouse button, the gamepad's A                launch the ball (and play again)
//   P or the gamepad's Start                                     pause and go on
//   F11   fullscreen on and off          Escape   quit (as does closing the window)
//
//   breakout --demo     the game plays itself
//
// Without an audio device the game runs silently, and without a gamepad on the keys and mouse
// alone; each prints a line saying so. On quitting it prints the score.
#include <quorvel/audio.h>
#include <quorvel/draw.h>
#include <quorvel/gamepad.h>
#include <quorvel/pacer.h>
#include <quorvel/screen.h>
#include <quorvel/system.h>
#include <quorvel/text.h>

#include <cmath>    // std::lround: the stick's tilt as pixels
#include <cstdio>   // std::printf, std::snprintf
#include <cstdlib>  // std::abs
#include <cstring>  // std::strcmp
#include <string>

namespace {

// The playfield, in buffer pixels. Positions of the ball are kept in 1/16 pixel, so that it can
// fly at any angle with whole numbers, the same on every machine.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kScale = 2;
constexpr int kRate = 60;  // frames per second; everything moves by whole frames
constexpr int kSub = 16;   // ball positions and speeds in 1/16 pixel

constexpr int kColumns = 10;
constexpr int kRows = 6;
constexpr int kBrickW = 30;
constexpr int kBrickH = 10;
constexpr int kBricksLeft = (kWidth - kColumns * kBrickW) / 2;
constexpr int kBricksTop = 28;

constexpr int kPaddleW = 40;
constexpr int kPaddleH = 6;
constexpr int kPaddleY = 220;
constexpr int kPaddleSpeed = 5;  // pixels per frame, keys and d-pad
constexpr int kBall = 4;         // the ball's side

const CColor kBackground(12, 12, 28, 255);
const CColor kInk(240, 240, 240, 255);
const CColor kDim(150, 150, 170, 255);
const CColor kRowColours[kRows] = {
    CColor(230, 70, 70, 255), CColor(240, 150, 50, 255), CColor(230, 220, 60, 255),
    CColor(80, 200, 90, 255), CColor(70, 160, 240, 255), CColor(170, 100, 230, 255),
};

// The sound effects: short tones made once at start-up, played on voices of their own.
struct Sounds {
    CSound paddle, wall, lost, cleared, launch;
    CSound brick[kRows];  // higher rows, higher notes
};

struct Game {
    bool bricks[kRows][kColumns];
    int bricksLeft;
    int paddleX;       // left edge, pixels
    int ballX, ballY;  // top-left corner, 1/16 pixel
    int dx, dy;        // 1/16 pixel per frame
    bool launched, paused, over;
    int score, lives, level;
    int waited;  // frames the ball has sat on the paddle (the demo launches after a while)
};

// Setting up
// ---------------------------------------------------------------------------------------

void MakeSounds(Sounds& s) {
    // CreateTone fails only for values out of range; these are all in range.
    s.paddle.CreateTone(CSound::kSquare, 440, 0.05, 0.35);
    s.wall.CreateTone(CSound::kTriangle, 660, 0.04, 0.5);
    s.lost.CreateTone(CSound::kSaw, 110, 0.45, 0.4);
    s.cleared.CreateTone(CSound::kTriangle, 1320, 0.3, 0.5);
    s.launch.CreateTone(CSound::kNoise, 4000, 0.06, 0.2);
    for (int row = 0; row < kRows; ++row) {
        s.brick[row].CreateTone(CSound::kSquare, 1200 - 120 * row, 0.06, 0.3);
    }
}

// The ball back on the paddle, waiting to be launched.
void NewBall(Game& g) {
    g.launched = false;
    g.waited = 0;
    g.ballX = (g.paddleX + (kPaddleW - kBall) / 2) * kSub;
    g.ballY = (kPaddleY - kBall) * kSub;
    g.dx = 0;
    g.dy = 0;
}

void NewWall(Game& g) {
    for (auto& row : g.bricks) {
        for (bool& brick : row) {
            brick = true;
        }
    }
    g.bricksLeft = kRows * kColumns;
    NewBall(g);
}

void NewGame(Game& g) {
    g = Game();
    g.paddleX = (kWidth - kPaddleW) / 2;
    g.lives = 3;
    g.level = 1;
    NewWall(g);
}

// Playing
// ------------------------------------------------------------------------------------------

// The ball's speed on this level, 1/16 pixel per frame along its steeper axis.
int Speed(const Game& g) {
    return 40 + 6 * (g.level - 1) + (kRows * kColumns - g.bricksLeft) / 6;
}

void Launch(Game& g, const Sounds& s) {
    g.launched = true;
    g.dx = Speed(g) / 2;
    g.dy = -Speed(g);
    audio.Play(s.launch);
}

// Whether the ball, at its position, overlaps the rectangle [x, x + w) x [y, y + h) in pixels.
bool Overlaps(const Game& g, int x, int y, int w, int h) {
    return g.ballX < (x + w) * kSub && g.ballX + kBall * kSub > x * kSub &&
           g.ballY < (y + h) * kSub && g.ballY + kBall * kSub > y * kSub;
}

// Knocks out the first brick the ball overlaps; true when there was one.
bool HitBrick(Game& g, const Sounds& s) {
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            if (g.bricks[row][column] && Overlaps(g, kBricksLeft + column * kBrickW,
                                                  kBricksTop + row * kBrickH, kBrickW, kBrickH)) {
                g.bricks[row][column] = false;
                --g.bricksLeft;
                g.score += 10 * (kRows - row);
                // Each brick on its own pan, left to right, like its place in the wall.
                audio.Play(s.brick[row], 1.0f, (column - (kColumns - 1) / 2.0f) / kColumns);
                return true;
            }
        }
    }
    return false;
}

// One frame of the ball: it moves along x, then along y, and turns back on whatever it meets on
// the way, so it never passes through a brick at any speed it reaches.
void StepBall(Game& g, const Sounds& s) {
    if (!g.launched) {
        g.ballX = (g.paddleX + (kPaddleW - kBall) / 2) * kSub;
        return;
    }
    g.ballX += g.dx;
    if (g.ballX < 0 || g.ballX > (kWidth - kBall) * kSub) {
        g.dx = -g.dx;
        g.ballX += 2 * g.dx;
        audio.Play(s.wall, 0.8f, g.ballX < kWidth * kSub / 2 ? -0.7f : 0.7f);
    } else if (HitBrick(g, s)) {
        g.dx = -g.dx;
        g.ballX += g.dx;
    }
    g.ballY += g.dy;
    if (g.ballY < 16 * kSub) {  // the score line is the ceiling
        g.dy = -g.dy;
        g.ballY += 2 * g.dy;
        audio.Play(s.wall, 0.8f);
    } else if (HitBrick(g, s)) {
        g.dy = -g.dy;
        g.ballY += g.dy;
    } else if (g.dy > 0 && Overlaps(g, g.paddleX, kPaddleY, kPaddleW, kPaddleH)) {
        // Off the paddle at an angle that follows where it struck: the edges send it wide.
        const int offset = (g.ballX / kSub + kBall / 2) - (g.paddleX + kPaddleW / 2);  // -22..22
        const int speed = Speed(g);
        g.dx = speed * offset / (kPaddleW / 2 + kBall / 2);
        g.dy = -(speed - std::abs(g.dx) / 3);
        g.ballY = (kPaddleY - kBall) * kSub;
        audio.Play(s.paddle, 1.0f, static_cast<float>(offset) / 22.0f);
    } else if (g.ballY > kHeight * kSub) {
        audio.Play(s.lost);
        if (--g.lives == 0) {
            g.over = true;
        } else {
            NewBall(g);
        }
    }
    if (g.bricksLeft == 0) {
        ++g.level;
        audio.Play(s.cleared);
        NewWall(g);
    }
}

// Input
// ----------------------------------------------------------------------------------------------

// The first connected gamepad, or null.
const CGamepad* Pad() {
    for (const CGamepad& pad : gamepads.players) {
        if (pad.IsConnected()) {
            return &pad;
        }
    }
    return nullptr;
}

struct Intent {
    int move = 0;         // pixels this frame
    bool follow = false;  // the mouse moved: the paddle goes to followX instead
    int followX = 0;      // the paddle's centre, buffer pixels
    bool launch = false, pause = false, quit = false;
};

// What the player asks for this frame, from every device at once.
Intent ReadInput(int* lastMouseX) {
    Intent in;
    if (sys.IsKeyHeld(SDL_SCANCODE_LEFT) || sys.IsKeyHeld(SDL_SCANCODE_A)) {
        in.move -= kPaddleSpeed;
    }
    if (sys.IsKeyHeld(SDL_SCANCODE_RIGHT) || sys.IsKeyHeld(SDL_SCANCODE_D)) {
        in.move += kPaddleSpeed;
    }
    in.launch = sys.WasKeyPressed(SDL_SCANCODE_SPACE) || (sys.pressed & CSystem::kLeftButton);
    in.pause = sys.WasKeyPressed(SDL_SCANCODE_P);
    in.quit = sys.IsQuit() || sys.WasKeyPressed(SDL_SCANCODE_ESCAPE);
    if (const CGamepad* pad = Pad()) {
        in.move += static_cast<int>(std::lround(pad->leftX * 2 * kPaddleSpeed));  // 0 at rest
        if (pad->IsButtonHeld(SDL_CONTROLLER_BUTTON_DPAD_LEFT)) {
            in.move -= kPaddleSpeed;
        }
        if (pad->IsButtonHeld(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) {
            in.move += kPaddleSpeed;
        }
        in.launch = in.launch || pad->WasButtonPressed(SDL_CONTROLLER_BUTTON_A);
        in.pause = in.pause || pad->WasButtonPressed(SDL_CONTROLLER_BUTTON_START);
    }
    // The mouse moves the paddle only when it moves, so the keys keep working beside it.
    if (sys.bufferX != *lastMouseX) {
        *lastMouseX = sys.bufferX;
        in.follow = true;
        in.followX = sys.bufferX;
    }
    return in;
}

void MovePaddle(Game& g, const Intent& in) {
    g.paddleX = in.follow ? in.followX - kPaddleW / 2 : g.paddleX + in.move;
    if (g.paddleX < 0) {
        g.paddleX = 0;
    }
    if (g.paddleX > kWidth - kPaddleW) {
        g.paddleX = kWidth - kPaddleW;
    }
}

// The demo's player: keeps the paddle under the ball, a little off-centre so the angles vary.
Intent DemoInput(const Game& g) {
    Intent in;
    const int aim = g.ballX / kSub + kBall / 2 - kPaddleW / 2 + (g.score / 10 % 7 - 3) * 3;
    in.move = aim - g.paddleX;
    if (in.move > 2 * kPaddleSpeed) {
        in.move = 2 * kPaddleSpeed;
    }
    if (in.move < -2 * kPaddleSpeed) {
        in.move = -2 * kPaddleSpeed;
    }
    in.launch = !g.launched && g.waited > kRate / 2;
    in.quit = sys.IsQuit() || sys.WasKeyPressed(SDL_SCANCODE_ESCAPE);
    return in;
}

// Drawing
// --------------------------------------------------------------------------------------------

void DrawCentred(int y, const char* text, CColor c) {
    DrawString((kWidth - MeasureText(text).width) / 2, y, text, c);
}

void Draw(const Game& g) {
    screen.Clear(kBackground);
    char line[48];
    std::snprintf(line, sizeof line, "SCORE %d", g.score);
    DrawString(4, 4, line, kInk);
    std::snprintf(line, sizeof line, "LEVEL %d", g.level);
    DrawCentred(4, line, kDim);
    std::snprintf(line, sizeof line, "BALLS %d", g.lives);
    DrawString(kWidth - 4 - MeasureText(line).width, 4, line, kInk);
    DrawLine(0, 14, kWidth - 1, 14, kDim);

    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            if (g.bricks[row][column]) {
                const int x = kBricksLeft + column * kBrickW;
                const int y = kBricksTop + row * kBrickH;
                FillRect(x + 1, y + 1, x + kBrickW - 1, y + kBrickH - 1, kRowColours[row]);
            }
        }
    }
    FillRect(g.paddleX, kPaddleY, g.paddleX + kPaddleW, kPaddleY + kPaddleH, kInk);
    if (!g.over) {
        const int x = g.ballX / kSub;
        const int y = g.ballY / kSub;
        FillRect(x, y, x + kBall, y + kBall, kInk);
    }
    if (g.over) {
        DrawCentred(130, "GAME OVER", kInk);
        DrawCentred(146, "SPACE, CLICK OR (A): AGAIN", kDim);
    } else if (g.paused) {
        DrawCentred(130, "PAUSED", kInk);
    } else if (!g.launched) {
        DrawCentred(150, "SPACE, CLICK OR (A): LAUNCH", kDim);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool demo = argc > 1 && std::strcmp(argv[1], "--demo") == 0;

    // Initialisation ---------------------------------------------------------------------------
    screen.InitScaled(demo ? "Quorvel breakout (demo)" : "Quorvel breakout", kWidth, kHeight,
                      kScale, 0);
    std::string reason;
    if (!audio.Init(&reason)) {
        std::printf("breakout: playing without sound: %s\n", reason.c_str());
    }
    if (!gamepads.Init(&reason)) {
        std::printf("breakout: playing without gamepads: %s\n", reason.c_str());
    }
    Sounds sounds;
    MakeSounds(sounds);  // after audio.Init: the tones are made in the device's format
    Game game;
    NewGame(game);
    int lastMouseX = sys.bufferX;
    pacer.Start(kRate);

    // Main loop --------------------------------------------------------------------------------
    for (;;) {
        const Intent in = demo ? DemoInput(game) : ReadInput(&lastMouseX);
        if (in.quit) {
            break;
        }
        if (sys.WasKeyPressed(SDL_SCANCODE_F11)) {
            screen.ToggleFullscreen();
        }
        if (in.pause && !game.over) {
            game.paused = !game.paused;
            if (game.paused) {
                audio.Pause();  // sounds hold where they are
            } else {
                audio.Resume();
            }
        }
        if (game.over) {
            if (in.launch) {
                NewGame(game);
            }
        } else if (!game.paused) {
            MovePaddle(game, in);
            if (!game.launched && in.launch) {
                Launch(game, sounds);
            }
            ++game.waited;
            StepBall(game, sounds);
        }

        Draw(game);
        screen.Present();
        pacer.Wait();
        sys.Update();
    }

    // De-initialisation ------------------------------------------------------------------------
    std::printf("breakout: score %d\n", game.score);
    gamepads.Destroy();
    audio.Destroy();
    screen.Destroy();
    return 0;
}
