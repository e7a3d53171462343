# Warnings are errors for all of the project's own code.
add_compile_options(-Wall -Wextra -Wpedantic -Werror)

# GCC 12 reports overlapping copies inside libstdc++'s own std::string
# operator+ once it is inlined at -O3 (GCC bug 105329), in code that has none.
# The check stays on for every other compiler and release.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
