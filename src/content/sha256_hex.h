// A file's SHA-256 as a manifest gives it, 64 hexadecimal digits, held as its 32 bytes: the
// largest manifests list a hundred thousand files, and a text of its own for each would take
// more memory than the rest of the entry.
#pragma once

#include <string>
#include <string_view>

#include "sys/crypto.h"

namespace launcher {

class Sha256Hex {
 public:
  Sha256Hex() = default;  // not a digest
  // Any text: trimmed of white space and read in either case. One that is not 64 hexadecimal
  // digits then is kept only as not a digest, for the manifest's validation to report.
  Sha256Hex(std::string_view text);  // NOLINT(google-explicit-constructor): it stands for its text
  Sha256Hex(const std::string& text) : Sha256Hex(std::string_view(text)) {}  // NOLINT
  Sha256Hex(const char* text) : Sha256Hex(std::string_view(text)) {}         // NOLINT
  explicit Sha256Hex(const sys::Sha256Digest& digest) : digest_(digest), valid_(true) {}

  bool valid() const noexcept { return valid_; }
  const sys::Sha256Digest& digest() const noexcept { return digest_; }
  // The 64 lower-case digits; empty when not a digest.
  std::string text() const;

  // A text compares as the digest it reads as.
  bool operator==(const Sha256Hex&) const = default;

  static Sha256Hex fromJsonText(std::string_view text) { return Sha256Hex(text); }
  std::string jsonText() const { return text(); }

 private:
  sys::Sha256Digest digest_{};  // all zero when not a digest
  bool valid_ = false;
};

}  // namespace launcher
