#include <cstdio>

int main() {
  std::puts("Tavuro launcher");
  return 0;
}
