#include "sys/sha256_engines.h"

#include "sys/windows_text.h"  // sets up <windows.h>

#include <bcrypt.h>
#include <gcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/libgcrypt.h"

namespace sys::detail {

namespace {

// A broken engine can only mean a broken system or library; there is nothing a caller could do
// about that, and a wrong digest would be worse than stopping.
[[noreturn]] void broken(const char* what, unsigned long code) {
  std::fprintf(stderr, "sha256: %s failed (0x%08lx)\n", what, code);
  std::fflush(stderr);  // a program may have given it a buffer
  std::abort();
}

void check(NTSTATUS status, const char* what) {
  if (!BCRYPT_SUCCESS(status)) broken(what, static_cast<unsigned long>(status));
}

// CNG takes ULONG lengths, so larger spans go in slices.
constexpr std::size_t kMaxSlice = 0xFFFFFFFFu;

// Opened once and kept for the life of the process; CNG providers are safe to share.
BCRYPT_ALG_HANDLE cngProvider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    check(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0), "BCryptOpenAlgorithmProvider");
    return handle;
  }();
  return provider;
}

class CngHasher final : public Sha256Hasher {
 public:
  CngHasher() { start(); }
  ~CngHasher() override { BCryptDestroyHash(hash_); }
  CngHasher(const CngHasher&) = delete;
  CngHasher& operator=(const CngHasher&) = delete;

  void update(std::string_view bytes) override {
    auto* data = reinterpret_cast<UCHAR*>(const_cast<char*>(bytes.data()));  // CNG does not write to the input
    for (std::size_t left = bytes.size(); left > 0;) {
      const ULONG slice = static_cast<ULONG>(std::min(left, kMaxSlice));
      check(BCryptHashData(hash_, data, slice, 0), "BCryptHashData");
      data += slice;
      left -= slice;
    }
  }

  Sha256Digest finish() override {
    Sha256Digest digest{};
    check(BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0), "BCryptFinishHash");
    start();
    return digest;
  }

 private:
  // A fresh hash object: CNG hashes are not reusable after BCryptFinishHash on older systems.
  void start() {
    if (hash_) BCryptDestroyHash(hash_);
    hash_ = nullptr;
    check(BCryptCreateHash(cngProvider(), &hash_, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
  }

  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

class LibgcryptHasher final : public Sha256Hasher {
 public:
  LibgcryptHasher() {
    initLibgcrypt();
    if (const gcry_error_t err = gcry_md_open(&hash_, GCRY_MD_SHA256, 0)) broken("gcry_md_open", err);
  }
  ~LibgcryptHasher() override { gcry_md_close(hash_); }
  LibgcryptHasher(const LibgcryptHasher&) = delete;
  LibgcryptHasher& operator=(const LibgcryptHasher&) = delete;

  void update(std::string_view bytes) override { gcry_md_write(hash_, bytes.data(), bytes.size()); }

  Sha256Digest finish() override {
    Sha256Digest digest{};
    const unsigned char* result = gcry_md_read(hash_, GCRY_MD_SHA256);
    if (!result) broken("gcry_md_read", 0);
    std::memcpy(digest.data(), result, digest.size());
    gcry_md_reset(hash_);
    return digest;
  }

 private:
  gcry_md_hd_t hash_ = nullptr;
};

// The best of a few timed runs over one sample, so that a moment of other work on the machine
// does not decide. 64 KiB takes under a millisecond even for the slow engine under Wine.
double bestSeconds(Sha256Engine engine, std::string_view sample) {
  auto hasher = makeSha256Engine(engine);
  hasher->update(sample);  // warms the code and the sample's pages
  hasher->finish();
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    hasher->update(sample);
    hasher->finish();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

std::unique_ptr<Sha256Hasher> makeSha256Engine(Sha256Engine engine) {
  if (engine == Sha256Engine::Library) return std::make_unique<LibgcryptHasher>();
  return std::make_unique<CngHasher>();
}

Sha256Engine chosenSha256Engine() {
  static const Sha256Engine chosen = [] {
    const std::string sample(64 * 1024, '\x5a');
    // The system's provider keeps the tie: it is the one the system's updates reach.
    const bool libraryFaster =
        bestSeconds(Sha256Engine::Library, sample) < 0.9 * bestSeconds(Sha256Engine::System, sample);
    return libraryFaster ? Sha256Engine::Library : Sha256Engine::System;
  }();
  return chosen;
}

}  // namespace sys::detail
