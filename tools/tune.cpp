/*
 * Parses a tune line by line into voices whose notes have absolute frame positions. TuneParser
 * carries the state between lines: the line number for errors, the tempo, the voices declared so
 * far and the beat each voice has reached. A voice line and a tempo line must therefore precede
 * the notes that rely on them. The first fault throws, so a tune is returned only after the whole
 * stream has parsed.
 */
#include "tune.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string_view>

#include "file_io.h"
#include "tool_error.h"

namespace tools {
namespace {

std::vector<std::string> split_words(const std::string &line) {
    std::istringstream words(line);
    std::vector<std::string> out;
    for (std::string word; words >> word;)
        out.push_back(word);
    return out;
}

std::optional<double> parse_number(std::string_view text) {
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", which the finite check rejects before they can slip
    // through later range comparisons.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<Wave> parse_wave(std::string_view text) {
    if (text == "sine")
        return Wave::sine;
    if (text == "square")
        return Wave::square;
    if (text == "triangle")
        return Wave::triangle;
    if (text == "noise")
        return Wave::noise;
    return std::nullopt;
}

// C4 = MIDI note 60; A4 (69) is 440 Hz.
std::optional<double> parse_pitch(std::string_view text) {
    // Semitones above C, indexed from 'A'. Octave numbers change at C, so A and B sit at the top
    // of their octave with 9 and 11.
    static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'G')
        return std::nullopt;
    int semitone = kSemitones[text[0] - 'A'];
    std::size_t next = 1;
    // The size check above makes text[1] valid. Flats use a lower-case 'b', so "Bb3" is note B
    // lowered to 10 semitones.
    if (text[next] == '#' || text[next] == 'b') {
        semitone += text[next] == '#' ? 1 : -1;
        ++next;
    }
    int octave = 0;
    // For "C#" nothing is left to read here, and from_chars reports that as an error.
    auto [end, ec] = std::from_chars(text.data() + next, text.data() + text.size(), octave);
    if (ec != std::errc() || end != text.data() + text.size() || octave < 0 || octave > 8)
        return std::nullopt;
    // Bb3 gives 12 * 4 + 10 = 58, eleven semitones below A4, about 233.08 Hz. Cb4 gives 59, the
    // same as B3.
    int midi = 12 * (octave + 1) + semitone;
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

class TuneParser {
public:
    TuneParser(const std::string &name, int frames) : name_(name), frames_(frames) {}

    void parse_line(const std::string &line, int line_number) {
        // Stored before anything is parsed because fail() takes its line number from here.
        line_ = line_number;
        auto words = split_words(line);
        if (words.empty() || words[0].starts_with('#'))
            return;
        if (words[0] == "tempo")
            parse_tempo(words);
        else if (words[0] == "voice")
            parse_voice(words);
        else
            parse_notes(words);
    }

    // Moves the tune out, so call it once, after the last line.
    Tune finish() { return std::move(tune_); }

private:
    // Being noreturn, it lets callers dereference an optional straight after their failure branch.
    [[noreturn]] void fail(const std::string &what) const { throw error_at(name_, line_, what); }

    double number(const std::string &word, const char *what) const {
        auto value = parse_number(word);
        if (!value)
            fail(std::string("bad ") + what + " '" + word + "'");
        return *value;
    }

    void parse_tempo(const std::vector<std::string> &words) {
        if (words.size() != 2)
            fail("want: tempo FRAMES");
        tune_.frames_per_beat = number(words[1], "tempo");
        if (tune_.frames_per_beat <= 0)
            fail("tempo must be above 0");
    }

    void parse_voice(const std::vector<std::string> &words) {
        if (words.size() != 6)
            fail("want: voice NAME WAVE LEVEL PAN DECAY");
        if (find_voice(words[1]))
            fail("voice '" + words[1] + "' is declared twice");
        Voice voice;
        voice.name = words[1];
        auto wave = parse_wave(words[2]);
        if (!wave)
            fail("bad wave '" + words[2] + "', want sine, square, triangle or noise");
        voice.wave = *wave;
        voice.level = number(words[3], "level");
        voice.pan = number(words[4], "pan");
        voice.decay_seconds = number(words[5], "decay");
        if (voice.level <= 0 || voice.pan < -1 || voice.pan > 1 || voice.decay_seconds < 0)
            fail("want LEVEL above 0, PAN in -1..1 and DECAY of 0 or more");
        // voices and voice_beats_ grow together; an index from find_voice addresses both.
        tune_.voices.push_back(voice);
        voice_beats_.push_back(0.0);
    }

