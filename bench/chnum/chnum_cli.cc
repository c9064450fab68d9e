// Reads UTF-8 lines on standard input and prints each one normalised.
#include <iostream>
#include <string>

#include "chnum/normalizer.h"

int main() {
  std::ios::sync_with_stdio(false);
  // Tied, every line read would flush the line before it: one write per line.
  std::cin.tie(nullptr);
  const brevo::chnum::Normalizer& normalizer = brevo::chnum::default_normalizer();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << normalizer.normalize(line) << '\n';
  }
  std::cout.flush();
  return 0;
}
