// The window front end (SDL2), built as the module the program loads when a window opens (see
// window_module.h): the board as it would lie on the desk, drawn by the board view, with the
// keypad and the push buttons worked by the mouse or the keyboard, the codec's sound on the
// host's audio device through the speaker, and the board's clock paced to the wall clock. Only
// the areas the view drew again go to the texture, and a frame in which nothing changed is not
// presented at all.
//
// Keys: 0-9 and A-F the keypad, Z and X the left and right push buttons, P pause, F12 or S a
// PNG of the panel in the screenshot folder, + and - the speaker's volume, Page Up and Page Down
// (or the mouse wheel), Home and End scroll the console pane, Escape (or closing the window)
// quits. A key held down holds the board's key down. Lines typed on standard input go to the
// console's UART.
#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "app/session.h"
#include "ui/board_view.h"
#include "ui/interactive.h"
#include "ui/sdl_audio.h"
#include "ui/window_module.h"

namespace tarvo {

namespace {

constexpr auto kMessageTime = std::chrono::seconds(4);  // how long a screenshot's line stays
constexpr double kSpeakerStep = 3;                      // dB a key press
constexpr std::size_t kWheelLines = 3;                  // console lines a notch of the wheel

struct SdlDeleter {
    void operator()(SDL_Window *w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer *r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Texture *t) const { SDL_DestroyTexture(t); }
};
template <class T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

// SDL's video for as long as the window is up, once open_video() opened it.
struct SdlVideo {
    bool ok = false;
    ~SdlVideo() {
        if (ok)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

std::string variable(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The display the window goes to, as the environment names it: "X display :0", "Wayland
// display wayland-0", both, or the driver SDL_VIDEODRIVER asks for.
std::string display_name() {
    std::string x = variable("DISPLAY"), wayland = variable("WAYLAND_DISPLAY");
    std::string name = x.empty() ? "" : "X display " + x;
    if (!wayland.empty())
        name += (name.empty() ? "" : " or ") + std::string("Wayland display ") + wayland;
    return name.empty() ? "display of SDL_VIDEODRIVER=" + variable("SDL_VIDEODRIVER") : name;
}

// SDL is asked for the kind of display the environment names (unless SDL_VIDEODRIVER chose
// one), so that it does not try the other kind, which fails with messages of its own; it falls
// back to drivers that show nothing when no display can be reached, which count as none.
bool open_video(SdlVideo &video, std::string &why) {
    bool asked = !variable("SDL_VIDEODRIVER").empty();
    bool x = !variable("DISPLAY").empty(), wayland = !variable("WAYLAND_DISPLAY").empty();
    if (!asked && x != wayland)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x ? "x11" : "wayland");
    video.ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    std::string driver = video.ok ? SDL_GetCurrentVideoDriver() : "";
    if (video.ok && (asked || (driver != "offscreen" && driver != "dummy" && driver != "evdev")))
        return true;
    why = "the " + display_name() + " cannot be opened" + (video.ok ? "" : std::string(": ") + SDL_GetError());
    return false;
}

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
            board.receive(UartBytes{0, std::string(bytes, static_cast<std::size_t>(n))});
    }

private:
    bool done_ = false;
};

class Window {
public:
    Window(InteractiveRun &run, SdlAudio &audio, SDL_Window *window, SDL_Renderer *renderer, SDL_Texture *texture)
        : run_(run), audio_(audio), window_(window), renderer_(renderer), texture_(texture) {}

    // Handles the events waiting; false once the player asked to quit.
    bool handle_events();
    void draw();
    const Canvas &canvas() const { return view_.canvas(); }

private:
    bool on_key(const SDL_KeyboardEvent &key, bool down);
    void on_command_key(SDL_Keycode key);
    void on_mouse_button(const SDL_MouseButtonEvent &button, bool down);
    void on_window_event(const SDL_WindowEvent &event);
    void scroll_console(std::ptrdiff_t lines);
    // The mouse and the keyboard may hold the same input: it is released when both let go.
    void hold(Input input, bool down);
    void release_all();
    void show_message(const std::string &line);
    void update_state();
    void present(const std::vector<Rect> &areas);

