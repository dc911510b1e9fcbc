#include <cstdio>

int main() {
  std::puts("QVA-77 v2.0.0");
  return 0;
}
