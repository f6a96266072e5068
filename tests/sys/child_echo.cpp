// The child the process tests start. What it does depends on its first argument:
//   echo        copies standard input to standard output, line by line
//   exit N      exits with status N
//   sleep       sleeps until it is killed
//   cwd         prints its working folder
//   env NAME    prints the value of the environment variable NAME
//   args A...   prints each following argument as "[A]" on a line of its own
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "echo") {
    for (std::string line; std::getline(std::cin, line);) std::cout << line << '\n' << std::flush;
    return 0;
  }
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "sleep") {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (mode == "cwd") {
    std::cout << std::filesystem::current_path().string() << '\n';
    return 0;
  }
  if (mode == "env" && argc > 2) {
    const char* value = std::getenv(argv[2]);
    std::cout << (value ? value : "<unset>") << '\n';
    return 0;
  }
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::cout << '[' << argv[i] << "]\n";
    return 0;
  }
  std::cerr << "child_echo: unknown mode\n";
  return 2;
}
