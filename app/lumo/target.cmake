# Only the terminal front end reads the terminal with line editing.
find_library(LUMO_READLINE_LIBRARY readline REQUIRED)
find_path(LUMO_READLINE_INCLUDE readline/readline.h REQUIRED)
target_include_directories(${exe} PRIVATE ${LUMO_READLINE_INCLUDE})
target_link_libraries(${exe} PRIVATE ${LUMO_READLINE_LIBRARY})
