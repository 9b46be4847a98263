# Windows builds: every executable carries an application manifest that asks to run as the
# invoker. Without one (mingw links none by default), Windows runs a 32-bit program started by a
# standard user or a filtered administrator with file and registry virtualisation: a write that
# Program Files refuses succeeds on a private copy in the user's VirtualStore, and later reads see
# that copy. The support tool would then read and open a stamp file the launcher cannot, and make
# a copy of it. The launcher and its test variants have their own manifest (launcher/, with the
# launcher's identity); every other program (the tools, the test programs and the helpers that
# stand in for the main application) gets cmake/program.manifest, which sees the system as the
# launcher's does: the same execution level and the same supported Windows versions.
# tests/pe checks every .exe of a build for it.

set(KORVAN_PROGRAM_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/program.manifest)
set(korvan_manifest_rc ${PROJECT_BINARY_DIR}/program-manifest.rc)
# 1 is CREATEPROCESS_MANIFEST_RESOURCE_ID and 24 RT_MANIFEST: the manifest the loader reads for
# an executable. windres puts the file's contents into .rsrc, no path and no time.
file(WRITE ${korvan_manifest_rc}.new "1 24 \"${KORVAN_PROGRAM_MANIFEST}\"\n")
file(COPY_FILE ${korvan_manifest_rc}.new ${korvan_manifest_rc} ONLY_IF_DIFFERENT)
add_library(korvan_program_manifest OBJECT ${korvan_manifest_rc})
set_source_files_properties(${korvan_manifest_rc} PROPERTIES OBJECT_DEPENDS
                            ${KORVAN_PROGRAM_MANIFEST})

# Gives every executable target of DIR and the folders below it that has no manifest of its own
# (the target property KORVAN_OWN_MANIFEST) the program manifest. Called once all folders are
# added, so that no program, however it was made, goes without.
function(korvan_add_program_manifests dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(own ${target} KORVAN_OWN_MANIFEST)
    if(type STREQUAL "EXECUTABLE" AND NOT own)
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:korvan_program_manifest>)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    korvan_add_program_manifests(${folder})
  endforeach()
endfunction()
