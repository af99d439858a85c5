// Where the game's pictures and sounds lie in RAM. They are loaded there before main starts and
// are only read: the pictures are 4-bit BMP files, GAMEOVER is raw samples, MENU and GAMEWIN are
// WAV files.
#ifndef ASSETS_H
#define ASSETS_H

#include "common_types.h"

#define LANDSCAPE ((uint8 *)0x0c250000)  // background, 320 x 240
#define FIREMEN ((uint8 *)0x0c260000)    // fireman, 64 x 32
#define CRASH ((uint8 *)0x0c260800)      // crash, 64 x 32
#define DUMMY_0 ((uint8 *)0x0c270000)    // dummy upright, 32 x 32
#define DUMMY_90 ((uint8 *)0x0c270400)   // dummy turned a quarter, 32 x 32
#define DUMMY_180 ((uint8 *)0x0c270800)  // dummy upside down, 32 x 32
#define DUMMY_270 ((uint8 *)0x0c270C00)  // dummy turned three quarters, 32 x 32
#define LIFE ((uint8 *)0x0c271000)       // life icon, 16 x 16

#define GAMEOVER ((uint8 *)0x0c41a000)  // game-over jingle, raw samples
#define MENU ((uint8 *)0x0c47a000)      // menu music, WAV file
#define GAMEWIN ((uint8 *)0x0c4fa000)   // winning jingle, WAV file

#define GAMEOVER_SIZE 286000  // bytes
#define MENU_SIZE 512000      // bytes
#define GAMEWIN_SIZE 512000   // bytes

#endif
