// UL_API marks what the shared library libupperlim exports: the public API of
// upperlim/upperlim.hpp and its exceptions. Everything else in the library is
// built with hidden visibility.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define UL_API __attribute__((visibility("default")))
#else
#define UL_API
#endif
