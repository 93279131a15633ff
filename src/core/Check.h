#pragma once
// Checks of programmer errors: a broken invariant or a member called on the wrong thread. They
// abort with the file and line in Debug and sanitizer builds (CANTAVO_CHECKS), and cost nothing
// in a release build. They are not for failures a user can cause: those are Errors.
//
//   CANTAVO_VERIFY(index < size);
//   CANTAVO_ASSERT_ON(executor_);   // a MainExecutor or a SerialQueue (anything with isCurrent())
//   CANTAVO_ASSERT_ON(thread_);     // a BoundThread: the thread of the object's first checked call

namespace cantavo::detail {
[[noreturn]] void checkFailed(const char* what, const char* condition, const char* file, int line);
}  // namespace cantavo::detail

#if defined(CANTAVO_CHECKS)
#define CANTAVO_VERIFY(condition) \
    ((condition) ? static_cast<void>(0) : ::cantavo::detail::checkFailed("invariant", #condition, __FILE__, __LINE__))
#define CANTAVO_ASSERT_ON(executorOrQueue) \
    ((executorOrQueue).isCurrent()         \
         ? static_cast<void>(0)            \
         : ::cantavo::detail::checkFailed("called off its thread", #executorOrQueue, __FILE__, __LINE__))
#else
#define CANTAVO_VERIFY(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#define CANTAVO_ASSERT_ON(executorOrQueue) static_cast<void>(sizeof(&(executorOrQueue)))
#endif
