#pragma once
// An operating-system failure and the one rule that turns it into display text.

#include <string>

namespace brisenvolt::core {

// number 0 means the failure carries no system number: then only the message is shown.
struct OsError {
  int number = 0;
  std::string message;
  friend bool operator==(const OsError&, const OsError&) = default;
};

// The failure for an errno value, with the system's message for it. Safe on any thread.
OsError os_error(int number);
// The failure for errno as it stands now.
OsError last_os_error();

// "{message} (os error {number})", or the message alone when number is 0.
std::string display(const OsError& error);
// display(os_error(number)).
std::string os_error_text(int number);

}  // namespace brisenvolt::core
