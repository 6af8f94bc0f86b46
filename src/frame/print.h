// The text writer of the document's string element, and the raw envelope lines.
#ifndef KORVEL_FRAME_PRINT_H
#define KORVEL_FRAME_PRINT_H

#include <stddef.h>

// Where the document goes; standard output unless a test redirects it.
using TextSink = void (*)(const char *bytes, size_t length);
void korvel_SetTextSink(TextSink sink);

// Where korvel_Print's text goes while a structured command runs: kept aside from the
// document, whose list takes no text. Null puts it back into the document.
void korvel_SetMessageSink(TextSink sink);
TextSink korvel_MessageSink();
// Markup of a structured document, written to the document as it is.
void korvel_WriteMarkup(const char *markup);
// A value inside a structured document's markup, escaped as korvel_WriteText escapes, to
// the document whatever the message sink is; nothing of it carries over to the next write.
void korvel_WriteValue(const char *bytes, size_t length);

// printf-style text inside the string element, escaped as XML character data.
void korvel_Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same, followed by one line feed.
void korvel_PrintLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes bytes through the escaping, as korvel_Print does after formatting.
void korvel_WriteText(const char *bytes, size_t length);

// Device data (a module's vendor texts, a package name) in a line of text keeps to its line:
// each control byte, line feed and tab included, and DEL becomes "?", in place.
void korvel_KeepOnOneLine(char *text);

// Envelope lines are written as they are, outside the escaping.
void korvel_WriteEnvelopeHead();
void korvel_WriteEnvelopeTail();
// The head's first line alone, and the last line: a structured document's element follows
// the head line instead of the string element.
void korvel_WriteDocumentHead();
void korvel_WriteDocumentTail();

#endif