    void parse_notes(const std::vector<std::string> &words) {
        auto index = find_voice(words[0]);
        if (!index)
            fail("unknown voice or directive '" + words[0] + "'");
        // A frames_per_beat of 0, the default, doubles as "no tempo yet", since parse_tempo
        // accepts only positive values.
        if (tune_.frames_per_beat <= 0)
            fail("notes before the tempo");
        for (std::size_t i = 1; i < words.size(); ++i)
            add_note(*index, words[i]);
    }

    void add_note(std::size_t voice_index, const std::string &word) {
        Voice &voice = tune_.voices[voice_index];
        auto colon = word.find(':');
        if (colon == std::string::npos)
            fail("bad note '" + word + "', want NOTE:BEATS");
        std::string pitch = word.substr(0, colon);
        std::string length = word.substr(colon + 1);
        // The '~' has to come off before the number is parsed, or the trailing character would
        // make it invalid: "E4:2~" leaves "2".
        bool vibrato = length.ends_with('~');
        if (vibrato)
            length.pop_back();
        double beats = number(length, "note length");
        if (beats <= 0)
            fail("note length must be above 0 in '" + word + "'");
        // Frames are counted in double until the end is known to lie inside the tune, so no
        // length, however long, can wrap an int.
        double &position = voice_beats_[voice_index];
        // Both ends are rounded from the running beat position, not from summed note lengths, so
        // rounding errors don't build up and each note ends where the next begins. At 10.4 frames
        // per beat, one-beat notes fall at 0, 10, 21 and 31, with lengths 10, 11 and 10.
        double start = frame_at(position);
        position += beats;
        double end = frame_at(position);
        // `end` is exclusive, so a note may finish exactly at frames_. Passing this check is also
        // what makes the casts to int below fit.
        if (end > frames_)
            fail("voice " + voice.name + " runs to frame " + frame_text(end) + ", past the tune's end at " +
                 std::to_string(frames_));
        // A rest has already advanced the position and been checked against the tune's end; it
        // only adds no note. Testing it before note_frequency lets noise voices rest too.
        if (pitch == "r")
            return;
        voice.notes.push_back(
            {static_cast<int>(start), static_cast<int>(end - start), note_frequency(voice, pitch), vibrato});
    }

    double note_frequency(const Voice &voice, const std::string &pitch) const {
        // Noise has no pitch, so 'x' yields a placeholder frequency of 0.
        if (voice.wave == Wave::noise) {
            if (pitch != "x")
                fail("noise voice " + voice.name + " takes 'x' or 'r', not '" + pitch + "'");
            return 0.0;
        }
        auto frequency = parse_pitch(pitch);
        if (!frequency)
            fail("bad pitch '" + pitch + "', want a note such as C4, F#5, Bb3, or r");
        return *frequency;
    }

    double frame_at(double beats) const { return std::round(beats * tune_.frames_per_beat); }

    static std::string frame_text(double frame) {
        char text[32];
        // Below 1e15 the plain digits fit the buffer easily; a huge length such as 1e300 would
        // need 301 digits, so it switches to exponent form.
        std::snprintf(text, sizeof text, frame < 1e15 ? "%.0f" : "%.3g", frame);
        return text;
    }

    std::optional<std::size_t> find_voice(const std::string &voice_name) const {
        for (std::size_t i = 0; i < tune_.voices.size(); ++i)
            if (tune_.voices[i].name == voice_name)
                return i;
        return std::nullopt;
    }

    // Held by reference: the string must outlive the parser.
    const std::string &name_;
    int frames_;
    int line_ = 0;
    Tune tune_;
    std::vector<double> voice_beats_;  // where each voice's next note starts
};

}  // namespace

Tune parse_tune(std::istream &in, const std::string &name, int frames) {
    TuneParser parser(name, frames);
    std::string line;
    // Blank and comment lines are counted too, so reported numbers match the file.
    for (int line_number = 1; read_line(in, line); ++line_number)
        parser.parse_line(line, line_number);
    return parser.finish();
}

Tune read_tune(const std::string &path, int frames) {
    auto in = open_input(path);
    return parse_tune(in, path, frames);
}

}  // namespace tools
