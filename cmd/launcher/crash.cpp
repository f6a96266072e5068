/*
 * Turns an abnormal end of the process into one redacted line on standard error and, when one is
 * set, on a second stream. The terminate handler builds its text from the exception in flight and
 * then aborts; the platform's own hook is installed beside it and reports through the same writer.
 */
#include "crash.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/redact.h"
#include "entry_platform.h"

namespace launchercmd {

namespace {

// Global because the handlers take no arguments.
std::atomic<std::FILE*> crashOutput{nullptr};

void writeTo(std::FILE* out, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out);
  // Flushed line by line, because std::abort need not flush stdio buffers and the report would be
  // lost.
  std::fflush(out);
}

std::string currentExceptionText() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "std::terminate sem exceção";
  // An exception_ptr cannot be inspected directly; rethrowing it lets the catch clauses reach
  // what().
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return std::string("exceção não tratada: ") + e.what();
  } catch (...) {
    return "exceção não tratada de tipo desconhecido";
  }
}

[[noreturn]] void onTerminate() {
  writeCrashReport("erro fatal: " + currentExceptionText());
  std::abort();
}

}  // namespace

void setCrashOutput(std::FILE* file) { crashOutput.store(file); }

void writeCrashReport(std::string_view text) {
  const std::string line = base::Redact(text) + "\n";
  writeTo(stderr, line);
  // Loaded once, so that the null test and the write use the same pointer even if setCrashOutput
  // runs in between.
  if (std::FILE* out = crashOutput.load()) writeTo(out, line);
}

void reportCrashes() {
  std::set_terminate(onTerminate);
  reportUnhandledExceptions();
}

}  // namespace launchercmd
