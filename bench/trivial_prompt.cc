// The start-up floor of a C++ program: prints the first question, reads one answer, ends.
#include <iostream>
#include <string>

int main() {
  std::cout << "WHAT YEAR PLEASE ? " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  return 0;
}
