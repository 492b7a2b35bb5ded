// JsonBuilder: writes one JSON value (objects, arrays, strings, numbers) into a string,
// with the commas between members. Text of the system (UTF-16) is written as UTF-8 with
// quotes, backslashes and control characters escaped, so a value never breaks its line.
#pragma once

#include "platform/kernel/WString.h"

#include <cmath>
#include <cstdio>
#include <string>

// Appends members of one JSON object or array, with the commas between them.
class JsonBuilder {
 public:
  JsonBuilder& Key(const char* key) {
    Comma();
    out_ += '"';
    out_ += key;
    out_ += "\":";
    afterKey_ = true;
    return *this;
  }
  JsonBuilder& Int(long long v) {
    Comma();
    out_ += std::to_string(v);
    return *this;
  }
  JsonBuilder& Str(const std::u16string& s) {
    Comma();
    out_ += '"';
    for (unsigned char c : WideToUtf8(s)) {
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out_ += escaped;
      } else {
        out_ += static_cast<char>(c);
      }
    }
    out_ += '"';
    return *this;
  }
  // A finite number with up to `decimals` places after the point; null when not finite.
  JsonBuilder& Num(double v, int decimals) {
    if (!std::isfinite(v)) return Null();
    Comma();
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    out_ += text;
    return *this;
  }
  JsonBuilder& Bool(bool v) {
    Comma();
    out_ += v ? "true" : "false";
    return *this;
  }
  JsonBuilder& Null() {
    Comma();
    out_ += "null";
    return *this;
  }
  JsonBuilder& Open(char bracket) {
    Comma();
    out_ += bracket;
    first_ = true;
    return *this;
  }
  JsonBuilder& Close(char bracket) {
    out_ += bracket;
    first_ = false;
    return *this;
  }
  const std::string& Text() const { return out_; }

 private:
  void Comma() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (!first_) out_ += ',';
    first_ = false;
  }
  std::string out_;
  bool first_ = true;
  bool afterKey_ = false;
};
