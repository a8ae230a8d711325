# The one warning list of the project, and the sanitizer switches, applied to every target we build.
set(GEDAN_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Woverloaded-virtual -Wimplicit-fallthrough)

function(gedan_set_warnings target)
  target_compile_options(${target} PRIVATE ${GEDAN_WARNING_FLAGS})
  if(GEDAN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(GEDAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer, so it is a build of its own (the
# tsan preset). Races in Qt and the system libraries are suppressed by tests/tsan.supp, which the
# preset hands to every test; our own code gets no suppressions.
if(GEDAN_TSAN)
  if(GEDAN_SANITIZE)
    message(FATAL_ERROR "GEDAN_TSAN and GEDAN_SANITIZE exclude each other: choose one")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
