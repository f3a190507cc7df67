// The ROM managers' text DAT: clrmamepro ( name "..." ) and game ( name "..." rom ( name "..."
// size N crc X sha1 Y ) ), tokenized here: words, quoted strings and parentheses.
#include <cstring>

#include "app/dat_files.h"

namespace {

// Includes the terminator, so a word keeps at most 1023 characters.
constexpr std::size_t kTokenCapacity = 1024;
// Keys are cut to 31 characters. The keywords compared are all far shorter, so a cut key cannot be
// mistaken for one.
constexpr std::size_t kKeyCapacity = 32;

enum class Token { End, Open, Close, Word };

// Splits the file into tokens, holding the text of one word at a time: the next word overwrites
// it, so a caller that needs it longer must copy it first.
class Tokens {
 public:
  explicit Tokens(std::FILE* file) : file_(file) {}

  Token next() {
    int c = get();
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = get();
    if (c == EOF) return Token::End;
    if (c == '(') return Token::Open;
    if (c == ')') return Token::Close;
    std::size_t length = 0;
    tooLong_ = false;
    if (c == '"') {
      // Inside quotes, spaces and parentheses belong to the word. A line's end also stops it, so a
      // missing quote cannot swallow the rest of the file.
      for (c = get(); c != '"' && c != EOF && c != '\n'; c = get()) keep(c, &length);
      if (c != '"') unclosed_ = true;
    } else {
      for (; c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '(' && c != ')'; c = get()) {
        keep(c, &length);
      }
      // The parenthesis that ends a bare word is a token of its own and is held for the next call:
      // rom( gives the word rom, then Open.
      if (c == '(' || c == ')') unget_ = c;
    }
    text_[length] = '\0';
    return Token::Word;
  }
  const char* text() const { return text_; }
  long line() const { return line_; }
  // The last word was cut to the room, or its quote never closed on its line.
  bool damaged() const { return tooLong_ || unclosed_; }

 private:
  int get() {
    // Zero means nothing is held. Only a parenthesis is ever put back, so no line is counted
    // twice.
    if (unget_ != 0) {
      const int c = unget_;
      unget_ = 0;
      return c;
    }
    const int c = std::fgetc(file_);
    if (c == '\n') ++line_;
    return c;
  }
  void keep(int c, std::size_t* length) {
    // One byte stays free for the terminator. Characters beyond the room are read and dropped, so
    // the next token starts in the right place.
    if (*length + 1 < kTokenCapacity) {
      text_[(*length)++] = static_cast<char>(c);
    } else {
      tooLong_ = true;
    }
  }

  std::FILE* file_;
  char text_[kTokenCapacity] = {};
  int unget_ = 0;
  long line_ = 1;
  bool tooLong_ = false;
  bool unclosed_ = false;
};

// Walks the blocks by descent: read() takes a block's name and its open, block() its keys, and
// rom() the group inside a game. All draw on the same token stream, so each must use up what
// belongs to its group before it returns.
class TextReader {
 public:
  TextReader(std::FILE* file, DatSink* sink) : tokens_(file), sink_(sink) {}

  DatProblem read() {
    for (Token token = tokens_.next(); token != Token::End; token = tokens_.next()) {
      if (token != Token::Word) {
        note("a parenthesis where a block's name is due");
        continue;
      }
      char kind[kKeyCapacity];
      copy(kind, tokens_.text());
      if (tokens_.next() != Token::Open) {
        note("a block without its parenthesis");
        continue;
      }
      block(kind);
    }
    // depth_ is set only where the file ends inside a group; its being other than zero is all that
    // counts here.
    if (depth_ != 0) note("cut short: a parenthesis is not closed");
    return problem_;
  }

 private:
  template <std::size_t N>
  static void copy(char (&to)[N], const char* from) {
    std::strncpy(to, from, N - 1);
    to[N - 1] = '\0';
  }

  // Keeps the first problem only, with the line reached by then; later calls change nothing and
  // reading goes on.
  void note(const char* what) {
    if (problem_.what != nullptr) return;
    problem_.what = what;
    problem_.line = tokens_.line();
  }

  // Skips to the close of a group whose open was just read.
  void skip_group() {
    int depth = 1;
    for (Token token = tokens_.next(); depth > 0; token = tokens_.next()) {
      if (token == Token::End) {
        depth_ = depth;
        return;
      }
      if (token == Token::Open) ++depth;
      if (token == Token::Close) --depth;
    }
  }

