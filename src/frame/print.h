// The text writer of the document's string element, and the raw envelope lines.
#ifndef KORVEL_FRAME_PRINT_H
#define KORVEL_FRAME_PRINT_H

#include <stddef.h>

// Where the document goes; standard output unless a test redirects it.
using TextSink = void (*)(const char *bytes, size_t length);
void korvel_SetTextSink(TextSink sink);

// printf-style text inside the string element, escaped as XML character data.
void korvel_Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same, followed by one line feed.
void korvel_PrintLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes bytes through the escaping, as korvel_Print does after formatting.
void korvel_WriteText(const char *bytes, size_t length);

// Envelope lines are written as they are, outside the escaping.
void korvel_WriteEnvelopeHead();
void korvel_WriteEnvelopeTail();

#endif
