// The window front end (SDL2): the board as it would lie on the desk, drawn by the board view,
// with the keypad and the push buttons worked by the mouse or the keyboard, the codec's sound
// on the host's audio device and the board's clock paced to the wall clock.
//
// Keys: 0-9 and A-F the keypad, Z and X the left and right push buttons, P pause, F12 or S a
// PNG of the panel in the current directory, Escape (or closing the window) quits. A key held
// down holds the board's key down. Lines typed on standard input go to the console's UART.
// Built without SDL2, the window is not available: the run goes on in the terminal, or
// headless when there is no terminal.
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "frontends/session.h"

#ifdef TARVO_HAVE_SDL2

#include <SDL.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "frontends/board_view.h"
#include "frontends/interactive.h"
#include "frontends/sdl_audio.h"

#endif

namespace tarvo {

namespace {

int run_without_window(Session &session) {
    if (session.options().window_shot)
        std::fprintf(stderr, "tarvo: no window, so no window screenshot\n");
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        return run_terminal(session);
    return run_headless(session);
}

}  // namespace

#ifdef TARVO_HAVE_SDL2

namespace {

constexpr auto kMessageTime = std::chrono::seconds(4);  // how long a screenshot's line stays

struct SdlDeleter {
    void operator()(SDL_Window *w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer *r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Texture *t) const { SDL_DestroyTexture(t); }
};
template <class T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

// SDL's video for as long as the window is up.
struct SdlVideo {
    bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    ~SdlVideo() {
        if (ok)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// Standard input, when there is any, as bytes for the console's UART. A terminal is only read
// while the program is in its foreground, so a run started in the background is not stopped.
class StdinToConsole {
public:
    void feed(Board &board) {
        if (done_ || (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) != getpgrp()))
            return;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return;
        char bytes[256];
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0)
            done_ = true;
        else
            board.uart_receive(0, {bytes, static_cast<std::size_t>(n)});
    }

private:
    bool done_ = false;
};

class Window {
public:
    Window(InteractiveRun &run, SDL_Window *window, SDL_Renderer *renderer, SDL_Texture *texture)
        : run_(run), window_(window), renderer_(renderer), texture_(texture) {}

    // Handles the events waiting; false once the player asked to quit.
    bool handle_events();
    void draw();
    const Canvas &canvas() const { return canvas_; }

private:
    bool on_key(const SDL_KeyboardEvent &key, bool down);
    void on_mouse_button(const SDL_MouseButtonEvent &button, bool down);
    // The mouse and the keyboard may hold the same input: it is released when both let go.
    void hold(unsigned input, bool down);
    void release_all();
    void show_message(const std::string &line);

    InteractiveRun &run_;
    SDL_Window *window_;
    SDL_Renderer *renderer_;
    SDL_Texture *texture_;
    Canvas canvas_{view::kWidth, view::kHeight};
    std::array<unsigned, kInputCount> holds_{};
    std::optional<unsigned> mouse_input_;
    ViewState state_;
    Pacer::WallTime message_until_{};
    std::string title_;
};

std::optional<unsigned> input_for_key(SDL_Keycode key) {
    if (key == SDLK_KP_0)
        return 0u;
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return static_cast<unsigned>(key - SDLK_KP_1 + 1);
    if (key > 0 && key < 0x80)
        return input_for_char(static_cast<char>(key));
    return std::nullopt;
}

bool Window::handle_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (!on_key(e.key, e.type == SDL_KEYDOWN))
                return false;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: on_mouse_button(e.button, e.type == SDL_MOUSEBUTTONDOWN); break;
        case SDL_WINDOWEVENT:
            // Keys held when the window loses the keyboard would never see their release.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                release_all();
            break;
        default: break;
        }
    }
    return true;
}

bool Window::on_key(const SDL_KeyboardEvent &key, bool down) {
    SDL_Keycode sym = key.keysym.sym;
    if (auto input = input_for_key(sym)) {
        if (!key.repeat)
            hold(*input, down);
        return true;
    }
    if (!down || key.repeat)
        return true;
    if (sym == SDLK_ESCAPE)
        return false;
    if (sym == SDLK_p)
        run_.toggle_pause();
    else if (sym == SDLK_F12 || sym == SDLK_s)
        show_message(run_.screenshot());
    return true;
}

