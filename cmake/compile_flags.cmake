# The compile and link flags of every target built from Sorvel's sources, the
# programs' and the Python module's alike: the warnings, and the sanitizers
# the tests run under. One INTERFACE target, sorvel_compile_flags, carries
# them; the project that includes this file applies it to every target it
# defines after this point (link_libraries), as the flags always applied.
option(SORVEL_WERROR "Treat warnings as errors" OFF)
option(SORVEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SORVEL_TSAN "Build with ThreadSanitizer" OFF)

add_library(sorvel_compile_flags INTERFACE)
if(MSVC)
  target_compile_options(sorvel_compile_flags INTERFACE /W4)
else()
  target_compile_options(sorvel_compile_flags INTERFACE -Wall -Wextra -Wpedantic)
  if(SORVEL_WERROR)
    target_compile_options(sorvel_compile_flags INTERFACE -Werror)
  endif()
endif()

if(SORVEL_SANITIZE)
  target_compile_options(sorvel_compile_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(sorvel_compile_flags INTERFACE -fsanitize=address,undefined)
endif()

if(SORVEL_TSAN)
  if(SORVEL_SANITIZE)
    message(FATAL_ERROR "SORVEL_TSAN and SORVEL_SANITIZE cannot be combined")
  endif()
  target_compile_options(sorvel_compile_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(sorvel_compile_flags INTERFACE -fsanitize=thread)
endif()

# Only in the build: the installed C library passes none of them on.
link_libraries($<BUILD_INTERFACE:sorvel_compile_flags>)
