// The game: start-up, the menu, the playfield's handlers run by the dispatch loop, the tick and
// push-button interrupt handlers, and the end screens.
//
// A dummy tumbles across the screen along the 19 positions of its sprite table and touches the
// bottom at three bounce points; the fireman (keys C and D) must stand under each in time. A
// miss shows a crash, restarts the dummy and costs a life; the fourth miss loses the game, the
// ninth completed crossing wins it.
#include "assets.h"
#include "fifo.h"
#include "iis.h"
#include "keypad.h"
#include "lcd.h"
#include "pbs.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "sprites.h"
#include "system.h"
#include "timers.h"
#include "uart.h"
#include "uda1341ts.h"

#define TICKS_PER_SEC 100

// ---- Game state --------------------------------------------------------------------------------
volatile uint8 GameMode;  // difficulty: 1 easy, 2 medium, 3 hard; 0xff while the menu is open
uint8 scancode;           // the last key read
volatile boolean musica;  // TRUE: the next left press resumes the music; FALSE: it pauses it
uint8 dummyPos;           // the dummy's position in `dummy`, 0..18
uint8 FireMenPos;         // the fireman's position in `firemen`, 0..2
uint8 dummyPosCaida;      // the bounce point just missed, 0..2
volatile uint8 lifeC;     // spare lives 3..0; LIFE_LOST once the game is lost
uint16 count;             // points scored
boolean gameOver;         // once Finish is set: TRUE lost, FALSE won

namespace {

constexpr uint8 MENU_OPEN = 0xff;
constexpr uint8 EASY = 1, MEDIUM = 2, HARD = 3;  // GameMode, the key that picks it
constexpr uint8 LIFE_LOST = 0xff;
constexpr uint8 LIVES = 3;
constexpr uint16 POINTS_TO_WIN = 9;

// The step away from each of these dummy positions judges a bounce point: the fireman must then
// stand at the bounce point's own index (the dummy lands on him at positions 3 and 9, and is
// still lying on him at 15).
constexpr uint8 JUDGED_STEPS[] = {2, 8, 15};

constexpr uint16 SCORE_X = 287, SCORE_Y = 0;

// Right-button volume cycle, low to high within the codec's 0..63.
constexpr uint8 VOL_LOW = 20, VOL_MIDDLE = 40, VOL_HIGH = 60;

// Tick handler's periods, in ticks.
constexpr uint16 KEYPAD_POLL_TICKS = 5;
constexpr uint16 EASY_STEP_TICKS = 50, MEDIUM_STEP_TICKS = 30, HARD_STEP_TICKS = 20;

enum KeypadState : uint8 { wait_keydown = 0, scan = 1, wait_keyup = 2 };
// The level the next right press selects.
enum VolumeState : uint8 { Vol_max = 0, Vol_med = 1, Vol_min = 2 };

void draw_score(void) { lcd_putint_x2(SCORE_X, SCORE_Y, BLACK, count); }

// Life icons 0 .. n - 1.
void draw_lives(uint16 n) {
    for (uint16 i = 0; i < n; i++)
        sprite_plot(&life, i);
}

void draw_frame(void) {
    lcd_draw_box(10, 10, 300, 200, BLACK, 4);
    lcd_draw_box(20, 20, 290, 190, BLACK, 3);
}

void lose_game(void) {
    lifeC = LIFE_LOST;
    Finish = TRUE;
    gameOver = TRUE;
    sprite_clear(&dummy, dummyPos);
}

// Whether the step now being taken misses a bounce point; if so, which one (in `point`).
bool misses_bounce_point(uint8 *point) {
    for (uint8 k = 0; k < sizeof JUDGED_STEPS; k++) {
        if (dummyPos == JUDGED_STEPS[k]) {
            *point = k;
            return FireMenPos != k;
        }
    }
    return false;
}

// Starts an end-screen jingle. The music was paused when the loop ended, but a left press
// since then may have resumed it, and a jingle only starts on a stopped interface; so the
// pause, the volume and the start run with IRQ masked, and musica then says that the next left
// press pauses the jingle.
void start_jingle(pf_t play) {
    INT_DISABLE
    iis_pause();
    uda1341ts_setvol(VOL_MED);
    play();
    musica = FALSE;
    INT_ENABLE
}

// Draws a caption in black, blinks it white once and leaves it black.
void blink_caption(uint16 x, uint16 y, const char *text) {
    lcd_puts_x2(x, y, BLACK, text);
    sw_delay_ms(200);
    lcd_puts_x2(x, y, WHITE, text);
    sw_delay_ms(200);
    lcd_puts_x2(x, y, BLACK, text);
    sw_delay_ms(10);
}

}  // namespace

