# Windows builds are reproducible: two builds of one commit, from clones in any folders at any
# times, give the same executables byte for byte, so anyone can check a signed release against
# the source (scripts/verify-build.sh). Measured: without the first setting below, the only
# varying bytes are the link time in the COFF header and, following from it, the PE checksum;
# the rest keeps what varies out by construction. The executables are stripped (-s), so there is
# no debug directory, and mingw's ld adds no build id unless asked.

# ld writes the link time into the COFF header's TimeDateStamp; without it the field is 0 (the
# loader does not read it; nothing binds imports against it). The PE checksum ld then computes
# over the file is fixed too. Zero rather than the commit's time (SOURCE_DATE_EPOCH, which this ld
# would take instead): every build would then have to be handed the same value, and one without
# it would differ. Nothing else here reads a time, so the output is the same whether or not
# SOURCE_DATE_EPOCH is set (checked).
add_link_options(LINKER:--no-insert-timestamp)

# No build folder in the output: __FILE__ (assertions, library macros) and any debug information
# name sources relative to the checkout. The binary folder is mapped as well when it lies outside
# the checkout (the presets put it inside, where the first mapping covers it).
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>)
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" korvan_binary_inside)
if(NOT korvan_binary_inside)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>)
endif()

# No build time in the output: __DATE__, __TIME__ and __TIMESTAMP__ are errors in our sources.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Werror=date-time>)

# Static libraries without member times, owners or modes (D), so that intermediate archives
# compare equal too. Debian's binutils already default to it; saying so keeps it true elsewhere.
# The platform's rules (Windows-GNU) set these after the toolchain file, hence here.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

# The resources (icon, form file, manifest, version) are compiled by windres from the files'
# contents; the generated .rc names them by absolute path, but no path and no time reaches the
# .rsrc section (its directory's TimeDateStamp fields are 0).