  // What follows in a group at this depth: its close, the file's end, or a key with its value (the
  // token's text) or with a group of its own (its open read). Groups with no key are passed over.
  enum class Step { End, Close, Value, Group };
  // The key is copied before the value is read, because both pass through the same token text. For
  // size 512, key holds "size" and tokens_.text() holds "512" on return. The depth serves only to
  // mark a file that ends too early.
  Step next_pair(int depth, char (&key)[kKeyCapacity]) {
    for (Token token = tokens_.next();; token = tokens_.next()) {
      if (token == Token::End) {
        depth_ = depth;
        return Step::End;
      }
      if (token == Token::Close) return Step::Close;
      if (token == Token::Open) {
        skip_group();
        continue;
      }
      copy(key, tokens_.text());
      token = tokens_.next();
      if (token == Token::Open) return Step::Group;
      if (token == Token::Word) return Step::Value;
      note("a key without its value");
      if (token == Token::End) depth_ = depth;
      // A close in the value's place still closes the group, so it is passed on as Close rather
      // than dropped, which keeps the parentheses in step.
      return token == Token::End ? Step::End : Step::Close;
    }
  }

  // A top-level block: the header (clrmamepro) or a game; others are passed over.
  void block(const char* kind) {
    const bool header = std::strcmp(kind, "clrmamepro") == 0;
    const bool game = std::strcmp(kind, "game") == 0 || std::strcmp(kind, "machine") == 0 ||
                      std::strcmp(kind, "resource") == 0;
    if (!header && !game) {
      skip_group();
      return;
    }
    // Cleared so that a game with no name does not pass on the one before it.
    game_[0] = '\0';
    for (;;) {
      char key[kKeyCapacity];
      const Step step = next_pair(1, key);
      if (step == Step::End || step == Step::Close) return;
      if (step == Step::Group) {
        if (game && std::strcmp(key, "rom") == 0) {
          rom();
        } else {
          skip_group();
        }
        continue;
      }
      // The damage is noted, but the shortened text is still used.
      if (tokens_.damaged()) note("a name cut short or too long");
      if (std::strcmp(key, "name") != 0) continue;
      if (header) sink_->named(tokens_.text());
      // Has to come before the rom groups it applies to, since rom() hands on game_ as it stands
      // at that moment.
      if (game) copy(game_, tokens_.text());
    }
  }

  // Collects one entry and gives it to the sink at its close. If the file ends first, the partial
  // entry is dropped.
  void rom() {
    DatRom found;
    char name[kTokenCapacity] = {};
    bool sound = true;
    for (;;) {
      char key[kKeyCapacity];
      const Step step = next_pair(2, key);
      if (step == Step::End) return;
      if (step == Step::Close) break;
      if (step == Step::Group) {
        skip_group();
        continue;
      }
      const char* value = tokens_.text();
      if (std::strcmp(key, "name") == 0) {
        copy(name, value);
      } else if (std::strcmp(key, "size") == 0) {
        found.hasSize = parse_size(value, &found.size);
        // One malformed number rejects the whole entry, while a field that is absent leaves sound
        // true and its has flag false.
        sound = sound && found.hasSize;
      } else if (std::strcmp(key, "crc") == 0) {
        found.hasCrc = parse_crc(value, &found.crc);
        sound = sound && found.hasCrc;
      } else if (std::strcmp(key, "sha1") == 0) {
        found.hasSha1 = parse_sha1(value, found.sha1);
        sound = sound && found.hasSha1;
      } else if ((std::strcmp(key, "flags") == 0 || std::strcmp(key, "status") == 0) &&
                 std::strcmp(value, "verified") == 0) {
        found.verified = true;
      }
    }
    if (!sound) {
      note("a rom whose size, crc or sha1 is not a number of its kind");
      return;
    }
    // These point into this reader's buffers, and name is gone when this method returns, so the
    // sink must copy what it keeps.
    found.game = game_;
    found.rom = name;
    sink_->rom(found);
  }

  Tokens tokens_;
  DatSink* sink_;
  DatProblem problem_;
  char game_[kTokenCapacity] = {};
  int depth_ = 0;
};

}  // namespace

DatProblem read_text_dat(std::FILE* file, DatSink* sink) {
  TextReader reader(file, sink);
  return reader.read();
}
