# Warnings are errors for all of the project's own code.
add_compile_options(-Wall -Wextra -Wpedantic -Werror)