// ---- Game rules: run from the event queue ------------------------------------------------------
void dummy_init(void) {
    dummyPos = 0;
    sprite_plot(&dummy, dummyPos);
}

void Fireman_init(void) {
    FireMenPos = 0;
    sprite_plot(&firemen, FireMenPos);
}

void lifeCount(void) {
    lifeC = LIVES;
    draw_lives(life.num_plots);
}

void count_init(void) {
    count = 0;
    draw_score();
}

void moveFireman(void) {
    static boolean init = TRUE;
    if (init) {
        init = FALSE;
        uart0_puts("moveFireman inicializada.\n");
        return;
    }
    sprite_clear(&firemen, FireMenPos);
    const uint8 last = firemen.num_plots - 1;
    if (scancode == KEYPAD_KEYC)
        FireMenPos = FireMenPos == 0 ? last : FireMenPos - 1;
    else if (scancode == KEYPAD_KEYD)
        FireMenPos = FireMenPos == last ? 0 : FireMenPos + 1;
    sprite_plot(&firemen, FireMenPos);
}

// The crash under the missed bounce point, then the whole background again (which also wipes
// the white trail that erasing leaves); the dummy reappears at its next step and the life icons
// are redrawn by lifeCount_dec, queued right after this.
void dummy_caida(void) {
    sprite_plot(&crash, dummyPosCaida);
    sw_delay_ms(500);
    sprite_clear(&crash, dummyPosCaida);
    sw_delay_ms(50);
    lcd_putWallpaper(LANDSCAPE);
    sprite_plot(&firemen, FireMenPos);
    draw_score();
}

// A miss with no spare life left loses the game. A miss made after the loss (a dummy step
// queued during the last crash display) finds the game already lost and leaves it so.
void lifeCount_dec(void) {
    if (lifeC == 0 || lifeC == LIFE_LOST) {
        lose_game();
        return;
    }
    lifeC = lifeC - 1;
    draw_lives(lifeC);
}

void count_inc(void) {
    count = count + 1;
    draw_score();
    if (count == POINTS_TO_WIN) {
        Finish = TRUE;
        gameOver = FALSE;
    }
}

void dummy_move(void) {
    sprite_clear(&dummy, dummyPos);
    uint8 point;
    if (dummyPos == dummy.num_plots - 1) {
        dummyPos = 0;
        fifo_enqueue(count_inc);
    } else if (misses_bounce_point(&point)) {
        dummyPosCaida = point;
        dummyPos = 0;
        fifo_enqueue(dummy_caida);
        fifo_enqueue(lifeCount_dec);
    } else {
        dummyPos = dummyPos + 1;
    }
    sprite_plot(&dummy, dummyPos);
}

// The keypad poll: one queued move per press, read one poll after the press is first seen.
void ReconocimientoKeypad(void) {
    static boolean init = TRUE;
    static KeypadState state;
    if (init) {
        init = FALSE;
        state = wait_keydown;
        return;
    }
    switch (state) {
    case wait_keydown:
        if (keypad_pressed())
            state = scan;
        break;
    case scan:
        scancode = keypad_scan();
        if (scancode != KEYPAD_FAILURE)
            fifo_enqueue(moveFireman);
        state = wait_keyup;
        break;
    default:
        if (!keypad_pressed())
            state = wait_keydown;
        break;
    }
}

// ---- Interrupt handlers ------------------------------------------------------------------------
namespace {

// Counts a tick off a down-counter; true (and the counter reloaded) when the period is over.
bool period_over(uint16 *counter, uint16 period) {
    *counter = *counter - 1;
    if (*counter != 0)
        return false;
    *counter = period;
    return true;
}

void dummy_step_for(uint8 mode) {
    if (GameMode == mode && lifeC != LIFE_LOST)
        fifo_enqueue(dummy_move);
}

void toggle_music(void) {
    if (musica)
        iis_continue();
    else
        iis_pause();
    musica = !musica;
}

void step_volume(VolumeState *state) {
    uart0_puts("  - El pulsador derecho ha sido presionado\n");
    uint8 vol;
    switch (*state) {
    case Vol_min:
        vol = VOL_LOW;
        *state = Vol_med;
        break;
    case Vol_med:
        vol = VOL_MIDDLE;
        *state = Vol_max;
        break;
    default:
        vol = VOL_HIGH;
        *state = Vol_min;
        break;
    }
    uda1341ts_setvol(vol);
}

}  // namespace