void Window::on_mouse_button(const SDL_MouseButtonEvent &button, bool down) {
    if (button.button != SDL_BUTTON_LEFT)
        return;
    if (down && !mouse_input_) {
        mouse_input_ = input_at(button.x, button.y);
        if (mouse_input_)
            hold(*mouse_input_, true);
    } else if (!down && mouse_input_) {
        hold(*mouse_input_, false);
        mouse_input_.reset();
    }
}

void Window::hold(unsigned input, bool down) {
    unsigned &count = holds_[input];
    if (down && count++ == 0)
        run_.board().press(static_cast<Input>(input));
    else if (!down && count > 0 && --count == 0)
        run_.board().release(static_cast<Input>(input));
}

void Window::release_all() {
    for (unsigned input = 0; input < kInputCount; ++input)
        if (holds_[input] > 0) {
            holds_[input] = 0;
            run_.board().release(static_cast<Input>(input));
        }
    mouse_input_.reset();
}

void Window::show_message(const std::string &line) {
    std::fprintf(stderr, "tarvo: %s\n", line.c_str());
    state_.message = line;
    message_until_ = Pacer::WallClock::now() + kMessageTime;
}

void Window::draw() {
    for (unsigned input = 0; input < kInputCount; ++input)
        state_.held[input] = holds_[input] > 0;
    state_.status = run_.status();
    if (!state_.message.empty() && Pacer::WallClock::now() >= message_until_)
        state_.message.clear();
    draw_board(canvas_, run_.board(), state_);

    std::string title = "tarvo: S3CEV40 board" + (state_.status.empty() ? "" : " - " + state_.status);
    if (title != title_) {
        SDL_SetWindowTitle(window_, title.c_str());
        title_ = title;
    }
    SDL_UpdateTexture(texture_, nullptr, canvas_.pixels().data(), canvas_.width() * 4);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

}  // namespace

int run_window(Session &session) {
    SdlVideo video;
    if (!video.ok) {
        std::fprintf(stderr, "tarvo: no window (%s)\n", SDL_GetError());
        return run_without_window(session);
    }
    SdlPtr<SDL_Window> window(SDL_CreateWindow("tarvo: S3CEV40 board", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                               view::kWidth, view::kHeight, SDL_WINDOW_RESIZABLE));
    SdlPtr<SDL_Renderer> renderer(window ? SDL_CreateRenderer(window.get(), -1, 0) : nullptr);
    SdlPtr<SDL_Texture> texture(renderer ? SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                                             SDL_TEXTUREACCESS_STREAMING, view::kWidth, view::kHeight)
                                         : nullptr);
    if (!texture) {
        std::fprintf(stderr, "tarvo: cannot open a window (%s)\n", SDL_GetError());
        return run_without_window(session);
    }
    // The board keeps its proportions whatever the window's size; mouse positions come in the
    // board view's own coordinates.
    SDL_RenderSetLogicalSize(renderer.get(), view::kWidth, view::kHeight);

    InteractiveRun run(session);
    Window view(run, window.get(), renderer.get(), texture.get());
    SdlAudio audio(session.board().sound());
    StdinToConsole console_input;
    while (view.handle_events()) {
        if (!session.reads_stdin())
            console_input.feed(session.board());
        bool going = run.advance();
        audio.flush();
        view.draw();
        if (!going)
            break;
        SDL_WaitEventTimeout(nullptr, static_cast<int>(run.until_next_frame().count()));
    }
    const auto &shot = session.options().window_shot;
    if (shot && !view.canvas().write_png(*shot))
        std::fprintf(stderr, "tarvo: %s: cannot write the window screenshot\n", shot->c_str());
    return run.finish();
}

#else

int run_window(Session &session) {
    std::fprintf(stderr, "tarvo: this build has no window (SDL2 was not found when it was configured)\n");
    return run_without_window(session);
}

#endif

}  // namespace tarvo
