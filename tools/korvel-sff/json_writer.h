// A JSON text written as it is made, token by token, into a FILE or a string: no document is
// built first. Its numbers and strings come out as nlohmann's dump(-1) writes them, so that
// what korvel-sff printed when it built the document first stays the same to the byte.
#ifndef KORVEL_TOOLS_SFF_JSON_WRITER_H
#define KORVEL_TOOLS_SFF_JSON_WRITER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

class JsonWriter {
  public:
    // Through a buffer of its own, passed on to `file` when full and by flush().
    explicit JsonWriter(FILE *file);
    // Appended to `text`.
    explicit JsonWriter(std::string &text);
    ~JsonWriter();
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member's name; its value follows.
    void key(const char *name);
    void key(const std::string &name) { key(name.c_str()); }

    void string(const char *text);
    void string(const std::string &text) { string(text.c_str()); }
    // A module text as korvel_PlainText shows it: bytes that are no printable ASCII (tab and
    // line feed aside) as "?".
    void plainString(const char *text);
    // null where the number is no number or infinite: JSON has no such values.
    void number(double value);
    void integer(int64_t value);
    void unsignedInteger(uint64_t value);
    void boolean(bool value);
    void null();
    // Bytes written as they are, outside the nesting (a line end after the document).
    void raw(const char *text, size_t length);

    // Passes the buffer on; false when the file did not take all of it, now or before.
    bool flush();

  private:
    static constexpr size_t kDepth = 16;
    static constexpr size_t kBufferSize = 16 * 1024;

    void separate(); // the comma before a member or an element that is not the first
    void text(const char *text, bool plain);
    template <typename Integer>
    void digits(Integer value);
    void open(char bracket);
    void close(char bracket);
    void put(const char *text, size_t length);
    void put(char c);

    FILE *file_ = nullptr;
    std::string *text_ = nullptr;
    char buffer_[kBufferSize];
    size_t used_ = 0;
    bool failed_ = false;
    bool first_[kDepth] = {}; // per open level: nothing written in it yet
    size_t depth_ = 0;
    bool afterKey_ = false;
};

#endif
