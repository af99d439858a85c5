#pragma once
// Tunes as note lists, the source form of the game's music.
//
// A tune file holds one directive per line; blank lines and lines starting with '#' are skipped.
//
//   tempo FRAMES                      frames (at 31250 per second) in one beat
//   voice NAME WAVE LEVEL PAN DECAY   declares a voice; every voice starts at frame 0
//       WAVE   sine | square | triangle | noise
//       LEVEL  relative loudness, above 0 (the finished mix is scaled to a -6 dBFS peak)
//       PAN    -1 left .. 0 centre .. 1 right
//       DECAY  seconds for a note to fall to 1/e of its level; 0 holds it to its end
//   NAME NOTE:BEATS ...               appends notes to voice NAME, in order
//       NOTE   a pitch such as C4, F#5, Bb3 (A4 is 440 Hz); 'r' rests; 'x' hits a noise voice
//       BEATS  a decimal number of beats; a trailing '~' adds vibrato (E4:2~)
//
// `tempo` comes before the first note line. A voice shorter than the tune is silent to the end;
// a voice longer than the tune is an error at the note that runs past it.

#include <istream>
#include <string>
#include <vector>

namespace tools {

enum class Wave { sine, square, triangle, noise };

struct Note {
    int start = 0;           // first frame
    int length = 0;          // frames
    double frequency = 0.0;  // Hz; unused by a noise voice
    bool vibrato = false;
};

struct Voice {
    std::string name;
    Wave wave = Wave::sine;
    double level = 1.0;
    double pan = 0.0;
    double decay_seconds = 0.0;
    std::vector<Note> notes;
};

struct Tune {
    double frames_per_beat = 0.0;
    std::vector<Voice> voices;
};

// Reads a tune that must fit in `frames` frames; `name` labels error messages.
Tune parse_tune(std::istream &in, const std::string &name, int frames);
Tune read_tune(const std::string &path, int frames);

}  // namespace tools
