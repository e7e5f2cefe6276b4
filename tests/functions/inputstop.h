// The message of the second-form report (status 1) that a statement stops with.
#pragma once

#include <functional>
#include <string>

#include "support/testsupport.h"

namespace qbtest {

// "" when f returns; a stop of another form fails the calling test.
inline std::string inputStop(const std::function<void()>& f) {
  const auto event = fatalStopOf(f);
  if (!event) return "";
  EXPECT_EQ(event->form, qb::FatalForm::Input) << event->message;
  EXPECT_EQ(event->status, qb::kInputErrorExitStatus);
  return event->message;
}

} // namespace qbtest
