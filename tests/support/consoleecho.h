// Checks of what a reader writes to standard output before it stops.
#pragma once

#include <iostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The statement writes `echo` to standard output and then stops with `status`, the report line
// beginning with "In " + `where` (a pattern) + " : " + message. Inside the death test, standard
// output is sent to the error stream, so that the echo is seen in order before the report.
#define QB_EXPECT_ECHO_THEN_STOP(statement, echo, status, where, message)                          \
  do {                                                                                             \
    const std::string qbEcho_ = (echo);                                                            \
    const std::string qbMessage_ = (message);                                                      \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
          std::cout.rdbuf(std::cerr.rdbuf());                                                      \
          statement;                                                                               \
        },                                                                                         \
        ::testing::ExitedWithCode(status),                                                         \
        ::testing::ContainsRegex(::qbtest::literalPattern(qbEcho_) + "In " + (where) + " : " +     \
                                 ::qbtest::literalPattern(qbMessage_) + " \n"));                  \
  } while (0)

// Echo, then fatalError (status 2).
#define QB_EXPECT_ECHO_THEN_FATAL(statement, echo, message)                                        \
  QB_EXPECT_ECHO_THEN_STOP(statement, echo, 2, std::string(".*"), message)

// Echo, then the second form with its wait: status 1, "In <path>, line <n> : <message> \n".
#define QB_EXPECT_ECHO_THEN_PAUSED_ERROR(statement, echo, message)                                 \
  QB_EXPECT_ECHO_THEN_STOP(statement, echo, 1, std::string(".*, line [0-9]+"), message)

namespace qbtest {

// text as a gtest regular expression that matches it literally.
inline std::string literalPattern(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

} // namespace qbtest
