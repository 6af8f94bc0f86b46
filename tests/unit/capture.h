// Collects what the tool's text writer writes, for one test at a time.
#ifndef KORVEL_TESTS_UNIT_CAPTURE_H
#define KORVEL_TESTS_UNIT_CAPTURE_H

#include <string>

class TextCapture {
  public:
    TextCapture();
    ~TextCapture();
    const std::string &text() const;
};

#endif
