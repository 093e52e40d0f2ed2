// What a fuzz target asserts beyond "no crash": a property that fails
// stops the run like a crash does, so that libFuzzer keeps the input and
// the corpus replay fails on it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__,    \
                   #condition);                                                      \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)
