#include "linalg/lasettingsreading.h"

#include <iostream>

#include "common/fatalerror.h"
#include "common/iohelpers.h"

namespace lareading {

namespace {
void tokenFailure(const std::string& token, const char* message) {
  std::cout << "buf" << std::endl << token << std::endl;
  QB_FATAL(message);
}
} // namespace

int readInt(std::istream& in) {
  std::string token;
  int value = 0;
  if (readValueSkipComments(in, value, token) != kTokenConverted)
    tokenFailure(token, "invalid file format for reading integer\n");
  return value;
}

double readDouble(std::istream& in) {
  std::string token;
  double value = 0.0;
  if (readValueSkipComments(in, value, token) != kTokenConverted)
    tokenFailure(token, "invalid file format for reading double\n");
  return value;
}

void readSwitch(std::istream& in, bool& value) {
  const std::string token = readCommentedToken(in);
  if (token.empty()) return;
  if (token[0] == 'y' || token[0] == '1') value = true;
  else if (token[0] == 'n' || token[0] == '0') value = false;
}

std::string readNameToken(std::istream& in) {
  std::string token, word;
  if (readValueSkipComments(in, word, token) != kTokenConverted)
    tokenFailure(token, "invalid file format for reading double\n");
  return token;
}

} // namespace lareading
