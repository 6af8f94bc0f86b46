/*
 * Routes the text writer's output into one string shared by all captures, from construction to
 * destruction; text() refers to that live string, which the next capture clears.
 */
#include "capture.h"

#include "frame/print.h"

namespace {
std::string s_text;
void korvel_TestSink(const char *bytes, size_t length) {
    s_text.append(bytes, length);
}
} // namespace

TextCapture::TextCapture() {
    s_text.clear();
    korvel_SetTextSink(korvel_TestSink);
}

TextCapture::~TextCapture() {
    korvel_SetTextSink(nullptr);
}

const std::string &TextCapture::text() const {
    return s_text;
}