// 100 times a second: queues the keypad poll every 50 ms and the dummy's step at the speed of
// the difficulty; every counter runs whatever the difficulty.
extern "C" void __attribute__((interrupt("IRQ"))) isr_tick(void) {
    static uint16 cont5ticks = KEYPAD_POLL_TICKS;
    static uint16 cont50ticks = EASY_STEP_TICKS;
    static uint16 cont20ticks = HARD_STEP_TICKS;
    static uint16 cont30ticks = MEDIUM_STEP_TICKS;
    if (period_over(&cont5ticks, KEYPAD_POLL_TICKS))
        fifo_enqueue(ReconocimientoKeypad);
    if (period_over(&cont50ticks, EASY_STEP_TICKS))
        dummy_step_for(EASY);
    if (period_over(&cont20ticks, HARD_STEP_TICKS))
        dummy_step_for(HARD);
    if (period_over(&cont30ticks, MEDIUM_STEP_TICKS))
        dummy_step_for(MEDIUM);
    I_ISPC = BIT_TIMER0;
}

// The push buttons, handled in interrupt context: left resumes and pauses the music, right
// steps the volume. The first interrupt only prepares the handler. Each button whose press is
// latched in EXTINTPND is handled once and exactly the latched bits are cleared, so the shared
// request never stays up, and a press of one button while the other is held still counts. A
// latch with neither button down any more is dropped.
extern "C" void __attribute__((interrupt("IRQ"))) isr_pb(void) {
    static boolean init = TRUE;
    static VolumeState state;
    const uint32 latched = EXTINTPND & (BIT_LEFTPB | BIT_RIGHTPB);
    if (init) {
        init = FALSE;
        state = Vol_min;
    } else if (pb_scan() != PB_FAILURE) {
        if (latched & BIT_LEFTPB)
            toggle_music();
        if (latched & BIT_RIGHTPB)
            step_volume(&state);
    }
    EXTINTPND = latched;
    I_ISPC = BIT_PB;
}

// ---- Start-up, menu and end screens ------------------------------------------------------------
void initMusic(void) {
    uda1341ts_setvol(VOL_MED);
    iis_playWawFile(reinterpret_cast<int16 *>(MENU), TRUE);
    musica = TRUE;
}

// Blocks until key 1, 2 or 3 picks the difficulty; the music then pauses, keeping its place.
void initMenu(void) {
    GameMode = MENU_OPEN;
    draw_frame();
    lcd_puts_x2(80, 30, BLACK, "| MENU |");
    lcd_puts_x2(80, 70, BLACK, "1. FACIL");
    lcd_puts_x2(80, 105, BLACK, "2. MEDIO");
    lcd_puts_x2(80, 140, BLACK, "3. DIFICIL");
    while (GameMode == MENU_OPEN) {
        uart0_puts("tecla:");
        scancode = keypad_getchar();
        if (scancode == EASY || scancode == MEDIUM || scancode == HARD)
            GameMode = scancode;
    }
    lcd_clear();
    iis_pause();
}

void initGame(void) {
    lcd_putWallpaper(LANDSCAPE);
    lifeCount();
    dummy_init();
    Fireman_init();
    count_init();
    moveFireman();
}

// "GAME OVER" blinked down a staircase of five places.
void GameOver(void) {
    start_jingle([] { iis_play(reinterpret_cast<int16 *>(GAMEOVER), GAMEOVER_SIZE, TRUE); });
    for (uint16 i = 0; i < 5; i++)
        blink_caption(30 + 22 * i, 30 + 30 * i, "GAME OVER");
}

// "YOU WIN" blinked seven times in place.
void GameWin(void) {
    uart0_puts("GameWin\n");
    start_jingle([] { iis_playWawFile(reinterpret_cast<int16 *>(GAMEWIN), TRUE); });
    for (uint16 i = 0; i < 7; i++)
        blink_caption(80, 70, "YOU WIN");
}

int main(void) {
    sys_init();
    timers_init();
    pbs_init();
    keypad_init();
    uart0_init();
    rtc_init();
    uda1341ts_init();
    iis_init(IIS_DMA);
    lcd_init();
    lcd_on();
    lcd_clear();
    Finish = FALSE;
    draw_frame();
    fifo_init();
    initMusic();
    initMenu();
    timer0_open_tick(isr_tick, TICKS_PER_SEC);
    pbs_open(isr_pb);
    initGame();
    dispatch_loop();
    lcd_clear();
    iis_pause();
    draw_frame();
    if (gameOver)
        GameOver();
    else
        GameWin();
    timer0_close();
    // The jingle loops by DMA and the push buttons stay live.
    for (;;) {
    }
}
