/*
 * Reads standard input up to a line's end or the end of input, so that what follows the first
 * character is not left for the next read.
 */
#include "app/console.h"

#include <cstdio>

int read_answer_line() {
  int first = std::getchar();
  if (first == EOF) return first;
  int c = first;
  while (c != '\n' && c != EOF) c = std::getchar();
  return first == 'q' || first == 'Q' ? 'q' : '\n';
}

int read_one_letter() {
  int first = std::getchar();
  if (first == EOF) return first;
  int c;
  do {
    c = std::getchar();
  } while (c != '\n' && c != EOF);
  return first;
}

int read_one_line() {
  int c = std::getchar();
  while (c != '\n' && c != EOF) c = std::getchar();
  return c;
}
