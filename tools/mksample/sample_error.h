// The one error mksample reports: what failed, ready to print.
#pragma once

#include <stdexcept>

class SampleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