    InteractiveRun &run_;
    SdlAudio &audio_;
    SDL_Window *window_;
    SDL_Renderer *renderer_;
    SDL_Texture *texture_;
    BoardView view_;
    PerInput<unsigned> holds_;
    std::optional<Input> mouse_input_;
    ViewState state_;
    Pacer::WallTime message_until_{};
    std::string title_;
    bool exposed_ = true;  // the window needs its whole picture shown again
};

std::optional<Input> input_for_key(SDL_Keycode key) {
    if (key == SDLK_KP_0)
        return Input::Key0;
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return key_of(static_cast<unsigned>(key - SDLK_KP_1 + 1));
    if (key > 0 && key < 0x80)
        return input_for_char(static_cast<char>(key));
    return std::nullopt;
}

bool Window::handle_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (!on_key(e.key, e.type == SDL_KEYDOWN))
                return false;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            on_mouse_button(e.button, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_MOUSEWHEEL:
            scroll_console(static_cast<std::ptrdiff_t>(kWheelLines) * e.wheel.y);
            break;
        case SDL_WINDOWEVENT:
            on_window_event(e.window);
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            present({{0, 0, view::kWidth, view::kHeight}});
            break;
        default:
            break;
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
    if (!down)
        return true;
    if (sym == SDLK_ESCAPE)
        return false;
    on_command_key(sym);
    return true;
}

// The keys that work the front end rather than the board; the volume and the scrolling repeat.
void Window::on_command_key(SDL_Keycode key) {
    const auto page = static_cast<std::ptrdiff_t>(view::kConsoleRows - 1);
    switch (key) {
    case SDLK_p:
        run_.toggle_pause();
        break;
    case SDLK_F12:
    case SDLK_s:
        show_message(run_.screenshot());
        break;
    case SDLK_F5:
        show_message(run_.save_state());
        break;
    case SDLK_F9:
        show_message(run_.load_state());
        break;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        audio_.turn_speaker(kSpeakerStep);
        break;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        audio_.turn_speaker(-kSpeakerStep);
        break;
    case SDLK_PAGEUP:
        scroll_console(page);
        break;
    case SDLK_PAGEDOWN:
        scroll_console(-page);
        break;
    case SDLK_HOME:
        state_.console_back = std::numeric_limits<std::size_t>::max();
        break;
    case SDLK_END:
        state_.console_back = 0;
        break;
    default:
        break;
    }
}

void Window::scroll_console(std::ptrdiff_t lines) {
    std::size_t back = view_.console_back();
    state_.console_back =
        lines < 0 ? back - std::min(back, static_cast<std::size_t>(-lines)) : back + static_cast<std::size_t>(lines);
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

void Window::on_window_event(const SDL_WindowEvent &event) {
    switch (event.event) {
    // Keys held when the window loses the keyboard would never see their release.
    case SDL_WINDOWEVENT_FOCUS_LOST:
        release_all();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        exposed_ = true;
        break;
    default:
        break;
    }
}

void Window::hold(Input input, bool down) {
    unsigned &count = holds_[input];
    if (down && count++ == 0)
        run_.board().receive(pressed(input));
    else if (!down && count > 0 && --count == 0)
        run_.board().receive(released(input));
}

void Window::release_all() {
    for (Input input : kInputs)
        if (holds_[input] > 0) {
            holds_[input] = 0;
            run_.board().receive(released(input));
        }
    mouse_input_.reset();
}

void Window::show_message(const std::string &line) {
    std::fprintf(stderr, "tarvo: %s\n", line.c_str());
    state_.message = line;
    message_until_ = Pacer::WallClock::now() + kMessageTime;
}

void Window::update_state() {
    for (Input input : kInputs)
        state_.held[input] = holds_[input] > 0;
    state_.status = run_.status();
    char speaker[40];
    std::snprintf(speaker, sizeof speaker, "speaker %+g dB", audio_.speaker_gain_db());
    state_.speaker = audio_.available() ? speaker : "no sound device";
    unsigned underruns = audio_.underruns();
    state_.sound_trouble =
        underruns == 0 ? "" : std::to_string(underruns) + (underruns == 1 ? " sound underrun" : " sound underruns");
    state_.history = run_.history();
    if (!state_.message.empty() && Pacer::WallClock::now() >= message_until_)
        state_.message.clear();
}

void Window::draw() {
    update_state();
    std::vector<Rect> areas = view_.update(run_.board(), state_);
    state_.console_back = view_.console_back();
    std::string title = "tarvo: S3CEV40 board" + (state_.status.empty() ? "" : " - " + state_.status) +
                        (state_.sound_trouble.empty() ? "" : ", " + state_.sound_trouble);
    if (title != title_) {
        SDL_SetWindowTitle(window_, title.c_str());
        title_ = title;
    }
    if (!areas.empty() || exposed_)
        present(areas);
}

// The areas drawn go to the texture; the whole texture goes to the screen, which a renderer
// cannot update in part.
void Window::present(const std::vector<Rect> &areas) {
    const Canvas &canvas = view_.canvas();
    for (const Rect &r : areas) {
        SDL_Rect rect{r.x, r.y, r.w, r.h};
        SDL_UpdateTexture(texture_, &rect, &canvas.pixels()[static_cast<std::size_t>(r.y * canvas.width() + r.x)],
                          canvas.width() * 4);
    }
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    exposed_ = false;
}

int play(Session &session, SDL_Window *window, SDL_Renderer *renderer, SDL_Texture *texture) {
    InteractiveRun run(session);
    SdlAudio audio(session.board().sound(), session.options().speaker_gain_db);
    Window view(run, audio, window, renderer, texture);
    StdinToConsole console_input;
    while (view.handle_events()) {
        if (!session.reads_stdin())
            console_input.feed(session.board());
        bool going = run.advance();
        audio.flush(run.clock_moves());
        view.draw();
        if (!going)
            break;
        SDL_WaitEventTimeout(nullptr, static_cast<int>(run.until_next_frame().count()));
    }
    if (unsigned underruns = audio.underruns())
        std::fprintf(stderr, "tarvo: sound: %u underrun%s (the sound device ran dry: the host fell behind)\n",
                     underruns, underruns == 1 ? "" : "s");
    const auto &shot = session.options().window_shot;
    if (shot && !view.canvas().write_png(*shot))
        std::fprintf(stderr, "tarvo: %s: cannot write the window screenshot\n", shot->c_str());
    return run.finish();
}

int run_sdl_window(Session &session) {
    SdlVideo video;
    if (std::string why; !open_video(video, why))
        return run_without_window(session, why);
    SdlPtr<SDL_Window> window(SDL_CreateWindow("tarvo: S3CEV40 board", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                               view::kWidth, view::kHeight, SDL_WINDOW_RESIZABLE));
    SdlPtr<SDL_Renderer> renderer(window ? SDL_CreateRenderer(window.get(), -1, 0) : nullptr);
    SdlPtr<SDL_Texture> texture(renderer ? SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                                             SDL_TEXTUREACCESS_STATIC, view::kWidth, view::kHeight)
                                         : nullptr);
    if (!texture)
        return run_without_window(session, std::string("it cannot be opened: ") + SDL_GetError());
    // The board keeps its proportions whatever the window's size; mouse positions come in the
    // board view's own coordinates.
    SDL_RenderSetLogicalSize(renderer.get(), view::kWidth, view::kHeight);
    return play(session, window.get(), renderer.get(), texture.get());
}

}  // namespace

}  // namespace tarvo

extern "C" int tarvo_window_run(tarvo::Session &session) { return tarvo::run_sdl_window(session); }
